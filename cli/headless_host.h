// The host and shell of a headless update run (`netupdate run`): every message box, HTML dialog,
// started program and opened address becomes one line on an output stream, so that a publisher,
// a script or a test sees what a player would have been shown and asked.
//
// Line formats (fields separated by one blank, the text last):
//   box <information|confirmation> <ok|yes-no> <answer> <text>
//   html <address>
//   exec <command line>
//   open <address>
// A line break inside a text is written as the two characters "\r" or "\n", so that one event
// is always one line. Every line is flushed at once. In html, exec and open lines the password
// of an address (scheme://user:password@host) is shown as "***"; the page viewer, the program
// and the address opener get the real text.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "netupdate/host.h"
#include "platform/shell.h"

namespace zen {

// Writes one event line: the fields joined by blanks, line breaks in them escaped, then flushed.
void WriteEventLine(std::ostream& out, const std::string& line);

// Parses a comma-separated list of answers (yes, no, ok, cancel; case-insensitive, blanks
// around an item ignored) into box results; an empty list gives no answers. False with the
// offending item in error otherwise.
[[nodiscard]] bool ParseAnswers(const std::string& list, std::vector<int>& results,
                                std::string& error);

class THeadlessHost : public IHost {
 public:
  // How a box is answered when no scripted answer is left: the prompt function gets the box's
  // text and buttons and returns its result (used for a terminal); when it is empty, the box
  // answers mrCancel.
  using TPrompt = std::function<int(const std::string& text, TMsgDlgButtons buttons)>;

  explicit THeadlessHost(std::ostream& out) : out_(out) {}

  // Answers the boxes in order from this list; once it is used up, a box answers mrCancel.
  void SetAnswers(std::vector<int> answers);
  // Asks each box through prompt instead (only when no answer list was set).
  void SetPrompt(TPrompt prompt) { prompt_ = std::move(prompt); }

  void ProcessMessages() override {}
  void Terminate() override { terminated_ = true; }
  bool Terminated() const override { return terminated_; }
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override;
  // Writes the html line and returns true: the address was presented.
  bool ShowHTMLDialog(const std::string& url) override;

 private:
  std::ostream& out_;
  bool useList_ = false;
  std::vector<int> answers_;
  std::size_t next_ = 0;
  TPrompt prompt_;
  bool terminated_ = false;
};

// Forwards to another shell after writing an exec or open line.
class TRecordingShell : public IShell {
 public:
  TRecordingShell(IShell& inner, std::ostream& out) : inner_(inner), out_(out) {}
  bool WinExec(const std::string& commandLine, int show) override;
  bool ShellOpen(const std::string& address) override;

 private:
  IShell& inner_;
  std::ostream& out_;
};

// Asks a box on a terminal: the text and the choices go to prompt (standard error), the answer
// is read from in. Yes-or-no boxes take y/yes/n/no, an OK box takes an empty line; end of input
// gives mrCancel.
int AskOnTerminal(std::istream& in, std::ostream& prompt, const std::string& text,
                  TMsgDlgButtons buttons);

}  // namespace zen
