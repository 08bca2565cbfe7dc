// The error vocabulary of the formats and the platform layer (kept here, at the bottom, so that
// both can use it).
//
// EPlatformError: operations that the system's design lets fail loudly (a local file that cannot
// be written, a text that is not a number, a page viewer that refuses a page, a store that
// cannot be written) throw it with a message that says what failed, on what, and what the user
// can do.
//
// TStatus: what a service that may fail quietly (the file service) returns: success, or a
// failure with its category, what was being done and the system's own reason. A caller decides
// whether the failure is loud (ThrowIfFailed) or only ends what it was doing.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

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

// Success, or a failure: its category, its context (what was being done, on which path, in the
// words of a sentence: "Cannot create the file \"/a/b\"") and the system's reason, as text
// ("No space left on device") and as the system's own number (errno on POSIX, the last-error
// value on Windows; 0 when the failure has no system number). A default-made status is success.
class [[nodiscard]] TStatus {
 public:
  TStatus() = default;

  static TStatus Failure(TErrorCategory category, std::string context, std::string reason,
                         int64_t systemCode = 0) {
    TStatus status;
    status.failed_ = true;
    status.category_ = category;
    status.context_ = std::move(context);
    status.reason_ = std::move(reason);
    status.systemCode_ = systemCode;
    return status;
  }

  bool Ok() const noexcept { return !failed_; }
  TErrorCategory Category() const noexcept { return category_; }
  const std::string& Context() const noexcept { return context_; }
  const std::string& Reason() const noexcept { return reason_; }
  int64_t SystemCode() const noexcept { return systemCode_; }

  // One sentence a user can read: "<context>: <reason>." ("<context>." without a reason); empty
  // for success.
  std::string Message() const {
    if (!failed_) return {};
    std::string text = context_;
    if (!reason_.empty()) text.append(": ").append(reason_);
    text += '.';
    return text;
  }

  // The same failure told in the caller's words (its own name for the file, the step it was
  // taking); success stays success.
  TStatus WithContext(std::string context) const {
    TStatus status = *this;
    if (failed_) status.context_ = std::move(context);
    return status;
  }

  // Throws the failure as EPlatformError with Message(), followed by advice when given (what
  // the user can do about it). Nothing happens on success.
  void ThrowIfFailed(const std::string& advice = {}) const {
    if (!failed_) return;
    throw EPlatformError(category_, advice.empty() ? Message() : Message() + " " + advice);
  }

 private:
  bool failed_ = false;
  TErrorCategory category_ = ecInternal;
  std::string context_;
  std::string reason_;
  int64_t systemCode_ = 0;
};

}  // namespace zen
