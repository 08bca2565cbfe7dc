// Extraction of every file of a cabinet (.CAB) into a directory. Used by the update engine for
// downloaded cabinets and by the self-updater for cabinet components; both get the same
// behaviour. Calls share no state: several may run at the same time on different threads (an
// empty target is read against the process's current directory, which all threads share).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zen {

class IFileSystem;

// Extracts every file stored in CabFile (absolute, or relative to the current directory) into
// TargetDir.
//
// TargetDir is joined to each stored name with no separator added, so a non-empty value ends
// with a separator ('\' or '/'); an empty value means the stored names are taken relative to the
// current directory. Backslashes in either (and in CabFile) are mapped to '/' where they meet
// the file system.
//
// For each file, the directory that holds it is created when missing (only that last level);
// an existing file of the same name is overwritten; the file gets the stored MS-DOS date and
// time as its last-write time, read as they are (no time-zone conversion), and normal
// attributes. A spanning set is followed into the next cabinets found beside CabFile.
//
// Safety: a cabinet holding a stored name that is absolute, carries a drive letter or has a
// ".." component is refused as a whole before anything is written. Each file is written under a
// temporary name beside its final name and renamed into place only once complete, so a file
// that fails part-way never replaces an existing one. Files completed before a failure stay.
//
// Every file (the cabinets read, the directories made, the files written) goes through files.
//
// Returns 0 when CabFile is a cabinet and every file was extracted, -1 otherwise; no other
// code or message reaches the caller.
[[nodiscard]] int32_t ExtractCabinet(IFileSystem& files, const std::string& CabFile,
                                     const std::string& TargetDir);

// A complete new file under a temporary name beside the file it is to become (native paths).
struct TStagedFile {
  std::string Temporary;
  std::string Target;
};

// What an extraction left for its caller to put in place: the files, in the cabinet's order,
// and the directories it created for them (each after the directory that holds it).
struct TCabinetStaging {
  std::vector<TStagedFile> Files;
  std::vector<std::string> CreatedDirectories;
};

// ExtractCabinet as above, except that no file is renamed into place: each completed file
// (synced, with its stored time) stays under its temporary name and is added to staging, so the
// caller can put the files of several steps in place together, or drop them all. Nothing under
// a final name is touched, but a write-protected final name still fails the call. On -1 the
// files and directories this call made are removed again and staging is as it was before.
[[nodiscard]] int32_t ExtractCabinet(IFileSystem& files, const std::string& CabFile,
                                     const std::string& TargetDir, TCabinetStaging& staging);

}  // namespace zen
