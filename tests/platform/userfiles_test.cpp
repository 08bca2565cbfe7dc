// What a front end asks before it reads a file a person named: the reason it cannot, in words.
#include "platform/userfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
  const struct {
    std::string Path;
    std::string Problem;
    bool Exists;  // as something other than a directory
  } cases[] = {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const TStatus readable = CheckFileReadable(c.Path);
    EXPECT_EQ(readable.Ok(), c.Problem.empty());
    EXPECT_EQ(readable.Reason(), c.Problem);
    if (!readable.Ok()) {
      EXPECT_EQ(readable.Context(), "Cannot read \"" + c.Path + "\"");
    }
    EXPECT_EQ(IsExistingNonDirectory(c.Path), c.Exists);
  }
}

}  // namespace
}  // namespace zen
