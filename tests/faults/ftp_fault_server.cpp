#include "tests/faults/ftp_fault_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace zen::test {

namespace {

constexpr std::size_t kMaxLine = 4096;

// A socket listening on 127.0.0.1 with a free port; -1 on failure.
int ListenLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

class TLink {
 public:
  TLink(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  bool Send(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      if (stopping_.load()) return false;
      pollfd p{fd_, POLLOUT, 0};
      int ready = poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0) continue;
      ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Next command line without its line end; false when the peer has gone or we stop.
  bool ReadLine(std::string& line) {
    for (;;) {
      auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      if (buffer_.size() > kMaxLine) return false;
      pollfd p{fd_, POLLIN, 0};
      int ready = poll(&p, 1, 100);
      if (stopping_.load()) return false;
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0) continue;
      char chunk[1024];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  bool Pause(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (stopping_.load()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
};

// Waits (in short steps, at most 10 s) for the client's data connection.
int AcceptData(int listener, const std::atomic<bool>& stopping) {
  for (int i = 0; i < 100 && !stopping.load(); ++i) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  return -1;
}

}  // namespace

TFtpFaultServer::TFtpFaultServer() {
  listen_ = ListenLoopback(port_);
  if (listen_ < 0) throw std::runtime_error("ftp fault server: cannot listen on 127.0.0.1");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TFtpFaultServer::~TFtpFaultServer() {
  Stop();
}

void TFtpFaultServer::Stop() {
  if (stopping_.exchange(true)) return;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions.swap(sessions_);
  }
  for (auto& s : sessions) s.join();
  close(listen_);
}

void TFtpFaultServer::Serve(const std::string& name, const std::string& body, TFtpFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[name] = TFile{body, fault};
}

void TFtpFaultServer::AcceptLoop() {
  while (!stopping_.load()) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.emplace_back([this, fd] {
      Session(fd);
      close(fd);
    });
  }
}

void TFtpFaultServer::Session(int control) {
  TLink link(control, stopping_);
  int passive = -1;
  auto closePassive = [&] {
    if (passive >= 0) close(passive);
    passive = -1;
  };
  if (!link.Send("220 fault server ready\r\n")) return;
  std::string line;
  while (link.ReadLine(line)) {
    std::string verb = line.substr(0, line.find(' '));
    for (auto& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string arg =
        line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    std::string reply;
    if (verb == "USER") {
      reply = "331 password please";
    } else if (verb == "PASS") {
      reply = "230 logged in";
    } else if (verb == "PWD") {
      reply = "257 \"/\"";
    } else if (verb == "CWD") {
      reply = "250 ok";
    } else if (verb == "TYPE") {
      reply = "200 ok";
    } else if (verb == "QUIT") {
      (void)link.Send("221 bye\r\n");
      break;
    } else if (verb == "EPSV" || verb == "PASV") {
      closePassive();
      int port = 0;
      passive = ListenLoopback(port);
      if (passive < 0) {
        reply = "425 cannot open a data connection";
      } else if (verb == "EPSV") {
        reply = "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
      } else {
        reply = "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                std::to_string(port % 256) + ")";
      }
    } else if (verb == "SIZE" || verb == "RETR") {
      TFile file;
      bool known = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files_.find(arg);
        if (it != files_.end()) {
          file = it->second;
          known = true;
        }
      }
      if (!known || (verb == "RETR" && file.Fault == ffRefuse)) {
        reply = "550 no such file";
      } else if (verb == "SIZE") {
        reply = "213 " + std::to_string(file.Body.size());
      } else {
        if (passive < 0) {
          reply = "425 use PASV first";
        } else {
          if (!link.Send("150 opening data connection\r\n")) break;
          int data = AcceptData(passive, stopping_);
          closePassive();
          if (data < 0) {
            reply = "425 no data connection";
          } else {
            TLink out(data, stopping_);
            const std::string half = file.Body.substr(0, file.Body.size() / 2);
            switch (file.Fault) {
              case ffNone:
                (void)out.Send(file.Body);
                reply = "226 transfer complete";
                break;
              case ffCutThen426:
                (void)out.Send(half);
                reply = "426 connection closed; transfer aborted";
                break;
              case ffCutThen226:
                (void)out.Send(half);
                reply = "226 transfer complete";
                break;
              case ffStall:
                (void)out.Send(half);
                (void)out.Pause(20000);
                reply = "426 too late";
                break;
              case ffDropControl:
                (void)out.Send(half);
                close(data);
                return;  // the caller closes the control connection
              case ffRefuse:
                break;
            }
            close(data);
          }
        }
      }
    } else {
      reply = "502 not implemented";
    }
    if (!link.Send(reply + "\r\n")) break;
  }
  closePassive();
}

}  // namespace zen::test
