// Version texts, file versions, and the two values remembered in the per-user store.
#include <optional>

#include "formats/intconv.h"
#include "netupdate/netupdate.h"
#include "platform/dates.h"
#include "platform/dirs.h"
#include "platform/pever.h"
#include "platform/store.h"

namespace zen {

namespace {

// Low 16 bits of a part, placed as the high or low half of a word.
uint32_t Low16(int32_t v) {
  return static_cast<uint32_t>(v) & 0xFFFFu;
}

int32_t Word(int32_t high, int32_t low) {
  return static_cast<int32_t>((Low16(high) << 16) | Low16(low));
}

}  // namespace

TVersionPair ParseVersionString(const std::string& text) {
  TVersionPair pair;  // both words -1
  std::string rest = text;
  std::size_t comma = rest.find(',');
  if (comma == std::string::npos) return pair;
  int32_t p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  const bool ok1 = TryStrToInt(rest.substr(0, comma), p1);
  rest.erase(0, comma + 1);

  comma = rest.find(',');
  if (comma == std::string::npos || !ok1) return pair;
  const bool ok2 = TryStrToInt(rest.substr(0, comma), p2);
  // The first word is set from part one and whatever part two gave, as the parse goes.
  pair.MS = Word(p1, p2);
  rest.erase(0, comma + 1);

  comma = rest.find(',');
  if (comma == std::string::npos || !ok2) return pair;
  const bool ok3 = TryStrToInt(rest.substr(0, comma), p3);
  rest.erase(0, comma + 1);
  const bool ok4 = TryStrToInt(rest, p4);
  if (ok3 && ok4) pair.LS = Word(p3, p4);
  return pair;
}

TVersionPair GetFileVersion(const std::string& path) {
  TVersionPair pair;
  // No cut of long paths: the whole path is used.
  if (const auto v = ReadPeFileVersion(NativePath(path))) {
    pair.MS = static_cast<int32_t>(v->MS);
    pair.LS = static_cast<int32_t>(v->LS);
  }
  return pair;
}

bool TNetUpdate::IsNewerVersion(const std::string& newVersion, const std::string& localFile) const {
  if (newVersion.empty() || localFile.empty()) return true;
  const TVersionPair local = GetFileVersion(localFile);
  const TVersionPair fresh = ParseVersionString(newVersion);
  if (fresh.MS == -1 || fresh.LS == -1) return false;
  return fresh.MS > local.MS || (fresh.MS == local.MS && fresh.LS > local.LS);
}

namespace {

constexpr const char* kLastURL = "LastURL";
constexpr const char* kLastDate = "LastDate";

std::string SubKey(const TLastURLEntry& e) {
  return e.Key + "\\" + e.Section;
}

}  // namespace

std::string TNetUpdate::GetLastURL() {
  const TLastURLEntry& e = LastURLEntry;
  IUserStore* store = platform_.Store;
  if (e.Key.empty() || e.Section.empty() || !e.Save || !store) return {};
  store->OpenKey(e.Key);
  return store->ReadString(SubKey(e), kLastURL).value_or("");
}

void TNetUpdate::SetLastURL(const std::string& address) {
  const TLastURLEntry& e = LastURLEntry;
  IUserStore* store = platform_.Store;
  if (e.Key.empty() || e.Section.empty() || !e.Save || !store) return;
  store->OpenKey(e.Key);
  store->WriteString(SubKey(e), kLastURL, address);
}

int32_t TNetUpdate::GetLastDate() {
  int32_t date = kDefaultDate1980;
  const TLastURLEntry& e = LastURLEntry;
  IUserStore* store = platform_.Store;
  // Read whatever Save says: a date written under an earlier configuration still counts.
  if (e.Key.empty() || e.Section.empty() || !store) return date;
  store->OpenKey(e.Key);
  const std::string text = store->ReadString(SubKey(e), kLastDate).value_or("");
  if (text.empty()) return date;
  const TDateSettings settings = platform_.Dates ? *platform_.Dates : TDateSettings{};
  int32_t converted = 0;
  if (TryStrToDate(text, settings, converted)) date = converted;
  return date;
}

void TNetUpdate::SetLastDate(int32_t date) {
  const TLastURLEntry& e = LastURLEntry;
  IUserStore* store = platform_.Store;
  if (e.Key.empty() || e.Section.empty() || !e.Save || !store) return;
  const TDateSettings settings = platform_.Dates ? *platform_.Dates : TDateSettings{};
  store->OpenKey(e.Key);
  store->WriteString(SubKey(e), kLastDate, DateToStr(date, settings));
}

}  // namespace zen
