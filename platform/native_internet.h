// IInternet on the system the program is built for: one declaration, implemented in the
// system's folder (platform/posix/curl_internet.cpp on libcurl, platform/win32/internet.cpp on
// WinInet; their headers say how each works). The error state (LastError, LastResponseInfo) is
// the object's own: use one per thread.
#pragma once

#include <memory>
#include <string>

#include "platform/internet_base.h"

namespace zen {

class TNativeInternet final : public TInternetBase {
 public:
  explicit TNativeInternet(TInternetOptions options = {});
  ~TNativeInternet() override;
  TNativeInternet(const TNativeInternet&) = delete;
  TNativeInternet& operator=(const TNativeInternet&) = delete;

  std::unique_ptr<IInternetSession> OpenSession(const std::string& agent,
                                                const std::string& proxy) override;
  std::string ErrorText(uint32_t error) const override;
};

}  // namespace zen
