// FTP update runs whose file transfer misbehaves (our own small FTP server, passive mode). The
// installation holds an earlier game.dat that a failed transfer must leave whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/faults/fault_server.h"
#include "tests/faults/fault_world.h"
#include "tests/faults/ftp_fault_server.h"
#include "tests/servers/test_servers.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FtpFaults, OnlyAWholeTransferReplacesTheEarlierFile) {
  const std::string old = "earlier good version\n";
  const std::string fresh = PatternBody(300000);
  const struct {
    const char* Name;
    TFtpFault Fault;
    bool Arrives;
    const char* Report;
    bool KeepsPart;  // the data broke off: what arrived stays as the hidden part
  } rows[] = {
      {"Whole", ffNone, true, "Download : ", false},
      {"CutThenErrorReply", ffCutThen426, false, "Cannot download update file", true},
      // The size the server announced before the transfer shows that the file is short.
      {"CutThenSuccessReply", ffCutThen226, false, "Cannot download update file", true},
      {"StalledPartWay", ffStall, false, "Cannot download update file", true},
      {"ControlConnectionDropped", ffDropControl, false, "Cannot download update file", true},
      {"Refused", ffRefuse, false, "status 2 1 File ftp://", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TFtpFaultServer ftp;
    TFaultServer unused;
    TFaultWorld world(unused);
    const fs::path data = world.App / "data";
    fs::create_directories(data);
    WriteFile(data / "game.dat", old);
    ftp.Serve("update.ini", OneFileControl("ftp://127.0.0.1/game.dat", data.string()));
    ftp.Serve("game.dat", fresh, row.Fault);
    TNetUpdate& engine = *world.Engine;
    engine.UpdateType = ftpUpdate;
    engine.Host = "127.0.0.1";
    engine.Port = ftp.Port();
    engine.FTPPassive = true;
    engine.URL = "ftp://127.0.0.1/update.ini";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(world.Run(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);  // bounded, not a speed check
    EXPECT_TRUE(world.Reported("Update control file found"));
    EXPECT_TRUE(world.Reported(row.Report)) << row.Report;
    EXPECT_TRUE(world.Reported("Closed Internet connection"));
    EXPECT_TRUE(ReadFile(data / "game.dat") == (row.Arrives ? fresh : old));
    EXPECT_EQ(DirNames(data), NamesAfterDownload("game.dat", row.KeepsPart));
  }
}

}  // namespace
}  // namespace zen::test
