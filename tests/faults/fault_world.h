// One update engine in a scripted world for the fault tests: HTTP runs against a TFaultServer,
// every status report logged, boxes answered "cancel", programs and pages only recorded, the
// remembered values in memory, and a transfer layer whose no-data limit is short (1 s) so that
// a stalled server fails a transfer quickly. Directories: Root/app (the installation and the
// current directory), Root/tmp (the temporary directory).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/dates.h"
#include "netupdate/environment.h"
#include "netupdate/netupdate.h"
#include "platform/posix/curl_internet.h"
#include "platform/store.h"
#include "tests/faults/fault_server.h"
#include "tests/support/test_support.h"

namespace zen::test {

class TFaultWorld {
 public:
  explicit TFaultWorld(TFaultServer& server);
  ~TFaultWorld();

  TTempDir Dir;
  std::filesystem::path App, Tmp;
  std::vector<std::string> Log;
  std::unique_ptr<TNetUpdate> Engine;

  // Publishes the control file at /update.ini of the server.
  void PublishControl(const std::string& contents);
  // Runs DoUpdate; returns the text of an exception that left it, empty when none did.
  std::string Run();
  // True when a status line containing text was logged.
  bool Reported(const std::string& text) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  TFaultServer& server_;
};

// A control file with one file entry: url into targetDir, compressed or not.
std::string OneFileControl(const std::string& url, const std::string& targetDir,
                           bool compressed = false);

// Names in a directory (hidden ones included), sorted: shows leftover temporary files.
std::vector<std::string> DirNames(const std::filesystem::path& dir);

// What a download of name leaves in its directory: name itself, and with keptPart the hidden
// part of a broken transfer and its record (sorted as DirNames sorts).
std::vector<std::string> NamesAfterDownload(const std::string& name, bool keptPart);

}  // namespace zen::test
