#include "platform/win32/internet.h"

// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on
// IFtpConnection has a member of this name; the system's function is not used here.
#undef SetCurrentDirectory

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/win32/wide.h"

namespace zen {

namespace {

using TClock = std::chrono::steady_clock;
using TErrorState = TInternetErrorState;

// What one call into the system reads.
constexpr DWORD kBlockSize = 64 * 1024;

// Owns one handle of the system's Internet services.
class THandle {
 public:
  explicit THandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~THandle() {
    if (handle_ != nullptr) InternetCloseHandle(handle_);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HINTERNET Get() const { return handle_; }
  // Hands the handle over to the caller, who closes it.
  HINTERNET Release() { return std::exchange(handle_, nullptr); }

 private:
  HINTERNET handle_;
};

std::string TrimLineEnds(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The server's last reply as the system keeps it for this thread; empty when there is none.
std::string SystemResponseText() {
  DWORD error = 0;
  DWORD length = 0;
  InternetGetLastResponseInfoW(&error, nullptr, &length);
  if (length == 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  length = static_cast<DWORD>(text.size());
  if (!InternetGetLastResponseInfoW(&error, text.data(), &length)) return {};
  text.resize(std::min<std::size_t>(length, text.size()));
  return TrimLineEnds(WideToUtf8(text.c_str()));
}

// The interface's number for a failure of the system: its own Internet errors as they are,
// the socket errors that come through under Wine as the Internet errors they stand for.
uint32_t InternetError(DWORD code) {
  switch (code) {
    case 0:
      return ieInternalError;
    case WSAETIMEDOUT:
      return ieTimeout;
    case WSAECONNABORTED:
      return ieConnectionAborted;
    case WSAECONNRESET:
      return ieConnectionReset;
    case WSAECONNREFUSED:
      return ieCannotConnect;
    default:
      return code;
  }
}

// Sets the error state from a failed call of the system (GetLastError). Errors caused by a
// server's error reply carry that reply; a refused FTP login is one of them.
void FailWithSystemError(TErrorState& error, DWORD code) {
  error.Fail(InternetError(code));
  const bool loginRefused = code == ERROR_INTERNET_INCORRECT_PASSWORD ||
                            code == ERROR_INTERNET_INCORRECT_USER_NAME ||
                            code == ERROR_INTERNET_LOGIN_FAILURE;
  if (code != ERROR_INTERNET_EXTENDED_ERROR && !loginRefused) return;
  std::string reply = SystemResponseText();
  const uint32_t replyCode = LastFtpReplyCode(reply);
  if (reply.empty() || (loginRefused && replyCode < 400)) return;
  error.FailWithReply(replyCode, std::move(reply));
}

void FailWithLastError(TErrorState& error) {
  FailWithSystemError(error, GetLastError());
}

// What a session's handles share: the root handle and the session's settings. Requests and
// FTP connections hold it too, so that the root handle is closed after every handle below it.
struct TSessionCore {
  std::unique_ptr<THandle> Root;
  std::wstring ProxyUser;  // empty: no proxy login
  std::wstring ProxyPassword;
  TInternetOptions Options;
  std::shared_ptr<TErrorState> Error;
  std::function<void()> Idle;
  TClock::time_point LastIdle = TClock::now();

  // Runs the idle handler when WakeInterval has passed since it last ran.
  void MaybeIdle() {
    if (!Idle) return;
    const auto now = TClock::now();
    if (now - LastIdle < Options.WakeInterval) return;
    LastIdle = now;
    Idle();
  }
};

void SetTimeouts(HINTERNET handle, std::chrono::milliseconds stall) {
  DWORD ms = static_cast<DWORD>(std::clamp<long long>(stall.count(), 1, 0x7fffffff));
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
    InternetSetOptionW(handle, option, &ms, sizeof ms);
  }
}

// The HTTP status of a request's response; 0 when there is none.
DWORD QueryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                      nullptr)) {
    return 0;
  }
  return status;
}

// What is known of a transfer besides its body.
struct TTransferFacts {
  uint64_t StartOffset = 0;
  std::string Validator;
  std::optional<uint64_t> Total;  // the whole file's length
};

class TWinInetRequest final : public TBufferedRequest {
 public:
  // parent: the handle the request was opened on, kept open while the request is.
  TWinInetRequest(std::shared_ptr<TSessionCore> core, std::shared_ptr<THandle> parent,
                  HINTERNET handle, bool http, TTransferFacts facts = {})
      : TBufferedRequest(core->Error),
        core_(std::move(core)),
        parent_(std::move(parent)),
        handle_(handle),
        http_(http),
        facts_(std::move(facts)) {
    if (http_) {
      length_ = QueryLength();
      expected_ = length_;
    } else if (facts_.Total && *facts_.Total >= facts_.StartOffset) {
      expected_ = *facts_.Total - facts_.StartOffset;  // FTP: from the size the server gave
    }
  }

