// File faults that a real disk cannot be made to show on demand, injected into a run through its
// file system: a write that fails part-way, a rename into place that fails, a close that reports
// a late write error. Whatever fails, the earlier good file stays, no temporary file is left and
// the run reports it as it reports any such failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/szdd.h"
#include "tests/run/run_fixture.h"
#include "tests/support/test_files.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

enum TFault { fWrite, fRename, fClose };

const char* FaultName(TFault fault) {
  return fault == fWrite    ? "write fails part-way"
         : fault == fRename ? "rename fails"
                            : "late close error";
}

// Makes one kind of call fail on the temporary files of one tag ("part": downloads, "cab":
// cabinet extraction, "tmp": SZDD expansion) written for a target of one file name; every other
// call reaches the real file system.
class TFaultyFiles : public TForwardingFileSystem {
 public:
  // allowedBytes: what a failing write lets reach the disk first.
  TFaultyFiles(TFault fault, std::string tag, std::string targetName, std::size_t allowedBytes)
      : TForwardingFileSystem(TRunWorld::RealFiles),
        fault_(fault),
        tag_(std::move(tag)),
        targetName_(std::move(targetName)),
        allowedBytes_(allowedBytes) {}

  TStatus CreateTemporary(const std::string& target, const std::string& tag, unsigned permissions,
                          TFileHandle& file, std::string& tempPath) override {
    TStatus status =
        TForwardingFileSystem::CreateTemporary(target, tag, permissions, file, tempPath);
    if (status.Ok() && tag == tag_ && fs::path(target).filename() == targetName_) {
      ids_.insert(file.Id());
      paths_.insert(tempPath);
    }
    return status;
  }

  // The part that fits reaches the disk, then the disk is full.
  // A file entry's download is written into the target's resumable part instead.
  TStatus CreateNew(const std::string& path, unsigned mode, TFileHandle& file) override {
    TStatus status = TForwardingFileSystem::CreateNew(path, mode, file);
    if (status.Ok() && fs::path(path).filename() == "." + targetName_ + ".resume-part") {
      ids_.insert(file.Id());
      paths_.insert(path);
    }
    return status;
  }

  TStatus Write(TFileId id, const void* data, std::size_t size) override {
    if (fault_ != fWrite || !ids_.contains(id)) return Inner().Write(id, data, size);
    const std::size_t part = std::min(size, allowedBytes_ - std::min(written_, allowedBytes_));
    if (part > 0) {
      TStatus status = Inner().Write(id, data, part);
      if (!status.Ok()) return status;
      written_ += part;
    }
    if (part == size) return {};
    ++injected_;
    return SystemError("Cannot write a file", ENOSPC);
  }

  TStatus Rename(const std::string& from, const std::string& to) override {
    if (fault_ != fRename || !paths_.contains(from)) return Inner().Rename(from, to);
    ++injected_;
    return SystemError("Cannot rename \"" + from + "\"", EACCES);
  }

  // The file is closed for real (the descriptor goes); the error is the one a late write reports.
  TStatus Close(TFileId id) override {
    const bool faulty = ids_.erase(id) > 0;
    TStatus status = Inner().Close(id);
    if (fault_ != fClose || !faulty || !status.Ok()) return status;
    ++injected_;
    return SystemError("Cannot close a file", EIO);
  }

  int Injected() const { return injected_; }

 private:
  TFault fault_;
  std::string tag_;
  std::string targetName_;
  std::size_t allowedBytes_;
  std::size_t written_ = 0;
  std::set<TFileId> ids_;
  std::set<std::string> paths_;
  int injected_ = 0;
};

std::string S(int code, const std::string& text) {
  return "status " + std::to_string(code) + " 0 " + text;
}

