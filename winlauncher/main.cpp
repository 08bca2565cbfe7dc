// ZentrelLoader.exe: the Win32 launcher's entry. Ends at once and silently while another
// instance runs; otherwise creates the splash window, initialises COM (for the HTML dialog) once
// its first frame is painted and runs the main loop. Exit code 0 on every path but one: a launcher
// that cannot enter the directory of its own executable shows why and ends with 1. Arguments are
// ignored.
//
// Diagnostics (for tests and measurements, off unless set in the environment):
//   ZEN_LAUNCHER_REPORT=FILE|-   after the first painted frame, appends the window's layout
//                                (TWinSplash::Describe) and a line "painted" to FILE or the
//                                standard output; after every command the layout and "done"
#include <windows.h>

#include <objbase.h>

#include <cstdlib>
#include <memory>

#include "launcher/common/commands.h"
#include "launcher/common/data_file.h"
#include "platform/dirs.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "platform/system_services.h"
#include "updater/updater_resource.h"
#include "winlauncher/splash_window.h"
#include "winlauncher/win_host.h"

namespace {

constexpr const char* kTitle = "Zentrel";

void ReportLayout(const zen::TWinSplash& window, const char* event) {
  zen::ReportLayout(window.Describe(), event);
}

std::string CannotEnterText(const std::string& installDir, const zen::TStatus& entered) {
  if (installDir.empty()) {
    return "The launcher cannot find its own executable, so it cannot tell which installation "
           "to use.";
  }
  return entered.WithContext("Cannot open the installation directory \"" + installDir + "\"")
             .Message() +
         " Check the folder's permissions.";
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  // Testing for a running instance and becoming it are one step (a named mutex per user, see
  // platform/lock.h); a second launcher ends here, before it makes a window or reads a file.
  const std::unique_ptr<zen::IInstanceLock> lock = zen::MakeInstanceLock(kTitle);
  if (lock->Take() == zen::irRunning) return 0;

  // The installation is the directory of the executable, whatever directory started it.
  const std::string executable = zen::ExecutablePath();
  const std::string installDir = zen::ExecutableDirectory(executable);
  const zen::TStatus entered = zen::EnterDirectory(installDir);

  zen::TNativeServices services;
  const zen::TSystemServices system = services.Services();
  zen::TWin32Host host(kTitle, system.Shell);
  int code = 1;
  // The HTML dialog and the shell's handlers need COM on this thread, for the life of the
  // program. Starting it takes Wine a good part of the first frame's time, so it starts once the
  // frame is painted: still before any command, since the message that reports the frame is
  // posted during the first paint and posted messages come before input.
  HRESULT com = E_FAIL;
  if (entered.Ok()) {
    const zen::TPlatform platform =
        zen::CompletePlatform({.Host = &host, .UpdaterResource = zen::EmbeddedUpdater()}, system);
    zen::TWinSplash frmSplash(host, platform, zen::DataFilePathFor(executable), instance);
    frmSplash.OnFirstPaint = [&frmSplash, &com] {
      ReportLayout(frmSplash, "painted");
      com = OleInitialize(nullptr);
    };
    frmSplash.OnCommandDone = [&frmSplash] { ReportLayout(frmSplash, "done"); };
    frmSplash.Show();
    code = host.RunMainLoop();
  } else {
    host.ShowMessage(CannotEnterText(installDir, entered));
  }
  if (SUCCEEDED(com)) OleUninitialize();
  return code;
}
