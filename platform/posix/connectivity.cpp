/*
 * Decides whether the machine has a network by parsing the kernel's route tables, and switches
 * networking on or off by running an external command. IsConnected reads the IPv4 table first and
 * the IPv6 one only when that shows no usable route. Autodial checks the manager's state through
 * RunCapture, enables networking if needed, then polls IsConnected until a deadline. The flag
 * switchedOn_ links it to AutodialHangup, which undoes only what Autodial did.
 */
#include "platform/connectivity.h"
#include "platform/posix/connectivity.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace zen {
namespace {

constexpr unsigned long kRouteUp = 0x1;  // RTF_UP
constexpr std::size_t kMaxOutput = 64 * 1024;
constexpr auto kCommandTimeout = std::chrono::seconds(15);

bool RouteFileHasUpRoute(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // A file that cannot be opened also ends here, so it counts as having no route.
  if (!std::getline(in, line)) return false;  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags;
    if (!(fields >> iface >> destination >> gateway >> flags)) continue;
    if (iface == "lo") continue;
    unsigned long value = 0;
    try {
      // The flags are hexadecimal text: "0003" gives 3, and 3 & 1 is non-zero, so that route is
      // up.
      value = std::stoul(flags, nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    if ((value & kRouteUp) != 0) return true;
  }
  return false;
}

// Lines: destination, prefix length, source, source prefix length, next hop, metric,
// reference count, use count, flags, interface (all hexadecimal but the interface).
bool Route6FileHasDefaultRoute(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string field;
    while (fields >> field) f.push_back(field);
    // The size test must come first, as it guards f[9] here and f[8] below.
    if (f.size() < 10 || f[9] == "lo") continue;
    // Only a zero destination with prefix length 00 is the default route; other IPv6 routes don't
    // count.
    if (f[0] != std::string(32, '0') || f[1] != "00") continue;
    unsigned long value = 0;
    try {
      value = std::stoul(f[8], nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    if ((value & kRouteUp) != 0) return true;
  }
  return false;
}

// Runs a program (never through a shell) and returns its standard output, bounded; false when
// it cannot be started, does not end in time, or exits with a status other than 0.
bool RunCapture(const std::vector<std::string>& argv, std::string& out) {
  out.clear();
  int pipefd[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 1 stays open
  // there.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // nmcli translates its words; the answers compared below are the untranslated ones.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0 && std::strncmp(*e, "LANGUAGE=", 9) != 0) {
      envStrings.emplace_back(*e);
    }
  }
  envStrings.emplace_back("LC_ALL=C");
  // Pointers are taken only once envStrings is complete, because a growing vector may move its
  // strings.
  std::vector<char*> env;
  for (auto& e : envStrings) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, read would never report end of file.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + kCommandTimeout;
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{pipefd[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that timed out goes back to the deadline test, which then ends the loop.
    if (ready <= 0) continue;
    ssize_t n = read(pipefd[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output beyond the limit is still read but dropped, so the child doesn't block on a full
    // pipe. The last block may overshoot the limit by under 4096 bytes.
    if (out.size() < kMaxOutput) out.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipefd[0]);
  // Must precede waitpid, which would otherwise wait for a child that is still running.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FirstLine(const std::string& text) {
  auto end = text.find('\n');
  // Without a newline, end is npos and substr takes the whole text.
  std::string line = text.substr(0, end);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

TLinuxConnectivity::TLinuxConnectivity() = default;

TLinuxConnectivity::TLinuxConnectivity(TOptions options) : options_(std::move(options)) {}

bool TLinuxConnectivity::IsConnected() {
  return RouteFileHasUpRoute(options_.RouteFile) || Route6FileHasDefaultRoute(options_.Route6File);
}

bool TLinuxConnectivity::Autodial(uint32_t /*flags*/) {
  std::string out;
  if (!RunCapture({options_.Nmcli, "-t", "-f", "RUNNING", "general"}, out) ||
      FirstLine(out) != "running") {
    return false;
  }
  if (!RunCapture({options_.Nmcli, "-t", "-f", "NETWORKING", "general"}, out)) return false;
  if (FirstLine(out) != "enabled") {
    if (!RunCapture({options_.Nmcli, "networking", "on"}, out)) return false;
    // Stays set even if the wait below times out, so AutodialHangup can still undo the switch.
    switchedOn_ = true;
  }
  auto deadline = std::chrono::steady_clock::now() + options_.DialTimeout;
  for (;;) {
    // Tested before the deadline, so even a zero DialTimeout gets one check.
    if (IsConnected()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(options_.PollInterval);
  }
}

bool TLinuxConnectivity::AutodialHangup() {
  if (!switchedOn_) return true;
  std::string out;
  // On failure switchedOn_ stays true, so a later call tries again.
  if (!RunCapture({options_.Nmcli, "networking", "off"}, out)) return false;
  switchedOn_ = false;
  return true;
}

}  // namespace zen
