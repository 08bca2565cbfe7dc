/*
 * Each fake notes the call first and then returns the result the test prepared, so refused or
 * failed calls are on record too. Fakes that are given the same Log vector write into one list,
 * which shows the order of calls across host, shell and connectivity.
 */
#include "tests/support/fakes.h"

#include <unistd.h>

namespace zen::test {

int TFakeHost::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          int helpContext) {
  Boxes.push_back({text, type, buttons, helpContext});
  if (Log != nullptr) Log->push_back("box " + text);
  // With Answers {6, 7} and Otherwise 2, three boxes return 6, 7 and 2. Each answer is used up
  // once.
  if (Answers.empty()) return Otherwise;
  const int result = Answers.front();
  Answers.pop_front();
  return result;
}

bool TFakeHost::ShowHTMLDialog(const std::string& url) {
  Pages.push_back(url);
  if (Log != nullptr) Log->push_back("html " + url);
  return HtmlResult;
}

bool TFakeShell::WinExec(const std::string& commandLine, int show) {
  Started.push_back(commandLine);
  Shows.push_back(show);
  if (Log != nullptr) Log->push_back("exec " + commandLine);
  return !StartsFail;
}

bool TFakeShell::ShellOpen(const std::string& address) {
  Opened.push_back(address);
  if (Log != nullptr) Log->push_back("open " + address);
  return !OpensFail;
}

bool TFakeConnectivity::IsConnected() {
  ++ConnectedCalls;
  return Connected;
}

bool TFakeConnectivity::Autodial(uint32_t flags) {
  Dials.push_back(flags);
  if (Log != nullptr) Log->push_back("dial " + std::to_string(flags));
  // Only a dial that changed the state is remembered. Dialling while already connected succeeds
  // but leaves dialled_ false, so a later hangup keeps that connection.
  if (DialResult && !Connected) {
    Connected = true;
    dialled_ = true;
  }
  return DialResult;
}

bool TFakeConnectivity::AutodialHangup() {
  ++Hangups;
  if (Log != nullptr) Log->push_back("hangup");
  if (dialled_) Connected = false;
  dialled_ = false;
  return true;
}

std::string TFakeDirs::CurrentDirectory() const {
  if (!Current.empty()) return Current;
  char buffer[4096];
  // When getcwd fails, for example on a path longer than the buffer, the result is an empty
  // string.
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace zen::test
