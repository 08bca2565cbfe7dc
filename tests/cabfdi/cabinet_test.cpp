// The cabinet library seen from its callbacks: what it notifies, which handles it opens and
// closes, and what it does when a set is incomplete or data is bad.
#include "platform/cabinet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/cabfdi/cab_helpers.h"
#include "tests/cabfdi/span_set.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using test::CabFixture;
using test::TTempDir;

// What the callbacks saw. The library takes plain function pointers, so the record is global.
struct TRecord {
  int Allocs = 0;
  int Frees = 0;
  int Opens = 0;
  int Closes = 0;
  std::vector<TFdiHandle> ClosedHandles;
  std::vector<std::string> Events;  // "<type> <psz1>", in order
  std::vector<TFdiError> NextCabinetErrors;
  std::map<TFdiHandle, std::string> Outputs;   // handle -> stored name
  std::map<std::string, std::string> Written;  // stored name -> data
  std::vector<TFdiNotification> Closed;        // fdintCLOSE_FILE_INFO records
  std::string OutputDir;                       // where output files are created
  std::string NextPath;                        // rewrites psz3 on fdintNEXT_CABINET when set
  TFdiHandle NextAnswer = 0;
  int AllocsAllowed = -1;  // when not negative, allocations beyond this many fail
};
TRecord Rec;

void* Alloc(uint32_t size) {
  if (Rec.AllocsAllowed >= 0 && Rec.Allocs >= Rec.AllocsAllowed) {
    return nullptr;
  }
  ++Rec.Allocs;
  return std::malloc(size);
}
void Free(void* block) {
  ++Rec.Frees;
  std::free(block);
}
TFdiHandle Open(const char* name, int, int) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ++Rec.Opens;
  }
  return fd < 0 ? -1 : fd;
}
int32_t Read(TFdiHandle h, void* buffer, uint32_t count) {
  return static_cast<int32_t>(read(static_cast<int>(h), buffer, count));
}
int32_t Write(TFdiHandle h, const void* buffer, uint32_t count) {
  auto it = Rec.Outputs.find(h);
  if (it != Rec.Outputs.end()) {
    Rec.Written[it->second].append(static_cast<const char*>(buffer), count);
  }
  return static_cast<int32_t>(count);
}
int32_t Close(TFdiHandle h) {
  ++Rec.Closes;
  Rec.ClosedHandles.push_back(h);
  return close(static_cast<int>(h));
}
int64_t Seek(TFdiHandle h, int64_t distance, int origin) {
  return lseek(static_cast<int>(h), distance, origin);
}

TFdiHandle Notify(TFdiNotificationType type, TFdiNotification* n) {
  Rec.Events.push_back(test::EventOf(type, *n));
  switch (type) {
    case fdintCOPY_FILE: {
      // Any open descriptor serves as an output handle; the data is captured in Write.
      int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
      ++Rec.Opens;
      Rec.Outputs[fd] = n->psz1;
      return fd;
    }
    case fdintCLOSE_FILE_INFO:
      Rec.Closed.push_back(*n);
      Rec.Outputs.erase(n->hf);
      ++Rec.Closes;
      close(static_cast<int>(n->hf));
      return 1;
    case fdintNEXT_CABINET:
      Rec.NextCabinetErrors.push_back(n->fdie);
      if (!Rec.NextPath.empty()) {
        std::snprintf(n->psz3, 4096, "%s", Rec.NextPath.c_str());
      }
      return Rec.NextAnswer;
    default:
      return 0;
  }
}

class CabinetLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    Rec = TRecord{};
    context_ = FdiCreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, &erf_);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    if (context_ != nullptr) {
      EXPECT_TRUE(FdiDestroy(context_));
    }
    // Every block and every handle the library took is given back.
    EXPECT_EQ(Rec.Allocs, Rec.Frees);
    EXPECT_EQ(Rec.Opens, Rec.Closes);
  }
  bool Copy(const fs::path& dir, const std::string& name) {
    std::string path = dir.string() + "/";
    return FdiCopy(context_, name.c_str(), path.c_str(), 0, Notify, nullptr, nullptr);
  }

  TErf erf_;
  TFdiContext* context_ = nullptr;
};

