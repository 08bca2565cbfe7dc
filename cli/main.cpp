// netupdate: dispatches to the subcommands of commands.h.
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "formats/error.h"
#include "platform/process.h"
#include "platform/system_services.h"
#include "updater/updater_resource.h"

namespace zen::cli {

namespace {

// One line per command; a new command is one more line.
const TCommand kCommands[] = {
    {"version", "FILE", "print the file version of a Windows program or library",
     "Prints the file version a.b.c.d from the version resource of FILE (PE32 or PE32+).\n"
     "Exit status 1 when the file cannot be read or has no version information.\n",
     CmdVersion},
    {"newer", "VERSION FILE", "tell whether a control-file version is newer than a file's",
     "VERSION is written as in a control file: a,b,c,d. Prints \"yes\" when an update\n"
     "with that version would be due for FILE, \"no\" otherwise - exactly as an update run\n"
     "decides: an empty VERSION or FILE is always due, a missing file or one without\n"
     "version information is older than any valid version, and a VERSION that is not\n"
     "four integers separated by commas is never newer.\n",
     CmdNewer},
    {"check",
     "[--date-format FORMAT] [--date-separator C] [--public-key KEY] [--public-key-file FILE] "
     "CONTROLFILE",
     "show what an update run would read from a control file, and warn about mistakes",
     "Prints every section and key an update run reads, with the value after its type\n"
     "conversion (prefixes such as {APP} expanded for this machine and directory), and\n"
     "warns - with section, key and line - about what a run would silently ignore or fail\n"
     "on: dates that do not convert, version texts that do not parse, a file count that is\n"
     "not a number, file entries without url or without sha256 checksum, checksums and\n"
     "sizes that do not parse, and [fileN] sections that are missing or that the count\n"
     "does not reach.\n"
     "  --date-format FORMAT   the engine's DateFormat setting (default dd/mm/yyyy)\n"
     "  --date-separator C     the system's date separator, for which \"/\" in FORMAT\n"
     "                         stands (default /)\n"
     "  --public-key KEY       check CONTROLFILE.minisig, the signature beside the file, as a\n"
     "                         run trusting this minisign public key would (repeatable, two\n"
     "                         keys at most)\n"
     "  --public-key-file FILE the same with the key of a minisign .pub file\n"
     "Exit status 1 when it warned or could not read the file.\n",
     CmdCheck},
    {"run", "[OPTIONS]", "run one update without a window and print its events", kRunHelp, CmdRun},
    {"publish", "CONTROLFILE --root DIR --base-url URL",
     "write the checksums of the published files into a control file",
     "For every [fileN] whose url starts with URL and names a file below DIR (the rest\n"
     "of the url, %XX decoded, is the path below DIR), writes sha256= and size= of that\n"
     "file into the entry, and for a compressed=1 entry also expandedsha256=, the digest\n"
     "of the file once expanded. A value already there is replaced where it stands; a\n"
     "missing key is added after the entry's last line. Every other byte of CONTROLFILE\n"
     "stays as it was (comments, order, line ends, case); the file is replaced whole or\n"
     "not at all. Entries whose url lies elsewhere are left alone.\n"
     "  --root DIR        the directory whose files the server publishes at URL\n"
     "  --base-url URL    the address of DIR as the control file's urls write it\n"
     "Exit status 1, with nothing written, when a file is missing (the entry is named),\n"
     "a compressed file does not expand, or no entry lies below URL.\n",
     CmdPublish},
    {"verify", "[OPTIONS]", "check the installed files against the control file's checksums",
     kVerifyHelp, CmdVerify},
    {"repair", "[OPTIONS]", "download the installed files that are damaged or missing again",
     kRepairHelp, CmdRepair},
};

const TCommand* FindCommand(const std::string& name) {
  for (const TCommand& c : kCommands) {
    if (name == c.Name) return &c;
  }
  return nullptr;
}

void ProgramHelp(std::ostream& out) {
  out << "Usage: netupdate COMMAND [ARGUMENTS]\n\n"
         "The update engine of the Zentrel launcher, without a window.\n\nCommands:\n";
  for (const TCommand& c : kCommands) {
    std::string name = c.Name;
    name.resize(10, ' ');
    out << "  " << name << c.Summary << "\n";
  }
  out << "\nRun \"netupdate COMMAND --help\" for the arguments of a command.\n";
}

bool IsHelp(const std::string& a) {
  return a == "--help" || a == "-h";
}

}  // namespace

int UsageError(TCliContext& context, const char* command, const std::string& message) {
  context.Err << "netupdate: " << message << "\n";
  if (const TCommand* c = FindCommand(command)) {
    context.Err << "Usage: netupdate " << c->Name << " " << c->Usage << "\n";
  }
  context.Err << "Try \"netupdate " << command << " --help\".\n";
  return kExitUsage;
}

int Main(std::vector<std::string> args) {
  if (args.empty()) {
    ProgramHelp(std::cerr);
    return kExitUsage;
  }
  if (IsHelp(args[0]) || args[0] == "help") {
    ProgramHelp(std::cout);
    return kExitOk;
  }
  const TCommand* command = FindCommand(args[0]);
  if (!command) {
    std::cerr << "netupdate: unknown command '" << args[0] << "'\n";
    ProgramHelp(std::cerr);
    return kExitUsage;
  }
  args.erase(args.begin());
  for (const std::string& a : args) {
    if (IsHelp(a)) {
      std::cout << "Usage: netupdate " << command->Name << " " << command->Usage << "\n\n"
                << command->Help;
      return kExitOk;
    }
  }

  // The default implementations of the platform services; each command brings its own host.
  TNativeServices services;
  // The self-updater is the one that "run" hands over to.
  TPlatform platform =
      CompletePlatform({.UpdaterResource = EmbeddedUpdater()}, services.Services());
  TCliContext context{platform, std::cout, std::cerr};
  try {
    return command->Run(context, args);
  } catch (const EPlatformError& e) {
    std::cerr << "netupdate: " << e.what() << "\n";
    return kExitProblem;
  }
}

}  // namespace zen::cli

int main(int argc, char** argv) {
  // On Windows from the wide command line: paths and addresses outside the ANSI code page.
  std::vector<std::string> args = zen::MainArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  return zen::cli::Main(std::move(args));
}
