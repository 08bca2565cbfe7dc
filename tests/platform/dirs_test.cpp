/*
 * Checks path conversion with tables of strings, and the directory queries and changes against
 * real directories on a POSIX system. The file system tests work in a temporary tree, and those
 * that depend on the environment point TMPDIR, WINDIR, XDG_DATA_HOME or HOME at the values to try
 * before they ask TPosixSystemDirs. Environment, umask and current directory belong to the whole
 * process, so these tests must not run side by side in threads. The private directory is expected
 * under the name "zentrel-" plus the effective user id, and both the expected path and the planted
 * obstacles have to use that same name.
 */
#include "platform/dirs.h"
#include "platform/posix/dirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/error.h"

#include <utility>

#include "tests/support/test_support.h"

namespace zen {
namespace {

// The mapping is one character for one: the leading pair of separators and the "." component
// survive it. Dropping "." is left to DisplayPath.
TEST(NativePath, MapsEveryBackslashOnly) {
  EXPECT_EQ(NativePath("/tmp\\file.txt"), "/tmp/file.txt");
  EXPECT_EQ(NativePath("/home/x\\.\\game.exe"), "/home/x/./game.exe");
  EXPECT_EQ(NativePath("\\\\server\\share"), "//server/share");
  EXPECT_EQ(NativePath("plain/path"), "plain/path");
  EXPECT_EQ(NativePath(""), "");
}

// The form shown to a person or given to a started program: separators of the system, and no
// "." components that the engine's {APP} and {TMP} values carry.
TEST(DisplayPath, NativeSeparatorsWithoutDotComponents) {
  // Only a whole component "." goes: ".hidden" and ".x" stay, and so does "..", since dropping it
  // by text could name another place when a link is on the way. A final "/." loses its separator
  // too, except at the root, while "/inst/./" keeps its last one.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/ann/quelmar\\.\\data\\quelmar.pak", "/home/ann/quelmar/data/quelmar.pak"},
      {"/home/ann/quelmar\\.", "/home/ann/quelmar"},
      {"/inst\\.\\.\\x", "/inst/x"},
      {"/inst/./", "/inst/"},
      {"/.", "/"},
      {"/", "/"},
      {".", "."},
      {"./setup", "./setup"},  // a relative program stays one
      {"a/./b", "a/b"},
      {"/inst\\..\\x", "/inst/../x"},
      {"/inst/.hidden/.x", "/inst/.hidden/.x"},
      {"/home/ann/My Games\\.\\data", "/home/ann/My Games/data"},
      {"", ""},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(DisplayPath(path), shown) << path;
}

std::string Uid() {
  return std::to_string(::geteuid());
}

// Reads the entry itself, not what a link points to. The mask keeps the set-id and sticky bits, so
// a stray one makes a comparison with 0700 fail. A path that cannot be read gives 0, which also
// differs from 0700.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The temporary directory is this user's own directory inside $TMPDIR, made 0700 whatever the
// umask, and found again by the next call.
TEST(PosixSystemDirs, TempPathIsAPrivateDirectoryInTmpdir) {
  test::TTempDir dir;
  TPosixSystemDirs dirs;
  const std::string expected = dir / ("zentrel-" + Uid());
  // Both spellings must give the same path without a doubled separator. The second round meets the
  // directory the first one made, so only the first round tests its creation.
  for (const std::string& tmpdir : {dir.Path().string(), dir.Path().string() + "/"}) {
    SCOPED_TRACE("TMPDIR=" + tmpdir);
    test::TScopedEnv env("TMPDIR", tmpdir);
    // A plain mkdir with 0700 would end up as 0700 & ~0277 = 0500, so the mode check below passes
    // only if the mode does not depend on the umask.
    const mode_t old = ::umask(0277);  // would leave the owner without write and search
    std::string made;
    // An exception must not leave the test here, or the umask would stay changed for every later
    // test in the process.
    EXPECT_NO_THROW(made = dirs.TempPath());
    ::umask(old);
    EXPECT_EQ(made, expected);
    EXPECT_EQ(ModeOf(expected), 0700u);
    EXPECT_EQ(dirs.TempPath(), expected) << "found again";
  }
}

// Anything at the private directory's place that is not a directory of ours with mode 0700 is
// refused with a message that says what is wrong, and is left exactly as it was.
TEST(PosixSystemDirs, APrivateDirectoryThatIsNotOursIsRefusedAndNeverFollowed) {
  struct TCase {
    const char* Name;
    // Puts an obstacle at place; other is a free path beside it that serves as a link target. The
    // return type has to be void because the ASSERT macros return from the function they stand in.
    std::function<void(const std::string& place, const std::string& other)> Plant;
    const char* Problem;
  };
  const std::vector<TCase> cases = {
      {"another user's directory",
       [](const std::string& place, const std::string&) {
         ASSERT_EQ(::mkdir(place.c_str(), 0700), 0);
         // Giving a directory to another user takes privilege, so this case can pass only when the
         // tests run as root or with an equal right.
         ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0);
       },
       "it belongs to another user (uid 65534)"},
      {"open to everyone",
       [](const std::string& place, const std::string&) {
         ASSERT_EQ(::mkdir(place.c_str(), 0700), 0);
         // The mode is set in a second step because mkdir filters its argument through the umask:
         // with 022, asking for 0777 would give 0755.
         ASSERT_EQ(::chmod(place.c_str(), 0777), 0);
       },
       "its mode is 0777, not 0700"},
      {"readable by others",
       [](const std::string& place, const std::string&) {
         ASSERT_EQ(::mkdir(place.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(place.c_str(), 0755), 0);
       },
       "its mode is 0755, not 0700"},
      {"a link to a private directory",
       [](const std::string& place, const std::string& other) {
         // The target would pass the owner and mode checks by itself, so only a check of the link
         // itself can refuse this case.
         ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
         ASSERT_EQ(::symlink(other.c_str(), place.c_str()), 0);
       },
       "it is a symbolic link, not a directory"},
      {"a dangling link",
       [](const std::string& place, const std::string& other) {
         ASSERT_EQ(::symlink(other.c_str(), place.c_str()), 0);
       },
       "it is a symbolic link, not a directory"},
      {"a file",
       [](const std::string& place, const std::string&) { test::WriteFile(place, "planted"); },
       "it is not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    const std::string place = dir / ("zentrel-" + Uid());
    const std::string other = dir / "elsewhere";
    c.Plant(place, other);
    struct stat before {};
    ASSERT_EQ(::lstat(place.c_str(), &before), 0);
    test::TScopedEnv env("TMPDIR", dir.Path().string());
    try {
      (void)TPosixSystemDirs().TempPath();
      // Unlike FAIL, this does not return, so the checks that the obstacle is unchanged and the
      // remaining cases still run.
      ADD_FAILURE() << "not refused";
    } catch (const EPlatformError& e) {
      EXPECT_EQ(e.Category(), ecInOut);
      const std::string text = e.what();
      EXPECT_NE(text.find(place), std::string::npos) << text;
      EXPECT_NE(text.find(c.Problem), std::string::npos) << text;
      EXPECT_NE(text.find("TMPDIR"), std::string::npos) << "says what to do: " << text;
    }
    struct stat after {};
    ASSERT_EQ(::lstat(place.c_str(), &after), 0);
    // st_mode holds the file type as well as the permissions, so this also notices a link or file
    // turned into a directory. The inode number can reveal an entry that was removed and made
    // anew.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // is_directory is false, without an exception, for a path that does not exist, so cases that
    // leave nothing at other skip this part.
    if (std::filesystem::is_directory(other)) {
      EXPECT_EQ(ModeOf(other), 0700u);
      EXPECT_TRUE(std::filesystem::is_empty(other));
    }
  }
}

TEST(PosixSystemDirs, AMissingTmpdirIsACleanError) {
  test::TTempDir dir;
  test::TScopedEnv env("TMPDIR", dir / "missing");
  try {
    (void)TPosixSystemDirs().TempPath();
    ADD_FAILURE() << "no error";
  } catch (const EPlatformError& e) {
    // The "/" binds tighter than the "+", so the path is joined first. The search text stops at
    // the missing parent and matches even if the message names a directory below it.
    EXPECT_NE(std::string(e.what()).find("Cannot create the directory " + dir / "missing"),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(PosixSystemDirs, WindowsDirectoryFromWindirOrPerUserData) {
  TPosixSystemDirs dirs;
  {
    test::TScopedEnv env("WINDIR", "/opt/win");
    EXPECT_EQ(dirs.WindowsDirectory(), "/opt/win");
  }
  // An empty variable counts as unset: WINDIR is used as it stands when it has a value, then
  // XDG_DATA_HOME, then .local/share under HOME.
  test::TScopedEnv windir("WINDIR", "");
  test::TScopedEnv data("XDG_DATA_HOME", "/data/home");
  EXPECT_EQ(dirs.WindowsDirectory(), "/data/home/zentrel/windows");
  test::TScopedEnv noData("XDG_DATA_HOME", "");
  test::TScopedEnv home("HOME", "/home/player");
  EXPECT_EQ(dirs.WindowsDirectory(), "/home/player/.local/share/zentrel/windows");
}

TEST(PosixSystemDirs, CurrentDirectoryHandlesLongPaths) {
  test::TTempDir tmp;
  // Deeper than the first buffer getcwd is given.
  std::filesystem::path deep = tmp.Path();
  // Twelve names of 40 characters with their separators add 12 * 41 = 492 characters to the
  // temporary path, while each name stays well within the usual limit of 255 for one component.
  for (int i = 0; i < 12; ++i) deep /= std::string(40, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  test::TScopedCwd cwd(deep);
  // getcwd reports a path without links, so the expected path is resolved too, in case the
  // temporary directory is reached through one.
  EXPECT_EQ(TPosixSystemDirs().CurrentDirectory(), std::filesystem::canonical(deep).string());
}

// A failure says why and leaves the current directory where it was.
TEST(EnterDirectory, EntersOrSaysWhyAndStays) {
  test::TTempDir tmp;
  const std::filesystem::path inside = tmp.Path() / "inside";
  std::filesystem::create_directory(inside);
  test::WriteFile(tmp / "file", "x");
  test::TScopedCwd cwd(tmp.Path());
  // Taken from the system rather than from tmp, so that links in the temporary path cannot make
  // the later comparison fail.
  const std::string start = std::filesystem::current_path().string();
  const std::pair<std::string, std::string> failures[] = {
      {"", "No such file or directory"},
      {tmp / "missing", "No such file or directory"},
      {tmp / "file", "Not a directory"},
  };
  for (const auto& [dir, reason] : failures) {
    SCOPED_TRACE(dir);
    const TStatus entered = EnterDirectory(dir);
    EXPECT_FALSE(entered.Ok());
    EXPECT_EQ(entered.Reason(), reason);
    EXPECT_EQ(entered.Category(), ecInOut);
    EXPECT_NE(entered.SystemCode(), 0);
    EXPECT_EQ(std::filesystem::current_path().string(), start);
  }
  EXPECT_TRUE(EnterDirectory(inside.string()).Ok());
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(inside));
}

}  // namespace
}  // namespace zen
