// TWin32Host: the IHost of the Win32 launcher. It owns the application's end request and the
// rule that an end met inside a command takes effect only once the command has returned to the
// main loop.
//
// Every command of the window runs through RunCommand. Terminate() records the request; the
// quit message is posted only while no command runs (RunCommand posts it when the outermost
// command returns), so no inner loop (a box, the engine's message processing) ever meets it.
// A quit message that an inner loop takes all the same only records the request. From the
// moment of the request every box returns mrCancel at once and the page viewer shows nothing.
// An exception that leaves a command is shown by ShowException, the application's default
// handler, and the program goes on.
//
// Used on the thread that made the window only.
#pragma once

#include <windows.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include "netupdate/host.h"

namespace zen {

class IShell;

class TWin32Host final : public IHost {
 public:
  static constexpr std::chrono::milliseconds kMessagePace{10};

  // title: the application title, the caption of the plain message boxes. shell: opens a page
  // with the default handler where the system has no HTML viewer (may be null).
  TWin32Host(std::string title, IShell* shell);
  TWin32Host(const TWin32Host&) = delete;
  TWin32Host& operator=(const TWin32Host&) = delete;

  // The window that owns the boxes (disabled while one is shown).
  void SetMainWindow(HWND window) { mainWindow_ = window; }

  // Handles the pending window messages, at most once every kMessagePace: the engine calls it
  // before every block it reads, and a repaint on each would slow a download through the window
  // down; calls in between return at once.
  void ProcessMessages() override;
  // Handles the pending window messages now (PeekMessage, TranslateMessage, DispatchMessage).
  void ProcessMessagesNow();
  void Terminate() override;
  bool Terminated() const override { return terminated_; }
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override;
  // The page in the system's modal HTML dialog (MSHTML's ShowHTMLDialog) where the system has
  // one; otherwise handed to the default handler. False when neither could show it.
  bool ShowHTMLDialog(const std::string& url) override;

  // The launcher's plain message: no icon, captioned with the application title, OK only.
  void ShowMessage(const std::string& text);
  // The default handler: the error's text in a plain box.
  void ShowException(const std::exception& error);

  void RunCommand(const std::function<void()>& command);
  bool InCommand() const { return commandDepth_ > 0; }

  // Runs the main loop until the end is requested; returns the exit code (always 0).
  int RunMainLoop();

  const std::string& Title() const { return title_; }

 private:
  void QuitWhenIdle();

  std::string title_;
  IShell* shell_;
  HWND mainWindow_ = nullptr;
  bool terminated_ = false;
  bool quitPosted_ = false;
  std::chrono::steady_clock::time_point lastMessages_{};
  int commandDepth_ = 0;
};

}  // namespace zen
