// netupdate publish CONTROLFILE --root DIR --base-url URL: writes the checksums of the published
// files into the control file's [fileN] entries, leaving every other byte as it was.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>

#include "cli/commands.h"
#include "formats/ascii.h"
#include "formats/error.h"
#include "netupdate/control.h"
#include "netupdate/netupdate.h"
#include "netupdate/verify.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/szdd.h"
#include "platform/userfiles.h"
#include "trust/digest.h"

namespace zen::cli {

namespace {

// A failure that names what the publisher must fix; the command exits 1 with it.
struct EPublishProblem {
  std::string What;
};

// One physical line of the control file: its text runs from Begin to ContentEnd, its line end
// (LF or CRLF, none on a last line without one) from ContentEnd to End.
struct TLine {
  std::size_t Begin = 0;
  std::size_t ContentEnd = 0;
  std::size_t End = 0;
};

std::vector<TLine> SplitLines(const std::string& text) {
  std::vector<TLine> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t lf = text.find('\n', begin);
    TLine line{begin, lf == std::string::npos ? text.size() : lf,
               lf == std::string::npos ? text.size() : lf + 1};
    if (line.ContentEnd > begin && text[line.ContentEnd - 1] == '\r') --line.ContentEnd;
    lines.push_back(line);
    begin = line.End;
  }
  return lines;
}

// One change of the text: Remove bytes at Offset give way to Insert.
struct TEdit {
  std::size_t Offset;
  std::size_t Remove;
  std::string Insert;
};

std::string ApplyEdits(const std::string& text, std::vector<TEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const TEdit& a, const TEdit& b) { return a.Offset < b.Offset; });
  std::string out;
  out.reserve(text.size() + edits.size() * 80);
  std::size_t at = 0;
  for (const TEdit& e : edits) {
    out.append(text, at, e.Offset - at);
    out += e.Insert;
    at = e.Offset + e.Remove;
  }
  out.append(text, at, std::string::npos);
  return out;
}

TStatus ReadWholeFile(IFileSystem& files, const std::string& path, std::string& text) {
  TFileHandle in;
  if (TStatus s = files.OpenRegularFileForReading(path, in); !s.Ok()) return s;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    std::size_t n = 0;
    if (TStatus s = in.Read(buffer.data(), buffer.size(), n); !s.Ok()) return s;
    if (n == 0) return TStatus();
    text.append(buffer.data(), n);
  }
}

// The digest and length of a file (a native path).
struct TFileSum {
  TSha256Digest Digest{};
  uint64_t Size = 0;
};

bool SumFile(IFileSystem& files, const std::string& path, TFileSum& sum) {
  return DigestFile(files, path, sum.Digest, sum.Size);
}

