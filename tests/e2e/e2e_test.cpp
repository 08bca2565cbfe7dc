// The demo's sample update end to end. The demo server (demo/serve.py) publishes the update that
// demo/publish makes, demo/install prepares a sample installation, and the update runs once in
// the launcher's window under a virtual X display, driven by real input events, and once through
// `netupdate run`. Afterwards the installation, the per-user store and the launcher that the
// self-updater started again are checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TChild;

const fs::path kLauncher = ZEN_LAUNCHER_EXE;
const fs::path kNetupdate = ZEN_NETUPDATE_EXE;
const fs::path kSzddpack = ZEN_SZDDPACK_EXE;
const std::string kBuildMarker = "\nZEN-DEMO-BUILD 1.0.0.10\n";  // appended by demo/publish
const time_t kCabinetTime = 1773576000;                          // 2026-03-15 12:00:00 UTC
const time_t kOldTime = 1000000000;                              // 2001-09-09

// Polls pred every 100 ms until it holds or the time is up.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

time_t MTime(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

std::string ReadIfThere(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) ? test::ReadFile(path) : std::string();
}

// True when the system has a route beyond loopback: the engine checks for one before a run.
bool HasNetworkRoute() {
  std::istringstream in(ReadIfThere("/proc/net/route"));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    if (!line.empty() && line.rfind("lo", 0) != 0) return true;
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The line of a launcher report that describes a component ("btnPlay 328 248 105 33 1 ...").
std::string FindLine(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    if (line.rfind(name + " ", 0) == 0) return line;
  }
  return {};
}

// Reads a launcher's report up to the line `end`; the lines before it.
bool ReadReport(TChild& child, std::vector<std::string>& lines, const std::string& end,
                int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    bool ok = false;
    const std::string line = child.ReadLine(ok, 200);
    if (!ok) continue;
    if (line == end) return true;
    lines.push_back(line);
  }
  return false;
}

// The demo's world in a temporary directory: the server publishing the sample update (site/),
// the sample installation (install/), and private config, temporary and runtime directories.
class TDemoWorld {
 public:
  explicit TDemoWorld(int rate)
      : Site(dir_.Path() / "site"),
        Install(dir_.Path() / "install"),
        Config(dir_.Path() / "config"),
        Tmp(dir_.Path() / "tmp"),
        Runtime(dir_.Path() / "runtime") {
    fs::create_directories(Site);
    fs::create_directories(Config);
    fs::create_directories(Tmp);
    fs::create_directory(Runtime);
    fs::permissions(Runtime, fs::perms::owner_all);
    const fs::path demo = test::SourceDir() / "demo";
    server_ = std::make_unique<TChild>(
        std::vector<std::string>{"/usr/bin/python3", (demo / "serve.py").string(), "--root",
                                 Site.string(), "--rate", std::to_string(rate)});
    bool ok = false;
    const std::string first = server_->ReadLine(ok, 20000);
    if (!ok || first.rfind("PORT ", 0) != 0) throw std::runtime_error("no server: " + first);
    Base = "http://127.0.0.1:" + first.substr(5);
    Script({(demo / "publish").string(), "--out", Site.string(), "--base-url", Base, "--launcher",
            kLauncher.string(), "--szddpack", kSzddpack.string(), "--netupdate",
            kNetupdate.string(), "--key-dir", (dir_.Path() / "keys").string()});
    Script({(demo / "install").string(), "--dir", Install.string(), "--base-url", Base,
            "--launcher", kLauncher.string(), "--public-key", PublicKey()});
    // A file that the update must leave alone carries a time that no run could give it.
    const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
    utimensat(AT_FDCWD, (Install / "sound.dll").c_str(), times, 0);
  }

  ~TDemoWorld() {
    // Launchers running from this private installation were started by the test or by the
    // self-updater that the test's run started.
    for (const pid_t pid : LauncherPids()) kill(pid, SIGKILL);
  }

  TDemoWorld(const TDemoWorld&) = delete;
  TDemoWorld& operator=(const TDemoWorld&) = delete;

  // The environment for every program of the world.
  std::map<std::string, std::string> Env(std::map<std::string, std::string> extra = {}) const {
    extra["XDG_CONFIG_HOME"] = Config.string();
    extra["TMPDIR"] = Tmp.string();
    extra["XDG_RUNTIME_DIR"] = Runtime.string();
    extra["LSAN_OPTIONS"] = "suppressions=" ZEN_LSAN_SUPPRESSIONS;
    return extra;
  }

  // True once the server has begun to answer a request for path (reads what it reported).
  bool Requested(const std::string& path) {
    for (;;) {
      bool ok = false;
      const std::string line = server_->ReadLine(ok, 10);
      if (!ok) break;
      requests_.push_back(line);
    }
    for (const std::string& line : requests_) {
      if (line == "GET " + path + " 200") return true;
    }
    return false;
  }

