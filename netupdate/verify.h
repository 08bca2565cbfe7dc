// Checking an installation against its control file, and putting it right.
//
// VerifyInstallation fetches the control file exactly as a run does (the same settings and
// connection, the same size bound, the same signature check with PublicKeys, the same prefix
// conversion) and then looks at every [fileN] entry a run would read: the installed file in
// its target directory is hashed and compared with the entry's sha256= (and size=). A
// compressed=1 entry is installed expanded, so its expanded file is compared with
// expandedsha256=. Nothing else of the control file is looked at or carried out: no date or
// version test, no question, no program, no restart. The engine's store is read-only for the
// duration: the remembered redirection is read (it names the control file), a signed file's
// time is compared with the newest one accepted, and nothing is created or stored.
//
// RepairInstallation does the same and then downloads every damaged or missing entry through
// the run's own download path (the checksum checked while the data arrives, a temporary name,
// the expansion of a compressed file), and checks each again.
//
// Reports of the fetch and of the downloads go through OnStatus as in a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"
#include "trust/digest.h"

namespace zen {

class TNetUpdate;

enum TInstalledState : uint8_t {
  isOk,         // the installed file has the digest the entry names
  isDamaged,    // it is there with another digest (or length)
  isMissing,    // there is no file where the entry puts it
  isUnchecked,  // the entry names no digest for what is installed (no sha256=, a compressed
                // entry without expandedsha256=, a checksum key that does not parse), or it
                // is a cabinet, whose files the control file does not describe
};

// One file entry as checked: its number N of [fileN], the installed file (in the engine's path
// form; DisplayPath gives the system's), and its state.
struct TInstalledFile {
  int32_t Entry = 0;
  std::string Path;
  TInstalledState State = isUnchecked;
};

using TInstalledFileReport = std::function<void(const TInstalledFile& file)>;

// Calls checked once per file entry, in the order of the entries. False when the control file
// could not be fetched (not found, too large, refused by its signature: reported through
// OnStatus, nothing checked) or the settings end the run at once. A count that is not a number
// throws EPlatformError (ecConvert), as in a run.
bool VerifyInstallation(TNetUpdate& nu, const TInstalledFileReport& checked);

// As VerifyInstallation, then downloads the damaged and missing entries in order and calls
// repaired for each with its state after the download (isOk when it is now in place). A file
// that cannot be written is reported through OnStatus and counts as not repaired.
bool RepairInstallation(TNetUpdate& nu, const TInstalledFileReport& checked,
                        const TInstalledFileReport& repaired);

// The SHA-256 digest and length of a file (a native path), read in large blocks; false when it
// cannot be opened as a regular file or read.
bool DigestFile(IFileSystem& files, const std::string& path, TSha256Digest& digest, uint64_t& size);

}  // namespace zen