constexpr uint16_t kFixtureDate = (24 << 9) | (5 << 5) | 6;  // 2004-05-06
constexpr uint16_t kFixtureTime = (7 << 11) | (8 << 5) | 5;  // 07:08:10

TEST_F(CabinetLibrary, FollowsASpanningSetWhereTheCallbackPointsIt) {
  TTempDir tmp;
  fs::create_directories(tmp.Path() / "first");
  fs::create_directories(tmp.Path() / "rest");
  fs::copy_file(CabFixture("span1.cab"), tmp.Path() / "first/span1.cab");
  fs::copy_file(CabFixture("span2.cab"), tmp.Path() / "rest/span2.cab");
  fs::copy_file(CabFixture("span3.cab"), tmp.Path() / "rest/span3.cab");
  Rec.NextPath = (tmp.Path() / "rest").string() + "/";

  ASSERT_TRUE(Copy(tmp.Path() / "first", "span1.cab"));

  test::ExpectTheWholeSpannedSet(Rec.Events, Rec.Written);
  ASSERT_EQ(Rec.Closed.size(), 3u);
  for (const TFdiNotification& n : Rec.Closed) {
    EXPECT_EQ(n.date, kFixtureDate);
    EXPECT_EQ(n.time, kFixtureTime);
    EXPECT_EQ(n.attribs, 0x20);
  }
}

TEST_F(CabinetLibrary, MissingNextCabinetIsAskedForAFewTimesThenFails) {
  TTempDir tmp;
  fs::copy_file(CabFixture("span1.cab"), tmp.Path() / "span1.cab");

  EXPECT_FALSE(Copy(tmp.Path(), "span1.cab"));  // the callback keeps answering "go on"

  ASSERT_GE(Rec.NextCabinetErrors.size(), 2u);
  EXPECT_LE(Rec.NextCabinetErrors.size(), 8u);
  EXPECT_EQ(Rec.NextCabinetErrors[0], fdieNONE);
  EXPECT_EQ(Rec.NextCabinetErrors[1], fdieCABINET_NOT_FOUND);
  EXPECT_TRUE(Rec.Written.empty());
  EXPECT_EQ(erf_.erfOper, fdieCABINET_NOT_FOUND);
  EXPECT_EQ(erf_.fError, 1);

  // A callback that gives up at once ends the copy at the first question.
  Rec.Events.clear();
  Rec.NextAnswer = -1;
  EXPECT_FALSE(Copy(tmp.Path(), "span1.cab"));
  EXPECT_EQ(Rec.Events, (std::vector<std::string>{"info span2.cab", "next span2.cab"}));
}

TEST_F(CabinetLibrary, FilesContinuedFromAnEarlierCabinetAreReportedAsPartial) {
  TTempDir tmp;
  fs::copy_file(CabFixture("span2.cab"), tmp.Path() / "span2.cab");
  fs::copy_file(CabFixture("span3.cab"), tmp.Path() / "span3.cab");

  ASSERT_TRUE(Copy(tmp.Path(), "span2.cab"));

  std::vector<std::string> expected = {"info span3.cab",  "next span3.cab",  "info ",
                                       "partial big.bin", "copy sub\\z.txt", "close sub\\z.txt"};
  EXPECT_EQ(Rec.Events, expected);
}

TEST_F(CabinetLibrary, OutputAbandonedPartWayIsClosedThroughTheCloseCallback) {
  for (const char* fixture : {"corrupt-data-block.cab", "wrong-checksum.cab"}) {
    SCOPED_TRACE(fixture);
    Rec.Events.clear();
    Rec.ClosedHandles.clear();
    Rec.Closed.clear();

    EXPECT_FALSE(Copy(CabFixture(fixture).parent_path(), fixture));

    EXPECT_EQ(Rec.Events, (std::vector<std::string>{"info ", "copy payload.txt"}));
    EXPECT_TRUE(Rec.Closed.empty());
    ASSERT_EQ(Rec.Outputs.size(), 1u);
    EXPECT_NE(
        std::find(Rec.ClosedHandles.begin(), Rec.ClosedHandles.end(), Rec.Outputs.begin()->first),
        Rec.ClosedHandles.end());
    EXPECT_EQ(erf_.erfOper, fdieMDI_FAIL);
    Rec.Outputs.clear();
  }
}

