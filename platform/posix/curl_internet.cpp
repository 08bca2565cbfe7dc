#include "platform/posix/curl_internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "formats/ascii.h"

namespace zen {

namespace {

using TClock = std::chrono::steady_clock;
using TErrorState = TInternetErrorState;

// Data buffered per request before curl's delivery is paused. Curl keeps at most one more
// block of its own while paused, so a request never holds much more than this.
constexpr std::size_t kMaxBuffered = 64 * 1024;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return StartsWithIgnoreAsciiCase(text, prefix);
}

std::string TrimLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Errors that a server's error reply caused: the reply is what explains them.
bool IsServerReplyError(CURLcode code) {
  switch (code) {
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_QUOTE_ERROR:
      return true;
    default:
      return false;
  }
}

// An FTP server that refused the REST of a resumed transfer, or whose file is now shorter than
// the offset: the file is fetched whole instead.
bool IsRefusedOffset(CURLcode code) {
  return code == CURLE_FTP_COULDNT_USE_REST || code == CURLE_BAD_DOWNLOAD_RESUME;
}

uint32_t MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return ieNone;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ieUnrecognizedScheme;
    case CURLE_URL_MALFORMAT:
      return ieInvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return ieNameNotResolved;
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
      return ieCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      return ieTimeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return ieRedirectFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return ieInvalidCa;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return ieSecurityChannelError;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
      return ieConnectionAborted;
    case CURLE_ABORTED_BY_CALLBACK:
      return ieOperationCancelled;
    case CURLE_OUT_OF_MEMORY:
      return ieOutOfHandles;
    default:
      return IsServerReplyError(code) ? ieExtendedError : ieInternalError;
  }
}

// What a session's requests share: the multi handle and the session's settings. Requests hold
// it too, so that closing things in the wrong order cannot leave a dangling handle.
struct TSessionCore {
  CURLM* Multi = nullptr;
  std::string Agent;
  std::string Proxy;      // empty: the environment's proxy settings
  std::string ProxyUser;  // empty: no proxy login
  std::string ProxyPassword;
  TInternetOptions Options;
  std::shared_ptr<TErrorState> Error;
  std::function<void()> Idle;

  ~TSessionCore() {
    if (Multi != nullptr) curl_multi_cleanup(Multi);
  }
};

class TTransfer;

// Runs curl until the predicate holds, the transfer is finished, or nothing has arrived for
// the stall timeout (false). Wakes every WakeInterval to call the idle handler.
template <class TPredicate>
bool Pump(TSessionCore& core, TTransfer& transfer, TPredicate done);

