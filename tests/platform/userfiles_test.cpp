// What a front end asks before it reads a file a person named: the reason it cannot, in words.
#include "platform/userfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/platform/userfiles_cases.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;

TEST(UserFiles, ReadProblemAndExistence) {
  test::TTempDir dir;
  test::WriteFile(dir / "file", "x");
  test::WriteFile(dir / "empty", "");
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "file", dir / "to-file");
  fs::create_symlink(dir / "sub", dir / "to-sub");
  fs::create_symlink(dir / "gone", dir / "dangling");
  test::ExpectReadProblems({
      {dir / "file", "", true},
      {dir / "empty", "", true},
      {dir / "to-file", "", true},
      {"/dev/null", "", true},
      {dir / "sub", "it is a directory", false},
      {dir / "to-sub", "it is a directory", false},
      {dir / "missing", "No such file or directory", false},
      {dir / "dangling", "No such file or directory", false},
      {(dir / "file") + "/below", "Not a directory", false},
      {"", "No such file or directory", false},
  });
}

}  // namespace
}  // namespace zen
