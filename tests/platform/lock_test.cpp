// The single-instance lock: where its file lies, and that one holder excludes every other, in
// this process and in another one, until it lets go.
#include "platform/lock.h"
#include "platform/posix/lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, PathAndFallbacks) {
  test::TTempDir dir;
  const std::string runtime = dir / "run";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const std::string tmp = dir / "tmp";
  fs::create_directory(tmp);
  test::TScopedEnv t("TMPDIR", tmp);
  const std::string privateTmp = tmp + "/zentrel-" + std::to_string(::geteuid());
  {
    test::TScopedEnv r("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(InstanceLockPath("Zentrel"), runtime + "/Zentrel.lock");
  }
  // A runtime directory that is missing, relative, open to others, another user's or a link is
  // not used: the lock goes to the private temporary directory.
  const std::string open = dir / "open", others = dir / "others", link = dir / "link";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all, fs::perm_options::replace);
  fs::create_directory(others);
  fs::permissions(others, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  fs::create_directory_symlink(runtime, link);
  for (const std::string& value :
       {dir / "missing", std::string("relative/dir"), open, others, link, std::string()}) {
    SCOPED_TRACE("XDG_RUNTIME_DIR=" + value);
    test::TScopedEnv r("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(InstanceLockPath("Zentrel"), privateTmp + "/Zentrel.lock");
  }
  {
    // No private directory at all: no lock, and the launcher runs without the rule.
    test::TScopedEnv r("XDG_RUNTIME_DIR", "");
    fs::permissions(privateTmp, fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(InstanceLockPath("Zentrel"), "");
    EXPECT_EQ(MakeInstanceLock("Zentrel")->Take(), irNoLock);
    fs::permissions(privateTmp, fs::perms::owner_all, fs::perm_options::replace);
  }
  {
    // A link planted at the lock's place is not followed.
    test::TScopedEnv r("XDG_RUNTIME_DIR", runtime);
    fs::create_symlink(dir / "elsewhere", runtime + "/Linked.lock");
    EXPECT_EQ(MakeInstanceLock("Linked")->Take(), irNoLock);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  }
}

// Another holder is refused while the lock is held, whether it is an object of this process or
// another process (flock(1) here), and succeeds once the holder has been destroyed.
TEST(InstanceLock, OneHolderUntilItLetsGo) {
  test::TTempDir dir;
  const std::string path = dir / "Zentrel.lock";
  const auto otherProcessGetsIt = [&] {
    return test::RunProgram({"flock", "--nonblock", "--conflict-exit-code", "7", path, "true"})
               .ExitCode == 0;
  };
  {
    TFlockInstanceLock first(path);
    ASSERT_EQ(first.Take(), irFirst);
    EXPECT_EQ(first.Take(), irFirst);  // a holder asking again keeps it
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    TFlockInstanceLock second(path);
    EXPECT_EQ(second.Take(), irRunning);
    EXPECT_FALSE(otherProcessGetsIt());
  }
  EXPECT_TRUE(otherProcessGetsIt());
  TFlockInstanceLock again(path);
  EXPECT_EQ(again.Take(), irFirst);
  EXPECT_EQ(TFlockInstanceLock("").Take(), irNoLock);
}

}  // namespace
}  // namespace zen
