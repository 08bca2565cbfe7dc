// The restart handoff: writes the self-updater out of the program and hands over to it.
#include <string>

#include "formats/error.h"
#include "formats/szdd.h"
#include "netupdate/host.h"
#include "netupdate/netupdate.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace zen {
namespace {

const char* const kCompressedName = "upd.ex_";
const char* const kExpandedName = "upd.exe";

// Writes data into a file created new at path with the permission bits mode. A file left there
// by an earlier handover is removed first; whatever is there after that (a link, a pipe planted
// in between) makes the creation fail instead of being written through or waited on.
void WriteNew(IFileSystem& files, const std::string& path, const void* data, std::size_t size,
              unsigned mode) {
  (void)files.Remove(path);
  TFileHandle file;
  TStatus status = files.CreateNew(path, mode, file);
  // The umask may have taken bits away: the owner needs all of mode (the updater runs).
  if (status.Ok()) status = file.SetPermissions(mode);
  if (status.Ok()) status = file.Write(data, size);
  if (status.Ok()) status = file.Close();
  status.WithContext("Cannot write the file " + path)
      .ThrowIfFailed(
          "Check that the temporary directory exists and that there is room on its disk.");
}

// True when path is a regular file of this user holding exactly expected. It is made
// executable by its owner only before it is read, so what was compared is what runs.
bool IsOurUpdater(IFileSystem& files, const std::string& path, const std::string& expected) {
  TFileHandle file;
  TFileInfo info;
  if (!files.OpenForReading(path, flNoFollow, file).Ok() || !file.Query(info).Ok() ||
      !info.Regular || !info.OwnedByCurrentUser || info.Size != expected.size() ||
      !file.SetPermissions(0700).Ok()) {
    return false;
  }
  std::string actual(expected.size(), '\0');
  std::size_t count = 0;
  return file.Read(actual.data(), actual.size(), count).Ok() && count == actual.size() &&
         actual == expected;
}

}  // namespace

std::string TNetUpdate::ExtractUpdater() {
  const TResource& resource = platform_.UpdaterResource;
  if (resource.Empty()) {
    throw EPlatformError(ecResource,
                         "This program does not carry the self-updater, so the update of its own "
                         "files cannot be installed. Reinstall the program.");
  }
  std::string expected;
  if (!SzddExpand(std::string(reinterpret_cast<const char*>(resource.Data), resource.Size),
                  expected)) {
    throw EPlatformError(ecResource,
                         "The self-updater that this program carries is damaged, so the update of "
                         "its own files cannot be installed. Reinstall the program.");
  }
  // The temporary directory, or where it does not let programs start, one of the user's own.
  const std::string dir = AddBackslash(platform_.Dirs->ProgramTempPath());
  const std::string packed = NativePath(dir + kCompressedName);
  const std::string updater = NativePath(dir + kExpandedName);
  // The compressed copy, then its expansion (the bytes checked above): both created new, upd.exe
  // with its final bits from the first moment, never writable by anyone else.
  IFileSystem& files = Files();
  WriteNew(files, packed, resource.Data, resource.Size, 0600);
  try {
    WriteNew(files, updater, expected.data(), expected.size(), 0700);
  } catch (const EPlatformError&) {
    (void)files.Remove(packed);
    throw;
  }
  (void)files.Remove(packed);
  if (!IsOurUpdater(files, updater, expected)) {
    throw EPlatformError(ecInOut, "The self-updater could not be written to " + updater +
                                      ". Check that the temporary directory is writable and that "
                                      "there is room on its disk, then update again.");
  }
  return dir + kExpandedName;
}

void TNetUpdate::RestartApplication() {
  bool allow = true;
  if (OnAppRestart) {
    OnAppRestart(*this, allow);
  } else {
    allow = platform_.Host->MessageDlg("Shutting down application to update executable files ?",
                                       mtConfirmation, mbYes + mbNo, 0) == mrYes;
  }
  if (!allow) {
    return;
  }
  const std::string updater = ExtractUpdater();
  const uint32_t processId = GetCurrentProcessId();
  // Values go in unescaped: the self-updater's argument rules are made for this shape.
  // Built by appending: chained operator+ trips a false -Wrestrict in GCC 12 at -O2.
  std::string commandLine = "\"";
  commandLine.append(updater).append("\" ");
  commandLine.append(std::to_string(processId)).append(" \"").append(AppName);
  commandLine.append("\" \"").append(AppComps).append("\"");
  // Ending without a running self-updater would install nothing and look like success: the
  // program stays, and the caller shows the error.
  if (!platform_.Shell->WinExec(commandLine, SW_SHOW)) {
    throw EPlatformError(ecInOut, "The self-updater " + NativePath(updater) +
                                      " could not be started, so the update of this program's "
                                      "own files was not installed and the program keeps "
                                      "running. Check that its directory lets programs start "
                                      "(not mounted noexec), then update again.");
  }
  platform_.Host->Terminate();
}

}  // namespace zen
