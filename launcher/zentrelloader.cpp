// ZentrelLoader: the launcher's entry. Ends at once and silently while another instance runs;
// otherwise names the application "Zentrel", creates the splash window and runs the main loop.
// Exit code 0 on every path but one: a launcher that cannot enter the directory of its own
// executable shows why and ends with 1. Command-line arguments are ignored, and Qt never sees
// them (it would act on -platform, -style, -reverse and others).
//
// Diagnostics (for tests and measurements, off unless set in the environment):
//   ZEN_LAUNCHER_REPORT=FILE|-      after the first painted frame, appends the window's layout
//                                   (TfrmSplash::Describe) and a line "painted" to FILE or
//                                   stdout; after every command the layout and a line "done"
//   ZEN_LAUNCHER_SCREENSHOT=FILE    after the first painted frame, saves the screen as PNG
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "launcher/common/commands.h"
#include "launcher/common/data_file.h"
#include "launcher/fonts.h"
#include "launcher/pictures.h"
#include "launcher/qt_host.h"
#include "launcher/splash.h"
#include "platform/dirs.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "platform/system_services.h"
#include "updater/updater_resource.h"

namespace {

constexpr const char* kTitle = "Zentrel";

void ReportLayout(const zen::TfrmSplash& window, const char* event) {
  zen::ReportLayout(window.Describe(), event);
}

void Report(const zen::TfrmSplash& window) {
  // The screenshot first: a reader of the report may look at it at once.
  const char* shot = std::getenv("ZEN_LAUNCHER_SCREENSHOT");
  if (shot != nullptr && *shot != '\0') {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      (void)screen->grabWindow(0).save(QString::fromLocal8Bit(shot), "PNG");
    }
  }
  ReportLayout(window, "painted");
}

}  // namespace

int main(int /*argc*/, char** argv) {
  // Testing for a running instance and becoming it are one step (see platform/lock.h); a second
  // launcher ends here, before it opens a display or reads any file. The lock is held until
  // main returns.
  const std::unique_ptr<zen::IInstanceLock> instance = zen::MakeInstanceLock(kTitle);
  if (instance->Take() == zen::irRunning) return 0;

  // The installation is the directory of the executable, whatever directory the launcher was
  // started from: {APP}, relative game paths and programs that an update starts resolve there.
  const std::string executable = zen::ExecutablePath();
  const std::string installDir = zen::ExecutableDirectory(executable);
  const zen::TStatus entered = zen::EnterDirectory(installDir);

  // Qt gets the program name only.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QString::fromLatin1(kTitle));
  QApplication::setApplicationDisplayName(QString::fromLatin1(kTitle));
  // The end comes from the host's request only, never from Qt closing the last window.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(zen::LoadPicture(zen::piIcon))));
  zen::LoadLauncherFonts();

  zen::TQtHost host(kTitle);
  if (!entered.Ok()) {
    const std::string text =
        installDir.empty()
            ? std::string(
                  "The launcher cannot find its own executable, so it cannot tell which "
                  "installation to use. Check that /proc is mounted.")
            : entered.WithContext("Cannot open the installation directory \"" + installDir + "\"")
                      .Message() +
                  " Check the folder's permissions.";
    host.ShowMessage(text);
    return 1;
  }
  // Made after QApplication, as the host is.
  zen::TNativeServices services;
  const zen::TPlatform platform = zen::CompletePlatform(
      {.Host = &host, .UpdaterResource = zen::EmbeddedUpdater()}, services.Services());

  zen::TfrmSplash frmSplash(host, platform, zen::DataFilePathFor(executable));
  frmSplash.OnFirstPaint = [&frmSplash] { Report(frmSplash); };
  frmSplash.OnCommandDone = [&frmSplash] { ReportLayout(frmSplash, "done"); };
  frmSplash.show();
  return host.RunMainLoop();
}
