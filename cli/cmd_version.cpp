// netupdate version FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "cli/commands.h"
#include "netupdate/netupdate.h"
#include "platform/dirs.h"

namespace zen::cli {

namespace {

// Distinguishes "cannot read" from "has no version" for the message; GetFileVersion itself
// folds both into (-1, -1).
bool Readable(const std::string& path, std::string& why) {
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  const bool isDir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (isDir) why = "it is a directory";
  return !isDir;
}

}  // namespace

int CmdVersion(TCliContext& context, const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError(context, "version", "expected one FILE");
  const std::string& file = args[0];
  std::string why;
  if (!Readable(file, why)) {
    context.Err << "netupdate: cannot read '" << file << "': " << why << "\n";
    return kExitProblem;
  }
  const TVersionPair v = GetFileVersion(file);
  if (v.MS == -1 && v.LS == -1) {
    context.Err << "netupdate: '" << file << "' has no version information\n";
    return kExitProblem;
  }
  const auto ms = static_cast<uint32_t>(v.MS);
  const auto ls = static_cast<uint32_t>(v.LS);
  context.Out << (ms >> 16) << '.' << (ms & 0xFFFF) << '.' << (ls >> 16) << '.' << (ls & 0xFFFF)
              << "\n";
  return kExitOk;
}

}  // namespace zen::cli
