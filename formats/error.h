// The one error type that the formats and the platform layer raise (kept here, at the bottom, so
// that both can). Operations that the system's design lets fail loudly (a local file that cannot
// be written, a text that is not a number, a page viewer that refuses a page, a store that cannot
// be written) throw EPlatformError with a message that says what failed, on what, and what the
// user can do.
#pragma once

#include <stdexcept>
#include <string>

namespace zen {

enum TErrorCategory {
  ecConvert,   // a text that does not convert (number, date)
  ecInOut,     // a local file or directory that cannot be created, read or written
  ecStore,     // the per-user store cannot be read or written
  ecHtml,      // the page viewer refused a page
  ecResource,  // an embedded resource is missing (a faulty build)
  ecInternal,
};

class EPlatformError : public std::runtime_error {
 public:
  EPlatformError(TErrorCategory category, const std::string& message)
      : std::runtime_error(message), category_(category) {}
  TErrorCategory Category() const noexcept { return category_; }

 private:
  TErrorCategory category_;
};

}  // namespace zen
