// The Linux connectivity service: the route tables it reads and the nmcli conversation it has.
// NetworkManager cannot run here, so nmcli is a small script that answers from files and logs
// its arguments; everything else is the real implementation.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/connectivity.h"
#include "platform/posix/connectivity.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

using namespace std::chrono_literals;

// The column line that opens the kernel's IPv4 route table. Rows put after it are split by tabs,
// with each address as one hex word whose lowest byte comes first: 0102A8C0 is 192.168.2.1.
const char* const kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Each row is written out as a pair of table files and read through a newly built service, so no
// state passes from one row to the next.
TEST(LinuxConnectivity, RouteTables) {
  struct TRow {
    const char* name;
    std::string routes;
    std::string routes6;
    bool connected;
  };
  const std::string zeros(32, '0');
  // In the IPv4 rows, flag bit 1 means the route is up and bit 2 that it uses a gateway: 0003 is a
  // live default route, while 0002 has a gateway but is not up. In the IPv6 rows the flags stand
  // just before the interface name. The link-local and loopback rows both have the up bit set
  // (00200201 ends in 1), so that bit alone cannot decide; the destination and the interface must
  // count as well.
  const TRow rows[] = {
      {"default route up on eth0",
       std::string(kRouteHeader) + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       "", true},
      {"a LAN route counts too",
       std::string(kRouteHeader) + "wlan0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
       "", true},
      {"loopback only",
       std::string(kRouteHeader) + "lo\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n", "",
       false},
      {"route not up",
       std::string(kRouteHeader) + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
       "", false},
      {"header only", kRouteHeader, "", false},
      {"garbage lines are skipped", std::string(kRouteHeader) + "eth0 zz\n\n\t\n", "", false},
      {"IPv6 default route", kRouteHeader,
       zeros + " 00 " + zeros +
           " 00 fe800000000000000000000000000001 00000400 00000001 "
           "00000000 00000003 eth0\n",
       true},
      {"IPv6 link-local route does not count", kRouteHeader,
       "fe800000000000000000000000000000 40 " + zeros + " 00 " + zeros +
           " 00000100 00000001 00000000 00000001 eth0\n",
       false},
      {"IPv6 loopback default does not count", kRouteHeader,
       zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200201 lo\n",
       false},
  };
  TTempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both files are written for every row, even when one is empty, or an IPv6 table from an
    // earlier row would still be there.
    WriteFile(dir.Path() / "route", row.routes);
    WriteFile(dir.Path() / "ipv6_route", row.routes6);
    TLinuxConnectivity connectivity({.RouteFile = dir / "route", .Route6File = dir / "ipv6_route"});
    EXPECT_EQ(connectivity.IsConnected(), row.connected);
  }
  // Tables that cannot be opened count as no connection.
  TLinuxConnectivity missing({.RouteFile = dir / "none", .Route6File = dir / "none6"});
  EXPECT_FALSE(missing.IsConnected());
}

// A stand-in nmcli: answers "general" queries from files, logs every call, and "networking on"
// writes a connected route table.
class LinuxConnectivityDial : public ::testing::Test {
 protected:
  // Every test starts disconnected: a route table with only its header, a running NetworkManager
  // and networking disabled.
  void SetUp() override {
    WriteFile(dir_.Path() / "route", kRouteHeader);
    WriteFile(dir_.Path() / "running", "running\n");
    WriteFile(dir_.Path() / "networking", "disabled\n");
    const std::string d = dir_.Path().string();
    // The case patterns match the whole argument string, so a call with other words or another
    // order ends in exit 2. When the refuse file exists, "networking on" exits before printf and
    // the route table stays as it was. The doubled backslashes leave \t and \n for the shell's
    // printf to turn into tabs and line ends.
    WriteFile(dir_.Path() / "nmcli",
              "#!/bin/sh\n"
              "echo \"$*\" >> '" +
                  d +
                  "/calls'\n"
                  "case \"$*\" in\n"
                  "  '-t -f RUNNING general') cat '" +
                  d +
                  "/running' ;;\n"
                  "  '-t -f NETWORKING general') cat '" +
                  d +
                  "/networking' ;;\n"
                  "  'networking on') [ -e '" +
                  d +
                  "/refuse' ] && exit 1\n"
                  "    printf "
                  "'Iface\\tDestination\\tGateway\\tFlags\\neth0\\t00000000\\t01020304\\t0003\\n'"
                  " > '" +
                  d +
                  "/route' ;;\n"
                  "  'networking off') cp /dev/null '" +
                  d +
                  "/route' ;;\n"
                  "  *) exit 2 ;;\n"
                  "esac\n");
    chmod((dir_.Path() / "nmcli").c_str(), 0755);
  }

