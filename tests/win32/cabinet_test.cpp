// The cabinet library on cabinet.dll, against the cabinets gcab made at build time and the
// committed fixtures: the files, names and times must be those the Linux build's tests expect
// (cabextract's extraction, the stored times), and a damaged cabinet must never hand a file
// back as complete.
#include "platform/cabinet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/wide.h"
#include "tests/cabfdi/span_set.h"
#include "tests/support/test_support.h"
#include "tests/win32/archive_files.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using test::Archive;
using test::Fixture;
using test::StoredTimes;
using test::TreeOf;
using test::TTempDir;
using test::Utf8Of;
using test::Utf8Path;

std::atomic<int> gAllocs{0};
std::atomic<int> gFrees{0};
std::atomic<int> gOpens{0};
std::atomic<int> gCloses{0};

// What one copy's notifications saw: everything reaches the test through the copy's user value
// and handles that are addresses of TTestFile.
struct TSink {
  std::vector<std::string> Events;                             // "<type> <psz1>"
  std::map<std::string, std::string> Complete;                 // handed back
  std::map<std::string, std::pair<uint16_t, uint16_t>> Times;  // of those
  std::map<std::string, uint16_t> Attribs;
  int OpenOutputs = 0;
  int AbandonedOutputs = 0;  // closed by the library without being handed back
};
struct TTestFile {
  std::FILE* In = nullptr;
  TSink* Sink = nullptr;
  std::string Name;
  std::string Data;
};
TTestFile* FileOf(TFdiHandle h) {
  return reinterpret_cast<TTestFile*>(h);
}

void* Alloc(uint32_t size) {
  ++gAllocs;
  return std::malloc(size);
}
void Free(void* block) {
  ++gFrees;
  std::free(block);
}
TFdiHandle Open(const char* name, int flags, int permission) {
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(permission, 0);
  std::FILE* f = _wfopen(Utf8ToWide(name).c_str(), L"rb");
  if (f == nullptr) {
    return -1;
  }
  ++gOpens;
  return reinterpret_cast<TFdiHandle>(new TTestFile{f});
}
int32_t Read(TFdiHandle h, void* buffer, uint32_t count) {
  return static_cast<int32_t>(std::fread(buffer, 1, count, FileOf(h)->In));
}
int32_t Write(TFdiHandle h, const void* buffer, uint32_t count) {
  FileOf(h)->Data.append(static_cast<const char*>(buffer), count);
  return static_cast<int32_t>(count);
}
int32_t Close(TFdiHandle h) {
  TTestFile* f = FileOf(h);
  if (f->In != nullptr) {
    std::fclose(f->In);
    ++gCloses;
  } else {
    --f->Sink->OpenOutputs;
    ++f->Sink->AbandonedOutputs;
  }
  delete f;
  return 0;
}
int64_t Seek(TFdiHandle h, int64_t distance, int origin) {
  std::FILE* f = FileOf(h)->In;
  return _fseeki64(f, distance, origin) != 0 ? -1 : _ftelli64(f);
}
TFdiHandle Notify(TFdiNotificationType type, TFdiNotification* n) {
  TSink* sink = static_cast<TSink*>(n->pv);
  sink->Events.push_back(test::EventOf(type, *n));
  switch (type) {
    case fdintCOPY_FILE:
      ++sink->OpenOutputs;
      return reinterpret_cast<TFdiHandle>(new TTestFile{nullptr, sink, n->psz1});
    case fdintCLOSE_FILE_INFO: {
      TTestFile* f = FileOf(n->hf);
      sink->Complete[f->Name] = f->Data;
      sink->Times[f->Name] = {n->date, n->time};
      sink->Attribs[f->Name] = n->attribs;
      --sink->OpenOutputs;
      delete f;
      return 1;
    }
    default:
      return 0;
  }
}

