// The signature step of a run: with PublicKeys set, the control file counts only when the
// ".minisig" beside it verifies under one of the keys, names the control file, and is not older
// than the newest one accepted before ("LastSignedTime" in the store).
#include <cstdint>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/ini.h"
#include "netupdate/connection.h"
#include "netupdate/engine_access.h"
#include "netupdate/run.h"
#include "netupdate/signature.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/store.h"
#include "trust/minisign.h"

namespace zen {
namespace {

constexpr const char* kLastSignedTime = "LastSignedTime";
constexpr const char* kSignatureSuffix = ".minisig";

// The trusted keys; false when one does not parse or there are more than two.
bool TrustedKeys(const std::vector<std::string>& texts, std::vector<TMinisignKey>& keys) {
  if (texts.size() > kMaxPublicKeys) return false;
  for (const std::string& text : texts) {
    TMinisignKey key;
    if (ParsePublicKey(text, key) != ssValid) return false;
    keys.push_back(key);
  }
  return true;
}

bool CanUseStore(const TLastURLEntry& e, IUserStore* store) {
  return !e.Key.empty() && !e.Section.empty() && store != nullptr;
}

uint64_t LastSignedTime(const TLastURLEntry& e, IUserStore* store) {
  if (!CanUseStore(e, store)) return 0;
  store->OpenKey(e.Key);
  const std::string text =
      store->ReadString(e.Key + "\\" + e.Section, kLastSignedTime).value_or("");
  uint64_t seconds = 0;
  return ParseTimestamp(text, seconds) ? seconds : 0;
}

// Written whatever Save says: forgetting it would let an older signed file back in.
void SetLastSignedTime(const TLastURLEntry& e, IUserStore* store, uint64_t seconds) {
  if (!CanUseStore(e, store)) return;
  store->OpenKey(e.Key);
  store->WriteString(e.Key + "\\" + e.Section, kLastSignedTime, std::to_string(seconds));
}

}  // namespace

bool ReadSmallFile(IFileSystem& files, const std::string& path, std::size_t maxBytes,
                   std::string& text) {
  TFileHandle in;
  TFileInfo info;
  if (!files.OpenRegularFileForReading(NativePath(path), in).Ok() || !in.Query(info).Ok() ||
      info.Size > maxBytes) {
    return false;
  }
  text.assign(static_cast<std::size_t>(info.Size) + 1, '\0');
  std::size_t count = 0;
  if (!in.Read(text.data(), text.size(), count).Ok() || count > info.Size) return false;
  text.resize(count);
  return true;
}

TSignatureCheck CheckSignedFile(const std::vector<std::string>& publicKeys,
                                const std::string& controlText, const std::string& signatureText,
                                const std::string& controlName) {
  TSignatureCheck check;
  std::vector<TMinisignKey> keys;
  TMinisignSignature signature;
  if (!TrustedKeys(publicKeys, keys)) {
    check.Status = ssBadKey;
  } else if (ParseSignature(signatureText, signature) != ssValid) {
    check.Status = ssBadFormat;
  } else {
    check.Status = VerifySignature(keys, signature, controlText);
  }
  if (check.Status != ssValid) return check;
  const TTrustedComment comment = ParseTrustedComment(signature.TrustedComment);
  check.Timestamp = comment.Timestamp;
  check.NamesFile = comment.HasTimestamp && comment.HasFile && comment.File == controlName;
  return check;
}

// Fetched like the control file (the same transfer, the same temporary directory) and deleted
// with it.
bool TControlFetch::AcceptSignature(const std::string& localControlFile, std::string& controlText) {
  const std::string signatureAddress = startAddress_ + kSignatureSuffix;
  TSizeLimit limit{kMaxSignatureFileSize};
  const bool fetched =
      TEngineAccess::DownloadFile(nu_, conn_, signatureAddress, tempDir_, false, &limit);
  TLocalControlCopy signatureCopy(nu_.Files(), tempDir_ + nu_.ExtractURLFileName(signatureAddress),
                                  nu_.UpdateType == fileUpdate ? signatureAddress : std::string());
  std::string signatureText;
  TSignatureCheck check;
  if (fetched &&
      ReadSmallFile(nu_.Files(), tempDir_ + nu_.ExtractURLFileName(signatureAddress),
                    kMaxSignatureFileSize, signatureText) &&
      ReadSmallFile(nu_.Files(), localControlFile, kIniMaxFileSize, controlText)) {
    check = CheckSignedFile(nu_.PublicKeys, controlText, signatureText,
                            nu_.ExtractURLFileName(startAddress_));
  }
  if (check.Status != ssValid || !check.NamesFile) {
    nu_.DoStatus("Update control file signature not valid", scFileNotAvailable, 0);
    return false;
  }
  IUserStore* store = nu_.Platform().Store;
  if (check.Timestamp < LastSignedTime(nu_.LastURLEntry, store)) {
    nu_.DoStatus("Update control file is older than the last one accepted", scFileNotAvailable, 0);
    return false;
  }
  SetLastSignedTime(nu_.LastURLEntry, store, check.Timestamp);
  return true;
}

}  // namespace zen
