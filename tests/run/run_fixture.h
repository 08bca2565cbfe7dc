// A scripted world for update runs: a host that answers boxes from a script, a shell that
// records what would be started, fixed directories below a test's own temporary directory, and
// one event log in which every status report, box, page, program and address appears in order.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/dates.h"
#include "netupdate/netupdate.h"
#include "platform/dirs.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/shell.h"
#include "tests/servers/test_servers.h"
#include "tests/support/test_support.h"

namespace zen::test {

using TLog = std::vector<std::string>;

class TScriptHost : public IHost {
 public:
  explicit TScriptHost(TLog& log) : log_(log) {}

  // Results for the next boxes, in order; a box without a scripted answer gives mrCancel.
  std::deque<int> Answers;
  // What ShowHTMLDialog does: by default it logs and returns true.
  std::function<bool(const std::string&)> OnHtml;

  void ProcessMessages() override {}
  void Terminate() override { terminated_ = true; }
  bool Terminated() const override { return terminated_; }
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override;
  bool ShowHTMLDialog(const std::string& url) override;

 private:
  TLog& log_;
  bool terminated_ = false;
};

// Records "exec <command line>" and "open <address>"; forwards to Inner when it is set.
class TScriptShell : public IShell {
 public:
  explicit TScriptShell(TLog& log) : log_(log) {}
  IShell* Inner = nullptr;
  bool WinExec(const std::string& commandLine, int show) override;
  bool ShellOpen(const std::string& address) override;

 private:
  TLog& log_;
};

class TFixedDirs : public ISystemDirs {
 public:
  std::string Windows, Temp;
  std::string WindowsDirectory() const override { return Windows; }
  std::string CurrentDirectory() const override;
  std::string TempPath() const override { return Temp; }
};

// One engine in a scripted world. The directories: Root/srv (what a server publishes),
// Root/app (the installation, also the current directory), Root/tmp (the temporary directory).
class TRunWorld {
 public:
  TRunWorld();
  ~TRunWorld();

  TTempDir Dir;
  std::string Srv, App, Tmp;
  TLog Log;
  TScriptHost Host{Log};
  TScriptShell Shell{Log};
  TFixedDirs Dirs;
  TDateSettings Dates;
  TPlatform Platform;
  std::unique_ptr<TNetUpdate> Engine;
  // Connected state of the fake connectivity, and whether dialling succeeds.
  bool Connected = true;
  bool CanDial = false;

  // Writes a control file (or any file) below Srv.
  std::string Publish(const std::string& name, const std::string& contents);
  // Runs DoUpdate and returns the log of this run only.
  TLog Run();
  // The status lines of a log.
  static TLog Statuses(const TLog& log);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  std::unique_ptr<TScopedCwd> cwd_;
};

}  // namespace zen::test
