// `netupdate run`: one headless update run. The options set the component's settings; the
// events and every box, page, program and address of the run are written to standard output,
// one line each, in the order in which they happen.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/headless_host.h"
#include "cli/run_options.h"
#include "netupdate/environment.h"
#include "netupdate/netupdate.h"
#include "platform/process.h"
#include "platform/userfiles.h"

namespace zen::cli {

const char kRunHelp[] =
    "Runs one update as the launcher would, without a window, and prints every event on\n"
    "standard output, one line each:\n"
    "  status <code> <errcode> <text>      a status report\n"
    "  box <information|confirmation> <ok|yes-no> <answer> <text>\n"
    "  html <address>                      an HTML dialog\n"
    "  exec <command line>                 a program started\n"
    "  open <address>                      an address opened\n"
    "  progress <pos> <size> <file>        a transfer block (with --progress)\n"
    "\n" ZEN_CLI_SETTINGS_HELP
    "Events:\n"
    "  --answers LIST                answer the boxes in order from a comma-separated list of\n"
    "                                yes, no, ok, cancel; when it is used up a box answers\n"
    "                                cancel. Without it, boxes are asked on the terminal\n"
    "                                (standard input), or answer cancel when there is none.\n"
    "  --on-restart allow|deny       decide the handover to the self-updater without a box\n"
    "  --no-status-handler           leave the status event unassigned\n"
    "  --progress                    print progress events\n"
    "\n"
    "Exit status: 0 when the run returned, 1 when an error left it (the message goes to\n"
    "standard error), 2 for a usage error.\n";

int CmdRun(TCliContext& context, const std::vector<std::string>& args) {
  std::ostream& out = context.Out;

  // The engine runs on main()'s services with a host of its own and the shell recorded.
  TPlatform runPlatform = context.Platform;
  THeadlessHost host(out);
  TRecordingShell shell(*runPlatform.Shell, out);
  runPlatform.Host = &host;
  runPlatform.Shell = &shell;
  TNetUpdate nu(runPlatform);

  TEventOptions opts;
  try {
    opts = ParseRunOptions(args, ogProgress | ogBoxes, nu);
  } catch (const TUsageError& e) {
    return UsageError(context, "run", e.Message);
  }

  if (opts.HaveAnswers) {
    host.SetAnswers(opts.Answers);
  } else if (StandardInputIsTerminal()) {
    host.SetPrompt([](const std::string& text, TMsgDlgButtons buttons) {
      return AskOnTerminal(std::cin, std::cerr, text, buttons);
    });
  }

  PrintEvents(nu, opts, out);
  if (opts.OnRestart >= 0) {
    const bool allowRestart = opts.OnRestart == 1;
    nu.OnAppRestart = [allowRestart](TNetUpdate&, bool& allow) { allow = allowRestart; };
  }

  try {
    nu.DoUpdate();
  } catch (const std::exception& e) {
    out.flush();
    context.Err << "netupdate run: " << e.what() << "\n";
    return kExitProblem;
  }
  return kExitOk;
}

}  // namespace zen::cli