  // Processes whose executable is the installation's launcher.
  std::vector<pid_t> LauncherPids() const {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code linkError;
      if (fs::read_symlink(entry.path() / "exe", linkError) == Install / "ZentrelLoader") {
        out.push_back(static_cast<pid_t>(std::stoi(name)));
      }
    }
    return out;
  }

  std::string Store() const { return ReadIfThere(Config / "zentrel" / "store.ini"); }

  // The publisher's key that demo/publish made: the public key line and its .pub file.
  fs::path PublicKeyFile() const { return dir_.Path() / "keys" / "demo.pub"; }
  std::string PublicKey() const {
    const std::string pub = ReadIfThere(PublicKeyFile());
    const std::size_t end = pub.find_last_not_of("\r\n");
    const std::size_t start = pub.find_last_of('\n', end);
    return pub.substr(start == std::string::npos ? 0 : start + 1, end - start);
  }

 private:
  static void Script(const std::vector<std::string>& argv) {
    const test::TRunResult r = test::RunProgram(argv);
    if (r.ExitCode != 0) throw std::runtime_error(argv[0] + " failed: " + r.Err);
  }

  test::TTempDir dir_;
  std::unique_ptr<TChild> server_;
  std::vector<std::string> requests_;

 public:
  const fs::path Site, Install, Config, Tmp, Runtime;
  std::string Base;
};

// Everything the sample update changes, and what it must leave alone.
void ExpectInstallationUpdated(const TDemoWorld& w, time_t runStart) {
  const fs::path& in = w.Install;
  const fs::path sources = test::SourceDir() / "demo" / "sources";
  struct TDownloaded {
    const char* Name;
    fs::path Expected;
  };
  const TDownloaded downloaded[] = {
      {"quelmar.dll", w.Site / "quelmar.dll"},              // newer version
      {"docs/readme.txt", sources / "readme.txt"},          // SZDD, expanded
      {"data/quelmar.pak", w.Site / "quelmar.pak"},         // large, into a new folder
      {"ZentrelLoader.dat", w.Site / "ZentrelLoader.dat"},  // the launcher's new settings
  };
  for (const TDownloaded& d : downloaded) {
    EXPECT_EQ(ReadIfThere(in / d.Name), test::ReadFile(d.Expected)) << d.Name;
    EXPECT_GE(MTime(in / d.Name), runStart) << d.Name;
  }
  EXPECT_FALSE(fs::exists(in / "docs" / "readme.tx_"));

  // The cabinet: extracted with its folders and stored times, then deleted.
  for (const char* name : {"data/levels.txt", "music/theme.txt"}) {
    EXPECT_EQ(ReadIfThere(in / name), test::ReadFile(sources / "content" / name)) << name;
    EXPECT_EQ(MTime(in / name), kCabinetTime) << name;
  }
  EXPECT_FALSE(fs::exists(in / "content.cab"));

  // Not newer than the installed version: not fetched.
  EXPECT_EQ(test::ReadFile(in / "sound.dll"),
            test::ReadFile(test::SourceDir() / "tests/data/pe/ver-2.1.0.0-x86.dll"));
  EXPECT_EQ(MTime(in / "sound.dll"), kOldTime);

  // The self-updater expanded the launcher's new build over the old program.
  EXPECT_EQ(ReadIfThere(in / "ZentrelLoader"), test::ReadFile(kLauncher) + kBuildMarker);
  EXPECT_EQ(access((in / "ZentrelLoader").c_str(), X_OK), 0);

  // The program started after the files (not waited for by the run).
  EXPECT_TRUE(
      WaitFor([&] { return ReadIfThere(in / "postinstall.log") == "postinstall 1.0.0.10\n"; }, 20s))
      << ReadIfThere(in / "postinstall.log");

  // The redirection is remembered for later runs.
  EXPECT_NE(w.Store().find("LastURL=" + w.Base + "/next.ini"), std::string::npos) << w.Store();
  // The control file was signed with the demo's key and the run accepted it.
  EXPECT_NE(w.Store().find("LastSignedTime="), std::string::npos) << w.Store();
}

std::vector<std::string> HeadlessRun(const TDemoWorld& w, const std::string& onRestart,
                                     const std::map<std::string, std::string>& extraEnv,
                                     int& exitCode) {
  const test::TRunResult r = test::RunProgram({kNetupdate.string(),
                                               "run",
                                               "--type",
                                               "http",
                                               "--url",
                                               w.Base + "/update.ini",
                                               "--prompt",
                                               "silent",
                                               "--extract-cab",
                                               "--save",
                                               "--store-key",
                                               "software\\Zentrel",
                                               "--store-section",
                                               "LastUpdate",
                                               "--public-key-file",
                                               w.PublicKeyFile().string(),
                                               "--answers",
                                               "ok,yes",
                                               "--on-restart",
                                               onRestart},
                                              {}, w.Env(extraEnv), w.Install);
  exitCode = r.ExitCode;
  if (r.ExitCode != 0) ADD_FAILURE() << r.Err;
  return Lines(r.Out);
}

