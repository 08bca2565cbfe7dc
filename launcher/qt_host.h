// TQtHost: the launcher's IHost on Qt. It owns the application's end request and the rule that
// an end met inside a command only takes effect once the command has returned to the main loop.
//
// Every command of the window runs through RunCommand. Terminate() records the end request; the
// main loop (RunMainLoop) ends as soon as it sees the request while no command runs. From the
// moment of the request every message box and the page viewer return at once (mrCancel).
// An exception that leaves a command is shown by ShowException, the application's default
// handler, and the program goes on.
//
// Must be created after the QApplication and used on its thread only.
#pragma once

#include <QObject>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "netupdate/host.h"

class QDialog;

namespace zen {

class TQtHost final : public IHost {
 public:
  static constexpr std::chrono::milliseconds kMessagePace{10};

  // title: the application title, the caption of the plain message boxes.
  explicit TQtHost(std::string title);
  ~TQtHost() override;
  TQtHost(const TQtHost&) = delete;
  TQtHost& operator=(const TQtHost&) = delete;

  // Handles the pending window messages, at most once every kMessagePace: the engine calls it
  // before every 4 KiB block it reads, and a repaint on each of those would make a download
  // through the window many times slower than without one. Calls in between return at once;
  // the window still repaints and reacts a hundred times a second.
  void ProcessMessages() override;
  // Handles the pending window messages now, whenever the last time was.
  void ProcessMessagesNow();
  void Terminate() override;
  bool Terminated() const override { return terminated_; }
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override;
  bool ShowHTMLDialog(const std::string& url) override;

  // The launcher's plain message: no icon, captioned with the application title, OK only.
  void ShowMessage(const std::string& text);
  // The default handler: shows the error's text in a box captioned with the application title.
  void ShowException(const std::exception& error);

  // Runs one command of the window. An exception that leaves it goes to ShowException. When the
  // end was requested during the command, the main loop ends once the outermost command has
  // returned.
  void RunCommand(const std::function<void()>& command);
  bool InCommand() const { return commandDepth_ > 0; }

  // Runs the main loop until the end is requested; returns the exit code (always 0).
  int RunMainLoop();

  const std::string& Title() const { return title_; }

  // Called with every modal box just before it waits (tests answer boxes through it).
  std::function<void(QDialog&)> OnModalShown;

 private:
  void ExitWhenIdle();
  int ExecModal(QDialog& dialog);

  std::string title_;
  bool terminated_ = false;
  std::chrono::steady_clock::time_point lastMessages_{};
  int commandDepth_ = 0;
  // Context of the queued exit: destroyed with the host, which cancels a pending call.
  std::unique_ptr<QObject> context_;
};

}  // namespace zen
