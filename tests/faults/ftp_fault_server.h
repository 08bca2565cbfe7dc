// A minimal FTP server on 127.0.0.1 (free port, passive transfers only) whose file transfers a
// test can make misbehave: the data connection closed part-way with either an error reply or a
// false "226" success reply, a transfer that stalls, a control connection dropped after RETR,
// a refused RETR. Any user and password log in. Files are served from a map; a file's fault is
// chosen by its name.
//
// Built on TLoopbackListener: each control connection runs on its own thread. The destructor
// stops every thread (waits are in short steps).
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tests/faults/loopback_listener.h"

namespace zen::test {

enum TFtpFault {
  ffNone,         // the whole file, then 226
  ffCutThen426,   // half of the file, data connection closed, 426
  ffCutThen226,   // half of the file, data connection closed, 226 all the same
  ffStall,        // half of the file, then nothing (up to 20 s)
  ffDropControl,  // 150, then both connections closed without a reply
  ffRefuse,       // 550 to RETR
};

class TFtpFaultServer {
 public:
  TFtpFaultServer();
  ~TFtpFaultServer();
  TFtpFaultServer(const TFtpFaultServer&) = delete;
  TFtpFaultServer& operator=(const TFtpFaultServer&) = delete;

  void Serve(const std::string& name, const std::string& body, TFtpFault fault = ffNone);
  int Port() const { return listener_.Port(); }
  void Stop();

 private:
  struct TFile {
    std::string Body;
    TFtpFault Fault = ffNone;
  };
  void Session(TConnection& control);
  // The reply to RETR of the file named, after "150" went out; empty when the control
  // connection is to be dropped without one.
  std::string Transfer(const TFile& file, int passive);

  std::mutex mutex_;
  std::map<std::string, TFile> files_;
  TLoopbackListener listener_;  // last: stopped before the members its sessions use go
};

}  // namespace zen::test
