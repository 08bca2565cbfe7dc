#include "updater/install.h"

#include <cstdlib>
#include <memory>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/system_services.h"
#include "updater/transaction.h"
#include "updater/update_log.h"

namespace zen::updater {

bool ParseProcessId(const std::string& text, int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) {
    return false;
  }
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    v = v * 10 + (text[i] - '0');
    if (v > int64_t{2147483648}) {
      return false;  // stop before the value could overflow
    }
  }
  if (negative) {
    v = -v;
  }
  if (v > int64_t{2147483647} || v < -int64_t{2147483648}) {
    return false;
  }
  value = v;
  return true;
}

namespace {

// Stages every component, then puts them all in place: true when the update is installed; false
// (with everything as it was) when a component fails at any step.
bool InstallAll(TInstallTransaction& transaction, int argc, const char* const* argv) {
  for (int i = 3; i < argc; ++i) {
    if (!transaction.Stage(argv[i])) {
      transaction.Rollback();
      return false;
    }
  }
  return transaction.Commit();
}

// Starts the application; when the installed update does not start, undoes it and starts the
// application as it was.
void StartApplication(TInstallTransaction& transaction, const std::string& commandLine,
                      TUpdateLog& log) {
  const std::unique_ptr<IShell> shell = NativeShell();
  bool started = shell->WinExec(commandLine, SW_SHOW);
  log.Line((started ? "started " : "FAILED: cannot start ") + commandLine);
  if (transaction.Installed() && !started) {
    transaction.Rollback();
    started = shell->WinExec(commandLine, SW_SHOW);
    log.Line((started ? "started the earlier application " : "FAILED: cannot start ") +
             commandLine);
  }
  transaction.Finish();
}

}  // namespace

void Run(int argc, const char* const* argv) {
  int64_t processId = 0;
  if (argc < 2 || !ParseProcessId(argv[1], processId)) {
    return;
  }
  const std::unique_ptr<IFileSystem> files = NativeFileSystem();
  TUpdateLog log(*files, UpdateLogPath(*NativeSystemDirs()));
  log.Line("self-updater " + std::to_string(GetCurrentProcessId()) + ": waiting for process " +
           argv[1]);
  // Ids that name no process (0, negative) are waited for no more than a process that ended.
  if (processId > 0) {
    WaitForProcessEnd(static_cast<uint32_t>(processId));
  }
  log.Line("current directory " + NativeSystemDirs()->CurrentDirectory());
  TInstallTransaction transaction(*files, log);
  const bool installed = InstallAll(transaction, argc, argv);
  log.Line(installed ? "outcome: the update is installed"
                     : "outcome: the update is NOT installed; every file is as it was");
  if (argc >= 3) {
    StartApplication(transaction, argv[2], log);
  } else {
    transaction.Finish();
    log.Line("no application to start");
  }
}

}  // namespace zen::updater