bool Contains(const TLog& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

std::string Reason(int err) {
  return std::strerror(err);
}

// An HTTP download whose local file cannot be finished is an error that leaves the run (after
// closing the connection); a local copy that cannot be finished is a file that was not fetched,
// and the run goes on. 300 KiB pass through the engine's 64 KiB write buffer in several writes,
// so the failing write comes after good data is already in the temporary file.
TEST(InjectedFileFaults, ADownloadThatCannotBeFinishedLeavesTheEarlierFile) {
  struct TRow {
    TFault Fault;
    bool Http;
    int Err;
    const char* What;  // the start of the engine's message for an HTTP run
  };
  const TRow rows[] = {
      {fWrite, true, ENOSPC, "Cannot write the file"},
      {fRename, true, EACCES, "Cannot create the file"},
      {fClose, true, EIO, "Cannot write the file"},
      {fWrite, false, ENOSPC, nullptr},
      {fRename, false, EACCES, nullptr},
      {fClose, false, EIO, nullptr},
  };
  const std::string data = RandomBytes(300 * 1024, 7);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(FaultName(row.Fault)) + (row.Http ? ", http" : ", file"));
    TFaultyFiles files(row.Fault, "part", "data.bin", 100 * 1024);
    TRunWorld w(&files);
    THttpTestServer server({w.Srv});
    w.Publish("data.bin", data);
    fs::create_directories(w.App + "/data");
    WriteFile(w.App + "/data/data.bin", "the earlier good file");
    const std::string url = row.Http ? server.Url("/data.bin") : w.Srv + "/data.bin";
    w.Engine->UpdateType = row.Http ? httpUpdate : fileUpdate;
    w.Engine->URL = row.Http ? server.Url("/update.ini") : w.Srv + "/update.ini";
    w.Publish("update.ini", "[files]\ncount=1\n[file1]\nurl=" + url + "\ntargetdir=" + w.App +
                                "/data\n[action]\nrunafter=after\n");
    if (row.Http) {
      try {
        w.Run();
        ADD_FAILURE() << "no error";
      } catch (const EPlatformError& e) {
        EXPECT_EQ(e.Category(), ecInOut);
        EXPECT_EQ(e.what(), std::string(row.What) + " \"" + w.App +
                                "/data\\data.bin\": " + Reason(row.Err) + ".");
      }
      EXPECT_EQ(w.Log.back(), S(3, "Closed Internet connection"));
      EXPECT_FALSE(Contains(w.Log, "exec after"));
    } else {
      const TLog log = w.Run();
      EXPECT_TRUE(Contains(log, S(2, "Cannot download update file " + url)));
      EXPECT_TRUE(Contains(log, "exec after")) << "the run goes on";
    }
    EXPECT_EQ(files.Injected(), 1);
    EXPECT_EQ(ReadFile(w.App + "/data/data.bin"), "the earlier good file");
    EXPECT_EQ(Names(w.App + "/data"), std::set<std::string>{"data.bin"});
  }
}

// The install steps after a download write through the same file system: a cabinet whose file
// cannot be put in place is reported as a cabinet error and kept, a compressed file that cannot
// be expanded is reported and stays compressed; the earlier file under the final name stays whole
// and the run goes on.
TEST(InjectedFileFaults, AnInstallStepThatCannotFinishLeavesTheEarlierFile) {
  struct TRow {
    const char* Tag;
    TFault Fault;
  };
  const TRow rows[] = {
      {"cab", fWrite}, {"cab", fRename}, {"cab", fClose},
      {"tmp", fWrite}, {"tmp", fRename}, {"tmp", fClose},
  };
  for (const auto& row : rows) {
    const bool cabinet = std::string(row.Tag) == "cab";
    SCOPED_TRACE(std::string(FaultName(row.Fault)) + (cabinet ? ", cabinet" : ", expansion"));
    TFaultyFiles files(row.Fault, row.Tag, cabinet ? "a.txt" : "game.exe", 2);
    TRunWorld w(&files);
    w.Engine->URL = w.Srv + "/update.ini";
    w.Engine->ExtractCAB = true;
    const std::string game = w.App + "/game";
    std::string entry;
    std::string earlier;  // the file an install step would replace
    std::string shipped;  // the downloaded file, which stays
    if (cabinet) {
      MakeCabinet(w.Srv + "/Game.cab", w.Dir / "scratch");
      entry = "url=" + w.Srv + "/Game.cab\n";
      earlier = "a.txt";
      shipped = "Game.cab";
    } else {
      w.Publish("game.ex_", SzddCompress("the new program", 'e'));
      entry = "url=" + w.Srv + "/game.ex_\ncompressed=1\n";
      earlier = "game.exe";
      shipped = "game.ex_";
    }
    fs::create_directories(game);
    WriteFile(game + "/" + earlier, "the earlier good file");
    w.Publish("update.ini", "[files]\ncount=1\n[file1]\n" + entry + "targetdir=" + game +
                                "\n[action]\nrunafter=after\n");
    const TLog log = w.Run();
    const std::string report = cabinet
                                   ? S(8, "Error decompressing CAB file " + game + "\\Game.cab")
                                   : S(2, "Cannot expand compressed file " + game + "\\game.ex_");
    EXPECT_TRUE(Contains(log, report));
    EXPECT_TRUE(Contains(log, "exec after")) << "the run goes on";
    EXPECT_EQ(files.Injected(), 1);
    EXPECT_EQ(ReadFile(game + "/" + earlier), "the earlier good file");
    EXPECT_EQ(Names(game), (std::set<std::string>{earlier, shipped}));
  }
}

}  // namespace
}  // namespace zen::test
