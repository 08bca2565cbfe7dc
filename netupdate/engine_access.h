// TEngineAccess: the inner steps of TNetUpdate (connection, transfers, Internet error report)
// for the engine's own files (the run in run.cpp and run_files.cpp, the helpers of
// transfer.cpp) and the transfer bench. Front ends and tests drive a run through DoUpdate, its
// settings and events; this header is not for them.
#pragma once

#include <string>

#include "netupdate/netupdate.h"

namespace zen {

class TEngineAccess {
 public:
  static bool IsInternetConnected(TNetUpdate& nu) { return nu.IsInternetConnected(); }
  static TOpenOutcome OpenInternetConnection(TNetUpdate& nu, TRunConnection& conn) {
    return nu.OpenInternetConnection(conn);
  }
  static void CloseInternetConnection(TNetUpdate& nu, TRunConnection& conn, bool handlesOpen) {
    nu.CloseInternetConnection(conn, handlesOpen);
  }
  static bool DownloadFile(TNetUpdate& nu, TRunConnection& conn, const std::string& url,
                           const std::string& targetDir, bool compressed,
                           TSizeLimit* limit = nullptr, TDownloadCheck* check = nullptr,
                           bool resumable = false) {
    return nu.DownloadFile(conn, url, targetDir, compressed, limit, check, resumable);
  }
  static void ReportInternetError(TNetUpdate& nu) { nu.ReportInternetError(); }
  // The per-user store the engine reads and writes (a check of the installation puts a
  // read-only view in its place for its duration).
  static IUserStore*& Store(TNetUpdate& nu) { return nu.platform_.Store; }
};

}  // namespace zen
