// The restart handoff: writes the self-updater out of the program and hands over to it.
#include <cerrno>
#include <cstring>
#include <string>

#include "netupdate/netupdate.h"
#include "platform/dirs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/szdd.h"

namespace zen {
namespace {

const char* const kCompressedName = "upd.ex_";
const char* const kExpandedName = "upd.exe";

[[noreturn]] void ThrowWrite(const std::string& path, int err) {
  throw EPlatformError(ecInOut, "Cannot write the file " + path + ": " + std::strerror(err) +
                                    ". Check that the temporary directory exists and that there "
                                    "is room on its disk.");
}

void WriteWhole(const std::string& path, const TResource& resource) {
  // No link followed: in a shared temporary directory the fixed name could be a planted link.
  TFileHandle file = CreateFileNoFollow(path);
  if (!file.Valid() || !file.Write(resource.Data, resource.Size) || !file.Close()) {
    ThrowWrite(path, errno);
  }
}

// True when path is a regular file of this user holding exactly expected. It is made
// executable, and writable by no one else, before it is read, so what was compared is what runs.
bool IsOurUpdater(const std::string& path, const std::string& expected) {
  TFileHandle file = OpenFileForReading(path, flNoFollow);
  uint64_t size = 0;
  if (!file.Valid() || !file.IsRegularFile() || !file.IsOwnedByCurrentUser() || !file.Size(size) ||
      size != expected.size() || !file.SetPermissions(0755)) {
    return false;
  }
  std::string actual(expected.size(), '\0');
  return file.Read(actual.data(), actual.size()) == static_cast<int64_t>(actual.size()) &&
         actual == expected;
}

}  // namespace

void TNetUpdate::ExtractUpdater() {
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
  const std::string tempDir = GetTempDirectory(*platform_.Dirs);
  WriteWhole(NativePath(tempDir + kCompressedName), resource);
  ExpandCompressedFile(tempDir + kCompressedName);
  // The expansion reports nothing, and an older upd.exe (or someone else's) may lie in the
  // temporary directory: only the exact program that this handover wrote may be started.
  const std::string updater = NativePath(tempDir + kExpandedName);
  if (!IsOurUpdater(updater, expected)) {
    throw EPlatformError(ecInOut, "The self-updater could not be written to " + updater +
                                      ". Check that the temporary directory is writable and that "
                                      "there is room on its disk, then update again.");
  }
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
  ExtractUpdater();
  const uint32_t processId = GetCurrentProcessId();
  // Values go in unescaped: the self-updater's argument rules are made for this shape.
  // Built by appending: chained operator+ trips a false -Wrestrict in GCC 12 at -O2.
  std::string commandLine = "\"";
  commandLine.append(GetTempDirectory(*platform_.Dirs)).append(kExpandedName).append("\" ");
  commandLine.append(std::to_string(processId)).append(" \"").append(AppName);
  commandLine.append("\" \"").append(AppComps).append("\"");
  (void)platform_.Shell->WinExec(commandLine, SW_SHOW);
  platform_.Host->Terminate();
}

}  // namespace zen