  bool QueryStatusCode(uint32_t& status) override {
    if (!http_) return false;
    const DWORD code = QueryStatus(handle_.Get());
    if (code == 0) return false;
    status = code;
    return true;
  }

  bool QueryContentLength(uint64_t& length) override {
    if (!length_) return false;
    length = *length_;
    return true;
  }

  uint64_t StartOffset() const override { return facts_.StartOffset; }
  std::string Validator() const override { return facts_.Validator; }
  bool QueryTotalLength(uint64_t& length) override {
    if (!facts_.Total) return http_ && IInternetRequest::QueryTotalLength(length);
    length = *facts_.Total;
    return true;
  }

 private:
  std::optional<uint64_t> QueryLength() {
    ULONGLONG wide = 0;
    DWORD size = sizeof wide;
    if (HttpQueryInfoW(handle_.Get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64, &wide,
                       &size, nullptr)) {
      return wide;
    }
    DWORD narrow = 0;
    size = sizeof narrow;
    if (HttpQueryInfoW(handle_.Get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &narrow,
                       &size, nullptr)) {
      return narrow;
    }
    return std::nullopt;
  }

  std::string_view Buffered() const override {
    return std::string_view(block_.data() + pos_, fill_ - pos_);
  }

  void Consume(std::size_t count) override { pos_ += count; }

  // Reads the next block from the system. The system ends a body that stops short of its
  // length like any other: the count of what arrived tells them apart. More than the length (an
  // FTP server that dropped the offset it had accepted) fails too, before the bytes are given.
  TFill Fill() override {
    if (ended_) return fiEnd;
    core_->MaybeIdle();
    if (block_.empty()) block_.resize(kBlockSize);
    DWORD got = 0;
    if (!InternetReadFile(handle_.Get(), block_.data(), kBlockSize, &got)) {
      FailWithLastError(*core_->Error);
      return fiFailed;
    }
    pos_ = 0;
    fill_ = got;
    received_ += got;
    if (expected_ && received_ > *expected_) {
      fill_ = 0;
      FailWithSystemError(*core_->Error, ieInternalError);
      return fiFailed;
    }
    if (got > 0) return fiMore;
    if (expected_ && received_ < *expected_) {
      FailWithSystemError(*core_->Error, ieConnectionAborted);
      return fiFailed;
    }
    ended_ = true;
    return fiEnd;
  }

  std::shared_ptr<TSessionCore> core_;
  std::shared_ptr<THandle> parent_;
  THandle handle_;
  bool http_;
  TTransferFacts facts_;
  std::optional<uint64_t> length_;    // announced (HTTP)
  std::optional<uint64_t> expected_;  // what the body must hold
  uint64_t received_ = 0;
  std::vector<char> block_;
  std::size_t pos_ = 0;
  std::size_t fill_ = 0;
  bool ended_ = false;
};

// A decimal number at the start of text (after blanks); its end in end.
std::optional<uint64_t> ParseNumber(std::string_view text, std::size_t& end) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (ec != std::errc() || ptr == text.data() + at) return std::nullopt;
  end = static_cast<std::size_t>(ptr - text.data());
  return value;
}

