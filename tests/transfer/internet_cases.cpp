// The cases of internet_cases.h, run by each build against its own implementation.
#include "tests/transfer/internet_cases.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "tests/support/test_support.h"

namespace zen::test {

using namespace std::chrono_literals;

// AStalledServerTimesOut takes its time bounds from this value; change them together.
TInternetOptions FastOptions() {
  TInternetOptions options;
  options.StallTimeout = 1500ms;
  return options;
}

// Reads 4096 bytes at a time until a read succeeds with a count of zero. On a failed read it
// returns false, and body keeps what earlier reads delivered. When reads is given it also counts
// the closing empty read: 3000 bytes take two.
bool ReadAll(IInternetRequest& request, std::string& body, int* reads) {
  char buffer[4096];
  bool shortRead = false;
  for (;;) {
    std::size_t count = 0;
    if (reads != nullptr) ++*reads;
    // A failing read adds nothing to body, so an implementation must hand over the remaining bytes
    // in a successful read first.
    if (!request.Read(buffer, sizeof buffer, count)) return false;
    if (count == 0) return true;
    // A short block is only wrong if more data follows it, which is known one pass later. The last
    // block may be short.
    EXPECT_FALSE(shortRead) << "a short read before the end, at " << body.size();
    shortRead = count < sizeof buffer;
    body.append(buffer, count);
  }
}

std::string QueryEscape(const std::string& text) {
  std::string out;
  // The unsigned type matters: isalnum is undefined for negative values, and a sign-extended byte
  // would print more than two hex digits.
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '/' || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the terminator. A colon becomes %3A.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

namespace {

// A query that makes a request findable in a server's log.
std::string Tag(const std::string& what) {
  // The running test's name keeps requests of different tests apart. The result starts with '?',
  // so it must follow the path directly, and further parameters have to be joined with '&'.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("?") + info->name() + "-" + what;
}

// The entry of a server's log that begins with requestLine (up to the empty line after it).
std::string LogEntry(const std::string& log, const std::string& requestLine) {
  // Takes the first match. Callers end requestLine with a space so that a tag cannot match a
  // longer one that starts the same way.
  const auto at = log.find(requestLine);
  EXPECT_NE(at, std::string::npos) << requestLine << "\n" << log;
  if (at == std::string::npos) return {};
  // The newline put back lets the last header be searched for as a whole line too. If no empty
  // line follows, the entry runs to the end of the log.
  return log.substr(at, log.find("\n\n", at) - at) + "\n";
}

// The members are built in this order because each one comes from the one before, and they are
// destroyed in reverse, the session first. Each test gets its own set.
class InternetHttp : public ::testing::Test {
 protected:
  std::unique_ptr<IInternetBench> bench_ = MakeInternetBench();
  std::unique_ptr<IInternet> internet_ = bench_->MakeInternet(FastOptions());
  std::unique_ptr<IInternetSession> session_ = internet_->OpenSession("NetUpdate", "");
};

TEST_F(InternetHttp, WholeBodiesInTheEnginesReadSize) {
  ASSERT_TRUE(session_);
  // Nothing at all, less than one block, exactly 16 blocks, and 768 blocks with a tail of five
  // bytes.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{3000}, std::size_t{65536}, std::size_t{3 * 1024 * 1024 + 5}}) {
    SCOPED_TRACE(size);
    auto request = session_->OpenUrl(
        bench_->Http("/_/size/" + std::to_string(size) + Tag(std::to_string(size))));
    ASSERT_TRUE(request) << internet_->LastError();
    uint32_t status = 0;
    uint64_t length = 0;
    ASSERT_TRUE(request->QueryStatusCode(status));
    EXPECT_EQ(status, 200u);
    ASSERT_TRUE(request->QueryContentLength(length));
    EXPECT_EQ(length, size);
    std::string body;
    int reads = 0;
    ASSERT_TRUE(ReadAll(*request, body, &reads));
    EXPECT_TRUE(body == PatternBody(size)) << body.size();
    // The blocks rounded up, plus the empty read that ends the body: 1 read for size 0, 2 for
    // 3000, 17 for 65536 and 770 for the largest.
    EXPECT_EQ(reads, static_cast<int>((size + 4095) / 4096) + 1);
    EXPECT_EQ(internet_->LastError(), ieNone);
  }
  const std::string entry = LogEntry(bench_->HttpLog(), "GET /_/size/3000" + Tag("3000") + " ");
  // The newlines on both sides make each search match a complete header line, not a part of one.
  for (const char* header :
       {"\nUser-Agent: NetUpdate\n", "\nPragma: no-cache\n", "\nCache-Control: no-cache\n"}) {
    EXPECT_NE(entry.find(header), std::string::npos) << header << entry;
  }
}

TEST_F(InternetHttp, StatusesAndAnnouncedLengths) {
  struct TRow {
    const char* path;
    uint32_t status;
    // No value means that QueryContentLength must return false.
    std::optional<uint64_t> length;
    std::string body;
  };
  // A 404 still opens as a request with a readable body. The chunked row also checks, through
  // ReadAll, that the server's chunk borders do not surface as short reads.
  const TRow rows[] = {
      {"/_/status/404", 404, 12, "status body\n"},
      {"/_/nolength/7000", 200, std::nullopt, PatternBody(7000)},
      {"/_/chunked/200000/7000", 200, std::nullopt, PatternBody(200000)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto request = session_->OpenUrl(bench_->Http(row.path));
    ASSERT_TRUE(request) << internet_->LastError();
    uint32_t status = 0;
    ASSERT_TRUE(request->QueryStatusCode(status));
    EXPECT_EQ(status, row.status);
    uint64_t length = 0;
    EXPECT_EQ(request->QueryContentLength(length), row.length.has_value());
    if (row.length) {
      EXPECT_EQ(length, *row.length);
    }
    std::string body;
    ASSERT_TRUE(ReadAll(*request, body));
    EXPECT_TRUE(body == row.body) << body.size();
  }
}

// What arrived is delivered before the failure, also when the cut falls inside a later block of
// the system's reads; the failure sticks.
TEST_F(InternetHttp, ABodyCutShortFailsTheRead) {
  // 6000 bytes arrive as one full block and 1904 bytes, 150000 as 36 full blocks and 2544 bytes.
  // In both cases the failure has to come on the read after the short block.
  for (auto [announced, sent] : {std::pair{20000, 6000}, std::pair{300000, 150000}}) {
    SCOPED_TRACE(sent);
    auto request = session_->OpenUrl(
        bench_->Http("/_/cut/" + std::to_string(announced) + "/" + std::to_string(sent)));
    ASSERT_TRUE(request) << internet_->LastError();
    std::string body;
    EXPECT_FALSE(ReadAll(*request, body));
    EXPECT_TRUE(body == PatternBody(static_cast<std::size_t>(sent))) << body.size();
    EXPECT_EQ(internet_->LastError(), ieConnectionAborted);
    // Starts at 1 so that the zero below proves the failing read sets it.
    std::size_t count = 1;
    char buffer[16];
    EXPECT_FALSE(request->Read(buffer, sizeof buffer, count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(internet_->LastError(), ieConnectionAborted);
  }
}

TEST_F(InternetHttp, AStalledServerTimesOut) {
  // The implementations differ in what they can do during a stall, so the two checks that depend
  // on it ask the traits first.
  const TInternetTraits traits = bench_->Traits();
  int idleCalls = 0;
  // The handler refers to a local variable, while session_ lives until the fixture is destroyed.
  // Nothing may use the session once this function has returned.
  session_->SetIdleHandler([&] { ++idleCalls; });
  auto request = session_->OpenUrl(bench_->Http("/_/stall/3000/20"));
  ASSERT_TRUE(request) << internet_->LastError();
  std::string body;
  // Taken after OpenUrl, so that only the reads are timed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadAll(*request, body));
  const auto waited = std::chrono::steady_clock::now() - start;
  if (traits.DeliversWhatCameBeforeAStall) {
    EXPECT_EQ(body.size(), 3000u);
  } else {
    EXPECT_LE(body.size(), 3000u);
  }
  EXPECT_EQ(internet_->LastError(), ieTimeout);
  // Slightly below the 1500 ms limit, because the wait may have begun before start was taken.
  EXPECT_GE(waited, 1400ms);
  EXPECT_LT(waited, 10s);
  if (traits.IdleWhileAReadWaits) {
    // About 30 wakes fit into the wait; asking for 10 leaves room for a slow machine.
    EXPECT_GE(idleCalls, 10);  // 1.5 s of waiting at a 50 ms wake interval
  }
}

TEST_F(InternetHttp, TheIdleHandlerRunsBetweenBlocks) {
  int idleCalls = 0;
  session_->SetIdleHandler([&] { ++idleCalls; });
  // Seven blocks of 64 KiB, 150 ms apart: longer than the wake interval each time.
  auto request = session_->OpenUrl(bench_->Http("/_/slow/458752/65536/150"));
  ASSERT_TRUE(request) << internet_->LastError();
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_EQ(body.size(), 458752u);
  // Seven blocks have six gaps between them, so one missed call is tolerated.
  EXPECT_GE(idleCalls, 5);
}

// Each kind of failure gives no request and its own error code: nobody listening, a scheme that is
// not handled, and an address with a raw space, which is refused rather than escaped.
TEST_F(InternetHttp, RefusedConnectionsAndBadAddresses) {
  EXPECT_FALSE(session_->OpenUrl("http://" + bench_->ClosedAddress() + "/x"));
  EXPECT_EQ(internet_->LastError(), ieCannotConnect);
  EXPECT_FALSE(internet_->ErrorText(ieCannotConnect).empty());
  EXPECT_FALSE(session_->OpenUrl("file:///etc/passwd"));
  EXPECT_EQ(internet_->LastError(), ieUnrecognizedScheme);
  EXPECT_FALSE(session_->OpenUrl("http://127.0.0.1/a b"));
  EXPECT_EQ(internet_->LastError(), ieInvalidUrl);
  // A code without a known text gives an empty string, not a made-up message.
  EXPECT_TRUE(internet_->ErrorText(99999).empty());
  uint32_t code = 0;
  std::string text;
  // None of these failures came with a server's reply, so there is none to return.
  EXPECT_FALSE(internet_->LastResponseInfo(code, text));
}

// Nothing trusts the server's self-signed certificate: the handshake fails before any request
// is sent, also when a redirection leads there.
TEST_F(InternetHttp, AnUntrustedCertificateIsRefused) {
  EXPECT_FALSE(session_->OpenUrl(bench_->Https("/_/size/10" + Tag("untrusted"))));
  EXPECT_EQ(internet_->LastError(), ieInvalidCa);
  // The target is escaped because it is a complete address passed inside another address's query.
  EXPECT_FALSE(session_->OpenUrl(
      bench_->Http("/_/redirect/1?to=" + QueryEscape(bench_->Https("/_/size/10")))));
  EXPECT_EQ(internet_->LastError(), ieInvalidCa);
  // Covers both attempts: neither the direct one nor the redirected one got as far as sending a
  // request.
  EXPECT_EQ(bench_->HttpsLog().find("GET "), std::string::npos);
}

// Builds its own bench and session, since the fixture's options leave MaxRedirects at its default.
TEST(InternetRedirections, FollowedWithinTheBoundToHttpOnly) {
  auto bench = MakeInternetBench();
  TInternetOptions options = FastOptions();
  options.MaxRedirects = 3;
  auto internet = bench->MakeInternet(options);
  auto session = internet->OpenSession("NetUpdate", "");
  struct TRow {
    const char* name;
    std::string url;
    uint32_t error;  // ieNone: followed to a 5000-byte body
  };
  // The bound is inclusive: with MaxRedirects at 3, three hops arrive and the fourth fails. A loop
  // ends the same way. The ftp row is refused although OpenUrl takes ftp addresses when they are
  // given directly.
  const TRow rows[] = {
      {"three hops", bench->Http("/_/redirect/3?to=/_/size/5000"), ieNone},
      {"absolute", bench->Http("/_/redirect/1?to=" + bench->Http("/_/size/5000")), ieNone},
      {"four hops", bench->Http("/_/redirect/4?to=/_/size/5000"), ieRedirectFailed},
      {"a loop", bench->Http("/_/redirect-loop"), ieRedirectFailed},
      {"to ftp", bench->Http("/_/redirect/1?to=" + bench->Ftp("/top.bin")), ieUnrecognizedScheme},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto request = session->OpenUrl(row.url);
    if (row.error != ieNone) {
      EXPECT_FALSE(request);
      EXPECT_EQ(internet->LastError(), row.error);
      continue;
    }
    ASSERT_TRUE(request) << internet->LastError();
    uint32_t status = 0;
    ASSERT_TRUE(request->QueryStatusCode(status));
    EXPECT_EQ(status, 200u);
    std::string body;
    ASSERT_TRUE(ReadAll(*request, body));
    EXPECT_EQ(body.size(), 5000u);
  }
}

// Reuses the bench and session of InternetHttp. With TEST_F, deriving from a fixture does not run
// its tests again.
class InternetFtp : public InternetHttp {
 protected:
  // Leaving out user and password asks for an anonymous login.
  std::unique_ptr<IFtpConnection> Connect(
      bool passive = true, const std::optional<std::string>& user = std::nullopt,
      const std::optional<std::string>& password = std::nullopt) {
    return session_->ConnectFtp("127.0.0.1", bench_->FtpPort(), user, password, passive);
  }

  // Failures come back as marker texts that no test file contains, so a caller can compare in one
  // step and still look at LastError. The request is gone when this returns, which leaves the
  // connection free for the next transfer.
  std::string Fetch(IFtpConnection& ftp, const std::string& name) {
    auto request = ftp.OpenFile(name);
    if (!request) return "<not opened>";
    uint32_t status = 0;
    uint64_t length = 0;
    EXPECT_FALSE(request->QueryStatusCode(status));
    EXPECT_FALSE(request->QueryContentLength(length));  // never announced for FTP
    std::string body;
    if (!ReadAll(*request, body)) return "<read failed>";
    return body;
  }
};

TEST_F(InternetFtp, LoginsAndTransferModes) {
  struct TCase {
    const char* name;
    std::optional<std::string> user, password;
    bool passive;
  };
  const TCase cases[] = {
      {"anonymous passive", std::nullopt, std::nullopt, true},
      {"anonymous active", std::nullopt, std::nullopt, false},
      {"named passive", "bob", "secret", true},
      {"named active", "bob", "secret", false},
  };
  // Two fetches per login show that finishing a transfer leaves the connection usable in both
  // modes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ftp = Connect(c.passive, c.user, c.password);
    ASSERT_TRUE(ftp) << internet_->LastError();
    EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));
    EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));  // the connection is reused
  }
}

