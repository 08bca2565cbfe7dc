/*
 * Pumps the thread's messages, shows boxes and pages over the main window, and turns an end
 * request into WM_QUIT. Nested pumping consumes a quit and records it; EndWhenIdle posts it again
 * for the main loop, which stops on it.
 */
#include "winlauncher/win_host.h"

#include "formats/error.h"
#include "platform/shell.h"
#include "winlauncher/html_dialog.h"
#include "winlauncher/message_box.h"

namespace zen {

TWin32Host::TWin32Host(std::string title, IShell* shell)
    : TWindowHost(std::move(title)), shell_(shell) {}

void TWin32Host::ProcessMessagesNow() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Someone else's quit (the system's, a closed session): the loop ends after the command.
      RecordEndRequest();
      // PeekMessageW has removed the quit from the queue, so without this reset EndWhenIdle would
      // return early and GetMessageW would never see one.
      quitPosted_ = false;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  MessagesProcessed();
}

void TWin32Host::EndWhenIdle() {
  if (!Terminated() || InCommand() || quitPosted_) return;
  quitPosted_ = true;
  PostQuitMessage(0);
}

int TWin32Host::RunMainLoop() {
  EndWhenIdle();  // an end requested before the loop runs
  MSG message;
  // Zero means WM_QUIT and -1 an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

int TWin32Host::ShowBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return ShowMessageBox(mainWindow_, text, type, buttons, Title());
}

void TWin32Host::ShowPlainBox(const std::string& text, bool /*isError*/) {
  ShowPlainMessage(mainWindow_, text, Title());
}

bool TWin32Host::ShowPage(const std::string& url) {
  if (url.empty()) throw EPlatformError(ecHtml, "The page viewer was given no address.");
  // Only hdNoViewer falls back to the shell; any other failure returns false.
  switch (ShowSystemHtmlDialog(mainWindow_, url)) {
    case hdShown:
      return true;
    case hdNoViewer:
      return shell_ != nullptr && shell_->ShellOpen(url);
  }
  return false;
}

}  // namespace zen
