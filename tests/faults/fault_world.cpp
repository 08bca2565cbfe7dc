/*
 * Wires one update engine to fakes, a real curl transfer layer and a real file system, all inside
 * a temporary directory. The constructor prepares the directories, fills the platform table with
 * pointers into TImpl and points the engine at /update.ini. A test then publishes a control file,
 * calls Run and inspects Log, where the fakes and the engine's status reports write side by side.
 */
#include "tests/faults/fault_world.h"

#include <algorithm>
#include <exception>

#include "platform/posix/files.h"
#include "tests/support/fakes.h"

namespace zen::test {

namespace {

using namespace std::chrono_literals;

TInternetOptions ShortStall() {
  TInternetOptions options;
  options.StallTimeout = 1000ms;
  options.WakeInterval = 20ms;
  return options;
}

}  // namespace

struct TFaultWorld::TImpl {
  // Log is declared ahead of impl_ in TFaultWorld, so it already exists when the fakes take its
  // address.
  explicit TImpl(std::vector<std::string>& log) : Internet(ShortStall()) {
    Host.Log = &log;
    Shell.Log = &log;
  }
  TFakeHost Host;
  TFakeShell Shell;
  TFakeDirs Dirs;
  TDateSettings Dates;
  TFakeConnectivity Connectivity;
  TMemoryUserStore Store;
  TCurlInternet Internet;
  TPosixFileSystem Files;
  TPlatform Platform;
  std::unique_ptr<TScopedCwd> Cwd;
};

TFaultWorld::TFaultWorld(TFaultServer& server)
    : App(Dir.Path() / "app"),
      Tmp(Dir.Path() / "tmp"),
      impl_(std::make_unique<TImpl>(Log)),
      server_(server) {
  std::filesystem::create_directories(App);
  std::filesystem::create_directories(Tmp);
  std::filesystem::create_directories(Dir.Path() / "win");
  impl_->Dirs.Windows = (Dir.Path() / "win").string();
  impl_->Dirs.Temp = Tmp.string();
  // App must exist by now, since it becomes the current directory.
  impl_->Cwd = std::make_unique<TScopedCwd>(App);
  TPlatform& p = impl_->Platform;
  p.Host = &impl_->Host;
  p.Shell = &impl_->Shell;
  p.Store = &impl_->Store;
  p.Dirs = &impl_->Dirs;
  p.Dates = &impl_->Dates;
  p.Connectivity = &impl_->Connectivity;
  p.Internet = &impl_->Internet;
  p.Files = &impl_->Files;
  p.RetryDelay = 20ms;  // broken transfers are retried at once
  Engine = std::make_unique<TNetUpdate>(p);
  Engine->UpdateType = httpUpdate;
  Engine->UpdateUpdate = nuuSilent;
  Engine->ExtractCAB = true;
  Engine->URL = server.Url("/update.ini");
  // Code 8 with error 0 and the text "Error decompressing CAB file" is logged as "status 8 0 Error
  // decompressing CAB file"; tests match on this form.
  Engine->OnStatus = [this](TNetUpdate&, const std::string& text, int32_t code, int32_t err) {
    Log.push_back("status " + std::to_string(code) + " " + std::to_string(err) + " " + text);
  };
}

TFaultWorld::~TFaultWorld() = default;

void TFaultWorld::PublishControl(const std::string& contents) {
  // The engine's URL is fixed, so a later call replaces the control file that the next Run
  // fetches.
  server_.Serve("/update.ini", contents);
}

std::string TFaultWorld::Run() {
  try {
    Engine->DoUpdate();
  } catch (const std::exception& e) {
    // The prefix keeps the result non-empty even when what() is empty, so "" always means that
    // nothing was thrown.
    return std::string("exception: ") + e.what();
  }
  return {};
}

bool TFaultWorld::Reported(const std::string& text) const {
  return std::any_of(Log.begin(), Log.end(), [&](const std::string& line) {
    // Only lines that start with "status " count; entries of the fakes containing the same text do
    // not.
    return line.rfind("status ", 0) == 0 && line.find(text) != std::string::npos;
  });
}

std::string OneFileControl(const std::string& url, const std::string& targetDir, bool compressed) {
  return "[files]\ncount=1\n[file1]\nurl=" + url + "\ntargetdir=" + targetDir +
         "\ncompressed=" + (compressed ? "1" : "0") + "\n";
}

std::vector<std::string> NamesAfterDownload(const std::string& name, bool keptPart) {
  if (!keptPart) return {name};
  // This order matches DirNames for names starting with a letter or digit, because "." sorts
  // before both.
  return {"." + name + ".resume-info", "." + name + ".resume-part", name};
}

std::vector<std::string> DirNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // directory_iterator promises no order, and tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zen::test
