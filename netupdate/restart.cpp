// The restart handoff: writes the self-updater out of the program and hands over to it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "netupdate/netupdate.h"
#include "platform/dirs.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/szdd.h"

namespace zen {
namespace {

const char* const kCompressedName = "upd.ex_";
const char* const kExpandedName = "upd.exe";

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

[[noreturn]] void ThrowWrite(const std::string& path, int err) {
  throw EPlatformError(ecInOut, "Cannot write the file " + path + ": " + std::strerror(err) +
                                    ". Check that the temporary directory exists and that there "
                                    "is room on its disk.");
}

void WriteWhole(const std::string& path, const TResource& resource) {
  // O_NOFOLLOW: in a shared temporary directory the fixed name could be a planted link.
  TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.Get() < 0) {
    ThrowWrite(path, errno);
  }
  const unsigned char* p = resource.Data;
  std::size_t left = resource.Size;
  while (left > 0) {
    const ssize_t n = ::write(fd.Get(), p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowWrite(path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!fd.Close()) {
    ThrowWrite(path, errno);
  }
}

// True when path is a regular file of this user holding exactly expected. It is made
// executable, and writable by no one else, before it is read, so what was compared is what runs.
bool IsOurUpdater(const std::string& path, const std::string& expected) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || static_cast<uint64_t>(st.st_size) != expected.size() ||
      ::fchmod(fd.Get(), 0755) != 0) {
    return false;
  }
  std::string actual(expected.size(), '\0');
  std::size_t done = 0;
  while (done < actual.size()) {
    const ssize_t n = ::read(fd.Get(), actual.data() + done, actual.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return actual == expected;
}

}  // namespace

void TNetUpdate::ExtractUpdater() {
  const TResource& resource = platform_.UpdaterResource;
  if (resource.Empty()) {
    throw EPlatformError(ecResource,
                         "This program does not carry the self-updater, so the update of its own "
                         "files cannot be installed. Reinstall the program.");
  }
  std::string expected;
  if (!SzddExpand(std::string(reinterpret_cast<const char*>(resource.Data), resource.Size),
                  expected)) {
    throw EPlatformError(ecResource,
                         "The self-updater that this program carries is damaged, so the update of "
                         "its own files cannot be installed. Reinstall the program.");
  }
  const std::string tempDir = GetTempDirectory(*platform_.Dirs);
  WriteWhole(NativePath(tempDir + kCompressedName), resource);
  ExpandCompressedFile(tempDir + kCompressedName);
  // The expansion reports nothing, and an older upd.exe (or someone else's) may lie in the
  // temporary directory: only the exact program that this handover wrote may be started.
  const std::string updater = NativePath(tempDir + kExpandedName);
  if (!IsOurUpdater(updater, expected)) {
    throw EPlatformError(ecInOut, "The self-updater could not be written to " + updater +
                                      ". Check that the temporary directory is writable and that "
                                      "there is room on its disk, then update again.");
  }
}

void TNetUpdate::RestartApplication() {
  bool allow = true;
  if (OnAppRestart) {
    OnAppRestart(*this, allow);
  } else {
    allow = platform_.Host->MessageDlg("Shutting down application to update executable files ?",
                                       mtConfirmation, mbYes + mbNo, 0) == mrYes;
  }
  if (!allow) {
    return;
  }
  ExtractUpdater();
  const uint32_t processId = GetCurrentProcessId();
  // Values go in unescaped: the self-updater's argument rules are made for this shape.
  // Built by appending: chained operator+ trips a false -Wrestrict in GCC 12 at -O2.
  std::string commandLine = "\"";
  commandLine.append(GetTempDirectory(*platform_.Dirs)).append(kExpandedName).append("\" ");
  commandLine.append(std::to_string(processId)).append(" \"").append(AppName);
  commandLine.append("\" \"").append(AppComps).append("\"");
  (void)platform_.Shell->WinExec(commandLine, SW_SHOW);
  platform_.Host->Terminate();
}

}  // namespace zen
