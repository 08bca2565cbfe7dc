/*
 * Speaks just enough FTP for a client to log in, ask for a size and fetch a file over a passive
 * connection. Session runs the command loop of one control connection and owns the passive
 * listening socket; for RETR it sends 150 and hands over to Transfer, which plays the file's fault
 * on the data connection and returns the closing reply. An empty reply tells Session to end
 * without answering. The file map is shared between sessions and the test under mutex_.
 */
#include "tests/faults/ftp_fault_server.h"

#include <unistd.h>

#include <cctype>

namespace zen::test {

namespace {

constexpr std::size_t kMaxLine = 4096;
constexpr int kDataWaitMs = 10000;  // how long a RETR waits for the client's data connection

// The next command line on the control connection, without its line end; false when the peer
// has gone, the line is too long or the server stops.
bool ReadLine(TConnection& control, std::string& buffer, std::string& line) {
  for (;;) {
    const auto end = buffer.find("\r\n");
    if (end != std::string::npos) {
      line = buffer.substr(0, end);
      // What follows the line end stays for the next call: "TYPE I\r\nSIZE" yields "TYPE I" and
      // leaves "SIZE" in the buffer.
      buffer.erase(0, end + 2);
      return true;
    }
    // Checked only when no complete line is waiting, so it limits how much unfinished input can
    // pile up.
    if (buffer.size() > kMaxLine) return false;
    if (!control.Receive(buffer)) return false;
  }
}

}  // namespace

TFtpFaultServer::TFtpFaultServer()
    : listener_("ftp fault server", [this](TConnection& control) { Session(control); }) {}

TFtpFaultServer::~TFtpFaultServer() {
  Stop();
}

void TFtpFaultServer::Stop() {
  listener_.Stop();
}

void TFtpFaultServer::Serve(const std::string& name, const std::string& body, TFtpFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[name] = TFile{body, fault};
}

std::string TFtpFaultServer::Transfer(const TFile& file, int passive) {
  // Gives up after kDataWaitMs; the listening socket stays Session's to close.
  const int data = AcceptWithin(passive, listener_.StoppingFlag(), kDataWaitMs);
  if (data < 0) return "425 no data connection";
  TConnection out(data, listener_.StoppingFlag());
  // Integer division rounds down: of 5 bytes, 2 are sent.
  const std::string half = file.Body.substr(0, file.Body.size() / 2);
  std::string reply;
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
      break;  // no reply: the session drops the control connection
    // Session answers 550 before it would call Transfer for such a file, so this case just
    // completes the switch.
    case ffRefuse:
      break;
  }
  // Closing the data connection is what marks the end of the file in FTP's stream mode, so it
  // comes before Session sends the final reply.
  close(data);
  return reply;
}

void TFtpFaultServer::Session(TConnection& link) {
  std::string buffer;
  int passive = -1;
  // Resetting to -1 makes repeated calls harmless and stops a descriptor from being closed twice.
  auto closePassive = [&] {
    if (passive >= 0) close(passive);
    passive = -1;
  };
  if (!link.Send("220 fault server ready\r\n")) return;
  std::string line;
  while (ReadLine(link, buffer, line)) {
    // Without a space, find gives npos and the whole line is the verb; "retr game.dat" becomes
    // verb "RETR" and argument "game.dat".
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
      // A repeated EPSV or PASV replaces the earlier listening socket, which would otherwise leak.
      closePassive();
      int port = 0;
      passive = ListenLoopback(port, 4);
      if (passive < 0) {
        reply = "425 cannot open a data connection";
      } else if (verb == "EPSV") {
        reply = "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
      } else {
        // The port travels as high and low byte: 50000 is sent as 195,80, since 195 * 256 + 80 =
        // 50000.
        reply = "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                std::to_string(port % 256) + ")";
      }
    } else if (verb == "SIZE" || verb == "RETR") {
      TFile file;
      bool known = false;
      {
        // The entry is copied so that a stalled transfer does not keep the lock from other
        // sessions or Serve.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files_.find(arg);
        if (it != files_.end()) {
          file = it->second;
          known = true;
        }
      }
      // A file with ffRefuse still reports its size to SIZE; only RETR is refused.
      if (!known || (verb == "RETR" && file.Fault == ffRefuse)) {
        reply = "550 no such file";
      } else if (verb == "SIZE") {
        reply = "213 " + std::to_string(file.Body.size());
      } else if (passive < 0) {
        reply = "425 use PASV first";
      } else {
        if (!link.Send("150 opening data connection\r\n")) break;
        reply = Transfer(file, passive);
        // Each RETR uses up its passive socket, so the next one needs a new EPSV or PASV. Closing
        // here also covers the return below, which skips the cleanup after the loop.
        closePassive();
        if (reply.empty()) return;  // dropped: the listener closes the control connection
      }
    } else {
      reply = "502 not implemented";
    }
    if (!link.Send(reply + "\r\n")) break;
  }
  closePassive();
}

}  // namespace zen::test
