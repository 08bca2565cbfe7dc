/*
 * Carries the parts of the Internet services that work on plain text and buffers: the last-error
 * record, the argument checks, the blocking read loop, and the parsing of URL schemes and FTP
 * replies. The checks and the read loop clear the error record first and set a code only on
 * failure, so ieNone is left after a success. Reading pulls from a buffer that Fill tops up, and a
 * transfer failure is remembered in the request because the shared record is cleared by the next
 * call.
 */
#include "platform/internet_base.h"

#include <algorithm>
#include <cstring>

#include "formats/ascii.h"

namespace zen {

void TInternetErrorState::Clear() {
  Code = ieNone;
  HasResponse = false;
  ResponseCode = 0;
  ResponseText.clear();
}

void TInternetErrorState::Fail(uint32_t code) {
  Clear();
  Code = code;
}

void TInternetErrorState::FailWithReply(uint32_t replyCode, std::string replyText) {
  // Must come first: Fail clears the response fields, so a reply stored before it would be lost.
  Fail(ieExtendedError);
  HasResponse = true;
  ResponseCode = replyCode;
  ResponseText = std::move(replyText);
}

TInternetBase::TInternetBase(TInternetOptions options)
    : options_(std::move(options)), error_(std::make_shared<TInternetErrorState>()) {}

uint32_t TInternetBase::LastError() const {
  return error_->Code;
}

bool TInternetBase::LastResponseInfo(uint32_t& code, std::string& text) const {
  if (!error_->HasResponse) return false;
  code = error_->ResponseCode;
  text = error_->ResponseText;
  return true;
}

bool TInternetBase::BeginOpenSession(const std::string& proxy) {
  error_->Clear();
  if (!HasControlOrSpace(proxy)) return true;
  error_->Code = ieInvalidUrl;
  return false;
}

namespace {

// Clears error; when refused, sets code and answers false.
bool Check(TInternetErrorState& error, bool refused, uint32_t code) {
  error.Clear();
  if (refused) error.Code = code;
  return !refused;
}

}  // namespace

bool BeginConnectFtp(TInternetErrorState& error, std::string_view host) {
  return Check(error, !IsFtpHostName(host), ieNameNotResolved);
}

bool BeginOpenUrl(TInternetErrorState& error, std::string_view url) {
  // The empty address needs its own test, since HasControlOrSpace finds nothing to object to in
  // empty text.
  return Check(error, url.empty() || HasControlOrSpace(url), ieInvalidUrl);
}

bool BeginOpenFtpFile(TInternetErrorState& error, std::string_view fileName) {
  return Check(error, fileName.empty(), ieInvalidUrl);
}

bool TBufferedRequest::Read(char* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  error_->Clear();
  // A failure is final: later reads repeat the saved code and never call Fill again.
  if (failed_) {
    error_->Code = failedCode_;
    return false;
  }
  while (count < size) {
    const std::string_view ready = Buffered();
    if (!ready.empty()) {
      // With size 4096 and 1000 bytes ready, all 1000 are copied and the loop goes on; if 5000 are
      // ready next, 3096 are taken and 1904 stay for the next read.
      const std::size_t n = std::min(size - count, ready.size());
      std::memcpy(buffer + count, ready.data(), n);
      Consume(n);
      count += n;
      continue;
    }
    const TFill fill = Fill();
    if (fill == fiEnd) return true;
    if (fill == fiFailed) {
      failed_ = true;
      // Saved before the Clear below, which would erase the code that the next read has to report.
      failedCode_ = error_->Code;
      if (count == 0) return false;
      error_->Clear();  // deliver what arrived; the next read reports the failure
      return true;
    }
  }
  return true;
}

std::string InternetErrorText(uint32_t error) {
  switch (error) {
    case ieOutOfHandles:
      return "No more handles could be generated at this time.";
    case ieTimeout:
      return "The operation timed out.";
    case ieExtendedError:
      return "An extended error was returned from the server.";
    case ieInternalError:
      return "An internal error occurred.";
    case ieInvalidUrl:
      return "The URL is invalid.";
    case ieUnrecognizedScheme:
      return "The URL does not use a recognized protocol.";
    case ieNameNotResolved:
      return "The server name or address could not be resolved.";
    case ieOperationCancelled:
      return "The operation was canceled.";
    case ieCannotConnect:
      return "A connection with the server could not be established.";
    case ieConnectionAborted:
      return "The connection with the server was terminated abnormally.";
    case ieConnectionReset:
      return "The connection with the server was reset.";
    case ieInvalidCa:
      return "The certificate authority is invalid or incorrect.";
    case ieRedirectFailed:
      return "The redirection failed.";
    case ieSecurityChannelError:
      return "A security error occurred.";
    default:
      return {};
  }
}

bool HasControlOrSpace(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a byte such as 0xC3 would be negative and count as a control character
    // without this cast.
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

bool IsFtpHostName(std::string_view host) {
  return !host.empty() && !HasControlOrSpace(host) &&
         host.find_first_of("/@?#\\") == std::string_view::npos;
}

std::string UrlScheme(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && (url[i] == ' ' || url[i] == '\t')) ++i;
  std::size_t end = i;
  auto schemeChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  };
  while (end < url.size() && schemeChar(url[end])) ++end;
  if (end == i || end == url.size() || url[end] != ':') return {};
  return AsciiLower(url.substr(i, end - i));
}

uint32_t RedirectRefusal(bool fromSecure, std::string_view toScheme) {
  // Tested first, so going from https to ftp reports the unknown scheme, not a refused
  // redirection. The comparison is exact: toScheme must be in lower case, as UrlScheme returns it.
  if (toScheme != "http" && toScheme != "https") return ieUnrecognizedScheme;
  if (fromSecure && toScheme != "https") return ieRedirectFailed;
  return ieNone;
}

bool IsFtpReplyLine(std::string_view line) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return line.size() >= 4 && digit(line[0]) && digit(line[1]) && digit(line[2]) &&
         (line[3] == ' ' || line[3] == '-');
}

// The last final line wins: "220 Hi\n331 Password" gives 331. Continuation lines ("230-...") are
// passed over, and 0 means that no final line was found.
uint32_t LastFtpReplyCode(std::string_view text) {
  uint32_t code = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (IsFtpReplyLine(line) && line[3] == ' ') {
      code = static_cast<uint32_t>((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
    }
    start = end + 1;
  }
  return code;
}

}  // namespace zen
