#include "platform/store.h"
#include "platform/posix/store.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "formats/error.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

TEST(StoreTree, KeysAndNamesMatchWithoutCase) {
  TMemoryUserStore store;
  store.OpenKey("software\\Zentrel");
  EXPECT_FALSE(store.ReadString("Software\\zentrel", "LastURL"));
  store.WriteString("SOFTWARE\\ZENTREL\\LastUpdate", "LastURL", "http://a/b.ini");
  EXPECT_EQ(store.ReadString("software\\zentrel\\lastupdate", "lasturl"), "http://a/b.ini");
  // Empty levels are dropped; the first spelling of a key stays.
  EXPECT_EQ(store.ReadString("\\software\\\\Zentrel\\LastUpdate\\", "LastURL"), "http://a/b.ini");
  ASSERT_EQ(store.Tree().Keys.count("software\\zentrel\\lastupdate"), 1u);
  EXPECT_EQ(store.Tree().Keys.at("software\\zentrel\\lastupdate").Path,
            "software\\Zentrel\\LastUpdate");
  EXPECT_FALSE(store.ReadString("software\\zentrel\\other", "LastURL"));
  EXPECT_FALSE(store.ReadString("software\\zentrel\\lastupdate", "LastDate"));
}

TEST(StoreTree, SerializeKeepsEveryByte) {
  TStoreTree tree;
  std::string odd = "line1\nline2\r\t\\end=[x];";
  odd += '\0';
  odd += "\x01\x7f\xff";
  tree.Write({"software", "odd]%key\x02", "sub"}, "na=me[;\\", odd);
  tree.Write({"software", "plain"}, "LastURL", "C:\\dir\\file.ini");
  const std::string text = tree.Serialize();
  EXPECT_NE(text.find("[software\\plain]\nLastURL=C:\\\\dir\\\\file.ini\n"), std::string::npos)
      << text;
  const TStoreTree back = TStoreTree::Parse(text);
  EXPECT_EQ(back.Read({"software", "odd]%key\x02", "sub"}, "na=me[;\\"), odd);
  EXPECT_EQ(back.Read({"SOFTWARE", "PLAIN"}, "lasturl"), "C:\\dir\\file.ini");
  EXPECT_EQ(back.Serialize(), text);
  // Garbage lines are skipped, not fatal.
  const TStoreTree junk = TStoreTree::Parse("x=1\n[\n[]\n[a]\n=v\nnoequals\nk=v\n\\x4=\\q\n");
  EXPECT_EQ(junk.Read({"a"}, "k"), "v");
}

TEST(FileUserStore, PersistsAcrossInstancesAndCreatesOnOpen) {
  test::TTempDir tmp;
  const std::string dir = tmp / "config/zentrel";
  {
    TFileUserStore store(dir);
    EXPECT_FALSE(store.ReadString("software\\Zentrel\\LastUpdate", "LastURL"));
    EXPECT_FALSE(std::filesystem::exists(store.FilePath())) << "reading creates nothing";
    store.OpenKey("software\\Zentrel");
    ASSERT_TRUE(std::filesystem::exists(store.FilePath()));
    store.WriteString("software\\Zentrel\\LastUpdate", "LastURL", "http://x/c.ini");
  }
  TFileUserStore again(dir);
  EXPECT_EQ(again.ReadString("SOFTWARE\\zentrel\\lastupdate", "LastURL"), "http://x/c.ini");
  const std::string text = test::ReadFile(again.FilePath());
  EXPECT_NE(text.find("[software\\Zentrel\\LastUpdate]\nLastURL=http://x/c.ini\n"),
            std::string::npos)
      << text;
  // No temporary files are left beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // store.ini and store.lock
}