// A copy of a whole cabinet through a context of its own.
struct TCopyResult {
  bool Ok = false;
  TErf Erf;
  TSink Sink;
};
TCopyResult CopyCabinet(const std::string& path) {
  TCopyResult result;
  TFdiContext* context =
      FdiCreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, &result.Erf);
  EXPECT_NE(context, nullptr);
  if (context == nullptr) {
    return result;
  }
  const std::string::size_type slash = path.find_last_of("/\\");
  const std::string directory = path.substr(0, slash + 1);
  const std::string name = path.substr(slash + 1);
  result.Ok = FdiCopy(context, name.c_str(), directory.c_str(), 0, Notify, nullptr, &result.Sink);
  EXPECT_TRUE(FdiDestroy(context));
  return result;
}

class Win32Cabinet : public ::testing::Test {
 protected:
  void SetUp() override { gAllocs = gFrees = gOpens = gCloses = 0; }
  void TearDown() override {
    // Every block and every cabinet handle the library took is given back.
    EXPECT_EQ(gAllocs.load(), gFrees.load());
    EXPECT_EQ(gOpens.load(), gCloses.load());
  }
};

TEST_F(Win32Cabinet, GcabCabinetsGiveTheReferenceFilesNamesAndTimes) {
  // Stored and MSZIP data, nested directories, an empty file, many data blocks; names with the
  // UTF-8 attribute arrive as UTF-8.
  const auto times = StoredTimes();
  for (const char* cabinet : {"stored", "mszip", "utf8"}) {
    SCOPED_TRACE(cabinet);
    TCopyResult r = CopyCabinet(Archive(std::string(cabinet) + ".cab"));
    EXPECT_TRUE(r.Ok);
    const auto reference = TreeOf(Utf8Path(Archive("reference/" + std::string(cabinet))));
    EXPECT_GE(reference.size(), 2u);
    EXPECT_EQ(r.Sink.Complete, reference);
    for (const auto& [name, dateTime] : r.Sink.Times) {
      SCOPED_TRACE(name);
      ASSERT_EQ(times.count(name), 1u);
      EXPECT_EQ(dateTime, times.at(name));
      EXPECT_EQ((r.Sink.Attribs[name] & 0x80) != 0, std::string(cabinet) == "utf8");
    }
    EXPECT_EQ(r.Sink.OpenOutputs, 0);
    EXPECT_EQ(r.Sink.AbandonedOutputs, 0);
  }
}

TEST_F(Win32Cabinet, TruncatedCabinetHandsBackNoIncompleteFile) {
  // The system's decoder announces the end of the file that the cabinet breaks off in; it must
  // not reach the caller as complete, and the copy fails.
  TCopyResult r = CopyCabinet(Archive("truncated.cab"));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Erf.fError, 1);
  const auto reference = TreeOf(Utf8Path(Archive("reference/mszip")));
  EXPECT_LT(r.Sink.Complete.size(), reference.size());
  for (const auto& [name, data] : r.Sink.Complete) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(data == reference.at(name));
  }
  EXPECT_EQ(r.Sink.OpenOutputs, 0);
  EXPECT_EQ(r.Sink.AbandonedOutputs, 1);
}

TEST_F(Win32Cabinet, SpanningSetIsExtractedWhole) {
  // The whole set in one copy, as the portable library does; the system's decoder asks for a
  // next cabinet only when a file continues into it, so the notifications come interleaved
  // (the portable library gathers the set first), each cabinet announced and asked for once.
  TCopyResult r = CopyCabinet(Fixture("span1.cab"));
  ASSERT_TRUE(r.Ok);
  const std::vector<std::string> expected = {"info span2.cab",  "copy a.txt",      "close a.txt",
                                             "copy big.bin",    "next span2.cab",  "info span3.cab",
                                             "next span3.cab",  "info ",           "close big.bin",
                                             "copy sub\\z.txt", "close sub\\z.txt"};
  EXPECT_EQ(r.Sink.Events, expected);
  EXPECT_EQ(r.Sink.Complete["a.txt"].size(), 1000u);
  EXPECT_EQ(r.Sink.Complete["big.bin"].size(), 100000u);
  EXPECT_EQ(r.Sink.Complete["sub\\z.txt"].size(), 500u);
}

