// The embedded self-updater on Windows: the resource "UPD" of the running program, which the
// build compiles into every program that links updater_resource (updater/CMakeLists.txt).
#include "updater/updater_resource.h"

namespace zen {

TResource EmbeddedUpdater() {
  return ProgramResource("UPD");
}

}  // namespace zen