TEST_F(InternetFtp, ARefusedLoginGivesTheServersReply) {
  EXPECT_FALSE(Connect(true, std::string("bob"), std::string("wrong")));
  // This code says that the server itself answered with a refusal; its reply is then available
  // from LastResponseInfo.
  EXPECT_EQ(internet_->LastError(), ieExtendedError);
  uint32_t code = 0;
  std::string text;
  ASSERT_TRUE(internet_->LastResponseInfo(code, text));
  EXPECT_EQ(code, 530u);
  // The text keeps the reply code in front, although the code is also returned separately.
  EXPECT_EQ(text, "530 Authentication failed.");
}

TEST_F(InternetFtp, AnUnreachableServer) {
  const std::string closed = bench_->ClosedAddress();
  // The closed address has the form host:port, while ConnectFtp takes the port as a number.
  const auto port = static_cast<uint16_t>(std::stoi(closed.substr(closed.find(':') + 1)));
  EXPECT_FALSE(session_->ConnectFtp("127.0.0.1", port, std::nullopt, std::nullopt, true));
  EXPECT_EQ(internet_->LastError(), ieCannotConnect);
  uint32_t code = 0;
  std::string text;
  // Nothing answered, so there is no reply text, unlike after a refused login.
  EXPECT_FALSE(internet_->LastResponseInfo(code, text));
  // A slash cannot be part of a host name, so this fails at the lookup and not at the connection.
  EXPECT_FALSE(session_->ConnectFtp("bad/host", 21, std::nullopt, std::nullopt, true));
  EXPECT_EQ(internet_->LastError(), ieNameNotResolved);
}

