// IInternet on libcurl's multi interface. Each session owns one multi handle, so the FTP
// control connection that ConnectFtp logs in stays in the handle's connection cache and is
// reused by the later file transfers of the session. Every request is pulled: curl runs only
// inside the calls of the interface, and a request buffers at most a small fixed amount of data
// (curl's delivery is paused until the reader has taken what is buffered), so memory use does
// not depend on the size of a transfer.
#pragma once

#include "platform/native_internet.h"

namespace zen {

using TCurlInternet = TNativeInternet;

}  // namespace zen
