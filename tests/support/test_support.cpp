/*
 * Gives tests scratch directories, temporary environment settings, child processes and an X
 * display, with cleanup in destructors. TChild and RunProgram both start programs by turning their
 * arguments and the merged environment into C arrays for posix_spawnp. TChild then reads the
 * program's output through a pipe while it runs, whereas RunProgram goes through files and returns
 * after the program has ended. In TChild, waited_ records that the process was reaped, and Wait(),
 * Kill() and HasEnded() check it before they use pid_, since the system may give a reaped id to
 * another process.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zen::test {
namespace fs = std::filesystem;

TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zen-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed: " + tmpl);
  path_ = buf.data();
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // Make read-only entries removable before removing the tree.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

TScopedEnv::TScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name.c_str());
  // An unset variable differs from an empty one: the destructor unsets the first and sets the
  // second back to "".
  had_ = old != nullptr;
  if (old) old_ = old;
  setenv(name.c_str(), value.c_str(), 1);
}
TScopedEnv::~TScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

namespace {
std::vector<std::string> MergedEnv(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c". An entry without
    // '=' is dropped.
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Comes after the inherited entries so that a value from extra replaces one of the same name.
  // The map leaves a single entry for a name.
  for (auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The pointers refer to the strings in v, so v must stay alive and unchanged until the spawn call
// returns. The closing null ends the array, as exec requires.
std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}
}  // namespace

TChild::TChild(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& extraEnv) {
  int pipefd[2];
  // Close-on-exec keeps both pipe ends out of the started program. The copy that dup2 makes at
  // descriptor 1 does not carry the flag, so standard output stays open.
  if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  auto args = argv;
  auto env = MergedEnv(extraEnv);
  auto cargs = CStrings(args);
  auto cenv = CStrings(env);
  int rc = posix_spawnp(&pid_, cargs[0], &fa, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held a write end, read() would never report the end of the output.
  close(pipefd[1]);
  out_ = pipefd[0];
  // posix_spawnp returns the error number instead of setting errno. The destructor does not run
  // when a constructor throws, so out_ is closed here.
  if (rc != 0) {
    close(out_);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

TChild::~TChild() {
  Kill();
  if (out_ >= 0) close(out_);
}

// One read may bring several lines, and the later ones are then served from buffer_ without
// polling. The deadline covers the whole call, not a single read. Text without a final newline
// stays in buffer_ and gives ok=false at the end of the output.
std::string TChild::ReadLine(bool& ok, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      ok = true;
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) break;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
  ok = false;
  return {};
}

int TChild::Wait() {
  if (!waited_ && pid_ > 0) {
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    // A process ended by SIGKILL (9) gives 128 + 9 = 137. The status is kept, so a second call
    // returns it again without waiting.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  return status_;
}

bool TChild::HasEnded() const {
  if (waited_) return true;
  siginfo_t info{};
  // WNOWAIT leaves the process to be reaped later. With WNOHANG, waitid also returns 0 while the
  // process still runs, and si_pid, zeroed above, then differs from pid_.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

TVirtualDisplay::TVirtualDisplay() {
  child_ = std::make_unique<TChild>(std::vector<std::string>{
      "Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  bool ok = false;
  // Xvfb writes the display number it picked to descriptor 1, which is the pipe. A line "99"
  // becomes the display ":99".
  const std::string number = child_->ReadLine(ok, 20000);
  if (ok && !number.empty()) display_ = ":" + number;
}

void TChild::Kill() {
  if (!waited_ && pid_ > 0) {
    kill(pid_, SIGTERM);
    // Leaves about one second (50 times 20 ms) for an orderly end after SIGTERM. SIGKILL cannot be
    // ignored, so the blocking Wait() after it is enough.
    for (int i = 0; i < 50; ++i) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        waited_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    Wait();
  }
}

TRunResult RunProgram(const std::vector<std::string>& argv, const std::string& input,
                      const std::map<std::string, std::string>& extraEnv, const fs::path& cwd) {
  // Input and output go through files, so a program that writes a lot cannot block on a full pipe.
  // There is no time limit. The directory must last until both results are read below.
  TTempDir io;
  WriteFile(io.Path() / "in", input);
  std::string outPath = io / "out", errPath = io / "err", inPath = io / "in";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added. The opens come before the change of directory,
  // so relative paths from TMPDIR still resolve against the caller's directory.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  auto args = argv;
  auto env = MergedEnv(extraEnv);
  auto cargs = CStrings(args);
  auto cenv = CStrings(env);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargs[0], &fa, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  TRunResult r;
  r.ExitCode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.Out = ReadFile(outPath);
  r.Err = ReadFile(errPath);
  return r;
}

std::string PrivateTempDir(const std::string& tmpdir) {
  return tmpdir + "/zentrel-" + std::to_string(::geteuid());
}

}  // namespace zen::test
