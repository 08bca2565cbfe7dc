// The loopback servers' file that loopback_servers.py writes ("name=value" lines: ports, and Z:
// paths of the logs and of the FTP files), read by the Internet tests.
#pragma once

#include <string>

namespace zen::test {

// The value of a name in the servers' file; throws when it has none.
std::string LoopbackValue(const std::string& name);

}  // namespace zen::test
