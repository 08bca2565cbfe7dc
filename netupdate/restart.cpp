// The restart handoff: writes the self-updater out of the program and hands over to it.
#include "netupdate/netupdate.h"

namespace zen {

void TNetUpdate::RestartApplication() {}

void TNetUpdate::ExtractUpdater() {}

}  // namespace zen
