// TWin32Host: the IHost of the Win32 launcher. The end request, the commands and the pace of
// message handling are TWindowHost's (an end met inside a command takes effect only once the
// command has returned to the main loop). The quit message is posted only while no command runs
// (RunCommand posts it when the outermost command returns), so no inner loop (a box, the
// engine's message processing) ever meets it. A quit message that an inner loop takes all the
// same only records the request. From the moment of the request every box returns mrCancel at
// once and the page viewer shows nothing.
//
// Used on the thread that made the window only.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

#include "launcher/common/window_host.h"

namespace zen {

class IShell;

class TWin32Host final : public TWindowHost {
 public:
  // title: the application title, the caption of the plain message boxes. shell: opens a page
  // with the default handler where the system has no HTML viewer (may be null).
  TWin32Host(std::string title, IShell* shell);

  // The window that owns the boxes (disabled while one is shown).
  void SetMainWindow(HWND window) { mainWindow_ = window; }

  // PeekMessage, TranslateMessage, DispatchMessage.
  void ProcessMessagesNow() override;

  // Runs the main loop until the end is requested; returns the exit code (always 0).
  int RunMainLoop();

 private:
  // Posts the quit message once the end was requested and no command runs.
  void EndWhenIdle() override;
  int ShowBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
  void ShowPlainBox(const std::string& text, bool isError) override;
  // The page in the system's modal HTML dialog (MSHTML's ShowHTMLDialog) where the system has
  // one; otherwise handed to the default handler. False when neither could show it.
  bool ShowPage(const std::string& url) override;

  IShell* shell_;
  HWND mainWindow_ = nullptr;
  bool quitPosted_ = false;
};

}  // namespace zen
