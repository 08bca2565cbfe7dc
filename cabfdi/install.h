// The two install steps that the update engine and the self-updater share: telling a cabinet by
// its name, and expanding an SZDD-compressed file beside itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cabfdi/cabfdi.h"

namespace zen {

class IFileSystem;

// True when the extension of the name is ".CAB" in any ASCII case. The extension runs from the
// last dot, provided that dot comes after the last '/', '\' and ':' ("a.cab\b" has none).
[[nodiscard]] bool IsCabinetName(std::string_view name);

// What ExpandInstalledFile did.
enum TExpansion : uint8_t {
  exNotSzdd,   // not an SZDD file (or unreadable): left untouched
  exExpanded,  // expanded under its expanded name beside it
  exFailed,    // SZDD, but it did not expand (truncated, a full disk): everything stays as it was
};

// What becomes of the compressed file once it has expanded under another name.
enum TCompressedFile : uint8_t {
  cfKeep,    // it stays beside its expansion
  cfRemove,  // it is deleted (a failure to delete is not reported)
};

// Expands the SZDD file fileName (an engine path: backslashes are separators) into its expanded
// name in the same directory (SzddGetExpandedName: game.ex_ -> game.exe), through a temporary
// file and a rename, so a failure part-way leaves an older file of that name whole and its
// permission bits are kept. A name without a trailing '_' is its own expanded name: the file is
// then replaced by its expansion, whatever compressed says. Every file is read and written
// through files. Reports nothing itself.
[[nodiscard]] TExpansion ExpandInstalledFile(IFileSystem& files, const std::string& fileName,
                                             TCompressedFile compressed);

// The first half of ExpandInstalledFile with cfKeep: the SZDD file fileName is expanded into a
// temporary file beside its expanded name, which is not touched; staged says where both are
// (native paths) when the result is exExpanded. An expanded name that is write-protected
// (IsWriteProtected) gives exFailed, like an expansion that fails; nothing is left behind then.
// exNotSzdd as above. Putting the file in place (or removing it) is the caller's.
[[nodiscard]] TExpansion StageInstalledFile(IFileSystem& files, const std::string& fileName,
                                            TStagedFile& staged);

}  // namespace zen
