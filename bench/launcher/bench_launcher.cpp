// bench_launcher: time from process start to the launcher's first painted frame, and the
// launcher's peak resident memory, under an X display. Run through bench/launcher/run.sh.
//
// Usage: bench_launcher LAUNCHER RUNS
// Needs DISPLAY; each run uses a private XDG_RUNTIME_DIR so that no instance lock is met.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Peak resident set size of a running process in KiB (VmHWM), or -1.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct TRun {
  double FirstFrameMs = -1;
  long PeakKiB = -1;
};

TRun RunOnce(const std::string& launcher, const std::string& runtimeDir) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("ZEN_LAUNCHER_REPORT=-");
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  env.push_back("QT_QPA_PLATFORM=xcb");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = launcher;
  char* argv[] = {program.data(), nullptr};

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  TRun run;
  if (rc != 0) {
    close(out[0]);
    return run;
  }
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (buffer.find("\npainted\n") != std::string::npos) {
      run.FirstFrameMs =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      break;
    }
  }
  // Let it settle, as a player would see it, before reading the peak.
  usleep(200 * 1000);
  run.PeakKiB = PeakKiB(pid);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "usage: DISPLAY=:N %s LAUNCHER RUNS\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[2]));
  char dirTemplate[] = "/tmp/bench-launcher-XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (dir == nullptr) return 1;
  std::vector<double> times;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    const TRun run = RunOnce(argv[1], dir);
    if (run.FirstFrameMs < 0) {
      std::fprintf(stderr, "run %d: no painted frame reported\n", i);
      return 1;
    }
    times.push_back(run.FirstFrameMs);
    peak = std::max(peak, run.PeakKiB);
  }
  rmdir(dir);
  std::sort(times.begin(), times.end());
  std::printf("launcher first frame: runs %d, min %.1f ms, median %.1f ms, max %.1f ms\n", runs,
              times.front(), times[times.size() / 2], times.back());
  std::printf("launcher peak memory (VmHWM): %.1f MiB\n", static_cast<double>(peak) / 1024.0);
  return 0;
}