// True when `wanted` occur in `lines` in this order (others may come between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  std::size_t next = 0;
  for (const std::string& line : lines) {
    if (next < wanted.size() && line == wanted[next]) ++next;
  }
  return next == wanted.size();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(DemoUpdate, NetupdateRunUpdatesTheInstallationAndTheLauncherStartsAgain) {
  if (!HasNetworkRoute()) GTEST_SKIP() << "no network route: the engine would not connect";
  TDemoWorld w(0);
  const time_t start = time(nullptr) - 1;
  const fs::path report = w.Tmp / "restarted.log";
  int exitCode = -1;
  // The self-updater starts the launcher's new build again; it draws off-screen here and
  // writes its layout once its first frame is painted.
  const std::vector<std::string> events = HeadlessRun(
      w, "allow", {{"QT_QPA_PLATFORM", "offscreen"}, {"ZEN_LAUNCHER_REPORT", report.string()}},
      exitCode);
  ASSERT_EQ(exitCode, 0);
  // Every file of the update was published with its checksum, and every one matched.
  const std::string control = test::ReadFile(w.Site / "update.ini");
  std::size_t digests = 0;
  for (auto at = control.find("\nsha256="); at != std::string::npos;
       at = control.find("\nsha256=", at + 1))
    ++digests;
  EXPECT_EQ(digests, 7u) << control;
  EXPECT_NE(control.find("\nexpandedsha256="), std::string::npos) << control;
  EXPECT_EQ(Joined(events).find("does not match its checksum"), std::string::npos)
      << Joined(events);
  const std::string app = w.Install.string();
  EXPECT_TRUE(InOrder(
      events,
      {"status 5 0 New version found : 1,0,0,10",
       "box information ok ok Quelmar 1.0.0.10 is available: two new levels, new music and a "
       "new launcher.",
       "html " + w.Site.string() + "/notes.html",
       "box information yes-no yes Install Quelmar 1.0.0.10 now?",
       "exec " + app + "/postinstall 1.0.0.10"}))
      << Joined(events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(
      events.back().rfind("exec \"" + test::PrivateTempDir(w.Tmp.string()) + "\\upd.exe\" ", 0), 0u)
      << events.back();

  ASSERT_TRUE(
      WaitFor([&] { return ReadIfThere(report).find("\npainted\n") != std::string::npos; }, 60s))
      << ReadIfThere(report);
  EXPECT_EQ(FindLine(Lines(ReadIfThere(report)), "btnPlay"),
            "btnPlay 328 248 105 33 1 Play Quelmar 1.0.0.10");
  EXPECT_EQ(w.LauncherPids().size(), 1u);
  ExpectInstallationUpdated(w, start);

  // A later run reads the remembered address and finds nothing due.
  const std::vector<std::string> again = HeadlessRun(w, "deny", {}, exitCode);
  EXPECT_TRUE(InOrder(
      again, {"status 3 0 Download : " + w.Base + "/next.ini", "status 4 0 No new version found"}))
      << Joined(again);
}

// A virtual display driven with xdotool.
class TDrivenDisplay : public test::TVirtualDisplay {
 public:
  // xdotool on this display; its standard output.
  std::string Xdo(std::vector<std::string> args, int* exitCode = nullptr) const {
    args.insert(args.begin(), "xdotool");
    const test::TRunResult r = test::RunProgram(args, {}, {{"DISPLAY", Display()}});
    if (exitCode != nullptr) *exitCode = r.ExitCode;
    return r.Out;
  }

  // The visible windows whose title is exactly `title`.
  std::vector<std::string> Windows(const std::string& title) const {
    return Lines(Xdo({"search", "--onlyvisible", "--name", "^" + title + "$"}));
  }

  // Gives the window the keyboard focus and presses key on it.
  bool Press(const std::string& window, const std::string& key) const {
    (void)Xdo({"windowfocus", window});
    if (!WaitFor([&] { return Xdo({"getwindowfocus"}) == window + "\n"; }, 5s)) return false;
    int exitCode = -1;
    (void)Xdo({"key", key}, &exitCode);
    return exitCode == 0;
  }

  // The whole screen, grabbed through a connection of this process.
  QImage Grab() const {
    test::TScopedEnv display("DISPLAY", Display());
    test::TScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "e2e_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    return app.primaryScreen()->grabWindow(0).toImage();
  }
};

TEST(DemoUpdate, LauncherUpdatesFromItsWindowAndStartsAgain) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  if (!HasNetworkRoute()) GTEST_SKIP() << "no network route: the engine would not connect";
  // 1 MiB/s: the 2 MiB download lasts long enough to be seen on the screen.
  TDemoWorld w(1 << 20);
  TDrivenDisplay x;
  ASSERT_FALSE(x.Display().empty());
  const time_t start = time(nullptr) - 1;
  TChild launcher(
      {"/usr/bin/env", "-C", w.Install.string(), "./ZentrelLoader"},
      w.Env({{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}, {"ZEN_LAUNCHER_REPORT", "-"}}));
  std::vector<std::string> report;
  ASSERT_TRUE(ReadReport(launcher, report, "painted", 30000));
  // The window is found on the screen by its title; the button's place in it comes from the
  // launcher's layout report.
  const std::vector<std::string> windows = x.Windows("Zentrel");
  ASSERT_EQ(windows.size(), 1u);
  int wx = -1, wy = -1, bx = 0, by = 0, bw = 0, bh = 0;
  for (const std::string& line : Lines(x.Xdo({"getwindowgeometry", "--shell", windows[0]}))) {
    (void)std::sscanf(line.c_str(), "X=%d", &wx);
    (void)std::sscanf(line.c_str(), "Y=%d", &wy);
  }
  ASSERT_EQ(FindLine(report, "window"),
            "window " + std::to_string(wx) + " " + std::to_string(wy) + " 480 360 1");
  ASSERT_EQ(std::sscanf(FindLine(report, "btnUpdate").c_str(), "btnUpdate %d %d %d %d", &bx, &by,
                        &bw, &bh),
            4);
  ASSERT_EQ(FindLine(report, "btnPlay"), "btnPlay 328 248 105 33 1 Play Quelmar");

  // Update, clicked where the button is.
  int exitCode = -1;
  (void)x.Xdo({"mousemove", std::to_string(wx + bx + bw / 2), std::to_string(wy + by + bh / 2),
               "click", "1"},
              &exitCode);
  ASSERT_EQ(exitCode, 0);

  // Every box is answered from the keyboard as it appears, until the command has ended: Enter
  // presses the default button (OK, or Yes), Esc closes the HTML page.
  const std::vector<std::pair<std::string, std::string>> boxes = {
      {"Information", "Return"}, {"Confirm", "Return"}, {"Quelmar 1.0.0.10", "Escape"}};
  std::vector<std::string> answered;
  QImage shot;
  bool done = false;
  const auto deadline = std::chrono::steady_clock::now() + 180s;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (shot.isNull() && w.Requested("/quelmar.pak")) {
      // Part-way through the large download: the update screen with its progress.
      std::this_thread::sleep_for(700ms);
      shot = x.Grab();
    }
    for (const auto& [title, key] : boxes) {
      const std::vector<std::string> found = x.Windows(title);
      if (found.empty()) continue;
      const std::string id = found.back();
      ASSERT_TRUE(x.Press(id, key)) << title;
      ASSERT_TRUE(WaitFor(
          [&] {
            const std::vector<std::string> now = x.Windows(title);
            return std::find(now.begin(), now.end(), id) == now.end();
          },
          20s))
          << title << " stays open";
      answered.push_back(title);
    }
    bool ok = false;
    const std::string line = launcher.ReadLine(ok, 100);
    done = ok && line == "done";
  }
  ASSERT_TRUE(done) << "answered: " << Joined(answered);
  // The message, the page, the question (an information box with Yes and No), the restart.
  EXPECT_EQ(answered, (std::vector<std::string>{"Information", "Quelmar 1.0.0.10", "Information",
                                                "Confirm"}));

  // The launcher ends; the self-updater installs the new build and starts it, and its report
  // arrives through the same output, which it inherited.
  std::vector<std::string> restarted;
  ASSERT_TRUE(ReadReport(launcher, restarted, "painted", 60000));
  EXPECT_EQ(launcher.Wait(), 0);
  EXPECT_EQ(FindLine(restarted, "btnPlay"), "btnPlay 328 248 105 33 1 Play Quelmar 1.0.0.10");
  const std::vector<pid_t> running = w.LauncherPids();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_NE(running[0], launcher.Pid());
  ExpectInstallationUpdated(w, start);

  // The screen during the update, kept for the documentation.
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(1024, 768));
  const fs::path artifacts = ZEN_ARTIFACT_DIR;
  fs::create_directories(artifacts);
  EXPECT_TRUE(shot.copy(wx, wy, 480, 360)
                  .save(QString::fromStdString((artifacts / "launcher-update.png").string())));
}

}  // namespace
}  // namespace zen