class TTransfer {
 public:
  TTransfer(std::shared_ptr<TSessionCore> core, const std::string& url, bool ftp)
      : core_(std::move(core)), ftp_(ftp) {
    easy_ = curl_easy_init();
    if (easy_ == nullptr) return;
    errorBuffer_[0] = '\0';
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &TTransfer::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, core_->Agent.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, core_->Options.MaxRedirects);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 64L * 1024L);
    // Bounds every wait for a server reply, the QUIT of a closing FTP connection included
    // (curl waits for that one inside the call that closes the session).
    auto stallSeconds = std::chrono::ceil<std::chrono::seconds>(core_->Options.StallTimeout);
    curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(std::max<long long>(1, stallSeconds.count())));
    if (!core_->Options.CaFile.empty()) {
      curl_easy_setopt(easy_, CURLOPT_CAINFO, core_->Options.CaFile.c_str());
    }
    if (!core_->Proxy.empty()) {
      curl_easy_setopt(easy_, CURLOPT_PROXY, core_->Proxy.c_str());
      curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");  // the named proxy takes everything
    }
    if (!core_->ProxyUser.empty()) {
      // Curl sends these as Proxy-Authorization to the proxy only; a server never sees them.
      curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, core_->ProxyUser.c_str());
      curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, core_->ProxyPassword.c_str());
    }
    secure_ = StartsWithNoCase(url, "https://");
    if (ftp_) {
      // FTP through an HTTP proxy only works as a tunnel; a proxy that refuses the tunnel
      // makes the connection fail rather than turn the login into an HTTP request.
      curl_easy_setopt(easy_, CURLOPT_HTTPPROXYTUNNEL, 1L);
      curl_easy_setopt(easy_, CURLOPT_FILETIME, 1L);  // MDTM: half of a file's validator
    } else {
      headers_ = curl_slist_append(headers_, "Cache-Control: no-cache");
      headers_ = curl_slist_append(headers_, "Pragma: no-cache");
      curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    }
  }

  ~TTransfer() {
    if (added_) curl_multi_remove_handle(core_->Multi, easy_);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    if (headers_ != nullptr) curl_slist_free_all(headers_);
  }

  TTransfer(const TTransfer&) = delete;
  TTransfer& operator=(const TTransfer&) = delete;

  CURL* Easy() const { return easy_; }
  bool Ftp() const { return ftp_; }

  bool Start() {
    if (easy_ == nullptr || (headers_ == nullptr && !ftp_)) {
      Fail(ieOutOfHandles);
      return false;
    }
    if (curl_multi_add_handle(core_->Multi, easy_) != CURLM_OK) {
      Fail(ieInternalError);
      return false;
    }
    added_ = true;
    lastActivity_ = TClock::now();
    return true;
  }

  // Waits until the response has begun (HTTP: final headers; FTP: the data transfer started)
  // or the transfer is over. False (with the error set) when it failed before that.
  bool WaitForResponse() {
    if (!Pump(*core_, *this, [this] { return responseStarted_ || done_; })) {
      Fail(ieTimeout);
      return false;
    }
    if (!responseStarted_ && result_ != CURLE_OK) {
      FailWith(result_);
      return false;
    }
    return true;
  }

  // Runs the transfer to its end (for requests without a body). False with the error set.
  bool RunToEnd() {
    if (!Pump(*core_, *this, [this] { return done_; })) {
      Fail(ieTimeout);
      return false;
    }
    if (result_ != CURLE_OK) {
      FailWith(result_);
      return false;
    }
    return true;
  }

  // The reading side of TBufferedRequest: what curl delivered and is not read yet.
  std::string_view Buffered() const { return std::string_view(buffer_).substr(pos_); }

  void Consume(std::size_t count) {
    pos_ += count;
    if (pos_ == buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
    }
  }

  // Lets curl deliver more: false with the error set when the transfer failed or fell silent.
  TBufferedRequest::TFill Fill() {
    if (done_) {
      if (result_ == CURLE_OK) return TBufferedRequest::fiEnd;
      FailWith(result_);
      return TBufferedRequest::fiFailed;
    }
    if (paused_) {
      paused_ = false;
      // May deliver curl's held-back block into the (now empty) buffer right away.
      curl_easy_pause(easy_, CURLPAUSE_CONT);
      if (pos_ < buffer_.size()) return TBufferedRequest::fiMore;
    }
    if (!Pump(*core_, *this, [this] { return pos_ < buffer_.size() || done_; })) {
      Fail(ieTimeout);
      return TBufferedRequest::fiFailed;
    }
    return TBufferedRequest::fiMore;
  }

  void Finish(CURLcode result) {
    done_ = true;
    result_ = result;
  }

  TClock::time_point LastActivity() const { return lastActivity_; }
  CURLcode Result() const { return result_; }

  // Asks for the data from offset on: HTTP Range (with If-Range when validator is set), FTP
  // REST. Called before Start.
  void AskFrom(uint64_t offset, const std::string& validator) {
    askedOffset_ = offset;
    if (offset == 0 || easy_ == nullptr) return;
    if (ftp_) {
      curl_easy_setopt(easy_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
      return;
    }
    // CURLOPT_RANGE rather than curl's own resume: curl would fail a 200 instead of handing it
    // on, and the caller decides what a whole file means.
    range_ = std::to_string(offset) + "-";
    curl_easy_setopt(easy_, CURLOPT_RANGE, range_.c_str());
    if (!validator.empty() && !HasControlOrSpaceInside(validator)) {
      headers_ = curl_slist_append(headers_, ("If-Range: " + validator).c_str());
      curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    }
  }

  // Where the delivered data starts in the whole file (see IInternetRequest::StartOffset).
  uint64_t StartOffset() const {
    if (askedOffset_ == 0) return 0;
    if (ftp_) {
      // Curl sends REST only when the server's SIZE is at least the offset and fails the
      // transfer when the server refuses it; a transfer that got here started at the offset.
      return askedOffset_;
    }
    if (httpStatus_ == 206 && rangeStart_ && *rangeStart_ == askedOffset_) return askedOffset_;
    return 0;
  }

  // ETag, else Last-Modified (HTTP); "<size> <yyyymmddhhmmss>" (FTP).
  std::string Validator() const {
    if (!ftp_) return etag_.empty() ? lastModified_ : etag_;
    curl_off_t size = -1;
    curl_off_t time = -1;
    if (!FtpFileSize(size) || curl_easy_getinfo(easy_, CURLINFO_FILETIME_T, &time) != CURLE_OK ||
        time < 0) {
      return {};
    }
    return std::to_string(size) + " " + FormatUtcStamp(static_cast<int64_t>(time));
  }

  // The whole file's length: a Content-Range total (HTTP 206), the file's size (FTP).
  bool TotalLength(uint64_t& length) const {
    if (ftp_) {
      curl_off_t size = -1;
      if (!FtpFileSize(size)) return false;
      length = static_cast<uint64_t>(size);
      return true;
    }
    if (StartOffset() != 0) {
      if (!rangeTotal_) return false;
      length = *rangeTotal_;
      return true;
    }
    return false;  // the caller takes the announced length
  }

 private:
  // FTP: the size of the whole file as the server gave it (curl asks for it, or reads it from
  // the reply that opens the transfer, and counts only what is still to come after a REST).
  bool FtpFileSize(curl_off_t& size) const {
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK ||
        size < 0) {
      return false;
    }
    size += static_cast<curl_off_t>(StartOffset());
    return true;
  }

  static bool HasControlOrSpaceInside(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  }

  static std::string TrimBlanks(const std::string& text) {
    std::size_t i = 0, end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(i, end - i);
  }

  // "bytes <first>-<last>/<total or *>"; anything else leaves no range.
  void ParseContentRange(const std::string& value) {
    const std::string text = TrimBlanks(value);
    if (!StartsWithNoCase(text, "bytes ")) return;
    const auto dash = text.find('-', 6);
    const auto slash = text.find('/', 6);
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) return;
    uint64_t first = 0;
    uint64_t last = 0;
    if (!ParseLength(text.substr(6, dash - 6), first) ||
        !ParseLength(text.substr(dash + 1, slash - dash - 1), last) || last < first) {
      return;
    }
    uint64_t total = 0;
    if (ParseLength(text.substr(slash + 1), total)) {
      if (last >= total) return;
      rangeTotal_ = total;
    }
    rangeStart_ = first;
  }

  static std::string FormatUtcStamp(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
    return text;
  }

  static std::size_t OnWrite(char* data, std::size_t size, std::size_t nmemb, void* user) {
    auto* self = static_cast<TTransfer*>(user);
    std::size_t n = size * nmemb;
    if (self->buffer_.size() - self->pos_ >= kMaxBuffered) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (self->pos_ > 0) {
      self->buffer_.erase(0, self->pos_);
      self->pos_ = 0;
    }
    self->buffer_.append(data, n);
    self->responseStarted_ = true;
    self->lastActivity_ = TClock::now();
    return n;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t nmemb, void* user) {
    auto* self = static_cast<TTransfer*>(user);
    std::size_t n = size * nmemb;
    self->lastActivity_ = TClock::now();
    std::string line = TrimLineEnd(std::string(data, n));
    if (self->ftp_) {
      self->OnFtpLine(line);
    } else if (!self->OnHttpLine(line)) {
      return 0;  // aborts the transfer: the response cannot be trusted
    }
    return n;
  }

  void OnFtpLine(const std::string& line) {
    // Multi-line replies: "ddd-..." opens one, "ddd ..." closes it (or is a whole reply).
    if (!replyOpen_) pendingReply_.clear();
    if (!pendingReply_.empty()) pendingReply_ += "\r\n";
    pendingReply_ += line;
    if (IsFtpReplyLine(line)) {
      if (line[3] == '-' && !replyOpen_) {
        replyOpen_ = true;
        return;
      }
      if (line[3] == ' ') {
        replyOpen_ = false;
        lastReply_ = pendingReply_;
        lastReplyCode_ = static_cast<uint32_t>(std::stoul(line.substr(0, 3)));
        // 125/150: the data connection is open and the file is on its way.
        if (lastReplyCode_ == 125 || lastReplyCode_ == 150) responseStarted_ = true;
      }
    } else if (!replyOpen_) {
      pendingReply_.clear();  // curl's own informational lines, not a server reply
    }
  }

  // Returns false for a response whose framing cannot be trusted: a Content-Length that is not
  // a number that fits, or two that disagree. Taking either as "no length" or "the last one"
  // would accept a short body as the whole file.
  bool OnHttpLine(const std::string& line) {
    if (StartsWithNoCase(line, "HTTP/")) {
      httpStatus_ = 0;
      sawLocation_ = false;
      sawLength_ = false;
      etag_.clear();
      lastModified_.clear();
      rangeStart_.reset();
      rangeTotal_.reset();
      auto space = line.find(' ');
      if (space != std::string::npos) httpStatus_ = std::atoi(line.c_str() + space + 1);
      return true;
    }
    if (StartsWithNoCase(line, "Location:")) {
      sawLocation_ = true;
      return httpStatus_ < 300 || httpStatus_ >= 400 || FollowsLocation(line.substr(9));
    }
    if (StartsWithNoCase(line, "Content-Length:")) {
      uint64_t length = 0;
      if (!ParseLength(line.substr(15), length)) return false;
      if (sawLength_ && length != announcedLength_) return false;
      sawLength_ = true;
      announcedLength_ = length;
      return true;
    }
    if (StartsWithNoCase(line, "ETag:")) {
      etag_ = TrimBlanks(line.substr(5));
      return true;
    }
    if (StartsWithNoCase(line, "Last-Modified:")) {
      lastModified_ = TrimBlanks(line.substr(14));
      return true;
    }
    if (StartsWithNoCase(line, "Content-Range:")) {
      ParseContentRange(line.substr(14));
      return true;
    }
    if (line.empty()) {
      if (httpStatus_ >= 100 && httpStatus_ < 200) return true;                  // interim
      if (httpStatus_ >= 300 && httpStatus_ < 400 && sawLocation_) return true;  // followed
      responseStarted_ = true;
    }
    return true;
  }

  // The redirection rules of internet_base.h, checked here because curl would follow a
  // redirection from https to http (CURLOPT_REDIR_PROTOCOLS_STR refuses other schemes too).
  // False refuses the redirection and ends the transfer.
  bool FollowsLocation(const std::string& location) {
    const std::string scheme = UrlScheme(location);
    if (scheme.empty()) return true;  // the new address keeps the current scheme
    refusal_ = RedirectRefusal(secure_, scheme);
    if (refusal_ != ieNone) return false;
    secure_ = scheme == "https";
    return true;
  }

  // Digits only (blanks around them allowed), and within 63 bits.
  static bool ParseLength(const std::string& text, uint64_t& value) {
    std::size_t i = 0, end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (i == end) return false;
    value = 0;
    for (; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      uint64_t digit = static_cast<uint64_t>(text[i] - '0');
      if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return false;
      value = value * 10 + digit;
    }
    return true;
  }

  void Fail(uint32_t code) { core_->Error->Fail(code); }

  void FailWith(CURLcode code) {
    if (refusal_ != ieNone) {  // the transfer was ended here, not by curl
      Fail(refusal_);
      return;
    }
    uint32_t mapped = MapCurlError(code);
    if (mapped == ieExtendedError && lastReplyCode_ < 400) mapped = ieInternalError;
    if (mapped == ieExtendedError) {
      core_->Error->FailWithReply(lastReplyCode_, lastReply_);
    } else {
      Fail(mapped);
    }
  }

  std::shared_ptr<TSessionCore> core_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool ftp_;
  bool added_ = false;
  char errorBuffer_[CURL_ERROR_SIZE];

  std::string buffer_;
  std::size_t pos_ = 0;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  bool responseStarted_ = false;
  TClock::time_point lastActivity_;

  int httpStatus_ = 0;
  bool secure_ = false;        // the current request of the transfer is https
  uint32_t refusal_ = ieNone;  // why OnHttpLine ended the transfer, when it did
  bool sawLocation_ = false;
  bool sawLength_ = false;
  uint64_t announcedLength_ = 0;
  std::string etag_;
  std::string lastModified_;
  std::optional<uint64_t> rangeStart_;
  std::optional<uint64_t> rangeTotal_;
  uint64_t askedOffset_ = 0;
  std::string range_;

  bool replyOpen_ = false;
  std::string pendingReply_;
  std::string lastReply_;
  uint32_t lastReplyCode_ = 0;
};

