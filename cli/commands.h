// The subcommands of the netupdate program. Each command gets its arguments (without the
// program and command names), the platform services that main() filled in, and the two output
// streams, and returns the process exit status:
//   0  done (for check: nothing to warn about)
//   1  the command could not give its answer (unreadable file, no version) or, for check,
//      it warned
//   2  usage error (wrong arguments); the message goes to Err
// main() handles "--help" for the program and for each command from the table's texts, so a
// command never sees "--help" or "-h" as its only argument.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "netupdate/environment.h"

namespace zen::cli {

constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;
constexpr int kExitUsage = 2;

struct TCliContext {
  TPlatform& Platform;
  std::ostream& Out;
  std::ostream& Err;
};

using TCommandFn = int (*)(TCliContext& context, const std::vector<std::string>& args);

struct TCommand {
  const char* Name;
  const char* Usage;    // arguments, e.g. "VERSION FILE"
  const char* Summary;  // one line for the program's help
  const char* Help;     // the command's --help text after its usage line
  TCommandFn Run;
};

int CmdVersion(TCliContext& context, const std::vector<std::string>& args);
int CmdNewer(TCliContext& context, const std::vector<std::string>& args);
int CmdCheck(TCliContext& context, const std::vector<std::string>& args);
int CmdRun(TCliContext& context, const std::vector<std::string>& args);
int CmdPublish(TCliContext& context, const std::vector<std::string>& args);
int CmdVerify(TCliContext& context, const std::vector<std::string>& args);
int CmdRepair(TCliContext& context, const std::vector<std::string>& args);
// The --help texts of the commands that share the settings options (run_options.h).
extern const char kRunHelp[];
extern const char kVerifyHelp[];
extern const char kRepairHelp[];

// Prints "netupdate: <message>" and the command's usage line to Err; returns kExitUsage.
int UsageError(TCliContext& context, const char* command, const std::string& message);

}  // namespace zen::cli
