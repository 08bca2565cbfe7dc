// The connection state of one update run: created empty by DoUpdate, filled by
// OpenInternetConnection, used by DownloadFile, ended by CloseInternetConnection. It is never
// kept in the component. Destroying it closes whatever is still open (a run that ends with an
// exception does not leave a session behind).
#pragma once

#include <memory>

#include "platform/internet.h"

namespace zen {

struct TRunConnection {
  // The Internet access of the run (httpUpdate: also the handle that DownloadFile uses).
  std::unique_ptr<IInternetSession> Access;
  // The FTP connection (ftpUpdate only), opened on Access; closed before it.
  std::unique_ptr<IFtpConnection> Ftp;
  // True once this run has dialled; only the run that dialled may hang up.
  bool Dialled = false;
  // Set by DownloadFile when a downloaded compressed file did not expand: the file was
  // fetched but is not in place, which the run counts as a failed file.
  bool ExpansionFailed = false;

  TRunConnection() = default;
  TRunConnection(const TRunConnection&) = delete;
  TRunConnection& operator=(const TRunConnection&) = delete;
  ~TRunConnection() {
    Ftp.reset();  // the FTP connection lives on the access: close it first
    Access.reset();
  }
};

}  // namespace zen
