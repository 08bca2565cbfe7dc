// Test program standing in for the launcher at the end of an update run:
//   zen_test_standin APPDIR APPNAME APPCOMPS yes|no GOFILE
// It changes into APPDIR (the directory the self-updater inherits), hands over through
// RestartApplication with the real shell and directories, prints "handed-over PID TERMINATED"
// (or "error TEXT"), and then stays alive until GOFILE exists, so the test can check that the
// self-updater waits for exactly this process.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "formats/error.h"
#include "netupdate/host.h"
#include "netupdate/netupdate.h"
#include "platform/posix/services.h"
#include "platform/process.h"
#include "updater/updater_resource.h"

namespace {

class TAnsweringHost : public zen::IHost {
 public:
  explicit TAnsweringHost(int answer) : answer_(answer) {}
  void ProcessMessages() override {}
  void Terminate() override { terminated_ = true; }
  bool Terminated() const override { return terminated_; }
  int MessageDlg(const std::string&, zen::TMsgDlgType, zen::TMsgDlgButtons, int) override {
    return answer_;
  }
  bool ShowHTMLDialog(const std::string&) override { return false; }

 private:
  int answer_;
  bool terminated_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || ::chdir(argv[1]) != 0) return 2;
  TAnsweringHost host(std::string(argv[4]) == "yes" ? zen::mrYes : zen::mrNo);
  zen::TPosixServices services;
  zen::TNetUpdate engine(zen::CompletePlatform(
      {.Host = &host, .UpdaterResource = zen::EmbeddedUpdater()}, services.Services()));
  engine.AppName = argv[2];
  engine.AppComps = argv[3];
  try {
    engine.RestartApplication();
  } catch (const zen::EPlatformError& e) {
    std::cout << "error " << e.what() << std::endl;
    return 3;
  }
  std::cout << "handed-over " << ::getpid() << " " << host.Terminated() << std::endl;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(argv[5]) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}
