// What a front end asks before it reads a file a person named, and of its standard input.
#include "platform/userfiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/win32/wide.h"
#include "tests/platform/userfiles_cases.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

TEST(Win32UserFiles, ReadProblemAndExistence) {
  TTempDir dir;
  WriteFile(dir / "file", "x");
  WriteFile(dir / "empty", "");
  std::filesystem::create_directory(dir.Path() / "sub");
  ExpectReadProblems({
      {dir / "file", "", true},
      {dir / "empty", "", true},
      {dir / "sub", "it is a directory", false},
      {dir / "missing", SystemErrorText(ERROR_FILE_NOT_FOUND), false},
      {dir / "file\\below", SystemErrorText(ERROR_PATH_NOT_FOUND), false},
      {"", SystemErrorText(ERROR_FILE_NOT_FOUND), false},
  });
}

// A file or a pipe as standard input is no terminal to ask a question on.
TEST(Win32UserFiles, StandardInputOtherThanAConsoleIsNoTerminal) {
  TTempDir dir;
  WriteFile(dir / "input", "yes\n");
  const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE file = CreateFileW(Utf8ToWide(dir / "input").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  for (const HANDLE input : {file, readEnd}) {
    SetStdHandle(STD_INPUT_HANDLE, input);
    EXPECT_FALSE(StandardInputIsTerminal());
  }
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(file);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
}

}  // namespace
}  // namespace zen::test
