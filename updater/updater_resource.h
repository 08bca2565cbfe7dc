// The self-updater program `update`, compressed to SZDD at build time (library
// updater_resource). A program that can hand over puts it into TPlatform::UpdaterResource:
//   platform.UpdaterResource = zen::EmbeddedUpdater();
#pragma once

#include "platform/services.h"

namespace zen {

// The compressed self-updater: static data that lives as long as the program.
TResource EmbeddedUpdater();

}  // namespace zen
