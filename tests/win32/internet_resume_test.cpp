// TWinInetInternet taking up cut transfers, against the loopback servers: HTTP ranges (Range,
// If-Range; 206, 200 and 416) on the HTTP server's /_/win-range/ route, FTP offsets (REST) on the
// FTP server and on one that does not know REST, for FTP connections and ftp addresses.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/win32/internet.h"
#include "platform/win32/wide.h"
#include "tests/support/test_support.h"
#include "tests/transfer/internet_cases.h"
#include "tests/win32/loopback_servers.h"

namespace zen::test {
namespace {

// A query parameter that makes a request findable in the HTTP server's log.
std::string Tag(const std::string& what) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("t=") + info->name() + "-" + what;
}

// The HTTP server's log entry of the request whose line begins with requestLine.
std::string LogEntry(const std::string& requestLine) {
  const std::string log = ReadFile(LoopbackValue("http_log"));
  const auto at = log.find(requestLine);
  EXPECT_NE(at, std::string::npos) << requestLine << "\n" << log;
  if (at == std::string::npos) return {};
  return log.substr(at, log.find("\n\n", at) - at) + "\n";
}

// A file's modification time (UTC) as "yyyymmddhhmmss".
std::string ModificationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  SYSTEMTIME st{};
  if (!GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToSystemTime(&data.ftLastWriteTime, &st)) {
    return "<unknown>";
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  return text;
}

class WinInetResume : public ::testing::Test {
 protected:
  // What a transfer says of itself: its data starts at start in a file of total bytes.
  static void ExpectFacts(IInternetRequest& request, uint64_t start, uint64_t total,
                          const std::string& validator) {
    EXPECT_EQ(request.StartOffset(), start);
    EXPECT_EQ(request.Validator(), validator);
    uint64_t length = 0;
    EXPECT_TRUE(request.QueryTotalLength(length));
    EXPECT_EQ(length, total);
  }

  // The same, and the transfer, read whole, holds the file's bytes from start on.
  void ExpectTransfer(IInternetRequest& request, uint64_t start, uint64_t total,
                      const std::string& validator) {
    ExpectFacts(request, start, total, validator);
    std::string body;
    ASSERT_TRUE(ReadAll(request, body)) << internet_->LastError();
    const std::string whole = PatternBody(static_cast<std::size_t>(total));
    EXPECT_TRUE(body == whole.substr(static_cast<std::size_t>(start))) << body.size();
  }

  std::unique_ptr<IInternetBench> bench_ = MakeInternetBench();
  std::unique_ptr<IInternet> internet_ = bench_->MakeInternet(FastOptions());
  std::unique_ptr<IInternetSession> session_ = internet_->OpenSession("NetUpdate", "");
};

// A transfer cut by the server, then taken up with what it said of the file.
TEST_F(WinInetResume, ACutHttpTransferIsTakenUpWhereItBroke) {
  const std::string path = "/_/win-range/300000";
  auto first = session_->OpenUrl(bench_->Http(path + "?cut=70000&" + Tag("first")));
  ASSERT_TRUE(first) << internet_->LastError();
  std::string held;
  EXPECT_FALSE(ReadAll(*first, held));
  EXPECT_EQ(internet_->LastError(), ieConnectionAborted);
  ASSERT_EQ(held.size(), 70000u);
  EXPECT_EQ(first->StartOffset(), 0u);
  const std::string validator = first->Validator();
  EXPECT_EQ(validator, "\"wr-300000\"");

  auto rest = session_->OpenUrlFrom(bench_->Http(path + "?" + Tag("rest")), {70000, validator});
  ASSERT_TRUE(rest) << internet_->LastError();
  uint32_t status = 0;
  ASSERT_TRUE(rest->QueryStatusCode(status));
  EXPECT_EQ(status, 206u);
  uint64_t length = 0;
  ASSERT_TRUE(rest->QueryContentLength(length));
  EXPECT_EQ(length, 230000u);
  ExpectTransfer(*rest, 70000, 300000, validator);

  const std::string entry = LogEntry("GET " + path + "?" + Tag("rest") + " ");
  for (const char* header : {"\nRange: bytes=70000-\n", "\nIf-Range: \"wr-300000\"\n",
                             "\nPragma: no-cache\n", "\nCache-Control: no-cache\n"}) {
    EXPECT_NE(entry.find(header), std::string::npos) << header << entry;
  }
}

TEST_F(WinInetResume, WhatAServerAnswersARangeWith) {
  constexpr uint64_t kSize = 20000;
  const std::string path = "/_/win-range/20000";
  const std::string etag = "\"wr-20000\"";
  const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
  struct TRow {
    const char* name;
    std::string query;  // of path, before the tag
    uint64_t offset;
    std::string held;  // the validator the held bytes came with
    uint32_t status;
    uint64_t start;  // where the body starts in the file
    std::string validator;
    bool rangeSent;
  };
  const TRow rows[] = {
      {"the same file", "etag=v1&", 4000, "\"v1\"", 206, 4000, "\"v1\"", true},
      {"no validator held", "", 4000, "", 206, 4000, etag, true},
      {"a date as validator", "lm=1&", 4000, date, 206, 4000, date, true},
      {"the file changed", "etag=v2&", 4000, "\"v1\"", 200, 0, "\"v2\"", true},
      {"ranges ignored", "ignore=1&", 4000, etag, 200, 0, etag, true},
      {"nothing left", "", kSize, etag, 416, 0, etag, true},
      {"from the first byte", "", 0, etag, 200, 0, etag, false},
      {"a validator with a line end", "", 4000, etag + "\r\nX-Injected: 1", 200, 0, etag, false},
  };
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string query = "?" + row.query + Tag(std::to_string(index++));
    auto request = session_->OpenUrlFrom(bench_->Http(path + query), {row.offset, row.held});
    ASSERT_TRUE(request) << internet_->LastError();
    uint32_t status = 0;
    ASSERT_TRUE(request->QueryStatusCode(status));
    EXPECT_EQ(status, row.status);
    if (row.status == 416) {
      ExpectFacts(*request, 0, kSize, row.validator);  // the total from "bytes */N"
    } else {
      ExpectTransfer(*request, row.start, kSize, row.validator);
    }
    const std::string entry = LogEntry("GET " + path + query + " ");
    const std::string range = "\nRange: bytes=" + std::to_string(row.offset) + "-\n";
    EXPECT_EQ(entry.find(range) != std::string::npos, row.rangeSent) << entry;
    EXPECT_EQ(entry.find("\nIf-Range: " + row.held + "\n") != std::string::npos,
              row.rangeSent && !row.held.empty())
        << entry;
    EXPECT_EQ(entry.find("X-Injected"), std::string::npos) << entry;
  }
}