// Sends one FTP command on the control connection and waits for its reply; false when the
// server refused it (a reply of 400 or more). The reply's text in reply.
bool FtpCommandReply(HINTERNET connection, const std::wstring& command, std::string& reply) {
  HINTERNET data = nullptr;
  const BOOL ok =
      FtpCommandW(connection, FALSE, FTP_TRANSFER_TYPE_BINARY, command.c_str(), 0, &data);
  if (data != nullptr) InternetCloseHandle(data);
  reply = SystemResponseText();
  return ok != FALSE;
}

// The number after the code of a "213 <number>" reply (SIZE, MDTM); false for any other.
bool FtpNumberReply(HINTERNET connection, const std::wstring& command, std::string& digits) {
  std::string reply;
  if (!FtpCommandReply(connection, command, reply) || reply.rfind("213 ", 0) != 0) return false;
  const std::string_view rest = std::string_view(reply).substr(4);
  std::size_t end = 0;
  if (!ParseNumber(rest, end)) return false;
  const std::size_t begin = rest.find_first_not_of(' ');
  digits = std::string(rest.substr(begin, end - begin));
  return true;
}

// Size and modification time of a file, from the listing of the file alone. The system lists in
// text mode (TYPE A): binary mode is set again afterwards, for an offset that may follow.
void ListedSizeAndTime(HINTERNET connection, const std::wstring& name,
                       std::optional<uint64_t>& size, std::string& time) {
  WIN32_FIND_DATAW found{};
  HINTERNET find = FtpFindFirstFileW(connection, name.c_str(), &found,
                                     INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
  if (find == nullptr) return;
  InternetCloseHandle(find);
  std::string reply;
  FtpCommandReply(connection, L"TYPE I", reply);
  if (!size) size = (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
  SYSTEMTIME st{};
  if (time.empty() && FileTimeToSystemTime(&found.ftLastWriteTime, &st)) {
    char text[16];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond);
    time = text;
  }
}

// The facts of a file before its transfer: its size and modification time (SIZE and MDTM in
// binary mode; the listing where the server has neither: the system's FtpGetFileSize is not
// used, some systems answer 0 there). The binary mode is set first: some servers refuse an
// offset or a size in text mode.
TTransferFacts FtpFileFacts(HINTERNET connection, const std::wstring& name) {
  std::string reply;
  FtpCommandReply(connection, L"TYPE I", reply);
  std::optional<uint64_t> size;
  std::string digits;
  if (FtpNumberReply(connection, L"SIZE " + name, digits)) {
    std::size_t end = 0;
    size = ParseNumber(digits, end);
  }
  std::string time;
  if (FtpNumberReply(connection, L"MDTM " + name, digits) && digits.size() >= 14) {
    time = digits.substr(0, 14);
  }
  if (!size || time.empty()) ListedSizeAndTime(connection, name, size, time);
  TTransferFacts facts;
  facts.Total = size;
  if (size && !time.empty()) facts.Validator = std::to_string(*size) + " " + time;
  return facts;
}

HINTERNET FtpOpenForReading(HINTERNET connection, const std::wstring& name) {
  return FtpOpenFileW(connection, name.c_str(), GENERIC_READ,
                      FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0);
}

// Starts the binary download of a file on a logged-in connection, from offset when the server
// takes it (REST before the transfer). An offset beyond the file's size, a refused REST, or a
// transfer refused for its offset (554) downloads the whole file instead.
std::unique_ptr<IInternetRequest> OpenFtpFileFrom(const std::shared_ptr<TSessionCore>& core,
                                                  const std::shared_ptr<THandle>& connection,
                                                  const std::wstring& name, uint64_t offset) {
  HINTERNET handle = connection->Get();
  TTransferFacts facts = FtpFileFacts(handle, name);
  std::string reply;
  if (offset > 0 && (!facts.Total || offset <= *facts.Total) &&
      FtpCommandReply(handle, L"REST " + std::to_wstring(offset), reply)) {
    facts.StartOffset = offset;
  }
  core->MaybeIdle();
  HINTERNET file = FtpOpenForReading(handle, name);
  DWORD error = file == nullptr ? GetLastError() : 0;  // before the reply is looked at
  if (file == nullptr && facts.StartOffset > 0 && error == ERROR_INTERNET_EXTENDED_ERROR &&
      LastFtpReplyCode(SystemResponseText()) == 554) {
    facts.StartOffset = 0;
    FtpCommandReply(handle, L"REST 0", reply);
    file = FtpOpenForReading(handle, name);
    error = file == nullptr ? GetLastError() : 0;
  }
  if (file == nullptr) {
    FailWithSystemError(*core->Error, error);
    return nullptr;
  }
  return std::make_unique<TWinInetRequest>(core, connection, file, false, std::move(facts));
}

class TWinInetFtpConnection final : public IFtpConnection {
 public:
  TWinInetFtpConnection(std::shared_ptr<TSessionCore> core, HINTERNET connection)
      : core_(std::move(core)), connection_(std::make_shared<THandle>(connection)) {}

  bool SetCurrentDirectory(const std::string& directory) override {
    core_->Error->Clear();
    if (directory.empty()) return true;
    if (!FtpSetCurrentDirectoryW(connection_->Get(), Utf8ToWide(directory).c_str())) {
      FailWithLastError(*core_->Error);
      return false;
    }
    return true;
  }

  std::unique_ptr<IInternetRequest> OpenFile(const std::string& fileName) override {
    return OpenFileFrom(fileName, {});
  }

  std::unique_ptr<IInternetRequest> OpenFileFrom(const std::string& fileName,
                                                 const TResumePoint& from) override {
    if (!BeginOpenFtpFile(*core_->Error, fileName)) return nullptr;
    return OpenFtpFileFrom(core_, connection_, Utf8ToWide(fileName), from.Offset);
  }

 private:
  std::shared_ptr<TSessionCore> core_;
  std::shared_ptr<THandle> connection_;
};

// The parts of an address that a request needs.
struct TUrlParts {
  INTERNET_SCHEME Scheme = INTERNET_SCHEME_UNKNOWN;
  std::wstring Host;
  INTERNET_PORT Port = 0;
  std::wstring Object;  // path and query
  std::optional<std::wstring> User, Password;
};

// decode: %-escapes of the path decoded (an FTP file name), else left as they are (HTTP).
bool CrackUrl(const std::wstring& url, TUrlParts& parts, bool decode = false) {
  const std::size_t n = url.size() + 1;
  std::vector<wchar_t> host(n), path(n), extra(n), user(n), password(n);
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  c.lpszHostName = host.data();
  c.dwHostNameLength = static_cast<DWORD>(n);
  c.lpszUrlPath = path.data();
  c.dwUrlPathLength = static_cast<DWORD>(n);
  c.lpszExtraInfo = extra.data();
  c.dwExtraInfoLength = static_cast<DWORD>(n);
  c.lpszUserName = user.data();
  c.dwUserNameLength = static_cast<DWORD>(n);
  c.lpszPassword = password.data();
  c.dwPasswordLength = static_cast<DWORD>(n);
  if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), decode ? ICU_DECODE : 0,
                         &c)) {
    return false;
  }
  parts.Scheme = c.nScheme;
  parts.Host.assign(host.data(), c.dwHostNameLength);
  parts.Port = c.nPort;
  parts.Object.assign(path.data(), c.dwUrlPathLength);
  parts.Object.append(extra.data(), c.dwExtraInfoLength);
  if (parts.Object.empty()) parts.Object = L"/";
  if (c.dwUserNameLength > 0) parts.User.emplace(user.data(), c.dwUserNameLength);
  if (c.dwPasswordLength > 0) parts.Password.emplace(password.data(), c.dwPasswordLength);
  return true;
}