TEST_F(Win32Cabinet, SetWithoutItsLastCabinetFails) {
  // The copy fails; what the system's decoder completed before it found the cabinet missing (the
  // files of the first cabinet) has been handed back whole, nothing else.
  TTempDir tmp;
  for (const char* name : {"span1.cab", "span2.cab"}) {
    fs::copy_file(Utf8Path(Fixture(name)), tmp.Path() / name);
  }
  TCopyResult r = CopyCabinet(Utf8Of(tmp.Path() / "span1.cab"));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Sink.Complete.count("big.bin"), 0u);
  EXPECT_EQ(r.Sink.Complete.count("sub\\z.txt"), 0u);
  EXPECT_EQ(r.Sink.OpenOutputs, 0);
}

TEST_F(Win32Cabinet, DamagedCabinetsFailWithoutACompleteDamagedFile) {
  for (const char* fixture : {"corrupt-data-block.cab", "wrong-checksum.cab", "file-size-lies.cab",
                              "folder-data-past-end.cab", "truncated.cab", "not-a-cabinet.CAB"}) {
    SCOPED_TRACE(fixture);
    TCopyResult r = CopyCabinet(Fixture(fixture));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Sink.Complete.count("payload.txt"), 0u);
    EXPECT_EQ(r.Sink.OpenOutputs, 0);
  }
}

TEST_F(Win32Cabinet, TellsCabinetsFromOtherFiles) {
  TErf erf;
  TFdiContext* context = FdiCreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, &erf);
  ASSERT_NE(context, nullptr);
  TFdiHandle h = Open(Fixture("span2.cab").c_str(), 0, 0);
  ASSERT_NE(h, -1);
  TFdiCabinetInfo info;
  EXPECT_TRUE(FdiIsCabinet(context, h, &info));
  // info.hasnext: Wine 8's decoder answers false for this middle cabinet of a set (the portable
  // library true); nothing here reads it.
  test::ExpectTheMiddleCabinet(info, fs::file_size(Utf8Path(Fixture("span2.cab"))));
  Close(h);
  h = Open(Fixture("not-a-cabinet.CAB").c_str(), 0, 0);
  ASSERT_NE(h, -1);
  EXPECT_FALSE(FdiIsCabinet(context, h, &info));
  Close(h);
  EXPECT_TRUE(FdiDestroy(context));
}

TEST_F(Win32Cabinet, ContextsOnTwoThreadsKeepTheirFilesApart) {
  const auto stored = TreeOf(Utf8Path(Archive("reference/stored")));
  const auto utf8 = TreeOf(Utf8Path(Archive("reference/utf8")));
  constexpr int kRounds = 4;
  std::vector<TCopyResult> first(kRounds);
  std::vector<TCopyResult> second(kRounds);
  std::thread other([&] {
    for (auto& r : first) r = CopyCabinet(Archive("stored.cab"));
  });
  for (auto& r : second) r = CopyCabinet(Archive("utf8.cab"));
  other.join();
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(first[i].Ok);
    EXPECT_TRUE(second[i].Ok);
    EXPECT_EQ(first[i].Sink.Complete, stored);
    EXPECT_EQ(second[i].Sink.Complete, utf8);
  }
}

// A second set of callbacks, whose allocations fail.
void* FailingAlloc(uint32_t) {
  return nullptr;
}

TEST_F(Win32Cabinet, ContextThatCannotAllocateIsNotMade) {
  // Only the failure of the context's own block: Wine 8's decoder crashes when an allocation
  // fails part-way through MSZIP data, so later failures are not exercised against it.
  TErf erf;
  EXPECT_EQ(FdiCreate(FailingAlloc, Free, Open, Read, Write, Close, Seek, cpu80386, &erf), nullptr);
  EXPECT_EQ(erf.fError, 1);
  EXPECT_EQ(erf.erfOper, fdieALLOC_FAIL);
  // Contexts with the first set of callbacks still work beside it.
  EXPECT_TRUE(CopyCabinet(Archive("stored.cab")).Ok);
}

}  // namespace
}  // namespace zen
