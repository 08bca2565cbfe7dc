// Masking the password of addresses in texts that are shown.
#include "formats/addresses.h"

#include <gtest/gtest.h>

#include <string>

namespace zen {
namespace {

TEST(MaskAddressPasswords, OnlyThePasswordOfEachAddressIsReplaced) {
  struct TRow {
    const char* name;
    const char* text;
    const char* shown;
  };
  const TRow rows[] = {
      {"http", "Download : http://ann:pw@host/a/b.ini", "Download : http://ann:***@host/a/b.ini"},
      {"https with a port", "https://ann:pw@host:8443/x", "https://ann:***@host:8443/x"},
      {"ftp", "File ftp://ann:pw@host/pub/f.bin", "File ftp://ann:***@host/pub/f.bin"},
      {"uppercase scheme", "HTTP://ANN:PW@HOST/X", "HTTP://ANN:***@HOST/X"},
      {"no path", "open http://ann:pw@host", "open http://ann:***@host"},
      {"query right after the host", "http://ann:pw@host?a=b@c", "http://ann:***@host?a=b@c"},
      {"empty password", "http://ann:@host/", "http://ann:***@host/"},
      {"empty user", "http://:pw@host/", "http://:***@host/"},
      {"a ':' in the password", "http://ann:p:w@host/", "http://ann:***@host/"},
      {"an '@' in the password", "http://ann:p@ss@host/", "http://ann:***@host/"},
      {"several addresses", "from http://a:one@h1/x to ftp://b:two@h2/y and https://h3/z",
       "from http://a:***@h1/x to ftp://b:***@h2/y and https://h3/z"},
      {"address at the very start and end", "http://a:b@c", "http://a:***@c"},
      {"quoted", "\"http://a:b@c/d\"", "\"http://a:***@c/d\""},
      // Nothing to mask: the text stays byte for byte.
      {"no login", "http://host/a/b.ini", "http://host/a/b.ini"},
      {"user name only", "http://ann@host/a", "http://ann@host/a"},
      {"user name only, with a port", "http://ann@host:8080/a", "http://ann@host:8080/a"},
      {"port, '@' in the path", "http://host:8080/a@b:c", "http://host:8080/a@b:c"},
      {"'@' in the path", "http://host/mail/ann:pw@x", "http://host/mail/ann:pw@x"},
      {"'@' after a blank", "http://host and ann:pw@x", "http://host and ann:pw@x"},
      {"no scheme", "://ann:pw@host/", "://ann:pw@host/"},
      {"not an address", "ann:pw@host", "ann:pw@host"},
      {"local path", "C:\\games\\a@b:c", "C:\\games\\a@b:c"},
      {"empty", "", ""},
      {"bare scheme at the end", "see http://", "see http://"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MaskAddressPasswords(row.text), row.shown) << row.name;
  }
}

}  // namespace
}  // namespace zen
