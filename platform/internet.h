// Internet sessions: what the engine expects of the system's Internet services. A session is
// opened with an agent name and either the system's configured proxy or a named one; on it the
// engine opens web addresses (HTTP, HTTPS, FTP) and FTP connections that log in at once, and
// reads each transfer block by block in its own loop (a pull interface).
//
// Blocking: every call returns when its work is done, but while it waits for the network it
// wakes up regularly (TInternetOptions::WakeInterval) and calls the session's idle handler, so
// that a single-threaded caller keeps its window alive. One thread: a session and everything
// opened on it are used from one thread only, and closed (destroyed) before the session.
//
// Errors: a failing call returns false or null and sets the last error of the IInternet object
// (LastError, ErrorText). When a server answered with an error reply, the last error is
// ieExtendedError and LastResponseInfo gives the server's reply text and code.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zen {

// Error numbers, with the values of the services this design was made for.
enum TInternetErrorCode : uint32_t {
  ieNone = 0,
  ieOutOfHandles = 12001,
  ieTimeout = 12002,
  ieExtendedError = 12003,  // the server sent an error reply: see LastResponseInfo
  ieInternalError = 12004,
  ieInvalidUrl = 12005,
  ieUnrecognizedScheme = 12006,
  ieNameNotResolved = 12007,
  ieOperationCancelled = 12017,
  ieCannotConnect = 12029,
  ieConnectionAborted = 12030,
  ieConnectionReset = 12031,
  ieInvalidCa = 12045,
  ieRedirectFailed = 12156,
  ieSecurityChannelError = 12157,
};

// Settings of the session layer. The defaults are the production values.
struct TInternetOptions {
  // A transfer that receives nothing for this long fails (read or open) with ieTimeout.
  std::chrono::milliseconds StallTimeout{60000};
  // How often a waiting call wakes up to call the idle handler.
  std::chrono::milliseconds WakeInterval{50};
  // Redirections followed per request; one more fails the request with ieRedirectFailed.
  long MaxRedirects = 10;
  // Extra certificate authorities (PEM file) besides the system's; empty: the system's only.
  std::string CaFile;
};

// One open transfer: an HTTP request whose response headers have arrived, or an FTP file
// whose transfer has started. Destroying it closes it.
class IInternetRequest {
 public:
  virtual ~IInternetRequest() = default;

  // Reads at most size bytes (size <= 4096 is what the engine asks) into buffer, waiting until
  // size bytes have arrived or the data has ended. Returns false when the transfer failed
  // (connection lost, body cut short, nothing received for StallTimeout). count = 0 with true
  // means the end of the data.
  [[nodiscard]] virtual bool Read(char* buffer, std::size_t size, std::size_t& count) = 0;

  // The HTTP status of the final response; false for a request that is not HTTP.
  [[nodiscard]] virtual bool QueryStatusCode(uint32_t& status) = 0;
  // The announced length of the body; false when none was announced (always for FTP).
  [[nodiscard]] virtual bool QueryContentLength(uint64_t& length) = 0;

  // Where the data of this transfer starts in the whole file: the offset asked for when the
  // server took up a cut transfer there (HTTP 206 with a Content-Range starting at it, FTP REST
  // accepted), 0 when the data is the whole file from its first byte (a 200, a refused REST, a
  // transfer opened without an offset).
  virtual uint64_t StartOffset() const { return 0; }
  // What identifies this version of the file on the server, to tell on a later resume whether
  // the bytes held still belong to it: for HTTP the ETag, or the Last-Modified date when there
  // is no ETag (the header's value as sent); for FTP the size and modification time
  // ("<size> <yyyymmddhhmmss>"). Empty when the server gives none.
  virtual std::string Validator() const { return {}; }
  // The length of the whole file: for HTTP the total of a Content-Range, else the announced
  // length plus StartOffset; for FTP the size the server gave. False when unknown.
  [[nodiscard]] virtual bool QueryTotalLength(uint64_t& length) {
    if (!QueryContentLength(length)) return false;
    length += StartOffset();
    return true;
  }
};

