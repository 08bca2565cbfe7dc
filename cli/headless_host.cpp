#include "cli/headless_host.h"

#include <istream>
#include <utility>

#include "formats/addresses.h"
#include "formats/ascii.h"

namespace zen {

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

void WriteEventLine(std::ostream& out, const std::string& line) {
  // A server's reply text may carry line breaks; escaped, they cannot start a forged event line.
  std::string escaped;
  escaped.reserve(line.size());
  for (char c : line) {
    if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else
      escaped += c;
  }
  out << escaped << '\n';
  out.flush();
}

bool ParseAnswers(const std::string& list, std::vector<int>& results, std::string& error) {
  results.clear();
  if (Trim(list).empty()) return true;  // no answers: every box answers cancel
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    const std::string item = AsciiLower(
        Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (item == "yes")
      results.push_back(mrYes);
    else if (item == "no")
      results.push_back(mrNo);
    else if (item == "ok")
      results.push_back(mrOk);
    else if (item == "cancel")
      results.push_back(mrCancel);
    else {
      error = "'" + item + "' is not an answer (yes, no, ok, cancel)";
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

void THeadlessHost::SetAnswers(std::vector<int> answers) {
  useList_ = true;
  answers_ = std::move(answers);
  next_ = 0;
}

int THeadlessHost::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                              int /*helpContext*/) {
  int result = mrCancel;
  // After an end request a box is not shown and does not use up an answer.
  if (!terminated_) {
    if (useList_) {
      if (next_ < answers_.size()) result = answers_[next_++];
    } else if (prompt_) {
      result = prompt_(text, buttons);
    }
  }
  const char* kind = type == mtConfirmation ? "confirmation" : "information";
  const char* set = (buttons & mbOK) != 0 ? "ok" : "yes-no";
  WriteEventLine(
      out_, std::string("box ") + kind + " " + set + " " + ModalResultName(result) + " " + text);
  return result;
}

bool THeadlessHost::ShowHTMLDialog(const std::string& url) {
  // Lines show an address with its password masked; the real one is what is opened or run.
  WriteEventLine(out_, "html " + MaskAddressPasswords(url));
  return true;
}

bool TRecordingShell::WinExec(const std::string& commandLine, int show) {
  WriteEventLine(out_, "exec " + MaskAddressPasswords(commandLine));
  return inner_.WinExec(commandLine, show);
}

bool TRecordingShell::ShellOpen(const std::string& address) {
  WriteEventLine(out_, "open " + MaskAddressPasswords(address));
  return inner_.ShellOpen(address);
}

int AskOnTerminal(std::istream& in, std::ostream& prompt, const std::string& text,
                  TMsgDlgButtons buttons) {
  const bool yesNo = (buttons & mbOK) == 0;
  while (true) {
    prompt << text << (yesNo ? " [y/n] " : " [Enter] ");
    prompt.flush();
    std::string line;
    if (!std::getline(in, line)) return mrCancel;
    const std::string answer = AsciiLower(Trim(line));
    if (!yesNo) return mrOk;
    if (answer == "y" || answer == "yes") return mrYes;
    if (answer == "n" || answer == "no") return mrNo;
  }
}

}  // namespace zen
