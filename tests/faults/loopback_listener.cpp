/*
 * Runs a handler for each accepted loopback connection, with one atomic flag ending all the
 * threads. The constructor binds first and then starts the acceptor, which adds a worker per
 * connection; the worker lends its socket to the handler as a TConnection and closes it
 * afterwards. Stop raises the flag, joins the acceptor, then the workers, and closes the listening
 * socket last, when no thread polls it any more.
 */
#include "tests/faults/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace zen::test {

namespace {

constexpr int kStepMs = 100;  // the longest any wait goes without looking at the stop flag

}  // namespace

// The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
// back. On failure port keeps its earlier value.
int ListenLoopback(int& port, int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

bool TConnection::Send(const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (stopping_.load()) return false;
    // Wait in short steps so that a peer that stopped reading cannot hold up Stop().
    pollfd p{fd_, POLLOUT, 0};
    const int ready = poll(&p, 1, kStepMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // process. MSG_DONTWAIT matters because poll promises only some room: a large block is sent in
    // part, and done advances by what was taken.
    const ssize_t n =
        send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool TConnection::Receive(std::string& buffer) {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, kStepMs);
    // Checked before the poll result, so data that arrives once stopping has begun is left unread.
    if (stopping_.load()) return false;
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

bool TConnection::Pause(int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stopping_.load();
}

int AcceptWithin(int listener, const std::atomic<bool>& stopping, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!stopping.load() && std::chrono::steady_clock::now() < until) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, kStepMs) > 0) return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  return -1;
}

TLoopbackListener::TLoopbackListener(const std::string& serverName, THandler handler)
    : handler_(std::move(handler)) {
  listen_ = ListenLoopback(port_);
  if (listen_ < 0) throw std::runtime_error(serverName + ": cannot listen on 127.0.0.1");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TLoopbackListener::~TLoopbackListener() {
  Stop();
}

void TLoopbackListener::Stop() {
  // Only the first call gets past here, so the destructor after an explicit Stop neither joins nor
  // closes again.
  if (stopping_.exchange(true)) return;
  // Once the acceptor has ended nothing adds to workers_, so the swap below catches every worker.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  close(listen_);
}

void TLoopbackListener::AcceptLoop() {
  while (!stopping_.load()) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.emplace_back([this, fd] {
      TConnection connection(fd, stopping_);
      handler_(connection);
      close(fd);
    });
  }
}

}  // namespace zen::test
