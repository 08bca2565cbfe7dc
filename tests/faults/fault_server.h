// A small HTTP/1.1 server on 127.0.0.1 (free port) whose responses a test scripts byte by byte,
// for the faults that a well-behaved server never shows: bodies longer than announced, bodies
// that never end, HTML error pages, a stall after the headers. Files put in with Serve() are
// answered with 200 and their exact length; every other path goes to the route handler.
//
// Built on TLoopbackListener: each connection is handled on its own thread and closed after one
// response. The destructor (or Stop) makes every handler return: a handler that streams or
// waits must poll Stopping() (Send fails too once the client has gone).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/faults/loopback_listener.h"

namespace zen::test {

class TFaultServer {
 public:
  // One response: the connection's Send, Pause and Stopping, and the status line with headers.
  class TReply : public TConnection {
   public:
    explicit TReply(const TConnection& connection) : TConnection(connection) {}
    // Status line and headers; length < 0 announces no length.
    [[nodiscard]] bool Head(int status, const std::string& contentType, long long length);
  };
  // Answers one request for path; returns false for an unknown path (the server sends 404).
  using TRoute = std::function<bool(TReply& reply, const std::string& path)>;

  explicit TFaultServer(TRoute route = {});
  ~TFaultServer();
  TFaultServer(const TFaultServer&) = delete;
  TFaultServer& operator=(const TFaultServer&) = delete;

  // Serves body at path (starting with "/") with status 200 and a Content-Length.
  void Serve(const std::string& path, const std::string& body);
  std::string Url(const std::string& path) const;
  int Port() const { return listener_.Port(); }
  // Stops accepting, tells the handlers to end and waits for them.
  void Stop();
  // Requests seen so far (request paths, in order of arrival).
  std::vector<std::string> Requests() const;

 private:
  void Handle(TConnection& connection);

  TRoute route_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> requests_;
  TLoopbackListener listener_;  // last: stopped before the members its handlers use go
};

}  // namespace zen::test
