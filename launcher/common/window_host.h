// TWindowHost: what both launcher windows' hosts (TQtHost of launcher/, TWin32Host of
// winlauncher/) share: the application title, the end request, the pace of message handling and
// the rule that an end met inside a command only takes effect once the command has returned to
// the main loop.
//
// Every command of the window runs through RunCommand. Terminate() records the end request and
// asks the host to end its main loop when idle (EndWhenIdle); RunCommand asks again when the
// outermost command returns after the request. An exception that leaves a command is shown by
// ShowException, the application's default handler, and the program goes on.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include "netupdate/host.h"

namespace zen {

class TWindowHost : public IHost {
 public:
  static constexpr std::chrono::milliseconds kMessagePace{10};

  // title: the application title, the caption of the plain message boxes.
  explicit TWindowHost(std::string title) : title_(std::move(title)) {}
  TWindowHost(const TWindowHost&) = delete;
  TWindowHost& operator=(const TWindowHost&) = delete;

  // Handles the pending window messages, at most once every kMessagePace: the engine calls it
  // before every 4 KiB block it reads, and a repaint on each of those would make a download
  // through the window many times slower than without one. Calls in between return at once;
  // the window still repaints and reacts a hundred times a second.
  void ProcessMessages() override;
  // Handles the pending window messages now, whenever the last time was.
  virtual void ProcessMessagesNow() = 0;
  void Terminate() override;
  bool Terminated() const override { return terminated_; }

  // From the moment of the end request, every box returns at once (MessageDlg with mrCancel)
  // and the page viewer shows nothing.
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override;
  bool ShowHTMLDialog(const std::string& url) override;
  // The launcher's plain message: no icon, captioned with the application title, OK only.
  void ShowMessage(const std::string& text);
  // The default handler: shows the error's text in a plain box.
  void ShowException(const std::exception& error);

  // Runs one command of the window. An exception that leaves it goes to ShowException. When the
  // end was requested during the command, the main loop ends once the outermost command has
  // returned.
  void RunCommand(const std::function<void()>& command);
  bool InCommand() const { return commandDepth_ > 0; }

  const std::string& Title() const { return title_; }

 protected:
  // Ends the main loop once the end was requested and no command runs; called on the request
  // and whenever the outermost command returns after it.
  virtual void EndWhenIdle() = 0;
  // The host's boxes and page viewer, used while the end is not requested.
  virtual int ShowBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
  // isError: the box of the default handler (ShowException), else a plain message.
  virtual void ShowPlainBox(const std::string& text, bool isError) = 0;
  virtual bool ShowPage(const std::string& url) = 0;
  // Records an end request that came from outside (the system's), without acting on it.
  void RecordEndRequest() { terminated_ = true; }
  // ProcessMessagesNow calls it once it has handled the messages.
  void MessagesProcessed() { lastMessages_ = std::chrono::steady_clock::now(); }

 private:
  std::string title_;
  bool terminated_ = false;
  std::chrono::steady_clock::time_point lastMessages_{};
  int commandDepth_ = 0;
};

}  // namespace zen