template <class TPredicate>
bool Pump(TSessionCore& core, TTransfer& transfer, TPredicate done) {
  const auto waitStart = TClock::now();
  for (;;) {
    int running = 0;
    curl_multi_perform(core.Multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(core.Multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      TTransfer* finished = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &finished);
      if (finished != nullptr) finished->Finish(msg->data.result);
    }
    if (done()) return true;
    // Silence is measured from the later of the last arrival and the start of this wait, so
    // that time the reader spent elsewhere does not count against the server.
    auto since = std::max(waitStart, transfer.LastActivity());
    if (TClock::now() - since >= core.Options.StallTimeout) return false;
    auto wake = std::max<long long>(1, core.Options.WakeInterval.count());
    curl_multi_poll(core.Multi, nullptr, 0, static_cast<int>(std::min<long long>(wake, 1000)),
                    nullptr);
    if (core.Idle) core.Idle();
  }
}

class TCurlRequest final : public TBufferedRequest {
 public:
  TCurlRequest(std::shared_ptr<TErrorState> error, std::unique_ptr<TTransfer> transfer)
      : TBufferedRequest(std::move(error)), transfer_(std::move(transfer)) {}

  bool QueryStatusCode(uint32_t& status) override {
    if (transfer_->Ftp()) return false;
    long code = 0;
    if (curl_easy_getinfo(transfer_->Easy(), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK ||
        code <= 0) {
      return false;
    }
    status = static_cast<uint32_t>(code);
    return true;
  }

  bool QueryContentLength(uint64_t& length) override {
    if (transfer_->Ftp()) return false;
    curl_off_t value = -1;
    if (curl_easy_getinfo(transfer_->Easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &value) !=
            CURLE_OK ||
        value < 0) {
      return false;
    }
    length = static_cast<uint64_t>(value);
    return true;
  }

  uint64_t StartOffset() const override { return transfer_->StartOffset(); }
  std::string Validator() const override { return transfer_->Validator(); }
  bool QueryTotalLength(uint64_t& length) override {
    if (transfer_->TotalLength(length)) return true;
    if (transfer_->Ftp() || !QueryContentLength(length)) return false;
    length += transfer_->StartOffset();
    return true;
  }

 private:
  std::string_view Buffered() const override { return transfer_->Buffered(); }
  void Consume(std::size_t count) override { transfer_->Consume(count); }
  TFill Fill() override { return transfer_->Fill(); }

  std::unique_ptr<TTransfer> transfer_;
};

std::string Escape(CURL* easy, const std::string& part) {
  char* escaped = curl_easy_escape(easy, part.c_str(), static_cast<int>(part.size()));
  if (escaped == nullptr) return {};
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

class TCurlFtpConnection final : public IFtpConnection {
 public:
  TCurlFtpConnection(std::shared_ptr<TSessionCore> core, std::string base,
                     std::optional<std::string> user, std::optional<std::string> password,
                     bool passive)
      : core_(std::move(core)),
        base_(std::move(base)),
        user_(std::move(user)),
        password_(std::move(password)),
        passive_(passive) {}

  // Connects and logs in (a request without a transfer), leaving the logged-in control
  // connection in the session's cache for the transfers that follow.
  bool Login() {
    auto transfer = NewTransfer(base_);
    curl_easy_setopt(transfer->Easy(), CURLOPT_NOBODY, 1L);
    return transfer->Start() && transfer->RunToEnd();
  }

  bool SetCurrentDirectory(const std::string& directory) override {
    core_->Error->Clear();
    if (directory.empty()) return true;
    bool absolute = directory.front() == '/';
    std::vector<std::string> parts = absolute ? std::vector<std::string>{} : dir_;
    std::size_t start = 0;
    while (start <= directory.size()) {
      auto slash = directory.find('/', start);
      if (slash == std::string::npos) slash = directory.size();
      std::string part = directory.substr(start, slash - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = slash + 1;
    }
    bool newAbsolute = absolute || absolute_;
    // The server is asked to change there now, so that a refused directory is known at once.
    auto transfer = NewTransfer(DirectoryUrl(parts, newAbsolute) + "/");
    curl_easy_setopt(transfer->Easy(), CURLOPT_NOBODY, 1L);
    if (!transfer->Start() || !transfer->RunToEnd()) return false;
    dir_ = std::move(parts);
    absolute_ = newAbsolute;
    return true;
  }

  std::unique_ptr<IInternetRequest> OpenFile(const std::string& fileName) override {
    return OpenFileFrom(fileName, {});
  }

  // A server that refuses REST, or whose file is now shorter than the offset, sends the whole
  // file instead (a second RETR without REST).
  std::unique_ptr<IInternetRequest> OpenFileFrom(const std::string& fileName,
                                                 const TResumePoint& from) override {
    if (!BeginOpenFtpFile(*core_->Error, fileName)) return nullptr;
    CURLcode refusal = CURLE_OK;
    auto request = OpenFileAt(fileName, from.Offset, refusal);
    if (!request && from.Offset != 0 && IsRefusedOffset(refusal)) {
      core_->Error->Clear();
      request = OpenFileAt(fileName, 0, refusal);
    }
    return request;
  }

 private:
  std::unique_ptr<IInternetRequest> OpenFileAt(const std::string& fileName, uint64_t offset,
                                               CURLcode& result) {
    std::string url = DirectoryUrl(dir_, absolute_) + "/";
    auto transfer = NewTransfer({});
    url += Escape(transfer->Easy(), fileName);
    curl_easy_setopt(transfer->Easy(), CURLOPT_URL, url.c_str());
    transfer->AskFrom(offset, {});
    const bool opened = transfer->Start() && transfer->WaitForResponse();
    result = transfer->Result();
    if (!opened) return nullptr;
    return std::make_unique<TCurlRequest>(core_->Error, std::move(transfer));
  }

  std::unique_ptr<TTransfer> NewTransfer(const std::string& url) {
    auto transfer = std::make_unique<TTransfer>(core_, url, true);
    CURL* easy = transfer->Easy();
    if (easy == nullptr) return transfer;
    if (user_ && password_) {
      curl_easy_setopt(easy, CURLOPT_USERNAME, user_->c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, password_->c_str());
    }
    curl_easy_setopt(easy, CURLOPT_FTPPORT, passive_ ? nullptr : "-");
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    return transfer;
  }

  std::string DirectoryUrl(const std::vector<std::string>& parts, bool absolute) {
    std::string url = base_;  // ends without a slash
    if (absolute) url += "/%2F";
    CURL* easy = curl_easy_init();
    bool first = true;
    for (const auto& part : parts) {
      if (!(absolute && first)) url += "/";
      url += Escape(easy, part);
      first = false;
    }
    if (easy != nullptr) curl_easy_cleanup(easy);
    return url;
  }

  std::shared_ptr<TSessionCore> core_;
  std::string base_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  bool passive_;
  std::vector<std::string> dir_;
  bool absolute_ = false;
};

class TCurlSession final : public IInternetSession {
 public:
  explicit TCurlSession(std::shared_ptr<TSessionCore> core) : core_(std::move(core)) {}

  void SetIdleHandler(std::function<void()> handler) override { core_->Idle = std::move(handler); }

  void SetProxyLogin(const std::string& user, const std::string& password) override {
    core_->ProxyUser = user;
    core_->ProxyPassword = user.empty() ? std::string() : password;
  }

  std::unique_ptr<IFtpConnection> ConnectFtp(const std::string& host, uint16_t port,
                                             const std::optional<std::string>& user,
                                             const std::optional<std::string>& password,
                                             bool passive) override {
    if (!BeginConnectFtp(*core_->Error, host)) return nullptr;
    std::string hostPart = host;
    if (host.find(':') != std::string::npos && host.front() != '[') hostPart = "[" + host + "]";
    std::string base =
        "ftp://" + hostPart + ":" + std::to_string(port == 0 ? 21 : static_cast<int>(port));
    auto connection = std::make_unique<TCurlFtpConnection>(core_, base, user, password, passive);
    if (!connection->Login()) return nullptr;
    return connection;
  }

  std::unique_ptr<IInternetRequest> OpenUrl(const std::string& url) override {
    return OpenUrlFrom(url, {});
  }

  std::unique_ptr<IInternetRequest> OpenUrlFrom(const std::string& url,
                                                const TResumePoint& from) override {
    if (!BeginOpenUrl(*core_->Error, url)) return nullptr;
    const bool ftp = StartsWithNoCase(url, "ftp://");
    auto request = OpenUrlAt(url, ftp, from);
    if (!request && ftp && from.Offset != 0 && IsRefusedOffset(lastResult_)) {
      core_->Error->Clear();
      request = OpenUrlAt(url, ftp, {});
    }
    return request;
  }

 private:
  std::unique_ptr<IInternetRequest> OpenUrlAt(const std::string& url, bool ftp,
                                              const TResumePoint& from) {
    auto transfer = std::make_unique<TTransfer>(core_, url, ftp);
    transfer->AskFrom(from.Offset, from.Validator);
    const bool opened = transfer->Start() && transfer->WaitForResponse();
    lastResult_ = transfer->Result();
    if (!opened) return nullptr;
    return std::make_unique<TCurlRequest>(core_->Error, std::move(transfer));
  }

  CURLcode lastResult_ = CURLE_OK;

 private:
  std::shared_ptr<TSessionCore> core_;
};

}  // namespace

TNativeInternet::TNativeInternet(TInternetOptions options) : TInternetBase(std::move(options)) {
  GlobalInit();
}

TNativeInternet::~TNativeInternet() = default;

std::unique_ptr<IInternetSession> TNativeInternet::OpenSession(const std::string& agent,
                                                               const std::string& proxy) {
  if (!BeginOpenSession(proxy)) return nullptr;
  auto core = std::make_shared<TSessionCore>();
  core->Multi = curl_multi_init();
  if (core->Multi == nullptr) {
    error_->Code = ieOutOfHandles;
    return nullptr;
  }
  core->Agent = agent;
  core->Proxy = proxy;
  core->Options = options_;
  core->Error = error_;
  return std::make_unique<TCurlSession>(std::move(core));
}

std::string TNativeInternet::ErrorText(uint32_t error) const {
  return InternetErrorText(error);
}

}  // namespace zen
