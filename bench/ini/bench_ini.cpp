// bench_ini: memory and time of loading control files with TIniFile, for bench/ini/run.sh.
//   bench_ini [DIR]         writes the cases below (1 and 8 MiB each) into DIR (default: a new
//                           temporary folder, removed afterwards), loads each in a fresh child
//                           process and prints one table row per case
//   bench_ini load FILE     the child: loads FILE, prints "peak_kib base_kib load_us sections"
// Peak memory is the child's VmHWM (/proc/self/status) after the load; "base" is its VmHWM
// before it, so peak - base is what the loaded file costs.
// The cases are the shapes that cost the most per byte: many short sections, many short keys,
// and the shortest lines that still make a key or a section; "control" is a realistic file list.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"

namespace {

using TClock = std::chrono::steady_clock;

long StatusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

int Load(const std::string& path) {
  const long base = StatusKib("VmHWM");
  const auto t0 = TClock::now();
  const zen::TIniFile ini = zen::ReadIniFile(path);
  const auto t1 = TClock::now();
  const long peak = StatusKib("VmHWM");
  // A lookup that must succeed in every case, so a broken load cannot pass for a fast one.
  if (ini.ReadString("files", "count", "") != "1") {
    std::fprintf(stderr, "%s: [files] count not read\n", path.c_str());
    return 1;
  }
  std::printf("%ld %ld %lld %zu\n", peak, base,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()),
              ini.Sections().size());
  return 0;
}

struct TCase {
  const char* Name;
  const char* What;
  std::function<std::string(std::size_t)> Line;  // line n of the body
};

// Appends the pieces (one append each: GCC 12 misreports chained operator+ on strings).
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (const std::string_view p : parts) s.append(p);
  return s;
}

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"sections", "[fileN] + k=v",
       [](std::size_t n) {
         return Join({"[file", std::to_string(n), "]\nk=v\n"});
       }},
      {"keys", "one section, kN=v",
       [](std::size_t n) {
         return Join({"k", std::to_string(n), "=v\n"});
       }},
      {"repeated", "k=v, one key", [](std::size_t) { return std::string("k=v\n"); }},
      {"shortkey", "k=, 3 bytes a line", [](std::size_t) { return std::string("k=\n"); }},
      {"emptysec", "[, 2 bytes a line", [](std::size_t) { return std::string("[\n"); }},
      {"control", "[fileN] with 4 keys",
       [](std::size_t n) {
         const std::string s = std::to_string(n);
         return Join({"[file", s, "]\nurl=http://h/f", s,
                      "\ntargetdir={APP}\ncompressed=1\ndescr=f", s, "\n"});
       }},
  };
  return cases;
}

void Write(const std::string& path, const TCase& c, std::size_t size) {
  std::string text = "[files]\ncount=1\n[s]\n";
  for (std::size_t n = 1;; ++n) {
    const std::string line = c.Line(n);
    if (text.size() + line.size() > size) break;
    text += line;
  }
  std::ofstream(path, std::ios::binary) << text;
}

// Runs "bench_ini load FILE" and returns its line of output.
std::string RunChild(const std::string& self, const std::string& file) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(self.c_str(), self.c_str(), "load", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, buf + got);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

int Table(const std::string& self, std::filesystem::path dir) {
  std::printf("%-9s %-22s %5s %9s %10s %10s %7s %9s\n", "case", "lines", "MiB", "sections",
              "peak KiB", "+load KiB", "x file", "load ms");
  for (const TCase& c : Cases()) {
    for (const std::size_t mib : {1u, 8u}) {
      const std::string file = (dir / (std::string(c.Name) + std::to_string(mib))).string();
      const std::size_t size = mib << 20;
      Write(file, c, size);
      long peak = 0, base = 0;
      long long us = 0;
      std::size_t sections = 0;
      const std::string out = RunChild(self, file);
      std::filesystem::remove(file);
      if (std::sscanf(out.c_str(), "%ld %ld %lld %zu", &peak, &base, &us, &sections) != 4) {
        std::fprintf(stderr, "%s: load failed\n", file.c_str());
        return 1;
      }
      std::printf("%-9s %-22s %5zu %9zu %10ld %10ld %7.2f %9.1f\n", c.Name, c.What, mib, sections,
                  peak, peak - base, static_cast<double>(peak - base) / (mib * 1024.0),
                  static_cast<double>(us) / 1000.0);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "load") return Load(argv[2]);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  if (argc == 2) return Table(self, argv[1]);
  char tmpl[] = "/tmp/bench_ini.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const int rc = Table(self, tmpl);
  std::filesystem::remove_all(tmpl);
  return rc;
}
