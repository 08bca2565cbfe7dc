// IInternet on libcurl's multi interface. Each session owns one multi handle, so the FTP
// control connection that ConnectFtp logs in stays in the handle's connection cache and is
// reused by the later file transfers of the session. Every request is pulled: curl runs only
// inside the calls of the interface, and a request buffers at most a small fixed amount of data
// (curl's delivery is paused until the reader has taken what is buffered), so memory use does
// not depend on the size of a transfer.
//
// The error state (LastError, LastResponseInfo) is the object's own: use one TCurlInternet
// per thread.
#pragma once

#include <memory>

#include "platform/internet_base.h"

namespace zen {

class TCurlInternet final : public TInternetBase {
 public:
  explicit TCurlInternet(TInternetOptions options = {});
  ~TCurlInternet() override;
  TCurlInternet(const TCurlInternet&) = delete;
  TCurlInternet& operator=(const TCurlInternet&) = delete;

  std::unique_ptr<IInternetSession> OpenSession(const std::string& agent,
                                                const std::string& proxy) override;
  std::string ErrorText(uint32_t error) const override;
};

}  // namespace zen
