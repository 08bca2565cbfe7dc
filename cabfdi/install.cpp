/*
 * Recognises cabinets by extension and expands SZDD files, either straight into place or into a
 * temporary file that the caller renames later; both expansions derive the target name from the
 * native path before writing anything.
 */
#include "cabfdi/install.h"

#include "formats/ascii.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/szdd.h"

namespace zen {

bool IsCabinetName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::size_t sep = name.find_last_of("/\\:");
  if (sep != std::string_view::npos && sep > dot) return false;
  return EqualsIgnoreAsciiCase(name.substr(dot), ".cab");
}

TExpansion ExpandInstalledFile(IFileSystem& files, const std::string& fileName,
                               TCompressedFile compressed) {
  const std::string source = NativePath(fileName);
  std::string expanded;
  if (!SzddGetExpandedName(files, source, expanded)) return exNotSzdd;  // stays as it is
  if (!SzddExpandFile(files, source, expanded)) return exFailed;        // the compressed file stays
  // Without the name comparison, a file that was replaced by its own expansion would be deleted
  // here.
  if (compressed == cfRemove && expanded != source) (void)files.Remove(source);
  return exExpanded;
}

TExpansion StageInstalledFile(IFileSystem& files, const std::string& fileName,
                              TStagedFile& staged) {
  const std::string source = NativePath(fileName);
  std::string expanded;
  if (!SzddGetExpandedName(files, source, expanded)) return exNotSzdd;
  std::string temporary;
  // Write protection is tested before expanding, so a protected target costs no temporary file;
  // staged is filled only on success.
  if (files.IsWriteProtected(expanded) ||
      !SzddExpandToTemporary(files, source, expanded, temporary)) {
    return exFailed;
  }
  staged = TStagedFile{temporary, expanded};
  return exExpanded;
}

}  // namespace zen
