// The system directories on Windows: the system's own answers, the temporary directory made
// when missing, and paths shown with the system's separators.
#include "platform/dirs.h"
#include "platform/win32/dirs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>

#include "formats/error.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;

// DisplayPath only rewrites text: slashes become backslashes and "." components go, so
// "C:/Games/./Quelmar/" gives "C:\Games\Quelmar\" with its trailing separator kept. A drive root
// keeps its backslash, since "C:" alone means the current directory of that drive. A leading ".\",
// a ".." and names that merely begin with a dot stay.
TEST(Win32Paths, NativeAsTheyAreAndShownWithBackslashes) {
  EXPECT_EQ(NativePath("C:\\Games/Quelmar\\.\\x.exe"), "C:\\Games/Quelmar\\.\\x.exe");
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Games\\Quelmar\\.\\data\\quelmar.pak", "C:\\Games\\Quelmar\\data\\quelmar.pak"},
      {"C:\\Games\\Quelmar\\.", "C:\\Games\\Quelmar"},
      {"C:/Games/./Quelmar/", "C:\\Games\\Quelmar\\"},
      {"C:\\.", "C:\\"},
      {"C:\\.\\.\\x", "C:\\x"},
      {"\\\\server\\share\\.\\f", "\\\\server\\share\\f"},
      {".\\setup.exe", ".\\setup.exe"},  // a relative program stays one
      {"C:\\inst\\..\\x", "C:\\inst\\..\\x"},
      {"C:\\inst\\.hidden\\.x", "C:\\inst\\.hidden\\.x"},
      {"", ""},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(DisplayPath(path), shown) << path;
}

TEST(Win32SystemDirs, WindowsAndCurrentDirectoryAreTheSystems) {
  TWin32SystemDirs dirs;
  const std::string windows = dirs.WindowsDirectory();
  // The returned strings are UTF-8, hence u8path: a plain narrow string would be read in the ANSI
  // code page.
  EXPECT_TRUE(fs::is_directory(fs::u8path(windows) / "system32")) << windows;

  test::TTempDir tmp;
  // The two long names alone take 300 characters, more than MAX_PATH (260), and the first name is
  // not ASCII. The literal is split because "b" and "e" are hex digits and would be read as part
  // of the \x9C escape.
  const fs::path inside = tmp.Path() /
                          fs::u8path(
                              "Spiele \xC3\x9C"
                              "ber") /
                          std::string(150, 'd') / std::string(150, 'e');
  fs::create_directories(inside);
  test::TScopedCwd cwd(inside);
  EXPECT_EQ(fs::u8path(dirs.CurrentDirectory()), inside);
}

// GetTempPath follows TMP; a missing directory is made, and something that is no directory is
// refused with a message that says what to do.
TEST(Win32SystemDirs, TempPathFollowsTmpAndIsMadeWhenMissing) {
  test::TTempDir tmp;
  TWin32SystemDirs dirs;
  const std::string missing = (tmp.Path() / "temp").string();
  {
    // The block puts TMP back before the next case sets it to a file.
    test::TScopedEnv env("TMP", missing);
    EXPECT_EQ(dirs.TempPath(), missing + "\\");
    EXPECT_TRUE(fs::is_directory(missing));
    EXPECT_EQ(dirs.ProgramTempPath(), missing + "\\");
    EXPECT_TRUE(AllowsPrograms(missing));
  }
  const std::string file = (tmp.Path() / "file").string();
  test::WriteFile(file, "not a directory");
  test::TScopedEnv env("TMP", file);
  // Caught by hand instead of with EXPECT_THROW, so that category and message can be checked.
  try {
    (void)dirs.TempPath();
    ADD_FAILURE() << "not refused";
  } catch (const EPlatformError& e) {
    EXPECT_EQ(e.Category(), ecInOut);
    const std::string text = e.what();
    EXPECT_NE(text.find(file), std::string::npos) << text;
    EXPECT_NE(text.find("it is not a directory"), std::string::npos) << text;
    EXPECT_NE(text.find("set TMP"), std::string::npos) << text;
  }
  EXPECT_EQ(test::ReadFile(file), "not a directory");

  // Only the last level may be made: with "none" missing the call throws, and "none" must not
  // appear.
  const std::string noParent = (tmp.Path() / "none" / "temp").string();
  test::TScopedEnv deep("TMP", noParent);
  EXPECT_THROW((void)dirs.TempPath(), EPlatformError);
  EXPECT_FALSE(fs::exists(tmp.Path() / "none"));
}

TEST(Win32SystemDirs, PrivateDirectoryProblems) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "file", "x");
  EXPECT_TRUE(CheckPrivateDirectory(tmp.Path().string()).Ok());
  EXPECT_EQ(CheckPrivateDirectory(tmp / "file").Reason(), "it is not a directory");
  const TStatus missing = CheckPrivateDirectory(tmp / "missing");
  EXPECT_NE(missing.Reason().find("it cannot be read"), std::string::npos);
  // The parent exists, so the code is ERROR_FILE_NOT_FOUND; a missing parent would give
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(missing.SystemCode(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(AllowsPrograms(tmp / "missing"));
  EXPECT_FALSE(AllowsPrograms(tmp / "file"));
}

}  // namespace
}  // namespace zen