bool IsRedirection(uint32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A response header's value (info: HTTP_QUERY_...); none when the response has none.
std::optional<std::wstring> QueryHeader(HINTERNET request, DWORD info) {
  DWORD size = 0;
  HttpQueryInfoW(request, info, nullptr, &size, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!HttpQueryInfoW(request, info, text.data(), &size, nullptr)) return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return text;
}

// A Content-Range value: "bytes <first>-<last>/<total>", with "*" for an unknown total or, in
// "bytes */<total>", for no range at all.
struct TContentRange {
  std::optional<uint64_t> First, Total;
};

TContentRange ParseContentRange(std::string_view text) {
  TContentRange range;
  constexpr std::string_view kUnit = "bytes ";
  if (text.substr(0, kUnit.size()) != kUnit) return range;
  text.remove_prefix(kUnit.size());
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return range;
  std::size_t end = 0;
  const std::string_view total = text.substr(slash + 1);
  if (const auto value = ParseNumber(total, end); value && end == total.size()) {
    range.Total = value;
  }
  const std::string_view span = text.substr(0, slash);
  if (const auto first = ParseNumber(span, end); first && span.substr(end, 1) == "-") {
    range.First = first;
  }
  return range;
}

// The facts of an HTTP response to a request for the bytes from offset on (0: the whole file).
// False for a piece (206) that does not start at offset: it cannot continue the bytes held.
bool HttpFacts(HINTERNET request, uint64_t offset, TTransferFacts& facts) {
  TContentRange range;
  if (const auto value = QueryHeader(request, HTTP_QUERY_CONTENT_RANGE)) {
    range = ParseContentRange(WideToUtf8(*value));
  }
  facts.Total = range.Total;
  if (offset > 0 && QueryStatus(request) == HTTP_STATUS_PARTIAL_CONTENT) {
    if (range.First != offset) return false;
    facts.StartOffset = offset;
  }
  auto validator = QueryHeader(request, HTTP_QUERY_ETAG);
  if (!validator) validator = QueryHeader(request, HTTP_QUERY_LAST_MODIFIED);
  if (validator) facts.Validator = WideToUtf8(*validator);
  return true;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The request headers of a transfer from a resume point: always no-cache; with an offset, the
// range from it on and the validator as If-Range. A validator that cannot be sent as a header
// (a line end or another control character in it) asks for the whole file.
std::wstring RequestHeaders(const TResumePoint& from, uint64_t& offset) {
  std::wstring headers = L"Cache-Control: no-cache\r\n";
  offset = HasControlCharacter(from.Validator) ? 0 : from.Offset;
  if (offset == 0) return headers;
  headers += L"Range: bytes=" + std::to_wstring(offset) + L"-\r\n";
  if (!from.Validator.empty()) headers += L"If-Range: " + Utf8ToWide(from.Validator) + L"\r\n";
  return headers;
}

// The address a Location leads to from base; empty when the two cannot be combined.
std::wstring CombineUrl(const std::wstring& base, const std::wstring& location) {
  DWORD size = static_cast<DWORD>(base.size() + location.size() + 64);
  std::wstring out(size, L'\0');
  if (!InternetCombineUrlW(base.c_str(), location.c_str(), out.data(), &size, ICU_NO_ENCODE)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    out.assign(size + 1, L'\0');
    size = static_cast<DWORD>(out.size());
    if (!InternetCombineUrlW(base.c_str(), location.c_str(), out.data(), &size, ICU_NO_ENCODE)) {
      return {};
    }
  }
  out.resize(size);
  return out;
}

class TWinInetSession final : public IInternetSession {
 public:
  explicit TWinInetSession(std::shared_ptr<TSessionCore> core) : core_(std::move(core)) {}

  void SetIdleHandler(std::function<void()> handler) override { core_->Idle = std::move(handler); }

  void SetProxyLogin(const std::string& user, const std::string& password) override {
    core_->ProxyUser = Utf8ToWide(user);
    core_->ProxyPassword = user.empty() ? std::wstring() : Utf8ToWide(password);
  }

  std::unique_ptr<IFtpConnection> ConnectFtp(const std::string& host, uint16_t port,
                                             const std::optional<std::string>& user,
                                             const std::optional<std::string>& password,
                                             bool passive) override {
    if (!BeginConnectFtp(*core_->Error, host)) return nullptr;
    const bool named = user && password;
    const std::wstring wideUser = named ? Utf8ToWide(*user) : std::wstring();
    const std::wstring widePassword = named ? Utf8ToWide(*password) : std::wstring();
    HINTERNET connection = InternetConnectW(
        core_->Root->Get(), Utf8ToWide(host).c_str(), port == 0 ? INTERNET_DEFAULT_FTP_PORT : port,
        named ? wideUser.c_str() : nullptr, named ? widePassword.c_str() : nullptr,
        INTERNET_SERVICE_FTP, passive ? INTERNET_FLAG_PASSIVE : 0, 0);
    if (connection == nullptr) {
      FailWithLastError(*core_->Error);
      return nullptr;
    }
    return std::make_unique<TWinInetFtpConnection>(core_, connection);
  }

  std::unique_ptr<IInternetRequest> OpenUrl(const std::string& url) override {
    return OpenUrlFrom(url, {});
  }

  std::unique_ptr<IInternetRequest> OpenUrlFrom(const std::string& url,
                                                const TResumePoint& from) override {
    if (!BeginOpenUrl(*core_->Error, url)) return nullptr;
    const std::wstring wide = Utf8ToWide(url);
    TUrlParts parts;
    if (!CrackUrl(wide, parts)) {
      const DWORD code = GetLastError();
      core_->Error->Code =
          code == ERROR_INTERNET_UNRECOGNIZED_SCHEME ? code : static_cast<DWORD>(ieInvalidUrl);
      return nullptr;
    }
    if (parts.Scheme == INTERNET_SCHEME_FTP) return OpenFtpUrl(wide, from.Offset);
    if (parts.Scheme != INTERNET_SCHEME_HTTP && parts.Scheme != INTERNET_SCHEME_HTTPS) {
      core_->Error->Code = ieUnrecognizedScheme;
      return nullptr;
    }
    return OpenHttp(wide, parts, from);
  }

 private:
  // An ftp address: a connection of its own (passive, anonymous unless the address names a
  // user) and the file's path relative to the login directory, as for OpenFileFrom.
  std::unique_ptr<IInternetRequest> OpenFtpUrl(const std::wstring& url, uint64_t offset) {
    TUrlParts parts;
    if (!CrackUrl(url, parts, true)) return Refuse(ieInvalidUrl);
    const std::wstring name = parts.Object.substr(parts.Object[0] == L'/' ? 1 : 0);
    if (name.empty()) return Refuse(ieInvalidUrl);
    const bool named = parts.User.has_value();
    const std::wstring password = parts.Password.value_or(L"");
    auto connection = std::make_shared<THandle>(InternetConnectW(
        core_->Root->Get(), parts.Host.c_str(), parts.Port, named ? parts.User->c_str() : nullptr,
        named ? password.c_str() : nullptr, INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0));
    if (connection->Get() == nullptr) {
      FailWithLastError(*core_->Error);
      return nullptr;
    }
    return OpenFtpFileFrom(core_, connection, name, offset);
  }

  // Follows the redirections of an http or https address itself, checking each Location. Each
  // hop asks for the same range.
  std::unique_ptr<IInternetRequest> OpenHttp(std::wstring url, TUrlParts parts,
                                             const TResumePoint& from) {
    uint64_t offset = 0;
    const std::wstring headers = RequestHeaders(from, offset);
    for (long hop = 0;; ++hop) {
      auto connection = std::make_shared<THandle>();
      auto request = SendRequest(parts, headers, connection);
      if (!request) return nullptr;
      std::optional<std::wstring> location;
      if (IsRedirection(QueryStatus(request->Get()))) {
        location = QueryHeader(request->Get(), HTTP_QUERY_LOCATION);
      }
      if (!location) {
        TTransferFacts facts;
        if (!HttpFacts(request->Get(), offset, facts)) return Refuse(ieInternalError);
        return std::make_unique<TWinInetRequest>(core_, connection, request->Release(), true,
                                                 std::move(facts));
      }
      if (hop >= core_->Options.MaxRedirects) return Refuse(ieRedirectFailed);
      const bool secure = parts.Scheme == INTERNET_SCHEME_HTTPS;
      url = CombineUrl(url, *location);
      if (url.empty() || !CrackUrl(url, parts)) return Refuse(ieRedirectFailed);
      if (const uint32_t refusal = RedirectRefusal(secure, UrlScheme(WideToUtf8(url)))) {
        return Refuse(refusal);
      }
      core_->MaybeIdle();
    }
  }

  std::unique_ptr<IInternetRequest> Refuse(uint32_t code) {
    core_->Error->Fail(code);
    return nullptr;
  }

  // Connects and sends one GET; the response's headers have arrived when it returns. Null
  // (with the error set) when the request could not be sent.
  std::unique_ptr<THandle> SendRequest(const TUrlParts& parts, const std::wstring& headers,
                                       std::shared_ptr<THandle>& connection) {
    connection = std::make_shared<THandle>(InternetConnectW(core_->Root->Get(), parts.Host.c_str(),
                                                            parts.Port, nullptr, nullptr,
                                                            INTERNET_SERVICE_HTTP, 0, 0));
    if (connection->Get() == nullptr) {
      FailWithLastError(*core_->Error);
      return nullptr;
    }
    SetTimeouts(connection->Get(), core_->Options.StallTimeout);
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                  INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION;
    if (parts.Scheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    auto request = std::make_unique<THandle>(HttpOpenRequestW(
        connection->Get(), L"GET", parts.Object.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (request->Get() == nullptr) {
      FailWithLastError(*core_->Error);
      return nullptr;
    }
    SetTimeouts(request->Get(), core_->Options.StallTimeout);
    if (!core_->ProxyUser.empty()) SetProxyLogin(request->Get());
    if (!Send(request->Get(), headers)) return nullptr;
    return request;
  }

  void SetProxyLogin(HINTERNET request) {
    InternetSetOptionW(request, INTERNET_OPTION_PROXY_USERNAME, core_->ProxyUser.data(),
                       static_cast<DWORD>(core_->ProxyUser.size()));
    InternetSetOptionW(request, INTERNET_OPTION_PROXY_PASSWORD, core_->ProxyPassword.data(),
                       static_cast<DWORD>(core_->ProxyPassword.size()));
  }

  // Sends the request; with a proxy login, a 407 is answered by sending it once more.
  bool Send(HINTERNET request, const std::wstring& headers) {
    for (int attempt = 0;; ++attempt) {
      if (!HttpSendRequestW(request, headers.c_str(), static_cast<DWORD>(headers.size()), nullptr,
                            0)) {
        FailWithLastError(*core_->Error);
        return false;
      }
      if (QueryStatus(request) != HTTP_STATUS_PROXY_AUTH_REQ || core_->ProxyUser.empty() ||
          attempt > 0) {
        return true;
      }
      char drain[4096];
      DWORD got = 0;
      while (InternetReadFile(request, drain, sizeof drain, &got) && got > 0) continue;
    }
  }

  std::shared_ptr<TSessionCore> core_;
};

}  // namespace

TNativeInternet::TNativeInternet(TInternetOptions options) : TInternetBase(std::move(options)) {}

TNativeInternet::~TNativeInternet() = default;

std::unique_ptr<IInternetSession> TNativeInternet::OpenSession(const std::string& agent,
                                                               const std::string& proxy) {
  if (!BeginOpenSession(proxy)) return nullptr;
  const std::wstring wideAgent = Utf8ToWide(agent);
  const std::wstring wideProxy = Utf8ToWide(proxy);
  HINTERNET root =
      proxy.empty()
          ? InternetOpenW(wideAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)
          : InternetOpenW(wideAgent.c_str(), INTERNET_OPEN_TYPE_PROXY, wideProxy.c_str(), L"", 0);
  if (root == nullptr) {
    FailWithLastError(*error_);
    return nullptr;
  }
  SetTimeouts(root, options_.StallTimeout);
  auto core = std::make_shared<TSessionCore>();
  core->Root = std::make_unique<THandle>(root);
  core->Options = options_;
  core->Error = error_;
  return std::make_unique<TWinInetSession>(std::move(core));
}

std::string TNativeInternet::ErrorText(uint32_t error) const {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"wininet.dll"), error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  if (buffer != nullptr) LocalFree(buffer);
  std::string result = TrimLineEnds(WideToUtf8(text));
  return result.empty() ? InternetErrorText(error) : result;
}

}  // namespace zen