// The root and sub hold different files named top.bin, so the content fetched tells which
// directory is current. The steps build on each other and cannot be reordered.
TEST_F(InternetFtp, CurrentDirectoryAndMissingFiles) {
  auto ftp = Connect();
  ASSERT_TRUE(ftp) << internet_->LastError();
  // The file exists only in sub, so opening it from the root draws a 550 reply.
  EXPECT_EQ(Fetch(*ftp, "inner.txt"), "<not opened>");
  EXPECT_EQ(internet_->LastError(), ieExtendedError);
  uint32_t code = 0;
  std::string text;
  ASSERT_TRUE(internet_->LastResponseInfo(code, text));
  EXPECT_EQ(code, 550u);
  // A search backwards from position 0 can only match there, which makes this a test for the
  // prefix. The rest of the wording is left open.
  EXPECT_EQ(text.rfind("550 ", 0), 0u) << text;

  EXPECT_TRUE(ftp->SetCurrentDirectory("sub"));
  EXPECT_EQ(Fetch(*ftp, "inner.txt"), "inner\n");
  EXPECT_FALSE(ftp->SetCurrentDirectory("missing"));  // refused: stays in sub
  EXPECT_EQ(internet_->LastError(), ieExtendedError);
  // Getting the file from sub proves that the refused change did not move the connection back to
  // the root.
  EXPECT_EQ(Fetch(*ftp, "top.bin"), "shadow\n");
  EXPECT_TRUE(ftp->SetCurrentDirectory("/"));
  EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));
  EXPECT_TRUE(ftp->SetCurrentDirectory("/sub/"));
  EXPECT_EQ(Fetch(*ftp, "inner.txt"), "inner\n");
  EXPECT_TRUE(ftp->SetCurrentDirectory(".."));
  EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));
  EXPECT_FALSE(ftp->OpenFile(""));  // never a directory listing
}