TEST_F(CabinetLibrary, TellsCabinetsFromOtherFiles) {
  int fd = Open(CabFixture("span2.cab").c_str(), 0, 0);
  ASSERT_GE(fd, 0);
  TFdiCabinetInfo info;
  EXPECT_TRUE(FdiIsCabinet(context_, fd, &info));
  test::ExpectTheMiddleCabinet(info, fs::file_size(CabFixture("span2.cab")));
  EXPECT_TRUE(info.hasnext);
  Close(fd);

  // A text file, and the first bytes of a real cabinet (signature without the rest).
  TTempDir tmp;
  std::string cabinet = test::ReadFile(CabFixture("mszip-good.cab"));
  test::WriteFile(tmp.Path() / "header-only.cab", cabinet.substr(0, 20));
  for (const fs::path& other : {CabFixture("not-a-cabinet.CAB"), tmp.Path() / "header-only.cab"}) {
    SCOPED_TRACE(other.string());
    fd = Open(other.c_str(), 0, 0);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(FdiIsCabinet(context_, fd, &info));
    Close(fd);
  }
  EXPECT_TRUE(Rec.Events.empty());
}

TEST(CabinetLibraryMemory, EveryAllocationFailureIsAFailureWithNothingLeaked) {
  // Runs a whole extraction of a spanning set with the n-th allocation failing, for every n
  // until one run needs no more than n blocks.
  TTempDir tmp;
  for (const char* name : {"span1.cab", "span2.cab", "span3.cab"}) {
    fs::copy_file(CabFixture(name), tmp.Path() / name);
  }
  const std::string path = tmp.Path().string() + "/";
  bool succeeded = false;
  for (int allowed = 0; allowed < 200 && !succeeded; ++allowed) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
    Rec = TRecord{};
    Rec.AllocsAllowed = allowed;
    TErf erf;
    TFdiContext* context = FdiCreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, &erf);
    if (context != nullptr) {
      succeeded = FdiCopy(context, "span1.cab", path.c_str(), 0, Notify, nullptr, nullptr);
      EXPECT_TRUE(FdiDestroy(context));
    }
    EXPECT_EQ(Rec.Allocs, Rec.Frees);
    EXPECT_EQ(Rec.Opens, Rec.Closes);
    if (!succeeded) {
      EXPECT_TRUE(Rec.Closed.size() < 3u);
    }
  }
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(Rec.Written["big.bin"].size(), 100000u);
}

// A caller that keeps everything behind the copy's user value and its handles, which are the
// addresses of its own objects: no global state, so copies may nest.
struct TSink {
  std::vector<std::string> Events;             // "<type> <psz1>", in order
  std::map<std::string, std::string> Written;  // stored name -> data
  int OpenHandles = 0;
  int NestAtCopy = 0;  // when positive, Nested runs inside that fdintCOPY_FILE
  std::function<void()> Nested;
};
struct TSinkFile {
  int Fd = -1;            // a cabinet
  TSink* Sink = nullptr;  // an output
  std::string Name;
};
TSinkFile* SinkFileOf(TFdiHandle h) {
  return reinterpret_cast<TSinkFile*>(h);
}

