// netupdate check CONTROLFILE: what an update run would read, and what it would trip over.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>

#include "cli/commands.h"
#include "cli/public_keys.h"
#include "formats/ascii.h"
#include "formats/error.h"
#include "formats/intconv.h"
#include "netupdate/control.h"
#include "netupdate/netupdate.h"
#include "netupdate/signature.h"
#include "platform/dates.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/userfiles.h"
#include "trust/digest.h"

namespace zen::cli {

namespace {

// Section and key names compare without regard to ASCII case, as the INI reader matches them.
std::string Lower(std::string_view v) {
  return AsciiLower(v);
}

std::string VersionText(const TVersionPair& v) {
  const auto ms = static_cast<uint32_t>(v.MS);
  const auto ls = static_cast<uint32_t>(v.LS);
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

// Shows a converted date in one fixed order whatever format it was read under, so a publisher can
// see which number became the month: 03/04/2024 read as dd/mm/yyyy prints 2024-04-03.
std::string IsoDate(int32_t date) {
  int y = 0, m = 0, d = 0;
  DecodeDate(date, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// Holds one parsed control file and reports on it in a single Run. The same parse is read two
// ways: control_ and engine_ give values as a run converts them, while ini_ and sections_ give the
// raw text and the line numbers for messages. Values are printed as they are met; warnings and
// notes are collected and printed by Run at the end.
class TChecker {
 public:
  TChecker(TCliContext& context, const std::string& path, const TDateSettings& dates,
           std::vector<std::string> keys)
      : out_(context.Out),
        files_(*context.Platform.Files),
        control_(*context.Platform.Files, path),
        ini_(control_.Ini()),
        engine_(context.Platform),
        dates_(dates),
        keys_(std::move(keys)) {
    // Every occurrence of each section, found by its name in one walk, so that looking a key
    // up costs the size of its sections and not of the whole file.
    for (const TIniFile::TSection& sec : ini_.Sections()) sections_[Lower(sec.Name)].push_back(sec);
  }

  // Returns kExitProblem when at least one warning was collected; notes do not count. The keys
  // have to be shown before Files is called, because ShowCount sets countBroken_, which Files uses
  // to word its warnings.
  int Run(const std::string& path) {
    out_ << "Control file: " << path << "\n";
    out_ << "Date format: " << dates_.ShortDateFormat << ", separator '" << dates_.DateSeparator
         << "'\n";
    Signature(path);
    std::string current;
    for (const TControlKey& k : ControlKeys()) {
      if (k.Section != current) {
        current = std::string(k.Section);
        out_ << "\n[" << current << "]\n";
      }
      Show(current, k);
    }
    Files();
    Decision();
    Duplicates();
    Unread();

    // In file order, so a publisher can walk through the file.
    std::stable_sort(warnings_.begin(), warnings_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const std::string& n : notes_) out_ << "note: " << n << "\n";
    for (const auto& w : warnings_) out_ << "warning: " << w.second << "\n";
    if (warnings_.empty()) {
      out_ << "No problems found.\n";
      return kExitOk;
    }
    out_ << warnings_.size() << (warnings_.size() == 1 ? " warning" : " warnings") << ".\n";
    return kExitProblem;
  }

 private:
  // The occurrence a run reads (the first in file order) and its line, or null.
  std::optional<TIniFile::TEntry> Find(std::string_view section, std::string_view key) const {
    const auto it = sections_.find(Lower(section));
    if (it == sections_.end()) return std::nullopt;
    const std::string k = Lower(key);
    // Sections of the same name are searched in file order, so a key absent from the first [files]
    // is still found in a second one. A key present with an empty value ends the search: a later
    // repeat with a value is not used.
    for (const TIniFile::TSection& sec : it->second) {
      for (const TIniFile::TEntry& e : sec.Entries) {
        if (Lower(e.Key) == k) return e;
      }
    }
    return std::nullopt;
  }

  // The file count as a run converts it: nothing when it is not set, or when it is not a
  // number (countError_ then holds the error the run would end with).
  std::optional<int32_t> Count() {
    // The error is turned into an empty result so that the check goes on to the rest of the file.
    // An empty result alone does not tell an unset count from a bad one; countBroken_ does.
    try {
      return control_.Count();
    } catch (const EPlatformError& e) {
      countError_ = e.what();
      return std::nullopt;
    }
  }

  void Warn(const std::string& section, const std::string& key, int line, const std::string& what) {
    std::string w = "line " + std::to_string(line) + ": [" + section + "]";
    if (!key.empty()) w += " " + key;
    warnings_.emplace_back(line, w + ": " + what);
  }

  // One key: its value as written and as a run converts it, or its default when not set.
  void Show(const std::string& section, const TControlKey& k) {
    const std::string key(k.Key);
    const std::optional<TIniFile::TEntry> e = Find(section, key);
    const std::string raw = e ? std::string(e->Value) : "";
    const std::string label = "  " + key + " (" + std::string(ControlTypeName(k.Type)) + ")";
    if (raw.empty()) {
      out_ << label << ": not set" << DefaultText(k) << "\n";
      return;
    }
    out_ << label << " = " << raw;
    // shown refers to section and to the locals key and raw, so it is valid only until Show
    // returns; the helpers must not keep it.
    const TShown shown{section, key, raw, e->Line};
    switch (k.Type) {
      case ctText:
        break;
      case ctPath:
        out_ << " -> " << control_.Path(engine_, section, key);
        break;
      case ctInteger:
      case ctBoolean:
        ShowInteger(shown, k);
        break;
      case ctVersion:
        ShowVersion(shown);
        break;
      case ctDate:
        ShowDate(shown);
        break;
      case ctCount:
        ShowCount(shown);
        break;
      case ctDigest:
      case ctSize:
        ShowChecksum(shown, k);
        break;
    }
    out_ << "\n";
  }

  // A key that is set, as Show found it.
  struct TShown {
    const std::string& Section;
    const std::string& Key;
    const std::string& Raw;
    int Line;
  };

  static std::string DefaultText(const TControlKey& k) {
    switch (k.Type) {
      case ctInteger:
        return " -> " + std::to_string(k.Default);
      case ctBoolean:
        return k.Default ? " -> true" : " -> false";
      case ctCount:
        return " -> no file entries";
      default:
        return "";
    }
  }

  // A boolean is written as an integer: 0 shows as false and any other number, such as 5, as true.
  // Text that does not convert falls back to k.Default, worded in the warning to suit the key's
  // type.
  void ShowInteger(const TShown& s, const TControlKey& k) {
    int32_t v = 0;
    if (!TryStrToInt(s.Raw, v)) {
      out_ << " -> not an integer";
      Warn(s.Section, s.Key, s.Line,
           "'" + s.Raw + "' is not an integer; a run uses the default " +
               (k.Type == ctBoolean ? std::string(k.Default ? "true" : "false")
                                    : std::to_string(k.Default)));
    } else if (k.Type == ctInteger) {
      out_ << " -> " << v;
    } else {
      out_ << " -> " << (v != 0 ? "true" : "false");
    }
  }

  // A half equal to -1 marks an invalid version. The text 65535,65535,1,0 packs its first two
  // parts into 0xFFFFFFFF, which is -1, so it fails although it is four integers; allOnes picks
  // the message that explains this.
  void ShowVersion(const TShown& s) {
    const TVersionPair v = ParseVersionString(s.Raw);
    if (v.MS != -1 && v.LS != -1) {
      out_ << " -> " << VersionText(v);
      return;
    }
    out_ << " -> not a version";
    const bool allOnes = v.MS == -1 && v.LS != -1;
    Warn(s.Section, s.Key, s.Line,
         "'" + s.Raw + "' " +
             (allOnes ? std::string("has 65535,65535 as its first parts, which marks an "
                                    "invalid version")
                      : std::string("is not a version text a,b,c,d (four integers "
                                    "separated by commas)")) +
             "; a run never finds it newer");
  }

  void ShowDate(const TShown& s) {
    int32_t date = 0;
    if (TryStrToDate(s.Raw, dates_, date)) {
      out_ << " -> " << IsoDate(date);
      return;
    }
    out_ << " -> not a date";
    Warn(s.Section, s.Key, s.Line,
         "'" + s.Raw + "' is not a date under the format " + dates_.ShortDateFormat +
             " with separator '" + std::string(1, dates_.DateSeparator) +
             "'; a run would find no update due");
  }

  void ShowCount(const TShown& s) {
    const std::optional<int32_t> n = Count();
    if (n) {
      out_ << " -> " << *n;
      return;
    }
    out_ << " -> not a number";
    Warn(s.Section, s.Key, s.Line,
         "'" + s.Raw + "' is not a number; a run would end with the error: " + countError_);
    // Remembered for Files, which then blames the bad number instead of saying that the count is
    // not set.
    countBroken_ = true;
  }

  // A checksum key of a file entry: one that does not parse makes a run refuse the entry (for
  // sha256 and size, which the run checks).
  void ShowChecksum(const TShown& s, const TControlKey& k) {
    TSha256Digest digest{};
    uint64_t size = 0;
    const bool ok = k.Type == ctDigest ? ParseHexDigest(s.Raw, digest) : ParseFileSize(s.Raw, size);
    if (ok) {
      if (k.Type == ctSize) out_ << " -> " << size << " bytes";
      return;
    }
    const bool digestKey = k.Type == ctDigest;
    out_ << (digestKey ? " -> not a SHA-256 digest" : " -> not a size");
    const bool runReads = k.Key != keys::kFileExpandedSha256.Key;
    Warn(s.Section, s.Key, s.Line,
         "'" + s.Raw + "' " +
             (digestKey ? "is not a SHA-256 digest (64 hex digits)"
                        : "is not a size in bytes (decimal digits)") +
             (runReads ? "; a run refuses this entry" : "; the installation cannot be checked"));
  }

  void Files() {
    const std::optional<TIniFile::TEntry> countEntry =
        Find(keys::kFilesCount.Section, keys::kFilesCount.Key);
    const std::optional<int32_t> count = Count();

    // Every [fileN]-like section, by number (first occurrence).
    std::map<int64_t, TIniFile::TSection> present;
    for (const TIniFile::TSection& sec : ini_.Sections()) {
      // The result sorts names three ways: negative for a section that is not a file entry, 0 for
      // one that looks like an entry but is misnamed, such as [file01], and positive for an entry
      // a run can reach.
      const int64_t n = FileEntryNumber(sec.Name);
      if (n < 0) continue;
      if (n == 0) {
        Warn(sec.Name, "", sec.Line,
             "a run never reads this section (entries are named file1, file2, ... without "
             "leading zeros)");
        continue;
      }
      // emplace ignores a number already present, so a repeated [file2] keeps its first
      // occurrence. The map also hands the entries out in ascending order, which the gap search
      // below depends on.
      present.emplace(n, sec);
    }

    // An unset or unusable count becomes 0, so every numbered section is reported as unread; a
    // negative count has the same effect. The reason given tests countBroken_ first because count
    // is empty in that case too.
    const int32_t reach = count.value_or(0);
    for (const auto& [n, sec] : present) {
      if (n <= reach) continue;
      std::string why = countBroken_ ? "the file count is not a number"
                        : !count     ? "[files] count is not set"
                                     : "[files] count is " + std::to_string(reach);
      Warn(sec.Name, "", sec.Line, why + ", so a run never reads this section");
    }
    // Past this point the count is positive, so it was set and reportGap can dereference
    // countEntry.
    if (reach <= 0) return;

    // Missing entries, reported as ranges so that a huge count stays one line.
    int64_t expected = 1;
    auto reportGap = [&](int64_t from, int64_t to) {
      if (from > to) return;
      const std::string what = from == to ? "section [file" + std::to_string(from) + "] is"
                                          : "sections [file" + std::to_string(from) + "] to [file" +
                                                std::to_string(to) + "] are";
      Warn(std::string(keys::kFilesCount.Section), std::string(keys::kFilesCount.Key),
           countEntry->Line,
           what + " missing; a run skips " + (from == to ? "that entry" : "those entries"));
    };
    // Walks the numbers upwards, with expected as the lowest one not yet accounted for. With a
    // count of 6 and sections 2 and 3, it reports 1 to 1, then passes the empty range 3 to 2,
    // which reportGap drops, and after the loop reports 4 to 6. expected is 64 bits wide, so n + 1
    // does not overflow even at the largest 32-bit count.
    for (const auto& [n, sec] : present) {
      if (n > reach) break;
      reportGap(expected, n - 1);
      expected = n + 1;
      ShowFile(static_cast<int32_t>(n));
    }
    reportGap(expected, reach);
  }

  void ShowFile(int32_t n) {
    const std::string section = FileSection(n);
    out_ << "\n[" << section << "]\n";
    for (const TControlKey& k : FileEntryKeys()) Show(section, k);
    const std::optional<TIniFile::TEntry> url = Find(section, keys::kFileUrl.Key);
    // The early return leaves out the checksum test, which does not matter for an entry a run
    // skips. The warning points to the empty url key when there is one, and otherwise to the
    // section's own line.
    if (!url || url->Value.empty()) {
      const auto it = sections_.find(section);
      const int line = it == sections_.end() ? 0 : it->second.front().Line;
      Warn(section, std::string(keys::kFileUrl.Key), url ? url->Line : line,
           "no url; a run skips this entry");
      return;
    }
    if (const auto sha256 = Find(section, keys::kFileSha256.Key);
        !sha256 || sha256->Value.empty()) {
      Warn(section, std::string(keys::kFileSha256.Key), url->Line,
           "no checksum; a run with a public key refuses this entry, and one without takes the "
           "file unchecked (netupdate publish writes sha256 and size)");
    }
  }

  // Works out which test a run would apply here: a non-empty date wins, and the version keys are
  // then not looked at. Without a date, the version found in the local file is compared with
  // newversion.
  void Decision() {
    out_ << "\n";
    const std::string dateText = control_.Date(keys::kUpdateDate);
    if (!dateText.empty()) {
      int32_t date = 0;
      if (TryStrToDate(dateText, dates_, date)) {
        out_ << "Update test: by date; due when " << IsoDate(date)
             << " is later than the date of the last date-based update.\n";
      } else {
        out_ << "Update test: by date, but the date does not convert; no update is due.\n";
      }
    } else {
      const std::string nv = control_.Version(keys::kUpdateNewVersion);
      const std::string lv = control_.Path(engine_, keys::kUpdateLocalVersion);
      if (nv.empty() || lv.empty()) {
        out_ << "Update test: by version; always due (newversion or localversion not set).\n";
      } else {
        const TVersionPair local = GetFileVersion(lv);
        out_ << "Update test: by version; " << lv << " has "
             << (local.MS == -1 && local.LS == -1 ? std::string("no version")
                                                  : "version " + VersionText(local))
             << ", so the update is " << (engine_.IsNewerVersion(nv, lv) ? "due" : "not due")
             << " here.\n";
      }
    }
    const int32_t appupdate = control_.Integer(keys::kAppUpdate);
    if (appupdate == 1 && control_.Path(engine_, keys::kAppName).empty()) {
      const std::optional<TIniFile::TEntry> e =
          Find(keys::kAppUpdate.Section, keys::kAppUpdate.Key);
      Warn(std::string(keys::kAppUpdate.Section), std::string(keys::kAppUpdate.Key),
           e ? e->Line : 0,
           "is 1 but appname is not set; a run does not hand over to the self-updater");
    }
  }

  // A repeated key: a run reads the first one only.
  void Duplicates() {
    std::map<std::string, int> firstLine;  // "section\0key" -> line
    for (const TIniFile::TSection& sec : ini_.Sections()) {
      for (const TIniFile::TEntry& e : sec.Entries) {
        const std::string id = Lower(sec.Name) + '\0' + Lower(e.Key);
        // emplace leaves the first line in place, so a third occurrence is also reported against
        // the first. Sections of the same name share their ids, so a key set in two [files]
        // sections counts as repeated. The zero byte keeps the names apart: "ab" + "c" and "a" +
        // "bc" would otherwise collide.
        const auto [it, fresh] = firstLine.emplace(id, e.Line);
        if (!fresh && Known(Lower(sec.Name), Lower(e.Key))) {
          Warn(sec.Name, std::string(e.Key), e.Line,
               "repeated; a run reads only the value on line " + std::to_string(it->second));
        }
      }
    }
  }

  // Both arguments have to be in lower case already, since only the table's side is lowered here.
  // For a file entry the section name is not compared: a number above 0 is enough, and the key
  // alone is looked up in FileEntryKeys.
  bool Known(const std::string& section, const std::string& key) const {
    const bool file = FileEntryNumber(section) > 0;
    for (const TControlKey& k : file ? FileEntryKeys() : ControlKeys()) {
      if ((file || Lower(std::string(k.Section)) == section) && Lower(std::string(k.Key)) == key) {
        return true;
      }
    }
    return false;
  }

  // Keys and sections a run does not read: fine for a publisher's own notes, but often typos.
  void Unread() {
    std::set<std::string> sections;
    for (const TControlKey& k : ControlKeys()) sections.insert(std::string(k.Section));
    for (const TIniFile::TSection& sec : ini_.Sections()) {
      const std::string name = Lower(sec.Name);
      const int64_t fileNumber = FileEntryNumber(name);
      if (fileNumber <= 0 && sections.count(name) == 0) {
        // Files has already warned about number 0, so it gets no second note here. Either way the
        // keys inside are skipped, as one message covers the section.
        if (fileNumber != 0) {
          notes_.push_back("line " + std::to_string(sec.Line) + ": section [" + sec.Name +
                           "] is not read by an update run");
        }
        continue;
      }
      for (const TIniFile::TEntry& e : sec.Entries) {
        if (!Known(name, Lower(e.Key))) {
          notes_.push_back("line " + std::to_string(e.Line) + ": [" + sec.Name + "] " +
                           std::string(e.Key) + " is not read by an update run");
        }
      }
    }
  }

  // The signature beside the file (CONTROLFILE.minisig), checked as a run with these keys
  // would check it.
  void Signature(const std::string& path) {
    if (keys_.empty()) {
      out_ << "Signature: not checked (no public key given)\n";
      return;
    }
    const std::string signaturePath = path + ".minisig";
    std::string controlText;
    std::string signatureText;
    if (!ReadSmallFile(files_, signaturePath, kMaxSignatureFileSize, signatureText)) {
      out_ << "Signature: none\n";
      warnings_.emplace_back(0, "the control file is not signed (no readable " + signaturePath +
                                    "); a run with this key refuses it");
      return;
    }
    (void)ReadSmallFile(files_, path, kIniMaxFileSize, controlText);
    const std::size_t slash = path.find_last_of("/\\");
    // The check takes the bare file name, the part after the last slash of either kind:
    // "out/update.ini" gives "update.ini".
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const TSignatureCheck check = CheckSignedFile(keys_, controlText, signatureText, name);
    if (check.Status != ssValid) {
      out_ << "Signature: not valid\n";
      warnings_.emplace_back(0, std::string("the signature is not valid: ") +
                                    SignatureStatusText(check.Status) +
                                    "; a run with this key refuses the file");
    } else if (!check.NamesFile) {
      // The signature itself holds in this branch, yet a run would refuse the file, so this still
      // counts as a warning and changes the exit code.
      out_ << "Signature: valid, but its trusted comment does not say timestamp and file\n";
      warnings_.emplace_back(0, "the trusted comment needs timestamp:<seconds> and file:" + name +
                                    "; a run with this key refuses the file");
    } else {
      out_ << "Signature: valid, timestamp " << check.Timestamp << "\n";
    }
  }

  std::ostream& out_;
  IFileSystem& files_;
  // Has to be declared before ini_, which is bound to the result of its Ini(): members are
  // initialised in declaration order, so swapping the two would call Ini() on an object not yet
  // constructed.
  const TControlFile control_;
  const TIniFile& ini_;
  TNetUpdate engine_;
  TDateSettings dates_;
  std::vector<std::string> keys_;
  std::map<std::string, std::vector<TIniFile::TSection>> sections_;  // by lower-case name
  bool countBroken_ = false;
  std::string countError_;
  std::vector<std::pair<int, std::string>> warnings_;  // (line, text)
  std::vector<std::string> notes_;
};

}  // namespace

// Options and the file name may come in any order; an option's value is taken by advancing i, so
// it is not mistaken for the file. A later --date-format or --date-separator replaces an earlier
// one, while public keys are gathered in one list.
int CmdCheck(TCliContext& context, const std::vector<std::string>& args) {
  TDateSettings dates;  // dd/mm/yyyy with '/': the engine's default DateFormat
  std::vector<std::string> keys;
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsPublicKeyOption(a)) {
      if (i + 1 >= args.size()) return UsageError(context, "check", a + " needs a value");
      std::string error;
      if (!AddPublicKey(a, args[++i], keys, error)) return UsageError(context, "check", error);
    } else if (a == "--date-format" || a == "--date-separator") {
      if (i + 1 >= args.size()) return UsageError(context, "check", a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--date-format") {
        if (v.empty()) return UsageError(context, "check", "the date format is empty");
        dates.ShortDateFormat = v;
      } else {
        if (v.size() != 1)
          return UsageError(context, "check", "the date separator is one character");
        dates.DateSeparator = v[0];
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError(context, "check", "unknown option '" + a + "'");
    } else if (file.empty()) {
      file = a;
    } else {
      return UsageError(context, "check", "expected one CONTROLFILE");
    }
  }
  if (file.empty()) return UsageError(context, "check", "expected a CONTROLFILE");

  // The engine reads a missing file as an empty one; a publisher wants to hear about it.
  if (const TStatus readable = CheckFileReadable(NativePath(file)); !readable.Ok()) {
    context.Err << "netupdate: cannot read '" << file << "': " << readable.Reason() << "\n";
    return kExitProblem;
  }
  return TChecker(context, file, dates, std::move(keys)).Run(file);
}

}  // namespace zen::cli
