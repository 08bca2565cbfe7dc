// update: the self-updater. Started by the launcher's restart handoff as
//   update <launcher pid> "<application command line>" "<component>" ...
// It waits for the launcher to end, installs the components and starts the application again.
// It shows and writes nothing and ends with exit code 0 on every path.
#include "updater/install.h"

int main(int argc, char** argv) {
  try {
    zen::updater::Run(argc, argv);
  } catch (...) {
    // Nothing is reported: there is no one to report to.
  }
  return 0;
}
