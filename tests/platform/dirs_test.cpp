#include "platform/dirs.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/test_support.h"

namespace zen {
namespace {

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

TEST(PosixSystemDirs, TempPathFollowsTmpdir) {
  TPosixSystemDirs dirs;
  {
    test::TScopedEnv env("TMPDIR", "/some/where");
    EXPECT_EQ(dirs.TempPath(), "/some/where");
  }
  {
    test::TScopedEnv env("TMPDIR", "");
    EXPECT_EQ(dirs.TempPath(), "/tmp");
  }
}

TEST(PosixSystemDirs, WindowsDirectoryFromWindirOrPerUserData) {
  TPosixSystemDirs dirs;
  {
    test::TScopedEnv env("WINDIR", "/opt/win");
    EXPECT_EQ(dirs.WindowsDirectory(), "/opt/win");
  }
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
  for (int i = 0; i < 12; ++i) deep /= std::string(40, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  test::TScopedCwd cwd(deep);
  EXPECT_EQ(TPosixSystemDirs().CurrentDirectory(), std::filesystem::canonical(deep).string());
}

}  // namespace
}  // namespace zen
