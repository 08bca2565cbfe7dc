#include <gtest/gtest.h>

#include <string>

#include "formats/error.h"

namespace zen {
namespace {

TEST(Status, SuccessCarriesNothingAndThrowsNothing) {
  const TStatus ok;
  EXPECT_TRUE(ok.Ok());
  EXPECT_EQ(ok.Message(), "");
  EXPECT_NO_THROW(ok.ThrowIfFailed("advice"));
  EXPECT_TRUE(ok.WithContext("Cannot write the file x").Ok());
}

// The message is the sentence users see: context and reason, or the context alone.
TEST(Status, MessageJoinsContextAndReasonIntoOneSentence) {
  struct TRow {
    const char* context;
    const char* reason;
    const char* message;
  };
  const TRow rows[] = {
      {"Cannot create the file \"C:\\g\\a.pak\"", "No space left on device",
       "Cannot create the file \"C:\\g\\a.pak\": No space left on device."},
      {"Cannot open /tmp/x for reading", "", "Cannot open /tmp/x for reading."},
  };
  for (const auto& row : rows) {
    const TStatus failed = TStatus::Failure(ecInOut, row.context, row.reason, 28);
    EXPECT_FALSE(failed.Ok());
    EXPECT_EQ(failed.Message(), row.message);
  }
}

TEST(Status, KeepsTheSystemReasonWhenTheCallerRenamesTheContext) {
  const TStatus failed =
      TStatus::Failure(ecStore, "Cannot rename /a/.x.tmp-1-0", "Is a directory", 21);
  const TStatus told = failed.WithContext("Cannot write the store");
  EXPECT_EQ(told.Category(), ecStore);
  EXPECT_EQ(told.SystemCode(), 21);
  EXPECT_EQ(told.Reason(), "Is a directory");
  EXPECT_EQ(told.Message(), "Cannot write the store: Is a directory.");
  EXPECT_EQ(failed.Context(), "Cannot rename /a/.x.tmp-1-0") << "the original stays as it was";
}

TEST(Status, ThrowsItsCategoryAndMessageWithTheAdvice) {
  const TStatus failed =
      TStatus::Failure(ecInOut, "Cannot write the file /t/upd.exe", "Permission denied", 13);
  try {
    failed.ThrowIfFailed("Check the directory.");
    FAIL() << "no exception";
  } catch (const EPlatformError& e) {
    EXPECT_EQ(e.Category(), ecInOut);
    EXPECT_STREQ(e.what(),
                 "Cannot write the file /t/upd.exe: Permission denied. Check the directory.");
  }
  try {
    failed.ThrowIfFailed();
    FAIL() << "no exception";
  } catch (const EPlatformError& e) {
    EXPECT_STREQ(e.what(), "Cannot write the file /t/upd.exe: Permission denied.");
  }
}

}  // namespace
}  // namespace zen