void* SinkAlloc(uint32_t size) {
  return std::malloc(size);
}
void SinkFree(void* block) {
  std::free(block);
}
TFdiHandle SinkOpen(const char* name, int, int) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  return fd < 0 ? -1 : reinterpret_cast<TFdiHandle>(new TSinkFile{fd});
}
int32_t SinkRead(TFdiHandle h, void* buffer, uint32_t count) {
  return static_cast<int32_t>(read(SinkFileOf(h)->Fd, buffer, count));
}
int32_t SinkWrite(TFdiHandle h, const void* buffer, uint32_t count) {
  TSinkFile* f = SinkFileOf(h);
  f->Sink->Written[f->Name].append(static_cast<const char*>(buffer), count);
  return static_cast<int32_t>(count);
}
int32_t SinkClose(TFdiHandle h) {
  TSinkFile* f = SinkFileOf(h);
  int result = f->Fd >= 0 ? close(f->Fd) : 0;
  if (f->Sink != nullptr) {
    --f->Sink->OpenHandles;
  }
  delete f;
  return result;
}
int64_t SinkSeek(TFdiHandle h, int64_t distance, int origin) {
  return lseek(SinkFileOf(h)->Fd, distance, origin);
}
TFdiHandle SinkNotify(TFdiNotificationType type, TFdiNotification* n) {
  TSink* sink = static_cast<TSink*>(n->pv);
  sink->Events.push_back(test::EventOf(type, *n));
  switch (type) {
    case fdintCOPY_FILE:
      if (--sink->NestAtCopy == 0) {
        sink->Nested();
      }
      ++sink->OpenHandles;
      return reinterpret_cast<TFdiHandle>(new TSinkFile{-1, sink, n->psz1});
    case fdintCLOSE_FILE_INFO:
      return SinkClose(n->hf) == 0 ? 1 : -1;
    default:
      return 0;
  }
}

TEST(CabinetLibraryContexts, ACopyInsideAnotherCopysNotificationKeepsBothApart) {
  // Two contexts on one thread: while the first is in the middle of a spanning set (at its
  // second file, its decompression state live), the second extracts a whole cabinet of its own.
  // Each caller's notifications and data reach only that caller.
  TTempDir tmp;
  for (const char* name : {"span1.cab", "span2.cab", "span3.cab"}) {
    fs::copy_file(CabFixture(name), tmp.Path() / name);
  }
  ASSERT_TRUE(test::CabextractInto(CabFixture("mszip-good.cab"), tmp.Path() / "reference"));
  TErf erfOuter;
  TErf erfInner;
  TFdiContext* outer = FdiCreate(SinkAlloc, SinkFree, SinkOpen, SinkRead, SinkWrite, SinkClose,
                                 SinkSeek, cpu80386, &erfOuter);
  TFdiContext* inner = FdiCreate(SinkAlloc, SinkFree, SinkOpen, SinkRead, SinkWrite, SinkClose,
                                 SinkSeek, cpu80386, &erfInner);
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  const std::string outerPath = tmp.Path().string() + "/";
  const std::string innerPath = CabFixture("mszip-good.cab").parent_path().string() + "/";
  TSink outerSink;
  TSink innerSink;
  bool innerCopied = false;
  outerSink.NestAtCopy = 2;
  outerSink.Nested = [&] {
    innerCopied =
        FdiCopy(inner, "mszip-good.cab", innerPath.c_str(), 0, SinkNotify, nullptr, &innerSink);
  };

  EXPECT_TRUE(FdiCopy(outer, "span1.cab", outerPath.c_str(), 0, SinkNotify, nullptr, &outerSink));
  EXPECT_TRUE(innerCopied);
  EXPECT_TRUE(FdiDestroy(inner));
  EXPECT_TRUE(FdiDestroy(outer));

  test::ExpectTheWholeSpannedSet(outerSink.Events, outerSink.Written);
  EXPECT_EQ(innerSink.Events,
            (std::vector<std::string>{"info ", "copy payload.txt", "close payload.txt"}));
  std::map<std::string, std::string> innerWritten = {
      {"payload.txt", test::ReadFile(tmp.Path() / "reference/payload.txt")}};
  EXPECT_EQ(innerSink.Written, innerWritten);
  EXPECT_EQ(outerSink.OpenHandles, 0);
  EXPECT_EQ(innerSink.OpenHandles, 0);
}

}  // namespace
}  // namespace zen
