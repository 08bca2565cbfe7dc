// A scripted world for update runs: a host that answers boxes from a script, a shell that
// records what would be started, fixed directories below a test's own temporary directory, and
// one event log in which every status report, box, page, program and address appears in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/dates.h"
#include "netupdate/environment.h"
#include "netupdate/netupdate.h"
#include "platform/posix/files.h"
#include "tests/servers/test_servers.h"
#include "tests/support/fakes.h"
#include "tests/support/test_support.h"

namespace zen::test {

using TLog = std::vector<std::string>;

// Boxes are answered from Answers (then mrCancel) and logged with their kind, buttons and result.
class TScriptHost : public TFakeHost {
 public:
  explicit TScriptHost(TLog& log) : log_(log) {}

  // What ShowHTMLDialog does: by default it logs and returns true.
  std::function<bool(const std::string&)> OnHtml;

  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override;
  bool ShowHTMLDialog(const std::string& url) override;

 private:
  TLog& log_;
};

// One engine in a scripted world. The directories: Root/srv (what a server publishes),
// Root/app (the installation, also the current directory), Root/tmp (the temporary directory).
class TRunWorld {
 public:
  // files: the engine's file system; the real one when none is given (a test passes a
  // forwarding one over RealFiles to make one call fail).
  explicit TRunWorld(IFileSystem* files = nullptr);
  ~TRunWorld();

  TTempDir Dir;
  std::string Srv, App, Tmp;
  TLog Log;
  TScriptHost Host{Log};
  TFakeShell Shell;  // logs "exec <command line>" and "open <address>"
  TFakeDirs Dirs;
  TDateSettings Dates;
  static inline TPosixFileSystem RealFiles;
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

// Makes a real cabinet with gcab holding a.txt ("alpha") and b.txt ("beta"), from files it
// writes in scratch.
void MakeCabinet(const std::string& cabinet, const std::string& scratch);

}  // namespace zen::test
