// The demo's server and publishing script at their edges: the server hands out files below its
// folder only, and the scripts refuse an address that would change what they write into the
// control file and the data file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using test::TChild;

const fs::path kLauncher = ZEN_LAUNCHER_EXE;
const fs::path kSzddpack = ZEN_SZDDPACK_EXE;

fs::path Demo() {
  return test::SourceDir() / "demo";
}

TEST(DemoServer, ServesRegularFilesBelowItsFolderOnly) {
  test::TTempDir dir;
  const fs::path root = dir.Path() / "site";
  fs::create_directories(root / "sub");
  test::WriteFile(root / "update.ini", "[action]\nmsg=hi\n");
  test::WriteFile(root / "sub" / "a b.txt", "spaced");
  // Lies beside the served folder, not in it, so from site/ both `../secret` and the link below
  // name a file that really exists. A 404 for them therefore means a refusal, not a missing
  // target.
  test::WriteFile(dir.Path() / "secret", "outside");
  fs::create_symlink(dir.Path() / "secret", root / "link");
  TChild server({"/usr/bin/python3", (Demo() / "serve.py").string(), "--root", root.string()});
  bool ok = false;
  // The server picks the port and reports it in its first line, so no request can be sent before
  // this read. With "PORT 8123", substr(5) leaves "8123".
  const std::string first = server.ReadLine(ok);
  ASSERT_TRUE(ok && first.rfind("PORT ", 0) == 0) << first;
  const std::string base = "http://127.0.0.1:" + first.substr(5);

  struct TCase {
    const char* Name;
    const char* Path;
    const char* Status;
    const char* Body;  // nullptr: not checked
  };
  const TCase cases[] = {
      {"file", "/update.ini", "200", "[action]\nmsg=hi\n"},
      {"escaped name in a folder", "/sub/a%20b.txt", "200", "spaced"},
      {"missing", "/none.ini", "404", nullptr},
      {"folder", "/sub", "404", nullptr},
      {"dot-dot", "/../secret", "404", nullptr},
      {"escaped dot-dot", "/%2e%2e/secret", "404", nullptr},
      {"symbolic link leaving the folder", "/link", "404", nullptr},
  };
  // The wildcard for --noproxy keeps proxy settings in the environment from diverting these
  // loopback requests.
  for (const TCase& c : cases) {
    // --path-as-is: curl would otherwise resolve the dots itself.
    const test::TRunResult r = test::RunProgram(
        {"curl", "-s", "--path-as-is", "--noproxy", "*", "-w", "\n%{http_code}", base + c.Path});
    // Without --fail, curl exits with 0 for a 404 too, so a failure here means that the transfer
    // itself broke.
    ASSERT_EQ(r.ExitCode, 0) << c.Name << ": " << r.Err;
    // The -w format puts a newline and the status after the body, so the last newline is the
    // separator. For "[action]\nmsg=hi\n\n200" the body keeps its own final newline and the status
    // is "200".
    const std::size_t cut = r.Out.rfind('\n');
    EXPECT_EQ(r.Out.substr(cut + 1), c.Status) << c.Name;
    if (c.Body != nullptr) {
      EXPECT_EQ(r.Out.substr(0, cut), c.Body) << c.Name;
    }
  }
}

TEST(DemoScripts, RefuseAnAddressThatWouldChangeTheirFiles) {
  const char* const addresses[] = {
      "http://127.0.0.1:1/x\nmsg=injected",  // a new line would add a key
      "http://127.0.0.1:1/x;y",
      "http://127.0.0.1:1/a|b",
      "ftp://127.0.0.1:1",
      "",
  };
  for (const char* address : addresses) {
    // A fresh directory for each address, so that files left by one case cannot affect the checks
    // of the next.
    test::TTempDir dir;
    const test::TRunResult published = test::RunProgram(
        {(Demo() / "publish").string(), "--out", (dir.Path() / "site").string(), "--base-url",
         address, "--launcher", kLauncher.string(), "--szddpack", kSzddpack.string()});
    EXPECT_EQ(published.ExitCode, 2) << address;
    // Only the control file must be absent here; the output folder itself may exist.
    EXPECT_FALSE(fs::exists(dir.Path() / "site" / "update.ini")) << address;
    const test::TRunResult installed =
        test::RunProgram({(Demo() / "install").string(), "--dir", (dir.Path() / "app").string(),
                          "--base-url", address, "--launcher", kLauncher.string()});
    EXPECT_EQ(installed.ExitCode, 2) << address;
    // Stricter than for publish: not even the installation folder may have been made.
    EXPECT_FALSE(fs::exists(dir.Path() / "app")) << address;
  }
}

}  // namespace
}  // namespace zen
