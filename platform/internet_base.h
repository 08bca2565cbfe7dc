// What the systems' IInternet implementations share and what does not depend on the system
// underneath: the error state of an IInternet object and its answers (LastError,
// LastResponseInfo, the English texts of the error numbers), the buffered reading of a request
// with the bookkeeping of its failure, and the rules for addresses (what a session refuses
// before asking the system, which redirections are followed, FTP reply lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/internet.h"

namespace zen {

// The last error of an IInternet object and of everything opened through it.
struct TInternetErrorState {
  uint32_t Code = ieNone;
  bool HasResponse = false;
  uint32_t ResponseCode = 0;
  std::string ResponseText;

  void Clear();
  void Fail(uint32_t code);  // Clear, then Code
  // ieExtendedError with the server's reply.
  void FailWithReply(uint32_t replyCode, std::string replyText);
};

// An IInternet's options and error state, and its answers from them.
class TInternetBase : public IInternet {
 public:
  uint32_t LastError() const override;
  [[nodiscard]] bool LastResponseInfo(uint32_t& code, std::string& text) const override;

 protected:
  explicit TInternetBase(TInternetOptions options);
  // Starts OpenSession: clears the error; false (ieInvalidUrl) for a proxy no system takes.
  bool BeginOpenSession(const std::string& proxy);

  const TInternetOptions options_;
  const std::shared_ptr<TInternetErrorState> error_;
};

// A request whose data arrives in a buffer of the implementation's: Read copies from it, asks
// for more while the caller wants more, and keeps the first failure, which every later Read
// reports again. Bytes that arrived before a failure are delivered first.
class TBufferedRequest : public IInternetRequest {
 public:
  [[nodiscard]] bool Read(char* buffer, std::size_t size, std::size_t& count) final;

  // What Fill found.
  enum TFill { fiMore, fiEnd, fiFailed };

 protected:
  explicit TBufferedRequest(std::shared_ptr<TInternetErrorState> error)
      : error_(std::move(error)) {}
  // The bytes that have arrived and are not read yet.
  virtual std::string_view Buffered() const = 0;
  // Drops the first count bytes of Buffered().
  virtual void Consume(std::size_t count) = 0;
  // Waits for more bytes (fiMore: Buffered() may still be empty, Fill is asked again), the end
  // of the data (fiEnd), or a failure (fiFailed, with the error state set).
  virtual TFill Fill() = 0;

  const std::shared_ptr<TInternetErrorState> error_;

 private:
  bool failed_ = false;
  uint32_t failedCode_ = ieNone;
};

// The English text of an error number; empty for a number without one.
std::string InternetErrorText(uint32_t error);

// True when the text holds a blank or a control character (no address or proxy does).
bool HasControlOrSpace(std::string_view text);
// A host name ConnectFtp may pass on: not empty, no blank or control character, and nothing
// that would make it more than a host in an address ('/', '@', '?', '#', '\').
bool IsFtpHostName(std::string_view host);

// The checks made before the system is asked. Each clears error first and answers false, with
// the error set, for what it refuses:
//  - BeginConnectFtp (IInternetSession::ConnectFtp): a host IsFtpHostName refuses
//    (ieNameNotResolved);
//  - BeginOpenUrl (IInternetSession::OpenUrl): an empty address, or one with a blank or a
//    control character (ieInvalidUrl);
//  - BeginOpenFtpFile (IFtpConnection::OpenFile): an empty file name, which would ask for a
//    directory listing (ieInvalidUrl).
bool BeginConnectFtp(TInternetErrorState& error, std::string_view host);
bool BeginOpenUrl(TInternetErrorState& error, std::string_view url);
bool BeginOpenFtpFile(TInternetErrorState& error, std::string_view fileName);

// The scheme an address starts with, lower-case ("https" of "HTTPS://host/"); empty when it
// names none (a relative address, which keeps the scheme of the one it is relative to).
std::string UrlScheme(std::string_view url);
// Why a redirection to an address of this scheme is not followed; ieNone when it is. Only http
// and https are followed (another scheme: ieUnrecognizedScheme), and a page fetched with
// certificates verified never hands the transfer to plain http (ieRedirectFailed).
uint32_t RedirectRefusal(bool fromSecure, std::string_view toScheme);

// An FTP reply line: three digits, then ' ' (the last line of a reply) or '-' (a line of a
// reply that continues).
bool IsFtpReplyLine(std::string_view line);
// The code of the last complete reply ("ddd text" line) in a server's reply text; 0 when none.
uint32_t LastFtpReplyCode(std::string_view text);

}  // namespace zen
