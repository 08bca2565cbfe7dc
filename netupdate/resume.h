// Parts of broken downloads. What arrived of a transfer that broke off stays beside its target
// as a hidden part file, ".<name>.resume-part", with a small record, ".<name>.resume-info": the
// address, the target's name, the whole file's length when the server told it, and the
// server's validator of that version of the file (HTTP ETag or Last-Modified, FTP size and
// modification time). A later transfer of the same address into the same target asks the
// server for the rest only (TDownloadPart::TakeUp); once the file is whole the part becomes the
// target and the record goes.
//
// Other local users can neither read nor plant a part: both files are created new (never
// through an existing name or link) with the bits 0600, are opened without following links,
// and are taken up only when they are regular files of this user. Anything else in their place
// is removed and the transfer starts from the first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace zen {

// What a part was fetched as.
struct TPartRecord {
  std::string Address;
  std::string FileName;  // the target's name, as the part's own name may be cut
  std::optional<uint64_t> Total;
  std::string Validator;
};

// The part of one target. Created by a download of that target; what it holds stays on the
// disk when the object goes, unless it was committed or discarded.
class TDownloadPart {
 public:
  // localFile: the target as the engine names it (engine path form).
  TDownloadPart(IFileSystem& files, const std::string& localFile);
  ~TDownloadPart();
  TDownloadPart(const TDownloadPart&) = delete;
  TDownloadPart& operator=(const TDownloadPart&) = delete;

  // Takes up the part left for address by an earlier transfer: the number of bytes it holds,
  // 0 when there is none. A part whose record does not name this address and target, or that
  // is not a regular file of this user, is removed.
  uint64_t TakeUp(const std::string& address);
  const TPartRecord& Record() const { return record_; }
  uint64_t Held() const { return held_; }

  // Starts the part anew (whatever it held goes) and writes its record first. Throws
  // EPlatformError (ecInOut) when the part cannot be created.
  void Restart(const TPartRecord& record);
  // Gives the held bytes to sink block by block, from the first; false when they cannot be
  // read or sink refused a block.
  bool ReadHeld(const std::function<bool(const char*, std::size_t)>& sink);
  // Appends data; throws EPlatformError (ecInOut) when it cannot be written.
  void Write(const char* data, std::size_t size);
  // Writes out what is gathered and closes the part; it stays for a later transfer. Quiet: a
  // part that cannot be kept is removed.
  void Keep();
  // Puts the part in place of the target, with the permission bits of the file it replaces
  // (the default ones for a new file), and removes the record. Throws EPlatformError (ecInOut).
  void Commit();
  // Removes the part and its record.
  void Discard();

 private:
  void Flush();
  void Throw(const char* what, const TStatus& status) const;
  bool Usable(const TFileHandle& file, uint64_t maxSize) const;
  bool ReadRecord(TPartRecord& record) const;
  void WriteRecord(const TPartRecord& record);

  IFileSystem& files_;
  std::string target_;  // native
  std::string shown_;   // as the player knows it
  std::string part_;
  std::string info_;
  TPartRecord record_;
  TFileHandle file_;
  uint64_t held_ = 0;
  std::vector<char> pending_;
};

// The part files of targets in dir (engine path form, ending with a separator or empty) whose
// record names an address that is not in addresses, or that have no readable record: removed.
// Only names of the part form are looked at, and only regular files of this user removed.
void RemoveStaleParts(IFileSystem& files, const std::string& dir,
                      const std::set<std::string>& addresses);

// The part of the target localFile, and its record, removed when they are there.
void RemovePart(IFileSystem& files, const std::string& localFile);

}  // namespace zen
