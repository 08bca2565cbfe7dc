/*
 * Builds the scripted world that update runs execute in and gathers what happens there into one
 * ordered log. The constructor makes the directories, fills the platform with fakes and real
 * parts, and creates the engine on it last. Status reports, boxes, pages, dialling and the shell
 * all append to the same log, so tests can compare exact sequences across them. A run returns just
 * the lines it added, while the full log stays readable after an error has left the run.
 */
#include "run_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/connectivity.h"
#include "platform/posix/curl_internet.h"
#include "platform/store.h"

namespace zen::test {

int TScriptHost::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            int helpContext) {
  // The answer is taken before logging because the line names it, as in "box confirmation yes-no
  // no Download update file : f2.bin".
  const int result = TFakeHost::MessageDlg(text, type, buttons, helpContext);
  log_.push_back(std::string("box ") + (type == mtConfirmation ? "confirmation" : "information") +
                 ((buttons & mbOK) != 0 ? " ok " : " yes-no ") + ModalResultName(result) + " " +
                 text);
  return result;
}

bool TScriptHost::ShowHTMLDialog(const std::string& url) {
  log_.push_back("html " + url);
  return OnHtml ? OnHtml(url) : true;
}

// Connectivity that says what the test wants. Dialling succeeds when the world allows it, and
// both dialling and hanging up are logged.
class TWorldConnectivity : public IConnectivity {
 public:
  explicit TWorldConnectivity(TRunWorld& world) : world_(world) {}
  bool IsConnected() override { return world_.Connected; }
  bool Autodial(uint32_t) override {
    world_.Log.push_back("dial");
    if (world_.CanDial) world_.Connected = true;
    return world_.CanDial;
  }
  bool AutodialHangup() override {
    world_.Log.push_back("hangup");
    world_.Connected = false;
    return true;
  }

 private:
  TRunWorld& world_;
};

struct TRunWorld::TImpl {
  explicit TImpl(TRunWorld& world) : Connectivity(world) {}
  TWorldConnectivity Connectivity;
  TCurlInternet Internet;
  TMemoryUserStore Store;
};

TRunWorld::TRunWorld(IFileSystem* files)
    : Srv(Dir / "srv"), App(Dir / "app"), Tmp(Dir / "tmp"), impl_(std::make_unique<TImpl>(*this)) {
  std::filesystem::create_directories(Srv);
  std::filesystem::create_directories(App);
  std::filesystem::create_directories(Tmp);
  std::filesystem::create_directories(Dir / "win");
  Dirs.Windows = Dir / "win";
  Dirs.Temp = Tmp;
  Shell.Log = &Log;
  // The directory must exist before it can become the current one, so this follows the creation
  // above.
  cwd_ = std::make_unique<TScopedCwd>(App);
  Platform.Host = &Host;
  Platform.Shell = &Shell;
  Platform.Store = &impl_->Store;
  Platform.Dirs = &Dirs;
  Platform.Dates = &Dates;
  Platform.Connectivity = &impl_->Connectivity;
  Platform.Internet = &impl_->Internet;
  Platform.Files = files != nullptr ? files : &RealFiles;
  Engine = std::make_unique<TNetUpdate>(Platform);
  Engine->UpdateType = fileUpdate;
  Engine->UpdateUpdate = nuuSilent;
  Engine->OnStatus = [this](TNetUpdate&, const std::string& text, int32_t code, int32_t err) {
    Log.push_back("status " + std::to_string(code) + " " + std::to_string(err) + " " + text);
  };
}

// Defined here because destroying impl_ needs the complete TImpl.
TRunWorld::~TRunWorld() = default;

std::string TRunWorld::Publish(const std::string& name, const std::string& contents) {
  const std::string path = (std::filesystem::path(Srv) / name).string();
  WriteFile(path, contents);
  return path;
}

TLog TRunWorld::Run() {
  // The log is not cleared between runs; remembering its length lets the new lines be cut out.
  const std::size_t from = Log.size();
  Engine->DoUpdate();
  return TLog(Log.begin() + static_cast<std::ptrdiff_t>(from), Log.end());
}

TLog TRunWorld::Statuses(const TLog& log) {
  TLog out;
  for (const auto& line : log)
    if (line.rfind("status ", 0) == 0) out.push_back(line);
  return out;
}

void MakeCabinet(const std::string& cabinet, const std::string& scratch) {
  std::filesystem::create_directories(scratch);
  WriteFile(scratch + "/a.txt", "alpha");
  WriteFile(scratch + "/b.txt", "beta");
  const TRunResult r = RunProgram({"gcab", "-c", "-n", cabinet, "a.txt", "b.txt"}, {}, {}, scratch);
  // A fatal assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
}

}  // namespace zen::test
