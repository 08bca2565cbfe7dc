// `netupdate run`: one headless update run. The options set the component's settings; the
// events and every box, page, program and address of the run are written to standard output,
// one line each, in the order in which they happen.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/headless_host.h"
#include "formats/intconv.h"
#include "netupdate/environment.h"
#include "netupdate/netupdate.h"
#include "platform/process.h"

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
    "\n"
    "Settings (defaults are the component's own):\n"
    "  --type ftp|http|file          how the control file is fetched (ftp)\n"
    "  --url ADDRESS                 address of the control file\n"
    "  --host NAME  --port N         FTP server (port 21)\n"
    "  --user NAME                   FTP user\n"
    "  --password-file FILE          FTP password, the first line of FILE\n"
    "  --ftp-dir DIR  --passive      FTP directory, passive transfers\n"
    "  --proxy HOST:PORT  --proxy-user NAME  --proxy-password-file FILE\n"
    "  --connect none|prompt|silent|prompt-hangup|silent-hangup   (none)\n"
    "  --prompt once|all|silent      questions before downloads (once)\n"
    "  --date-format FORMAT          (dd/mm/yyyy)\n"
    "  --extract-cab                 extract downloaded cabinets\n"
    "  --store-key KEY  --store-section NAME  --save\n"
    "                                where the redirection and the last date are remembered\n"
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

namespace {

struct TUsageError {
  std::string Message;
};

// The first line of a file, without its line end. Passwords come only from files, so they never
// show in a process listing or a shell history.
std::string ReadSecretFile(const std::string& option, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TUsageError{option + ": cannot read '" + path + "'"};
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

template <typename T>
T Choose(const std::string& option, const std::string& value,
         const std::map<std::string, T>& choices) {
  const auto it = choices.find(value);
  if (it != choices.end()) return it->second;
  std::string names;
  for (const auto& [name, unused] : choices) names += (names.empty() ? "" : ", ") + name;
  throw TUsageError{option + ": '" + value + "' is not one of " + names};
}

struct TRunOptions {
  std::vector<int> Answers;
  bool HaveAnswers = false;
  int OnRestart = -1;  // -1 unassigned, 0 deny, 1 allow
  bool StatusHandler = true;
  bool Progress = false;
};

// Applies the command line to the component; throws TUsageError.
TRunOptions ParseRunOptions(const std::vector<std::string>& args, TNetUpdate& nu) {
  TRunOptions opts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::string value;
    bool hasInlineValue = false;
    if (option.rfind("--", 0) == 0) {
      const auto eq = option.find('=');
      if (eq != std::string::npos) {
        value = option.substr(eq + 1);
        option = option.substr(0, eq);
        hasInlineValue = true;
      }
    }
    auto takeValue = [&]() -> std::string {
      if (hasInlineValue) return value;
      if (i + 1 >= args.size()) throw TUsageError{option + " needs a value"};
      return args[++i];
    };
    auto flag = [&]() {
      if (hasInlineValue) throw TUsageError{option + " takes no value"};
    };

    if (option == "--type") {
      nu.UpdateType = Choose<TNetUpdateType>(
          option, takeValue(), {{"ftp", ftpUpdate}, {"http", httpUpdate}, {"file", fileUpdate}});
    } else if (option == "--url") {
      nu.URL = takeValue();
    } else if (option == "--host") {
      nu.Host = takeValue();
    } else if (option == "--port") {
      const std::string text = takeValue();
      int32_t port = 0;
      if (!TryStrToInt(text, port)) throw TUsageError{option + ": '" + text + "' is not a number"};
      nu.Port = port;
    } else if (option == "--user") {
      nu.UserID = takeValue();
    } else if (option == "--password-file") {
      nu.Password = ReadSecretFile(option, takeValue());
    } else if (option == "--ftp-dir") {
      nu.FTPDirectory = takeValue();
    } else if (option == "--passive") {
      flag();
      nu.FTPPassive = true;
    } else if (option == "--proxy") {
      nu.Proxy = takeValue();
    } else if (option == "--proxy-user") {
      nu.ProxyUserID = takeValue();
    } else if (option == "--proxy-password-file") {
      nu.ProxyPassword = ReadSecretFile(option, takeValue());
    } else if (option == "--password" || option == "--proxy-password") {
      throw TUsageError{option + " is not accepted: give the password in a file with " + option +
                        "-file"};
    } else if (option == "--connect") {
      nu.UpdateConnect = Choose<TNetUpdateConnect>(option, takeValue(),
                                                   {{"none", nucNoConnect},
                                                    {"prompt", nucConnectPrompt},
                                                    {"silent", nucConnectSilent},
                                                    {"prompt-hangup", nucConnectPromptHangup},
                                                    {"silent-hangup", nucConnectSilentHangup}});
    } else if (option == "--prompt") {
      nu.UpdateUpdate = Choose<TNetUpdateUpdate>(
          option, takeValue(),
          {{"once", nuuPromptOnce}, {"all", nuuPromptAll}, {"silent", nuuSilent}});
    } else if (option == "--date-format") {
      nu.DateFormat = takeValue();
    } else if (option == "--extract-cab") {
      flag();
      nu.ExtractCAB = true;
    } else if (option == "--store-key") {
      nu.LastURLEntry.Key = takeValue();
    } else if (option == "--store-section") {
      nu.LastURLEntry.Section = takeValue();
    } else if (option == "--save") {
      flag();
      nu.LastURLEntry.Save = true;
    } else if (option == "--answers") {
      std::string error;
      if (!ParseAnswers(takeValue(), opts.Answers, error)) throw TUsageError{option + ": " + error};
      opts.HaveAnswers = true;
    } else if (option == "--on-restart") {
      opts.OnRestart = Choose<int>(option, takeValue(), {{"allow", 1}, {"deny", 0}});
    } else if (option == "--no-status-handler") {
      flag();
      opts.StatusHandler = false;
    } else if (option == "--progress") {
      flag();
      opts.Progress = true;
    } else {
      throw TUsageError{"unknown option '" + args[i] + "'"};
    }
  }
  return opts;
}

}  // namespace

int CmdRun(TCliContext& context, const std::vector<std::string>& args) {
  std::ostream& out = context.Out;

  // The engine runs on main()'s services with a host of its own and the shell recorded.
  TPlatform runPlatform = context.Platform;
  THeadlessHost host(out);
  TRecordingShell shell(*runPlatform.Shell, out);
  runPlatform.Host = &host;
  runPlatform.Shell = &shell;
  TNetUpdate nu(runPlatform);

  TRunOptions opts;
  try {
    opts = ParseRunOptions(args, nu);
  } catch (const TUsageError& e) {
    return UsageError(context, "run", e.Message);
  }

  if (opts.HaveAnswers) {
    host.SetAnswers(opts.Answers);
  } else if (::isatty(STDIN_FILENO) != 0) {
    host.SetPrompt([](const std::string& text, TMsgDlgButtons buttons) {
      return AskOnTerminal(std::cin, std::cerr, text, buttons);
    });
  }

  if (opts.StatusHandler) {
    nu.OnStatus = [&out](TNetUpdate&, const std::string& text, int32_t code, int32_t err) {
      WriteEventLine(out,
                     "status " + std::to_string(code) + " " + std::to_string(err) + " " + text);
    };
  }
  if (opts.Progress) {
    nu.OnFileProgress = [&out](TNetUpdate&, const std::string& file, int32_t pos, int32_t size) {
      WriteEventLine(out,
                     "progress " + std::to_string(pos) + " " + std::to_string(size) + " " + file);
    };
  }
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
