// The system-independent rules both Internet implementations are built on (internet_base.h).
#include "platform/internet_base.h"

#include <gtest/gtest.h>

#include <string>

namespace zen {
namespace {

TEST(InternetRules, RedirectionsAreFollowedToHttpAndHttpsOnlyNeverDownToHttp) {
  struct TCase {
    const char* Location;
    bool FromSecure;
    const char* Scheme;
    uint32_t Refusal;
  };
  const TCase cases[] = {
      {"http://host/x", false, "http", ieNone},
      {"HTTPS://host/x", false, "https", ieNone},
      {" https://host/x", true, "https", ieNone},
      {"http://host/x", true, "http", ieRedirectFailed},
      {"ftp://host/x", false, "ftp", ieUnrecognizedScheme},
      {"ftp://host/x", true, "ftp", ieUnrecognizedScheme},
      {"file:///etc/passwd", false, "file", ieUnrecognizedScheme},
      {"svn+ssh://host/x", false, "svn+ssh", ieUnrecognizedScheme},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Location);
    EXPECT_EQ(UrlScheme(c.Location), c.Scheme);
    EXPECT_EQ(RedirectRefusal(c.FromSecure, UrlScheme(c.Location)), c.Refusal);
  }
  // Relative addresses name no scheme: they keep the current one.
  for (const char* relative : {"/path", "page.html", "?q=1", "//host/x", "", ":x"}) {
    EXPECT_EQ(UrlScheme(relative), "") << relative;
  }
}

TEST(InternetRules, FtpHostNamesAndReplies) {
  for (const char* host : {"127.0.0.1", "ftp.example.org", "::1", "[::1]"}) {
    EXPECT_TRUE(IsFtpHostName(host)) << host;
  }
  // In a URL, "@", "/", "?" and "#" would end or shift the host part; blanks and control
  // characters such as 0x7f are refused as well.
  for (const char* host :
       {"", "a b", "a\tb", "user@host", "host/path", "host?x", "host#x", "host\\x", "a\x7f"}) {
    EXPECT_FALSE(IsFtpHostName(host)) << host;
  }
  EXPECT_EQ(LastFtpReplyCode("550 No such file."), 550u);
  // A hyphen after the code marks a reply that goes on, a space its last line. Here 230 is only
  // continued and 530 is complete, so 530 counts; with continued lines alone the result is 0.
  EXPECT_EQ(LastFtpReplyCode("230-Welcome\r\n230-more\r\n530 Login incorrect.\r\n"), 530u);
  EXPECT_EQ(LastFtpReplyCode("230-Welcome, still open"), 0u);
  EXPECT_EQ(LastFtpReplyCode("no reply here\n55 short\n"), 0u);
  EXPECT_TRUE(IsFtpReplyLine("150-x"));
  EXPECT_FALSE(IsFtpReplyLine("15x y"));
}

TEST(InternetRules, EveryErrorNumberHasAText) {
  // The list is kept by hand, so a new code is covered only once it is added here.
  for (uint32_t code : {ieOutOfHandles, ieTimeout, ieExtendedError, ieInternalError, ieInvalidUrl,
                        ieUnrecognizedScheme, ieNameNotResolved, ieOperationCancelled,
                        ieCannotConnect, ieConnectionAborted, ieConnectionReset, ieInvalidCa,
                        ieRedirectFailed, ieSecurityChannelError}) {
    EXPECT_FALSE(InternetErrorText(code).empty()) << code;
  }
  EXPECT_TRUE(InternetErrorText(ieNone).empty());
  // An unknown number gives the same empty text as ieNone, so an empty text alone does not mean
  // success.
  EXPECT_TRUE(InternetErrorText(99999).empty());
}

}  // namespace
}  // namespace zen
