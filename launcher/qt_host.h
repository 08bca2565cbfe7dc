// TQtHost: the launcher's IHost on Qt. The end request, the commands and the pace of message
// handling are TWindowHost's; the main loop (RunMainLoop) ends as soon as it sees the request
// while no command runs. From the moment of the request every message box and the page viewer
// return at once (mrCancel).
//
// Must be created after the QApplication and used on its thread only.
#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "launcher/common/window_host.h"

class QDialog;

namespace zen {

class TQtHost final : public TWindowHost {
 public:
  // title: the application title, the caption of the plain message boxes.
  explicit TQtHost(std::string title);
  ~TQtHost() override;

  void ProcessMessagesNow() override;

  // Runs the main loop until the end is requested; returns the exit code (always 0).
  int RunMainLoop();

  // Called with every modal box just before it waits (tests answer boxes through it).
  std::function<void(QDialog&)> OnModalShown;

 private:
  void EndWhenIdle() override;
  int ShowBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
  void ShowPlainBox(const std::string& text, bool isError) override;
  // The page in the launcher's page viewer.
  bool ShowPage(const std::string& url) override;
  int ExecModal(QDialog& dialog);

  // Context of the queued exit: destroyed with the host, which cancels a pending call.
  std::unique_ptr<QObject> context_;
};

}  // namespace zen
