// A small HTTP/1.1 server on 127.0.0.1 (free port) whose responses a test scripts byte by byte,
// for the faults that a well-behaved server never shows: bodies longer than announced, bodies
// that never end, HTML error pages, a stall after the headers. Files put in with Serve() are
// answered with 200 and their exact length; every other path goes to the route handler.
//
// One thread accepts; each connection is handled on its own thread and closed after one
// response. The destructor (or Stop) makes every handler return: a handler that streams or
// waits must poll Stopping() (Send fails too once the client has gone).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zen::test {

class TFaultServer {
 public:
  class TReply {
   public:
    TReply(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    // Sends everything; false when the peer has gone or the server is stopping.
    [[nodiscard]] bool Send(const std::string& data);
    // Status line and headers; length < 0 announces no length.
    [[nodiscard]] bool Head(int status, const std::string& contentType, long long length);
    // Waits up to ms milliseconds; false when the server began to stop meanwhile.
    [[nodiscard]] bool Pause(int ms) const;
    bool Stopping() const { return stopping_.load(); }

   private:
    int fd_;
    const std::atomic<bool>& stopping_;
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
  int Port() const { return port_; }
  // Stops accepting, tells the handlers to end and waits for them.
  void Stop();
  // Requests seen so far (request paths, in order of arrival).
  std::vector<std::string> Requests() const;

 private:
  void AcceptLoop();
  void Handle(int fd);

  TRoute route_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace zen::test
