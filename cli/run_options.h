// The command-line options of the commands that fetch a control file as an update run does
// (run, verify, repair): the component's settings, which every one of them takes, and the
// event options, which each command takes as far as it raises the events.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "netupdate/netupdate.h"

namespace zen::cli {

// The settings part of the commands' --help texts.
#define ZEN_CLI_SETTINGS_HELP                                                                \
  "Settings (defaults are the component's own):\n"                                           \
  "  --type ftp|http|file          how the control file is fetched (ftp)\n"                  \
  "  --url ADDRESS                 address of the control file\n"                            \
  "  --host NAME  --port N         FTP server (port 21)\n"                                   \
  "  --user NAME                   FTP user\n"                                               \
  "  --password-file FILE          FTP password, the first line of FILE\n"                   \
  "  --ftp-dir DIR  --passive      FTP directory, passive transfers\n"                       \
  "  --proxy HOST:PORT  --proxy-user NAME  --proxy-password-file FILE\n"                     \
  "  --connect none|prompt|silent|prompt-hangup|silent-hangup   (none)\n"                    \
  "  --prompt once|all|silent      questions before downloads (once)\n"                      \
  "  --date-format FORMAT          (dd/mm/yyyy)\n"                                           \
  "  --extract-cab                 extract downloaded cabinets\n"                            \
  "  --store-key KEY  --store-section NAME  --save\n"                                        \
  "                                where the redirection and the last date are remembered\n" \
  "  --public-key KEY              trust this minisign public key (the base64 line of its\n" \
  "                                .pub file); the control file must then be signed\n"       \
  "  --public-key-file FILE        trust the key of a minisign .pub file\n"                  \
  "                                (at most two keys in all, for a publisher rolling keys)\n"

// A command line that does not parse; Message says why.
struct TUsageError {
  std::string Message;
};

// What the event options ask for.
struct TEventOptions {
  std::vector<int> Answers;
  bool HaveAnswers = false;
  int OnRestart = -1;  // -1 unassigned, 0 deny, 1 allow
  bool StatusHandler = true;
  bool Progress = false;
};

// Which options beside the settings a command takes.
enum TOptionGroups : unsigned {
  ogSettings = 0,
  ogProgress = 1,  // --progress
  ogBoxes = 2,     // --answers, --on-restart, --no-status-handler
};

// Applies the command line to the component's settings and returns the event options; throws
// TUsageError. "--name=value" is split at its first '='; a password is taken only from a file.
TEventOptions ParseRunOptions(const std::vector<std::string>& args, unsigned groups,
                              TNetUpdate& nu);

// Assigns OnStatus ("status <code> <errcode> <text>") and, with Progress, OnFileProgress
// ("progress <pos> <size> <file>"), each event one line on out.
void PrintEvents(TNetUpdate& nu, const TEventOptions& opts, std::ostream& out);

}  // namespace zen::cli
