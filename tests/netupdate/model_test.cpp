#include <gtest/gtest.h>

#include "netupdate/netupdate.h"

namespace zen {
namespace {

TEST(NetUpdateModel, DefaultsAfterConstruction) {
  TNetUpdate nu{TPlatform{}};
  EXPECT_EQ(nu.Port, 21);
  EXPECT_EQ(nu.DateFormat, "dd/mm/yyyy");
  EXPECT_EQ(nu.LastURLEntry.Key, "test");
  EXPECT_FALSE(nu.LastURLEntry.Save);
  EXPECT_EQ(nu.LastURLEntry.Section, "");
  EXPECT_EQ(nu.UpdateType, ftpUpdate);
  EXPECT_EQ(nu.UpdateConnect, nucNoConnect);
  EXPECT_EQ(nu.UpdateUpdate, nuuPromptOnce);
  EXPECT_FALSE(nu.AppUpdate);
  EXPECT_FALSE(nu.FTPPassive);
  EXPECT_FALSE(nu.ExtractCAB);
  EXPECT_TRUE(nu.AppName.empty() && nu.AppComps.empty() && nu.URL.empty() && nu.Host.empty());
  EXPECT_FALSE(nu.OnStatus || nu.OnProgress || nu.OnConvertPrefix || nu.OnFileProgress);
  // Enumerations are stored as one byte each, in declaration order.
  static_assert(sizeof(TNetUpdateType) == 1 && sizeof(TNetUpdateConnect) == 1 &&
                sizeof(TNetUpdateUpdate) == 1);
  EXPECT_EQ(static_cast<int>(nucConnectSilentHangup), 4);
  EXPECT_EQ(static_cast<int>(fileUpdate), 2);
}

TEST(NetUpdateModel, DoStatusRaisesOnStatusWithSenderOrNothing) {
  TNetUpdate nu{TPlatform{}};
  nu.DoStatus("dropped", 3, 0);  // unassigned: no effect, no crash

  struct TReport {
    TNetUpdate* Sender;
    std::string Text;
    int32_t Code, Err;
  };
  std::vector<TReport> reports;
  nu.OnStatus = [&](TNetUpdate& sender, const std::string& s, int32_t code, int32_t err) {
    reports.push_back({&sender, s, code, err});
  };
  nu.DoStatus("Connect to host", 3, 3);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Sender, &nu);
  EXPECT_EQ(reports[0].Text, "Connect to host");
  EXPECT_EQ(reports[0].Code, 3);
  EXPECT_EQ(reports[0].Err, 3);
}

}  // namespace
}  // namespace zen
