// The options of run, verify and repair (run_options.h): one rule per option, in tables by
// group, and the event lines.
#include "cli/run_options.h"

#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/headless_host.h"
#include "cli/public_keys.h"
#include "formats/intconv.h"

namespace zen::cli {

namespace {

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

// One option of the command line: its name, whether it takes a value (a flag refuses
// "=value"), and what it sets.
using TApplyOption = void (*)(const std::string& option, const std::string& value, TNetUpdate& nu,
                              TEventOptions& opts);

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
                    TEventOptions&) {
  std::string error;
  if (!AddPublicKey(option, value, nu.PublicKeys, error)) throw TUsageError{error};
}

// The component's settings, in the order of the help text.
const TOptionRule kSettingOptions[] = {
    {"--type", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.UpdateType = Choose<TNetUpdateType>(
           option, value, {{"ftp", ftpUpdate}, {"http", httpUpdate}, {"file", fileUpdate}});
     }},
    {"--url", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.URL = value;
     }},
    {"--host", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.Host = value;
     }},
    {"--port", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.Port = PortNumber(option, value);
     }},
    {"--user", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.UserID = value;
     }},
    {"--password-file", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.Password = ReadSecretFile(option, value);
     }},
    {"--ftp-dir", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.FTPDirectory = value;
     }},
    {"--passive", false,
     [](const std::string&, const std::string&, TNetUpdate& nu, TEventOptions&) {
       nu.FTPPassive = true;
     }},
    {"--proxy", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.Proxy = value;
     }},
    {"--proxy-user", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.ProxyUserID = value;
     }},
    {"--proxy-password-file", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.ProxyPassword = ReadSecretFile(option, value);
     }},
    {"--connect", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.UpdateConnect = Choose<TNetUpdateConnect>(option, value,
                                                    {{"none", nucNoConnect},
                                                     {"prompt", nucConnectPrompt},
                                                     {"silent", nucConnectSilent},
                                                     {"prompt-hangup", nucConnectPromptHangup},
                                                     {"silent-hangup", nucConnectSilentHangup}});
     }},
    {"--prompt", true,
     [](const std::string& option, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.UpdateUpdate = Choose<TNetUpdateUpdate>(
           option, value, {{"once", nuuPromptOnce}, {"all", nuuPromptAll}, {"silent", nuuSilent}});
     }},
    {"--date-format", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.DateFormat = value;
     }},
    {"--extract-cab", false,
     [](const std::string&, const std::string&, TNetUpdate& nu, TEventOptions&) {
       nu.ExtractCAB = true;
     }},
    {"--store-key", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.LastURLEntry.Key = value;
     }},
    {"--store-section", true,
     [](const std::string&, const std::string& value, TNetUpdate& nu, TEventOptions&) {
       nu.LastURLEntry.Section = value;
     }},
    {"--save", false,
     [](const std::string&, const std::string&, TNetUpdate& nu, TEventOptions&) {
       nu.LastURLEntry.Save = true;
     }},
    {"--public-key", true, ApplyPublicKey},
    {"--public-key-file", true, ApplyPublicKey},
};

// The answers to the boxes and the events a run raises beside the status and the progress.
const TOptionRule kEventOptions[] = {
    {"--answers", true,
     [](const std::string& option, const std::string& value, TNetUpdate&, TEventOptions& opts) {
       std::string error;
       if (!ParseAnswers(value, opts.Answers, error)) throw TUsageError{option + ": " + error};
       opts.HaveAnswers = true;
     }},
    {"--on-restart", true,
     [](const std::string& option, const std::string& value, TNetUpdate&, TEventOptions& opts) {
       opts.OnRestart = Choose<int>(option, value, {{"allow", 1}, {"deny", 0}});
     }},
    {"--no-status-handler", false,
     [](const std::string&, const std::string&, TNetUpdate&, TEventOptions& opts) {
       opts.StatusHandler = false;
     }},
};

const TOptionRule kProgressOptions[] = {
    {"--progress", false,
     [](const std::string&, const std::string&, TNetUpdate&, TEventOptions& opts) {
       opts.Progress = true;
     }},
};

const TOptionRule* FindOption(const std::string& name, unsigned groups) {
  const std::pair<unsigned, std::span<const TOptionRule>> tables[] = {
      {ogSettings, kSettingOptions}, {ogProgress, kProgressOptions}, {ogBoxes, kEventOptions}};
  for (const auto& [group, table] : tables) {
    if ((groups & group) != group) continue;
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

}  // namespace

TEventOptions ParseRunOptions(const std::vector<std::string>& args, unsigned groups,
                              TNetUpdate& nu) {
  TEventOptions opts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const TOptionWord word = SplitOptionWord(args[i]);
    const std::string& option = word.Name;
    if (option == "--password" || option == "--proxy-password") {
      throw TUsageError{option + " is not accepted: give the password in a file with " + option +
                        "-file"};
    }
    const TOptionRule* rule = FindOption(option, groups);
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

void PrintEvents(TNetUpdate& nu, const TEventOptions& opts, std::ostream& out) {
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
}

}  // namespace zen::cli
