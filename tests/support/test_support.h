// Helpers shared by the test suites. Tests write only below a TTempDir and use only free ports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zen::test {

// A fresh directory below $TMPDIR, removed with its contents when the object goes.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Path of a name inside the directory, as a string.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);  // whole file; throws when unreadable
void WriteFile(const std::filesystem::path& path, const std::string& contents);
// The names in a directory (UTF-8), sorted.
std::vector<std::string> DirectoryNames(const std::filesystem::path& dir);
// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
std::string RandomBytes(std::size_t size, uint32_t seed);

// Waits until path exists; false when it does not within limit.
bool WaitForFile(const std::filesystem::path& path,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));

// Byte i of every generated body of the HTTP test server is PatternByte(i).
inline char PatternByte(std::size_t i) {
  return static_cast<char>(i % 251);
}
std::string PatternBody(std::size_t size);

// Root of the source tree and of the build tree (set by CTest through the environment).
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// Sets an environment variable for the lifetime of the object, restoring it afterwards.
class TScopedEnv {
 public:
  TScopedEnv(const std::string& name, const std::string& value);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

// Changes the current directory for the lifetime of the object.
class TScopedCwd {
 public:
  explicit TScopedCwd(const std::filesystem::path& dir);
  ~TScopedCwd();
  TScopedCwd(const TScopedCwd&) = delete;
  TScopedCwd& operator=(const TScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

// A child process (never through a shell). Its standard output can be read line by line,
// which is how the test servers report the port they bound. Killed on destruction.
class TChild {
 public:
  explicit TChild(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& extraEnv = {});
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  // Next line of standard output, without the newline; empty with ok=false at the end or
  // after timeoutMs.
  std::string ReadLine(bool& ok, int timeoutMs = 20000);
  int Wait();  // exit status (or 128+signal)
  // True once the process has ended. It is not reaped, so Wait() still gets its status.
  bool HasEnded() const;
  void Kill();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  bool waited_ = false;
  int status_ = 0;
};

// An X server of its own (Xvfb) on a free display number, without TCP; stopped with the object.
// Display() is empty when it could not start.
class TVirtualDisplay {
 public:
  TVirtualDisplay();
  const std::string& Display() const { return display_; }

 private:
  std::unique_ptr<TChild> child_;
  std::string display_;
};

// Result of running a program to its end.
struct TRunResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};
TRunResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
                      const std::map<std::string, std::string>& extraEnv = {},
                      const std::filesystem::path& cwd = {});

// The private temporary directory that the platform makes for this user inside tmpdir (a
// program run with TMPDIR=tmpdir keeps its temporary files there).
std::string PrivateTempDir(const std::string& tmpdir);

}  // namespace zen::test
