/*
 * Lets one test run either a native program or a Windows one under Wine. Command line and
 * environment are built for the chosen kind, the process is started, and what it prints is
 * translated back so that expectations can use system paths. The translation scans text for drive
 * letters and rewrites each path it finds; for a native program the text passes through untouched.
 * Arguments are not translated on the way in: a test wraps each path in Arg itself.
 */
#include "tests/support/program_under_test.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace zen::test {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Length of the drive at text[at] ("Z:\", "z:/", and "C:\" when a prefix maps drive C:), or 0.
std::size_t DriveAt(const std::string& text, std::size_t at, bool driveC) {
  // Three characters are needed: "Z:" alone or "Z:file" is no drive path here. The size test comes
  // first so that the two reads after it stay inside the text.
  if (at + 2 >= text.size() || text[at + 1] != ':' || !IsSeparator(text[at + 2])) return 0;
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
  return drive == 'Z' || (driveC && drive == 'C') ? 3 : 0;
}

// Where an unquoted path that starts at text[start] ends: at the end of the line, at a character
// that no Windows path holds, or at a blank before another drive path or an option.
std::size_t UnquotedPathEnd(const std::string& text, std::size_t start, bool driveC) {
  // Starts behind the drive's three characters, as its own colon would otherwise end the path at
  // once.
  std::size_t end = start + 3;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (c == '\n' || c == '"' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' ||
        c == '|') {
      break;
    }
    // In "Z:\my dir\a -v" the blank in "my dir" is kept and the one before "-v" ends the path.
    if (c == ' ' && end + 1 < text.size() &&
        (text[end + 1] == '-' || DriveAt(text, end + 1, driveC) != 0)) {
      break;
    }
  }
  return end;
}

// Drops a '\r' only when '\n' follows: "a\r\nb" becomes "a\nb", while "a\rb" is kept.
std::string NormalLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// An unset variable and an empty one look the same to the callers: both give "".
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string ToWinePath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  // The test reads path, not out, where the leading slash is a backslash by now.
  return !path.empty() && path[0] == '/' ? "Z:" + out : out;
}

std::string FromWinePath(const std::string& path, const std::string& prefix) {
  const std::size_t drive = DriveAt(path, 0, !prefix.empty());
  if (drive == 0) return path;
  std::string rest = path.substr(drive);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  // DriveAt accepted the path, so the letter is C or Z, and C only with a prefix. With prefix
  // "/p", "C:\a\b" becomes "/p/drive_c/a/b".
  if (std::toupper(static_cast<unsigned char>(path[0])) == 'C') {
    return prefix + "/drive_c/" + rest;
  }
  return "/" + rest;
}

std::string FromWineText(const std::string& text, const std::string& prefix) {
  const std::string in = NormalLineEnds(text);
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const bool boundary = i == 0 || !std::isalnum(static_cast<unsigned char>(in[i - 1]));
    if (!boundary || DriveAt(in, i, !prefix.empty()) == 0) {
      out += in[i++];
      continue;
    }
    std::size_t end = i;
    // Inside quotes only the closing quote or the line end stops the path, so blanks before "-"
    // belong to it.
    if (i > 0 && in[i - 1] == '"') {
      while (end < in.size() && in[end] != '\n' && in[end] != '"') ++end;
    } else {
      end = UnquotedPathEnd(in, i, !prefix.empty());
    }
    out += FromWinePath(in.substr(i, end - i), prefix);
    // Goes on behind the path just written, so translated text is not scanned again.
    i = end;
  }
  return out;
}

TRunningProgram::TRunningProgram(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& env,
                                 std::string winePrefix, bool wine)
    : child_(argv, env), winePrefix_(std::move(winePrefix)), wine_(wine) {}