// A transfer that takes up a file of which the first Offset bytes are already held.
struct TResumePoint {
  uint64_t Offset = 0;
  // HTTP: the validator the held bytes came with, sent as If-Range, so that a server whose file
  // changed sends the whole new file (200) instead of a piece of it. Empty: none is sent.
  std::string Validator;
};

// An FTP connection, logged in. Destroying it closes it.
class IFtpConnection {
 public:
  virtual ~IFtpConnection() = default;

  // Changes the current directory (relative to the current one, or absolute with a leading
  // "/"). False when the server refuses it; the current directory then stays as it was.
  [[nodiscard]] virtual bool SetCurrentDirectory(const std::string& directory) = 0;
  // Starts a binary download of a file in the current directory; null when it cannot be
  // opened (missing file, refused).
  virtual std::unique_ptr<IInternetRequest> OpenFile(const std::string& fileName) = 0;
  // The same, asking the server to start at from.Offset (REST). A server that refuses the offset
  // sends the whole file: StartOffset() of the transfer tells which. The default cannot resume.
  virtual std::unique_ptr<IInternetRequest> OpenFileFrom(const std::string& fileName,
                                                         const TResumePoint& from) {
    (void)from;
    return OpenFile(fileName);
  }
};

// An Internet access (the root of a run's transfers). Destroying it closes it.
class IInternetSession {
 public:
  virtual ~IInternetSession() = default;

  // Called while a call waits for the network (every WakeInterval at least), on the caller's
  // thread. May be empty.
  virtual void SetIdleHandler(std::function<void()> handler) = 0;

  // The login for the proxy (the named one or the system's), used by every transfer opened
  // afterwards: it goes to the proxy only (Proxy-Authorization, also on the CONNECT of a
  // tunnel), never to a server. An empty user means no login. It never appears in an error.
  virtual void SetProxyLogin(const std::string& user, const std::string& password) = 0;

  // Connects to an FTP server and logs in: with user and password when given, anonymously
  // otherwise. Port 0 means the FTP default port 21. Passive or active data connections.
  // Null when the connection or the login fails (a refused login: ieExtendedError with the
  // server's reply).
  virtual std::unique_ptr<IFtpConnection> ConnectFtp(const std::string& host, uint16_t port,
                                                     const std::optional<std::string>& user,
                                                     const std::optional<std::string>& password,
                                                     bool passive) = 0;

  // Opens a web address (http, https or ftp) and returns once the final response has begun:
  // redirections followed (bounded, to http or https only, never from https to http),
  // certificates verified, always fetched from the server (no-cache request headers). Null when
  // it cannot be opened; a redirection that is refused fails with ieRedirectFailed, except one
  // to another scheme (ieUnrecognizedScheme). An HTTP error status is not a failure here: the
  // caller reads it with QueryStatusCode.
  virtual std::unique_ptr<IInternetRequest> OpenUrl(const std::string& url) = 0;
  // The same, asking for the bytes from from.Offset on (Range, with If-Range when from.Validator
  // is set; REST for an ftp address). StartOffset() of the transfer tells whether the server took
  // up the offset (206) or sent the whole file (200); a 416 is returned as its status like any
  // other. The default cannot resume: it opens the whole file.
  virtual std::unique_ptr<IInternetRequest> OpenUrlFrom(const std::string& url,
                                                        const TResumePoint& from) {
    (void)from;
    return OpenUrl(url);
  }
};

class IInternet {
 public:
  virtual ~IInternet() = default;

  // Opens an access with the agent name. An empty proxy means the system's configured proxy
  // (the standard proxy environment variables); otherwise every transfer goes through the
  // named proxy ("host:port"). Null on failure.
  virtual std::unique_ptr<IInternetSession> OpenSession(const std::string& agent,
                                                        const std::string& proxy) = 0;

  // The last error of a call on this object or on anything opened through it; ieNone after a
  // call that succeeded.
  virtual uint32_t LastError() const = 0;
  // The message text of an error number; empty for a number without a text.
  virtual std::string ErrorText(uint32_t error) const = 0;
  // The server's last reply that came with ieExtendedError: its text and code. False (and
  // nothing set) when there is none.
  [[nodiscard]] virtual bool LastResponseInfo(uint32_t& code, std::string& text) const = 0;
};

}  // namespace zen
