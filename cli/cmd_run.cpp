// `netupdate run`: one headless update run. The options set the component's settings; the
// events and every box, page, program and address of the run are written to standard output,
// one line each, in the order in which they happen.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/headless_host.h"
#include "cli/public_keys.h"
#include "formats/intconv.h"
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
    "  --public-key KEY              trust this minisign public key (the base64 line of its\n"
    "                                .pub file); the control file must then be signed\n"
    "  --public-key-file FILE        trust the key of a minisign .pub file\n"
    "                                (at most two keys in all, for a publisher rolling keys)\n"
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

// One option of the command line: its name, whether it takes a value (a flag refuses
// "=value"), and what it sets.
using TApplyOption = void (*)(const std::string& option, const std::string& value, TNetUpdate& nu,
                              TRunOptions& opts);

struct TOptionRule {
  const char* Name;
  bool TakesValue;
  TApplyOption Apply;
};

int32_t PortNumber(const std::string& option, const std::string& text) {
  int32_t port = 0;
  if (!TryStrToInt(text, port)) throw TUsageError{option + ": '" + text + "' is not a number"};
  return port;
}

void ApplyPublicKey(const std::string& option, const std::string& value, TNetUpdate& nu,
                    TRunOptions&) {
  std::string error;
  if (!AddPublicKey(option, value, nu.PublicKeys, error)) throw TUsageError{error};
}

// The component's settings, in the order of the help text.
const TOptionRule kSettingOptions[] = {
    {"--type", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.UpdateType = Choose<TNetUpdateType>(
           option, value, {{"ftp", ftpUpdate}, {"http", httpUpdate}, {"file", fileUpdate}});
     }},
    {"--url", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.URL = value;
     }},
    {"--host", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.Host = value;
     }},
    {"--port", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.Port = PortNumber(option, value);
     }},
    {"--user", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.UserID = value;
     }},
    {"--password-file", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.Password = ReadSecretFile(option, value);
     }},
    {"--ftp-dir", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.FTPDirectory = value;
     }},
    {"--passive", false,
     [](const std::string&, const std::string&, TNetUpdate& nu, TRunOptions&) {
       nu.FTPPassive = true;
     }},
    {"--proxy", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.Proxy = value;
     }},
    {"--proxy-user", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.ProxyUserID = value;
     }},
    {"--proxy-password-file", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.ProxyPassword = ReadSecretFile(option, value);
     }},
    {"--connect", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.UpdateConnect = Choose<TNetUpdateConnect>(option, value,
                                                    {{"none", nucNoConnect},
                                                     {"prompt", nucConnectPrompt},
                                                     {"silent", nucConnectSilent},
                                                     {"prompt-hangup", nucConnectPromptHangup},
                                                     {"silent-hangup", nucConnectSilentHangup}});
     }},
    {"--prompt", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.UpdateUpdate = Choose<TNetUpdateUpdate>(
           option, value, {{"once", nuuPromptOnce}, {"all", nuuPromptAll}, {"silent", nuuSilent}});
     }},
    {"--date-format", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.DateFormat = value;
     }},
    {"--extract-cab", false,
     [](const std::string&, const std::string&, TNetUpdate& nu, TRunOptions&) {
       nu.ExtractCAB = true;
     }},
    {"--store-key", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.LastURLEntry.Key = value;
     }},
    {"--store-section", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TRunOptions&) {
       nu.LastURLEntry.Section = value;
     }},
    {"--save", false,
     [](const std::string&, const std::string&, TNetUpdate& nu, TRunOptions&) {
       nu.LastURLEntry.Save = true;
     }},
    {"--public-key", true, ApplyPublicKey},
    {"--public-key-file", true, ApplyPublicKey},
};

// The events and the answers to the boxes.
const TOptionRule kEventOptions[] = {
    {"--answers", true,
     [](const std::string& option, const std::string& value, TNetUpdate&, TRunOptions& opts) {
       std::string error;
       if (!ParseAnswers(value, opts.Answers, error)) throw TUsageError{option + ": " + error};
       opts.HaveAnswers = true;
     }},
    {"--on-restart", true,
     [](const std::string& option, const std::string& value, TNetUpdate&, TRunOptions& opts) {
       opts.OnRestart = Choose<int>(option, value, {{"allow", 1}, {"deny", 0}});
     }},
    {"--no-status-handler", false,
     [](const std::string&, const std::string&, TNetUpdate&, TRunOptions& opts) {
       opts.StatusHandler = false;
     }},
    {"--progress", false,
     [](const std::string&, const std::string&, TNetUpdate&, TRunOptions& opts) {
       opts.Progress = true;
     }},
};

const TOptionRule* FindOption(const std::string& name) {
  const std::span<const TOptionRule> tables[] = {kSettingOptions, kEventOptions};
  for (const auto table : tables) {
    for (const TOptionRule& rule : table)
      if (name == rule.Name) return &rule;
  }
  return nullptr;
}

// A word of the command line: "--name=value" is split at its first '='; other words are taken
// whole.
struct TOptionWord {
  std::string Name;
  std::optional<std::string> InlineValue;
};

TOptionWord SplitOptionWord(const std::string& word) {
  if (word.rfind("--", 0) != 0) return {word, std::nullopt};
  const auto eq = word.find('=');
  if (eq == std::string::npos) return {word, std::nullopt};
  return {word.substr(0, eq), word.substr(eq + 1)};
}

// Applies the command line to the component; throws TUsageError.
TRunOptions ParseRunOptions(const std::vector<std::string>& args, TNetUpdate& nu) {
  TRunOptions opts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const TOptionWord word = SplitOptionWord(args[i]);
    const std::string& option = word.Name;
    if (option == "--password" || option == "--proxy-password") {
      throw TUsageError{option + " is not accepted: give the password in a file with " + option +
                        "-file"};
    }
    const TOptionRule* rule = FindOption(option);
    if (rule == nullptr) throw TUsageError{"unknown option '" + args[i] + "'"};
    std::string value;
    if (!rule->TakesValue) {
      if (word.InlineValue) throw TUsageError{option + " takes no value"};
    } else if (word.InlineValue) {
      value = *word.InlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      throw TUsageError{option + " needs a value"};
    }
    rule->Apply(option, value, nu, opts);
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
  } else if (StandardInputIsTerminal()) {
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