// %XX escapes of a URL path decoded; anything else as it is.
std::string PercentDecoded(std::string_view text) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class TPublisher {
 public:
  TPublisher(TCliContext& context, std::string controlFile, std::string root, std::string baseUrl)
      : context_(context),
        files_(*context.Platform.Files),
        controlFile_(std::move(controlFile)),
        root_(std::move(root)),
        baseUrl_(std::move(baseUrl)) {}

  int Run() {
    std::string text;
    if (TStatus s = ReadWholeFile(files_, NativePath(controlFile_), text); !s.Ok()) {
      context_.Err << "netupdate: cannot read '" << controlFile_ << "': " << s.Reason() << "\n";
      return kExitProblem;
    }
    std::vector<TEdit> edits;
    int written = 0;
    try {
      written = Entries(text, edits);
    } catch (const EPublishProblem& p) {
      context_.Err << "netupdate: " << p.What << "; " << controlFile_ << " is left as it was\n";
      return kExitProblem;
    }
    if (written == 0) {
      context_.Err << "netupdate: no [fileN] url starts with " << baseUrl_ << "; nothing written\n";
      return kExitProblem;
    }
    Write(ApplyEdits(text, std::move(edits)));
    context_.Out << "Wrote the checksums of " << written << (written == 1 ? " entry" : " entries")
                 << " into " << controlFile_ << ".\n";
    return kExitOk;
  }

 private:
  // Every [fileN] section a run reads (the first of its name), in file order. Returns how many
  // entries got their checksums.
  int Entries(const std::string& text, std::vector<TEdit>& edits) {
    const TControlFile control = TControlFile::FromText(text);
    const std::vector<TLine> lines = SplitLines(text);
    std::vector<TIniFile::TSection> sections;
    for (const TIniFile::TSection& s : control.Ini().Sections()) sections.push_back(s);
    std::set<std::string> seen;
    int written = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const TIniFile::TSection& section = sections[i];
      const int64_t n = FileEntryNumber(section.Name);
      if (n <= 0 || !seen.insert(AsciiLower(section.Name)).second) continue;
      const int lastLine =
          i + 1 < sections.size() ? sections[i + 1].Line - 1 : static_cast<int>(lines.size());
      if (Entry(text, lines, control, section, static_cast<int32_t>(n), lastLine, edits)) ++written;
    }
    return written;
  }

  // One entry: false when its url is not below the base URL.
  bool Entry(const std::string& text, const std::vector<TLine>& lines, const TControlFile& control,
             const TIniFile::TSection& section, int32_t n, int lastLine,
             std::vector<TEdit>& edits) {
    const std::string url = control.Text(keys::kFileUrl, n);
    const std::string entry = "[" + section.Name + "] " + url;
    const std::optional<std::string> relative = RelativePath(entry, url);
    if (!relative) return false;
    const std::string path = NativePath(AddBackslash(root_) + *relative);
    TFileSum sum;
    if (!SumFile(files_, path, sum)) {
      throw EPublishProblem{entry + ": " + DisplayPath(path) + " is missing or cannot be read"};
    }
    std::vector<std::pair<std::string_view, std::string>> values = {
        {keys::kFileSha256.Key, HexDigest(sum.Digest)},
        {keys::kFileSize.Key, std::to_string(sum.Size)},
    };
    if (control.Integer(keys::kFileCompressed, n) == 1)
      values.emplace_back(keys::kFileExpandedSha256.Key, ExpandedDigest(entry, path, sum));
    SetValues(text, lines, section, lastLine, values, edits);
    context_.Out << entry << ": " << sum.Size << " bytes, sha256 " << values[0].second << "\n";
    return true;
  }

  // The part of url after the base URL as a path below the root ('/' or '\' separated, %XX
  // decoded); nothing when url is not below the base URL. A path that climbs out of the root
  // is a problem.
  std::optional<std::string> RelativePath(const std::string& entry, const std::string& url) const {
    if (url.size() <= baseUrl_.size() || url.compare(0, baseUrl_.size(), baseUrl_) != 0)
      return std::nullopt;
    std::string_view rest = std::string_view(url).substr(baseUrl_.size());
    const bool baseEndsInSeparator = baseUrl_.back() == '/' || baseUrl_.back() == '\\';
    if (!baseEndsInSeparator) {
      if (rest.front() != '/' && rest.front() != '\\') return std::nullopt;
      rest.remove_prefix(1);
    }
    std::string path;
    std::size_t begin = 0;
    while (begin <= rest.size()) {
      std::size_t end = rest.find_first_of("/\\", begin);
      if (end == std::string_view::npos) end = rest.size();
      const std::string part = PercentDecoded(rest.substr(begin, end - begin));
      if (part == "..")
        throw EPublishProblem{entry + ": the url climbs out of the base URL with '..'"};
      if (!part.empty() && part != ".") path += (path.empty() ? "" : "\\") + part;
      begin = end + 1;
    }
    if (path.empty()) return std::nullopt;
    return path;
  }

  // The digest of what a compressed entry becomes once installed: the SZDD expansion of the
  // platform, or the file itself when it is not SZDD (a run leaves such a file as it came).
  std::string ExpandedDigest(const std::string& entry, const std::string& path,
                             const TFileSum& sum) {
    std::string expandedName;
    if (!SzddGetExpandedName(files_, path, expandedName)) return HexDigest(sum.Digest);
    TFileHandle handle;
    std::string temp;
    const std::string target = NativePath(GetTempDirectory(*context_.Platform.Dirs) + "expanded");
    files_.CreateTemporary(target, "tmp", 0, handle, temp).ThrowIfFailed();
    (void)handle.Close();
    TFileSum expanded;
    const bool ok = SzddExpandFile(files_, path, temp) && SumFile(files_, temp, expanded);
    (void)files_.Remove(temp);
    if (!ok) throw EPublishProblem{entry + ": " + DisplayPath(path) + " does not expand"};
    return HexDigest(expanded.Digest);
  }

  // Replaces the values of the keys the section has (the first of each name, as a run reads
  // it) and adds the others after the section's last line that is not blank, in the line end
  // the file uses.
  void SetValues(const std::string& text, const std::vector<TLine>& lines,
                 const TIniFile::TSection& section, int lastLine,
                 const std::vector<std::pair<std::string_view, std::string>>& values,
                 std::vector<TEdit>& edits) {
    std::string added;
    for (const auto& [key, value] : values) {
      std::optional<TIniFile::TEntry> existing;
      for (const TIniFile::TEntry& e : section.Entries) {
        if (AsciiLower(e.Key) == key) {
          existing = e;
          break;
        }
      }
      if (existing) {
        const TLine& line = lines[static_cast<std::size_t>(existing->Line) - 1];
        std::size_t from = text.find('=', line.Begin) + 1;
        while (from < line.ContentEnd && (text[from] == ' ' || text[from] == '\t')) ++from;
        edits.push_back({from, line.ContentEnd - from, value});
      } else {
        added += LineEnd(text, lines, section.Line) + std::string(key) + "=" + value;
      }
    }
    if (added.empty()) return;
    int anchor = lastLine;
    while (anchor > section.Line && IsBlank(text, lines[static_cast<std::size_t>(anchor) - 1]))
      --anchor;
    edits.push_back({lines[static_cast<std::size_t>(anchor) - 1].ContentEnd, 0, added});
  }

  static bool IsBlank(const std::string& text, const TLine& line) {
    for (std::size_t i = line.Begin; i < line.ContentEnd; ++i)
      if (text[i] != ' ' && text[i] != '\t') return false;
    return true;
  }

  // The line end of the section's own line, else the file's first one, else LF.
  static std::string LineEnd(const std::string& text, const std::vector<TLine>& lines,
                             int sectionLine) {
    for (const TLine* line : {&lines[static_cast<std::size_t>(sectionLine) - 1], &lines.front()}) {
      if (line->End > line->ContentEnd)
        return text.substr(line->ContentEnd, line->End - line->ContentEnd);
    }
    return "\n";
  }

  void Write(const std::string& text) {
    TAtomicFileWriter writer(files_);
    writer.Create(NativePath(controlFile_), "tmp", TAtomicWriteOptions{.KeepPermissions = true})
        .ThrowIfFailed();
    writer.Write(text.data(), text.size()).ThrowIfFailed();
    writer.Commit().ThrowIfFailed();
  }

  TCliContext& context_;
  IFileSystem& files_;
  const std::string controlFile_;
  const std::string root_;
  const std::string baseUrl_;
};

}  // namespace

int CmdPublish(TCliContext& context, const std::vector<std::string>& args) {
  std::string file;
  std::string root;
  std::string baseUrl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--root" || a == "--base-url") {
      if (i + 1 >= args.size()) return UsageError(context, "publish", a + " needs a value");
      std::string& target = a == "--root" ? root : baseUrl;
      target = args[++i];
      if (target.empty()) return UsageError(context, "publish", a + " is empty");
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError(context, "publish", "unknown option '" + a + "'");
    } else if (file.empty()) {
      file = a;
    } else {
      return UsageError(context, "publish", "expected one CONTROLFILE");
    }
  }
  if (file.empty()) return UsageError(context, "publish", "expected a CONTROLFILE");
  if (root.empty()) return UsageError(context, "publish", "--root DIR is required");
  if (baseUrl.empty()) return UsageError(context, "publish", "--base-url URL is required");
  if (const TStatus readable = CheckFileReadable(NativePath(file)); !readable.Ok()) {
    context.Err << "netupdate: cannot read '" << file << "': " << readable.Reason() << "\n";
    return kExitProblem;
  }
  return TPublisher(context, file, root, baseUrl).Run();
}

}  // namespace zen::cli
