#include "winlauncher/win_host.h"

#include "formats/error.h"
#include "platform/shell.h"
#include "winlauncher/html_dialog.h"
#include "winlauncher/message_box.h"

namespace zen {

TWin32Host::TWin32Host(std::string title, IShell* shell)
    : title_(std::move(title)), shell_(shell) {}

void TWin32Host::ProcessMessages() {
  if (std::chrono::steady_clock::now() - lastMessages_ < kMessagePace) return;
  ProcessMessagesNow();
}

void TWin32Host::ProcessMessagesNow() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Someone else's quit (the system's, a closed session): the loop ends after the command.
      terminated_ = true;
      quitPosted_ = false;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  lastMessages_ = std::chrono::steady_clock::now();
}

void TWin32Host::Terminate() {
  terminated_ = true;
  QuitWhenIdle();
}

void TWin32Host::QuitWhenIdle() {
  if (!terminated_ || commandDepth_ > 0 || quitPosted_) return;
  quitPosted_ = true;
  PostQuitMessage(0);
}

void TWin32Host::RunCommand(const std::function<void()>& command) {
  ++commandDepth_;
  try {
    command();
  } catch (const std::exception& error) {
    --commandDepth_;
    ShowException(error);
    QuitWhenIdle();
    return;
  }
  --commandDepth_;
  QuitWhenIdle();
}

int TWin32Host::RunMainLoop() {
  QuitWhenIdle();  // an end requested before the loop runs
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

int TWin32Host::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                           int /*helpContext*/) {
  if (terminated_) return mrCancel;
  return ShowMessageBox(mainWindow_, text, type, buttons, title_);
}

void TWin32Host::ShowMessage(const std::string& text) {
  if (terminated_) return;
  ShowPlainMessage(mainWindow_, text, title_);
}

void TWin32Host::ShowException(const std::exception& error) {
  if (terminated_) return;
  ShowPlainMessage(mainWindow_, error.what(), title_);
}

bool TWin32Host::ShowHTMLDialog(const std::string& url) {
  // Like the boxes, the viewer does not wait for the player once the end was requested.
  if (terminated_) return true;
  if (url.empty()) throw EPlatformError(ecHtml, "The page viewer was given no address.");
  switch (ShowSystemHtmlDialog(mainWindow_, url)) {
    case hdShown:
      return true;
    case hdNoViewer:
      return shell_ != nullptr && shell_->ShellOpen(url);
  }
  return false;
}

}  // namespace zen
