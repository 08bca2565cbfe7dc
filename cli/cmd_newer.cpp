// netupdate newer VERSION FILE
#include <ostream>

#include "cli/commands.h"
#include "netupdate/netupdate.h"

namespace zen::cli {

// Prints "yes" or "no" for the engine's comparison of VERSION with FILE; both answers exit 0, so
// scripts must read the output.
int CmdNewer(TCliContext& context, const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError(context, "newer", "expected VERSION and FILE");
  const TNetUpdate engine(context.Platform);
  context.Out << (engine.IsNewerVersion(args[0], args[1]) ? "yes" : "no") << "\n";
  return kExitOk;
}

}  // namespace zen::cli
