// `netupdate verify` and `netupdate repair`: the installed files of a control file checked
// against their digests (netupdate/verify.h), one line per file entry, and for repair the
// damaged and missing ones downloaded again with the events of a run.
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/headless_host.h"
#include "cli/run_options.h"
#include "netupdate/environment.h"
#include "netupdate/netupdate.h"
#include "netupdate/verify.h"

namespace zen::cli {

const char kVerifyHelp[] =
    "Fetches the control file as a run would (the same settings, the same signature check)\n"
    "and checks every [fileN] entry against the installed file in its target directory,\n"
    "printing one line per entry on standard output:\n"
    "  ok <path>          the file has the entry's sha256= (and size=)\n"
    "  damaged <path>     it has another digest or length\n"
    "  missing <path>     there is no file\n"
    "  unchecked <path>   nothing to check it by: no sha256=, a compressed=1 entry without\n"
    "                     expandedsha256=, a checksum that does not parse, or a cabinet\n"
    "A compressed=1 entry is checked by the expanded file against expandedsha256=. Nothing\n"
    "else of the control file is carried out, and nothing is written or remembered. The\n"
    "status reports of the fetch go to standard error as \"status <code> <errcode> <text>\".\n"
    "\n" ZEN_CLI_SETTINGS_HELP
    "\n"
    "Exit status: 0 when no file is damaged or missing, 1 when one is or the control file\n"
    "could not be read (not found, signature not valid), 2 for a usage error.\n";

const char kRepairHelp[] =
    "Checks the installed files as \"netupdate verify\" does and prints the same lines, then\n"
    "downloads every damaged or missing file again as a run does (checked against its\n"
    "sha256= while it arrives, under a temporary name, expanded when compressed=1), printing\n"
    "the run's events (status lines; progress lines with --progress), and after each one:\n"
    "  repaired <path>    the file is now in place and sound\n"
    "  failed <path>      it is not\n"
    "\n" ZEN_CLI_SETTINGS_HELP
    "Events:\n"
    "  --progress                    print progress events\n"
    "\n"
    "Exit status: 0 when every damaged or missing file was repaired, 1 otherwise or when the\n"
    "control file could not be read, 2 for a usage error.\n";

namespace {

const char* StateWord(TInstalledState state) {
  switch (state) {
    case isOk:
      return "ok";
    case isDamaged:
      return "damaged";
    case isMissing:
      return "missing";
    case isUnchecked:
      break;
  }
  return "unchecked";
}

// What a check or repair counts while it prints its lines.
struct TTally {
  bool Broken = false;      // a file damaged or missing
  bool Unrepaired = false;  // a repair that did not put it right
};

// Verify (repair = false) or repair, on main()'s services with a headless host whose boxes, if
// any, answer cancel. The status reports of verify go to standard error, so that standard output
// holds the entry lines alone.
int CheckInstallation(TCliContext& context, const std::vector<std::string>& args, bool repair) {
  const char* name = repair ? "repair" : "verify";
  TPlatform platform = context.Platform;
  THeadlessHost host(context.Err);
  platform.Host = &host;
  TNetUpdate nu(platform);
  TEventOptions opts;
  try {
    opts = ParseRunOptions(args, repair ? ogProgress : ogSettings, nu);
  } catch (const TUsageError& e) {
    return UsageError(context, name, e.Message);
  }
  std::ostream& out = context.Out;
  PrintEvents(nu, opts, repair ? out : context.Err);

  TTally tally;
  const auto checked = [&](const TInstalledFile& file) {
    tally.Broken = tally.Broken || file.State == isDamaged || file.State == isMissing;
    WriteEventLine(out, std::string(StateWord(file.State)) + " " + file.Path);
  };
  const auto repaired = [&](const TInstalledFile& file) {
    tally.Unrepaired = tally.Unrepaired || file.State != isOk;
    WriteEventLine(out, std::string(file.State == isOk ? "repaired " : "failed ") + file.Path);
  };
  try {
    const bool read =
        repair ? RepairInstallation(nu, checked, repaired) : VerifyInstallation(nu, checked);
    if (!read) return kExitProblem;
  } catch (const std::exception& e) {
    out.flush();
    context.Err << "netupdate " << name << ": " << e.what() << "\n";
    return kExitProblem;
  }
  const bool sound = repair ? !tally.Unrepaired : !tally.Broken;
  return sound ? kExitOk : kExitProblem;
}

}  // namespace

int CmdVerify(TCliContext& context, const std::vector<std::string>& args) {
  return CheckInstallation(context, args, false);
}

int CmdRepair(TCliContext& context, const std::vector<std::string>& args) {
  return CheckInstallation(context, args, true);
}

}  // namespace zen::cli