// A transfer asked for from an offset: the rest of the same file (206, StartOffset at the
// offset, the whole length from Content-Range), or the whole file when the server's file is
// another version or the server ignores ranges, or 416 beyond the end.
TEST_F(InternetHttp, TransfersAreTakenUpAtAnOffset) {
  if (!bench_->Traits().TakesUpTransfers) GTEST_SKIP() << "cannot take up transfers yet";
  ASSERT_TRUE(session_);
  // The quotes belong to the validator and are sent along with it.
  const std::string etag = "\"size-10000\"";
  struct TRow {
    const char* name;
    std::string query;
    uint64_t offset;
    std::string validator;
    uint32_t status;
    uint64_t start;
  };
  // A missing validator makes the range unconditional. In the last row the version matches, but
  // the file's last byte is at 9999, so nothing starts at offset 10000.
  const TRow rows[] = {
      {"same version", "", 4000, etag, 206, 4000},
      {"no validator", "", 4000, "", 206, 4000},
      {"another version", "", 4000, "\"size-9\"", 200, 0},
      {"ranges ignored", "&norange=1", 4000, etag, 200, 0},
      {"beyond the end", "", 10000, etag, 416, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The row's index makes each address unique: the second row is tagged -1. This needs the loop
    // variable to be a reference into rows, not a copy.
    const std::string path = "/_/size/10000" + Tag(std::to_string(&row - rows)) + row.query;
    auto request = session_->OpenUrlFrom(bench_->Http(path), {row.offset, row.validator});
    ASSERT_TRUE(request) << internet_->LastError();
    uint32_t status = 0;
    ASSERT_TRUE(request->QueryStatusCode(status));
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(request->StartOffset(), row.start);
    const std::string entry = LogEntry(bench_->HttpLog(), "GET " + path + " ");
    // The range is asked for in every row, also where the server then sends the whole file.
    EXPECT_NE(entry.find("Range: bytes=" + std::to_string(row.offset) + "-\n"), std::string::npos)
        << entry;
    // With a validator, the header must be in the entry. Without one, the text searched for is an
    // empty If-Range line, which must not have been sent.
    EXPECT_EQ(entry.find("If-Range: " + row.validator + "\n") != std::string::npos,
              !row.validator.empty())
        << entry;
    // The body of a 416 answer is not part of the file, so the checks below do not apply to it.
    if (status == 416) continue;
    EXPECT_EQ(request->Validator(), etag);
    uint64_t total = 0;
    ASSERT_TRUE(request->QueryTotalLength(total));
    // The size of the whole file, not of this answer: from offset 4000 only 6000 bytes follow, but
    // the total stays 10000.
    EXPECT_EQ(total, 10000u);
    std::string body;
    ASSERT_TRUE(ReadAll(*request, body));
    // A start of 0 compares the whole file, so one check serves both the 206 and the 200 rows.
    EXPECT_TRUE(body == PatternBody(10000).substr(row.start));
  }
}

// REST: the rest of the file from the offset, with the file's whole size and its validator
// (size and modification time); an offset beyond the end gives the whole file.
TEST_F(InternetFtp, TransfersAreTakenUpAtAnOffset) {
  if (!bench_->Traits().TakesUpTransfers) GTEST_SKIP() << "cannot take up transfers yet";
  auto ftp = Connect();
  ASSERT_TRUE(ftp) << internet_->LastError();
  const std::string body = PatternBody(10000);
  struct TRow {
    const char* name;
    bool address;  // OpenUrlFrom with an ftp address rather than OpenFileFrom
    uint64_t offset;
    uint64_t start;
  };
  // The last row asks for 20000 in a file of 10000 bytes. Where HTTP answers 416, this opens
  // normally and reports a start of 0.
  const TRow rows[] = {
      {"file from 4000", false, 4000, 4000},
      {"address from 4000", true, 4000, 4000},
      {"file beyond the end", false, 20000, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The address form needs no open connection of the caller's; the other form uses ftp and its
    // current directory.
    auto request = row.address ? session_->OpenUrlFrom(bench_->Ftp("/top.bin"), {row.offset, ""})
                               : ftp->OpenFileFrom("top.bin", {row.offset, ""});
    ASSERT_TRUE(request) << internet_->LastError();
    EXPECT_EQ(request->StartOffset(), row.start);
    uint64_t total = 0;
    ASSERT_TRUE(request->QueryTotalLength(total));
    EXPECT_EQ(total, 10000u);
    const std::string validator = request->Validator();
    EXPECT_EQ(validator.rfind("10000 ", 0), 0u) << validator;
    // "10000 " takes six characters and the modification time fourteen digits, down to the second.
    EXPECT_EQ(validator.size(), 6u + 14u) << validator;
    std::string received;
    ASSERT_TRUE(ReadAll(*request, received));
    EXPECT_TRUE(received == body.substr(row.start));
  }
}

TEST_F(InternetFtp, FtpAddressesOpenLikeFiles) {
  // Opened from the session alone, without a ConnectFtp first. As with files opened over a
  // connection, there is no status code.
  auto request = session_->OpenUrl(bench_->Ftp("/sub/inner.txt"));
  ASSERT_TRUE(request) << internet_->LastError();
  uint32_t status = 0;
  EXPECT_FALSE(request->QueryStatusCode(status));
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_EQ(body, "inner\n");
}

// The proxy demands a Basic login: without one it answers 407; with it the request passes, the
// proxy forwards it, and the server behind it never sees the login.
TEST_F(InternetHttp, TheProxyLoginGoesToTheProxyOnly) {
  auto refused = internet_->OpenSession("NetUpdate", bench_->LoginProxy());
  ASSERT_TRUE(refused);
  // The proxy's refusal is an ordinary HTTP answer, so the request opens and the 407 shows up as
  // its status.
  auto denied = refused->OpenUrl(bench_->Http("/_/size/10" + Tag("denied")));
  ASSERT_TRUE(denied) << internet_->LastError();
  uint32_t status = 0;
  ASSERT_TRUE(denied->QueryStatusCode(status));
  EXPECT_EQ(status, 407u);

  auto session = internet_->OpenSession("NetUpdate", bench_->LoginProxy());
  // The login is set before the address is opened, so that it is there for the request.
  session->SetProxyLogin("agent", "s3cret");
  const std::string url = bench_->Http("/_/size/10" + Tag("passed"));
  auto request = session->OpenUrl(url);
  ASSERT_TRUE(request) << internet_->LastError();
  ASSERT_TRUE(request->QueryStatusCode(status));
  EXPECT_EQ(status, 200u);
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_TRUE(body == PatternBody(10));

  const std::string proxyLog = bench_->ProxyLog();
  // A client sends its proxy the complete address, so the whole url can be looked for in the
  // proxy's log.
  EXPECT_NE(proxyLog.find(url), std::string::npos) << proxyLog;
  const std::string log = bench_->HttpLog();
  const std::string entry = LogEntry(log, "GET /_/size/10" + Tag("passed") + " ");
  // The first word also occurs inside Proxy-Authorization, so neither of the two headers may have
  // reached the server.
  for (const char* secret : {"Authorization", "s3cret", "YWlbavA7rzTjxhB0"}) {
    EXPECT_EQ(entry.find(secret), std::string::npos) << secret << "\n" << entry;
  }
  // The refused request is missing from the server's log, so the 407 came from the proxy itself.
  EXPECT_EQ(log.find(Tag("denied")), std::string::npos) << "the proxy let a request through";
}

}  // namespace
}  // namespace zen::test