  // Route6File names a file that no test creates, so the IPv4 table, which the script rewrites,
  // decides alone.
  TLinuxConnectivity::TOptions Options() {
    return {.RouteFile = dir_ / "route",
            .Route6File = dir_ / "none",
            .Nmcli = dir_ / "nmcli",
            .DialTimeout = 500ms,
            .PollInterval = 20ms};
  }

  // The log does not exist until the script's first call; that case gives an empty string.
  std::string Calls() {
    std::error_code ec;
    return std::filesystem::exists(dir_.Path() / "calls", ec) ? ReadFile(dir_.Path() / "calls")
                                                              : "";
  }

  TTempDir dir_;
};

// Dialling finds networking disabled and switches it on, the script then writes an eth0 route, and
// hanging up empties the table again.
TEST_F(LinuxConnectivityDial, SwitchesNetworkingOnAndOffAgain) {
  TLinuxConnectivity connectivity(Options());
  EXPECT_FALSE(connectivity.IsConnected());
  EXPECT_TRUE(connectivity.Autodial(kAutodialForceUnattended));
  EXPECT_TRUE(connectivity.IsConnected());
  EXPECT_TRUE(connectivity.AutodialHangup());
  EXPECT_FALSE(connectivity.IsConnected());
  // The exact log also shows that the IsConnected calls in between ran no nmcli.
  EXPECT_EQ(Calls(),
            "-t -f RUNNING general\n-t -f NETWORKING general\nnetworking on\nnetworking off\n");
  EXPECT_TRUE(connectivity.AutodialHangup());  // nothing of ours left: no second call
  EXPECT_EQ(Calls().find("networking off\nnetworking off"), std::string::npos);
}

TEST_F(LinuxConnectivityDial, FailuresAndConnectionsItDidNotMake) {
  struct TRow {
    const char* name;
    std::function<void()> arrange;
    bool dials;
    std::string calls;
  };
  const TRow rows[] = {
      {"NetworkManager not running", [&] { WriteFile(dir_.Path() / "running", "stopped\n"); },
       false, "-t -f RUNNING general\n"},
      {"switching on refused", [&] { WriteFile(dir_.Path() / "refuse", ""); }, false,
       "-t -f RUNNING general\n-t -f NETWORKING general\nnetworking on\n"},
      {"networking already on but no connection comes up",
       [&] { WriteFile(dir_.Path() / "networking", "enabled\n"); }, false,
       "-t -f RUNNING general\n-t -f NETWORKING general\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Removing a file that is not there is no error, so the first row passes here too. The route
    // table needs no reset, because no row gets as far as the script's printf.
    std::filesystem::remove(dir_.Path() / "calls");
    std::filesystem::remove(dir_.Path() / "refuse");
    WriteFile(dir_.Path() / "running", "running\n");
    WriteFile(dir_.Path() / "networking", "disabled\n");
    // Runs after the defaults are restored, so each row differs from them in one file only.
    row.arrange();
    TLinuxConnectivity connectivity(Options());
    EXPECT_EQ(connectivity.Autodial(kAutodialForceOnline), row.dials);
    EXPECT_TRUE(connectivity.AutodialHangup());  // never ends what it did not open
    // Read after the hangup, so a stray "networking off" would show up here as an extra line.
    EXPECT_EQ(Calls(), row.calls);
  }
  // With no client program to run, dialling fails.
  TLinuxConnectivity noClient({.RouteFile = dir_ / "route", .Nmcli = dir_ / "no-nmcli"});
  EXPECT_FALSE(noClient.Autodial(kAutodialForceUnattended));
}

}  // namespace
}  // namespace zen::test