// The store holds addresses that may carry a login: it is the user's alone, whatever the umask
// or the bits the file had. A writer killed half-way leaves a temporary file that the next write
// in the directory removes (the shared temporary-file rules of platform/files.h).
TEST(FileUserStore, TheFileIsPrivateAndAKilledWritersLeftoverGoes) {
  test::TTempDir tmp;
  const std::string dir = tmp / "store";
  std::filesystem::create_directories(dir);
  TFileUserStore store(dir);
  test::TChild ended({"true"});
  ASSERT_EQ(ended.Wait(), 0);
  const std::string leftover = dir + "/.store.ini.tmp-" + std::to_string(ended.Pid()) + "-0";
  test::WriteFile(leftover, "[half");
  test::WriteFile(store.FilePath(), "[software]\nold=1\n");
  ASSERT_EQ(chmod(store.FilePath().c_str(), 0664), 0);
  const mode_t oldMask = umask(0);
  store.WriteString("software", "LastURL", "http://user:secret@host/c.ini");
  umask(oldMask);
  struct stat st {};
  ASSERT_EQ(stat(store.FilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(store.ReadString("software", "old"), "1");
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST(FileUserStore, DefaultDirectoryFollowsXdgConfigHome) {
  {
    test::TScopedEnv env("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(TFileUserStore::DefaultDirectory(), "/cfg/zentrel");
  }
  test::TScopedEnv env("XDG_CONFIG_HOME", "");
  test::TScopedEnv home("HOME", "/home/p");
  EXPECT_EQ(TFileUserStore::DefaultDirectory(), "/home/p/.config/zentrel");
}

// "prefix" followed by n. Appended, not chained with '+': GCC 12 warns wrongly (-Wrestrict) on
// a literal plus a temporary string at -O2.
std::string Numbered(const char* prefix, int n) {
  return std::string(prefix).append(std::to_string(n));
}

// Without an absolute HOME or XDG_CONFIG_HOME there is no place for the store: every use says
// so, and nothing is written below the current directory.
TEST(FileUserStore, WithoutAHomeTheStoreRefusesInsteadOfUsingTheCurrentDirectory) {
  test::TTempDir cwd;
  test::TScopedCwd inside(cwd.Path());
  test::TScopedEnv config("XDG_CONFIG_HOME", "");
  for (const char* home : std::vector<const char*>{"", "relative/home", nullptr}) {
    SCOPED_TRACE(home ? std::string("HOME=") + home : std::string("HOME unset"));
    test::TScopedEnv env("HOME", home ? home : "");
    if (!home) ::unsetenv("HOME");
    EXPECT_EQ(TFileUserStore::DefaultDirectory(), "");
    TFileUserStore store(TFileUserStore::DefaultDirectory());
    const std::vector<std::function<void()>> uses = {
        [&] { (void)store.ReadString("software\\Zentrel", "LastURL"); },
        [&] { store.OpenKey("software\\Zentrel"); },
        [&] { store.WriteString("software\\Zentrel", "LastURL", "x"); },
    };
    for (const auto& use : uses) {
      try {
        use();
        ADD_FAILURE() << "no error";
      } catch (const EPlatformError& e) {
        EXPECT_EQ(e.Category(), ecStore);
        EXPECT_NE(std::string(e.what()).find("Set HOME"), std::string::npos) << e.what();
      }
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(cwd.Path()));
}

TEST(FileUserStore, ConcurrentWritersKeepEveryValue) {
  test::TTempDir tmp;
  const std::string dir = tmp / "store";
  constexpr int kWriters = 4, kWrites = 25;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      TFileUserStore store(dir);  // own descriptors, as in another process
      for (int i = 0; i < kWrites; ++i) {
        store.WriteString(Numbered("k\\w", w), Numbered("v", i), std::to_string(i));
      }
    });
  }
  for (auto& t : threads) t.join();
  TFileUserStore store(dir);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_EQ(store.ReadString(Numbered("k\\w", w), Numbered("v", i)), std::to_string(i));
    }
  }
}

TEST(FileUserStore, UnusableDirectoryThrowsStoreErrorAndKeepsOldFile) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "blocker", "a file where a directory should be");
  TFileUserStore blocked(tmp / "blocker/zentrel");
  EXPECT_FALSE(blocked.ReadString("a", "b"));
  try {
    blocked.WriteString("a", "b", "c");
    FAIL() << "no exception";
  } catch (const EPlatformError& e) {
    EXPECT_EQ(e.Category(), ecStore);
    EXPECT_NE(std::string(e.what()).find("blocker"), std::string::npos) << e.what();
  }

  // A store file that cannot be read is an error too, and a failed write leaves it alone.
  const std::string dir = tmp / "dirstore";
  std::filesystem::create_directories(dir + "/store.ini");
  TFileUserStore broken(dir);
  EXPECT_THROW((void)broken.ReadString("a", "b"), EPlatformError);
  EXPECT_THROW(broken.WriteString("a", "b", "c"), EPlatformError);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/store.ini"));
}

TEST(FileUserStore, FailedWriteLeavesTheOldFileAndNoTemporary) {
  test::TTempDir tmp;
  const std::string dir = tmp / "store";
  TFileUserStore store(dir);
  store.WriteString("software\\Zentrel\\LastUpdate", "LastURL", "http://good/c.ini");
  const std::string before = test::ReadFile(store.FilePath());

  // A file-size limit makes the write of a large value fail half-way (EFBIG), as a full disk
  // would; this works for every user, root included.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit oldLimit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  rlimit limit = oldLimit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  bool threw = false;
  try {
    store.WriteString("software\\Zentrel\\LastUpdate", "LastURL", std::string(100000, 'x'));
  } catch (const EPlatformError& e) {
    threw = e.Category() == ecStore;
  }
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_TRUE(threw);
  EXPECT_EQ(test::ReadFile(store.FilePath()), before);
  EXPECT_EQ(store.ReadString("software\\Zentrel\\LastUpdate", "LastURL"), "http://good/c.ini");
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "store.ini" || name == "store.lock") << name;
  }
}

}  // namespace
}  // namespace zen
