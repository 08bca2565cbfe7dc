// netupdate version FILE
#include <ostream>

#include "cli/commands.h"
#include "netupdate/netupdate.h"
#include "platform/dirs.h"
#include "platform/userfiles.h"

namespace zen::cli {

// Prints the four-part version of one file, checking first that it can be read so that each
// failure gets its own message and exit status 1.
int CmdVersion(TCliContext& context, const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError(context, "version", "expected one FILE");
  const std::string& file = args[0];
  // GetFileVersion folds "cannot read" and "has no version" into (-1, -1); the reason first.
  if (const TStatus readable = CheckFileReadable(NativePath(file)); !readable.Ok()) {
    context.Err << "netupdate: cannot read '" << file << "': " << readable.Reason() << "\n";
    return kExitProblem;
  }
  const TVersionPair v = GetFileVersion(file);
  if (v.MS == -1 && v.LS == -1) {
    context.Err << "netupdate: '" << file << "' has no version information\n";
    return kExitProblem;
  }
  // Unsigned copies keep a high word of 0x8000 or more from printing as negative. Each half holds
  // two 16-bit parts: MS 0x00020005 with LS 0x00010003 prints 2.5.1.3.
  const auto ms = static_cast<uint32_t>(v.MS);
  const auto ls = static_cast<uint32_t>(v.LS);
  context.Out << (ms >> 16) << '.' << (ms & 0xFFFF) << '.' << (ls >> 16) << '.' << (ls & 0xFFFF)
              << "\n";
  return kExitOk;
}

}  // namespace zen::cli
