// update: the self-updater. Started by the launcher's restart handoff as
//   update <launcher pid> "<application command line>" "<component>" ...
// It waits for the launcher to end, installs the components and starts the application again.
// It shows and writes nothing and ends with exit code 0 on every path. Its arguments are read
// by the rules the handoff writes them for (OwnArguments: on Windows its whole command line
// split by SplitCommandLine, in UTF-8).
#include <string>
#include <vector>

#include "platform/process.h"
#include "updater/install.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args = zen::OwnArguments(argc, argv);
    std::vector<const char*> pointers;
    pointers.reserve(args.size());
    for (const std::string& a : args) pointers.push_back(a.c_str());
    zen::updater::Run(static_cast<int>(pointers.size()), pointers.data());
  } catch (...) {
    // Nothing is reported: there is no one to report to.
  }
  return 0;
}
