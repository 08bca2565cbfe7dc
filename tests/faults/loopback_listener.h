// The plumbing under the fault servers: a listening socket on 127.0.0.1 with a free port, one
// thread that accepts, a thread per connection running the server's handler, and a stop that
// ends and joins them all. A server keeps only its protocol.
//
// Every wait (for data, for room to send, for a connection, a pause) is made in short steps and
// ends as soon as the listener stops, so Stop never hangs on a peer that went quiet.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zen::test {

// A socket listening on 127.0.0.1 with a free port (written to port); -1 on failure.
int ListenLoopback(int& port, int backlog = 16);

// One connection as a handler sees it. The socket stays the listener's: it is closed when the
// handler returns (a handler may close a second one it accepted itself).
class TConnection {
 public:
  TConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // Sends everything; false when the peer has gone or the server is stopping.
  [[nodiscard]] bool Send(const std::string& data);
  // Appends what arrives next to buffer; false when the peer has closed or gone, or the server
  // is stopping.
  [[nodiscard]] bool Receive(std::string& buffer);
  // Waits up to ms milliseconds; false when the server began to stop meanwhile.
  [[nodiscard]] bool Pause(int ms) const;
  bool Stopping() const { return stopping_.load(); }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

// Waits up to timeoutMs for a connection on listener and accepts it; -1 on timeout or stop.
int AcceptWithin(int listener, const std::atomic<bool>& stopping, int timeoutMs);

class TLoopbackListener {
 public:
  using THandler = std::function<void(TConnection& connection)>;

  // Listens and starts accepting; every connection runs handler on a thread of its own. Throws
  // std::runtime_error (naming the server) when it cannot listen. The owner declares its
  // listener after everything the handler uses, so that it is stopped before those go.
  TLoopbackListener(const std::string& serverName, THandler handler);
  ~TLoopbackListener();
  TLoopbackListener(const TLoopbackListener&) = delete;
  TLoopbackListener& operator=(const TLoopbackListener&) = delete;

  int Port() const { return port_; }
  // Set once Stop has begun; handlers see it through their connection.
  const std::atomic<bool>& StoppingFlag() const { return stopping_; }
  // Stops accepting, tells the handlers to end and waits for them.
  void Stop();

 private:
  void AcceptLoop();

  THandler handler_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace zen::test