std::string TRunningProgram::ReadLine(bool& ok, int timeoutMs) {
  std::string line = child_.ReadLine(ok, timeoutMs);
  if (!wine_) return line;
  // The line arrives without its '\n', and NormalLineEnds drops a '\r' only before one, so the
  // '\r' of a Windows line end is removed here.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return FromWineText(line, winePrefix_);
}

TProgramUnderTest TProgramUnderTest::Native(std::string path) {
  TProgramUnderTest program;
  program.path_ = std::move(path);
  return program;
}

TProgramUnderTest TProgramUnderTest::UnderWine(std::string path, std::string prefix,
                                               std::string wine) {
  // The prefix also forms the TMPDIR and the translated C: paths; a relative one would change
  // meaning with the directory a run starts in.
  if (prefix.empty() || prefix[0] != '/') {
    throw std::invalid_argument(
        "a Windows program under test needs an absolute Wine prefix, got '" + prefix + "'");
  }
  TProgramUnderTest program;
  program.path_ = std::move(path);
  program.wine_ = true;
  program.prefix_ = std::move(prefix);
  program.wineCommand_ = std::move(wine);
  return program;
}

TProgramUnderTest TProgramUnderTest::FromEnvironment(const std::string& defaultPath) {
  std::string path = Setting("ZEN_BLACKBOX_PROGRAM");
  if (path.empty()) path = defaultPath;
  const std::string wine = Setting("ZEN_BLACKBOX_WINE");
  // Unset, empty and "0" mean native. Anything but "1" throws, so a mistyped value can't quietly
  // test the wrong program.
  if (wine.empty() || wine == "0") return Native(path);
  if (wine != "1") throw std::invalid_argument("ZEN_BLACKBOX_WINE is '" + wine + "', not 0 or 1");
  const std::string command = Setting("ZEN_WINE");
  // A missing ZEN_WINEPREFIX arrives as "" and is refused by UnderWine.
  return UnderWine(path, Setting("ZEN_WINEPREFIX"), command.empty() ? "wine" : command);
}

std::vector<std::string> TProgramUnderTest::Argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv;
  if (wine_) argv.push_back(wineCommand_);
  argv.push_back(path_);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::map<std::string, std::string> TProgramUnderTest::Env(
    std::map<std::string, std::string> extra) const {
  if (wine_) {
    // Set after the caller's entries, so these four win over the same names in extra.
    extra["WINEPREFIX"] = prefix_;
    extra["WINEDEBUG"] = "-all";
    extra["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d";
    extra["TMPDIR"] = WineTmpDir(prefix_);
  }
  return extra;
}

std::string TProgramUnderTest::Arg(const std::filesystem::path& path) const {
  return wine_ ? ToWinePath(path.string()) : path.string();
}

std::string TProgramUnderTest::FromOutput(const std::string& text) const {
  return wine_ ? FromWineText(text, prefix_) : text;
}

TRunResult TProgramUnderTest::Run(const std::vector<std::string>& args, const std::string& input,
                                  const std::map<std::string, std::string>& extraEnv,
                                  const std::filesystem::path& cwd) const {
  // Env only names this directory, so it has to exist before the process starts; an existing one
  // is no error.
  if (wine_) std::filesystem::create_directories(WineTmpDir(prefix_));
  TRunResult r = RunProgram(Argv(args), input, Env(extraEnv), cwd);
  r.ExitCode = ExitCode(r.ExitCode);
  r.Out = FromOutput(r.Out);
  r.Err = FromOutput(r.Err);
  return r;
}

std::unique_ptr<TRunningProgram> TProgramUnderTest::Start(
    const std::vector<std::string>& args,
    const std::map<std::string, std::string>& extraEnv) const {
  // Same preparation as in Run. The returned object gets prefix and kind so that it can translate
  // each line by itself.
  if (wine_) std::filesystem::create_directories(WineTmpDir(prefix_));
  return std::make_unique<TRunningProgram>(Argv(args), Env(extraEnv), prefix_, wine_);
}

}  // namespace zen::test
