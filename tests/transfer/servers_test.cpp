// The test servers themselves: each starts on a free port and answers. Other suites rely on
// them, so a broken server shows up here first rather than as a puzzling transfer failure.
#include <gtest/gtest.h>

#include "tests/servers/test_servers.h"

namespace zen::test {
namespace {

TEST(TestServers, StartOnFreePortsAndAnswer) {
  TTempDir root;
  WriteFile(root.Path() / "hello.txt", "hello\n");
  THttpTestServer http({.Root = root.Path()});
  TFtpTestServer ftp({.Root = root.Path(), .Users = {{"bob", "secret"}}});
  TProxyTestServer proxy;
  EXPECT_NE(http.Port(), ftp.Port());
  EXPECT_NE(http.Port(), proxy.Port());

  auto viaCurl = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"curl", "-s", "--max-time", "20"});
    return RunProgram(args, {}, {{"no_proxy", ""}, {"NO_PROXY", ""}});
  };
  EXPECT_EQ(viaCurl({http.Url("/hello.txt")}).Out, "hello\n");
  EXPECT_EQ(viaCurl({http.Url("/_/size/300")}).Out, PatternBody(300));
  EXPECT_EQ(viaCurl({ftp.Url("/hello.txt")}).Out, "hello\n");
  EXPECT_EQ(viaCurl({"-x", proxy.Address(), http.Url("/hello.txt")}).Out, "hello\n");
  EXPECT_NE(proxy.Log().find(http.Url("/hello.txt")), std::string::npos);
  EXPECT_NE(http.Requests().find("GET /_/size/300 HTTP/1.1"), std::string::npos);
}

}  // namespace
}  // namespace zen::test