TEST_F(WinInetResume, TheRangeFollowsRedirectionsAndAPieceFromElsewhereIsRefused) {
  const std::string target = "/_/win-range/20000?" + Tag("target");
  auto request = session_->OpenUrlFrom(bench_->Http("/_/redirect/2?to=" + QueryEscape(target)),
                                       {5000, "\"wr-20000\""});
  ASSERT_TRUE(request) << internet_->LastError();
  ExpectTransfer(*request, 5000, 20000, "\"wr-20000\"");
  EXPECT_NE(LogEntry("GET " + target + " ").find("\nRange: bytes=5000-\n"), std::string::npos);

  // A 206 that starts at 10 instead of 5000 cannot continue the bytes held.
  EXPECT_FALSE(session_->OpenUrlFrom(bench_->Http("/_/win-range/20000?from=10"), {5000, ""}));
  EXPECT_EQ(internet_->LastError(), ieInternalError);
}

// top.bin holds 10000 bytes; the validator is its size and its time as the server gives it
// (MDTM), or as the file's listing gives it (to the minute) where the server has no MDTM.
TEST_F(WinInetResume, FtpTransfersFromAnOffset) {
  const std::string validator = "10000 " + ModificationTime(LoopbackValue("ftp_root") + "/top.bin");
  struct TRow {
    const char* name;
    const char* server;  // in the servers' file
    uint64_t offset;
    uint64_t start;
  };
  const TRow rows[] = {
      {"the whole file", "ftp", 0, 0},
      {"from an offset", "ftp", 4000, 4000},
      {"nothing left", "ftp", 10000, 10000},
      {"beyond the end", "ftp", 12000, 0},
      {"REST unknown to the server", "ftp_norest", 4000, 0},
      {"no SIZE nor MDTM", "ftp_plain", 4000, 4000},
      {"no SIZE, beyond the end", "ftp_plain", 12000, 0},  // REST taken, the transfer refused
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string port = LoopbackValue(row.server);
    auto ftp = session_->ConnectFtp("127.0.0.1", static_cast<uint16_t>(std::stoi(port)),
                                    std::nullopt, std::nullopt, true);
    ASSERT_TRUE(ftp) << internet_->LastError();
    auto request = ftp->OpenFileFrom("top.bin", {row.offset, validator});
    ASSERT_TRUE(request) << internet_->LastError();
    const bool listed = std::string(row.server) == "ftp_plain";
    const std::string expected = listed ? request->Validator() : validator;
    if (listed) {
      EXPECT_EQ(expected.size(), validator.size());
      EXPECT_EQ(expected.rfind("10000 ", 0), 0u) << expected;
      EXPECT_EQ(expected.substr(expected.size() - 2), "00") << expected;
    }
    uint64_t length = 0;
    EXPECT_FALSE(request->QueryContentLength(length));
    ExpectTransfer(*request, row.start, 10000, expected);
    request.reset();
    auto again = ftp->OpenFile("top.bin");  // the connection goes on from the first byte
    ASSERT_TRUE(again) << internet_->LastError();
    ExpectTransfer(*again, 0, 10000, expected);

    request = session_->OpenUrlFrom("ftp://127.0.0.1:" + port + "/top.bin", {row.offset, ""});
    ASSERT_TRUE(request) << internet_->LastError();
    ExpectTransfer(*request, row.start, 10000, expected);
  }
}

TEST_F(WinInetResume, FtpAddressesWithALoginAndADirectory) {
  const std::string address = "ftp://bob:secret@127.0.0.1:" + LoopbackValue("ftp");
  auto request = session_->OpenUrlFrom(address + "/sub/inner.txt", {2, ""});
  ASSERT_TRUE(request) << internet_->LastError();
  EXPECT_EQ(request->StartOffset(), 2u);
  EXPECT_EQ(request->Validator(),
            "6 " + ModificationTime(LoopbackValue("ftp_root") + "/sub/inner.txt"));
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_EQ(body, "ner\n");

  EXPECT_FALSE(session_->OpenUrlFrom(address + "/sub/missing.txt", {2, ""}));
  EXPECT_EQ(internet_->LastError(), ieExtendedError);
  EXPECT_FALSE(session_->OpenUrl("ftp://bob:wrong@127.0.0.1:" + LoopbackValue("ftp") + "/top.bin"));
  EXPECT_EQ(internet_->LastError(), ieExtendedError);
}

}  // namespace
}  // namespace zen::test
