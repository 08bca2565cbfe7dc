#include "cabfdi/cabfdi.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "platform/cabinet.h"
#include "platform/dirs.h"
#include "platform/files.h"

namespace zen {
namespace {

constexpr int OF_READ = 0;
constexpr TFdiHandle HFILE_ERROR = -1;

// Where a native path separates its directories: Windows takes both separators, POSIX only '/'
// (NativePath has turned backslashes into it; one in the current directory's path is a letter).
constexpr const char* kSeparators =
    std::filesystem::path::preferred_separator == '\\' ? "\\/" : "/";

struct TExtraction;

// What a handle given to the library points to (a handle is the address of one: never 0 or -1).
// Either a cabinet open for reading, or an output file, whose data goes to a temporary file that
// replaces the final name only when the library hands the file back complete.
struct TCabFile {
  TFileHandle Input;
  std::unique_ptr<TAtomicFileWriter> Output;
  TExtraction* Owner = nullptr;  // of an output file
  std::string Target;            // of an output file: its final name
};

// One call of ExtractCabinet. The library hands it to every notification as the user value of
// the copy; nothing is shared between calls, so extractions may run at the same time.
struct TExtraction {
  IFileSystem* Files = nullptr;
  std::string TargetDir;
  bool UseCurrentDir = false;
  // True during the first pass over a cabinet, which only vets the stored names.
  bool CheckNamesOnly = false;
  // Output files not handed back yet. Any the library leaves open (it should leave none) are
  // dropped with the extraction, not kept half-done.
  std::map<TCabFile*, std::unique_ptr<TCabFile>> Outputs;
  // When set, completed files stay under their temporary names and are listed here.
  TCabinetStaging* Staging = nullptr;
};

TFdiHandle HandleOf(TCabFile* file) {
  return reinterpret_cast<TFdiHandle>(file);
}

TCabFile* FileOf(TFdiHandle handle) {
  return handle == 0 || handle == HFILE_ERROR ? nullptr : reinterpret_cast<TCabFile*>(handle);
}

// Text before the last separator of a stored or native name ("" when there is none).
std::string DirectoryPart(const std::string& name) {
  std::string::size_type slash = name.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// A stored name may only name something below the target directory.
bool IsSafeStoredName(const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') {
    return false;
  }
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  std::string::size_type start = 0;
  while (start <= name.size()) {
    std::string::size_type end = name.find_first_of("\\/", start);
    if (end == std::string::npos) {
      end = name.size();
    }
    if (name.compare(start, end - start, "..") == 0) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// The library opens cabinets by name alone: the open callback has no user value. So every name
// it is given to open begins with the token of the extraction it belongs to, "|<serial>|", before
// the cabinet's own path (the cabinet path handed to FdiCopy carries it, and the library joins
// next-cabinet names to that path). '|' begins no absolute path on any system, so a real name is
// never taken for a token. While it runs, each extraction is listed here under its serial; the
// open callback finds it there, and a name whose token names no running extraction opens
// nothing. Nothing here belongs to a thread: extractions on several threads, or one inside
// another, each find their own.
class TLiveExtractions {
 public:
  uint64_t Add(TExtraction& extraction) {
    const std::lock_guard lock(mutex_);
    const uint64_t serial = ++lastSerial_;
    live_.emplace(serial, &extraction);
    return serial;
  }
  void Remove(uint64_t serial) {
    const std::lock_guard lock(mutex_);
    live_.erase(serial);
  }
  // The file system of the extraction whose token begins name, and the rest of the name.
  IFileSystem* Find(std::string_view name, std::string_view& rest) {
    if (name.size() < 3 || name[0] != '|') {
      return nullptr;
    }
    const std::size_t end = name.find('|', 1);
    if (end == std::string_view::npos) {
      return nullptr;
    }
    uint64_t serial = 0;
    const auto [last, error] = std::from_chars(name.data() + 1, name.data() + end, serial);
    if (error != std::errc{} || last != name.data() + end) {
      return nullptr;
    }
    rest = name.substr(end + 1);
    const std::lock_guard lock(mutex_);
    auto it = live_.find(serial);
    return it == live_.end() ? nullptr : it->second->Files;
  }

 private:
  std::mutex mutex_;
  uint64_t lastSerial_ = 0;
  std::map<uint64_t, TExtraction*> live_;
};

TLiveExtractions& LiveExtractions() {
  static TLiveExtractions live;
  return live;
}

// An extraction's place in the list, for as long as it runs.
class TListedExtraction {
 public:
  explicit TListedExtraction(TExtraction& extraction)
      : serial_(LiveExtractions().Add(extraction)) {}
  ~TListedExtraction() { LiveExtractions().Remove(serial_); }
  TListedExtraction(const TListedExtraction&) = delete;
  TListedExtraction& operator=(const TListedExtraction&) = delete;
  // What the names of this extraction's cabinets begin with.
  std::string Token() const { return "|" + std::to_string(serial_) + "|"; }

 private:
  uint64_t serial_;
};

void* CabAlloc(uint32_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

void CabFree(void* block) {
  std::free(block);
}

// Opens an existing regular file for reading. Anything else (a directory, a pipe) is refused
// without blocking on it.
TFdiHandle OpenCabinet(IFileSystem& files, const std::string& name) {
  TFileHandle input;
  if (!files.OpenRegularFileForReading(NativePath(name), input).Ok()) {
    return HFILE_ERROR;
  }
  TCabFile* file = new (std::nothrow) TCabFile{.Input = std::move(input)};
  return file == nullptr ? HFILE_ERROR : HandleOf(file);
}

// The library's open: name is an extraction's token and a cabinet's path.
TFdiHandle CabOpen(const char* name, int flags, int permission) {
  (void)permission;
  std::string_view path;
  IFileSystem* files = LiveExtractions().Find(name, path);
  if (flags != OF_READ || files == nullptr) {
    return HFILE_ERROR;
  }
  return OpenCabinet(*files, std::string(path));
}

int32_t CabRead(TFdiHandle handle, void* buffer, uint32_t count) {
  TCabFile* file = FileOf(handle);
  std::size_t read = 0;
  if (file == nullptr || !file->Input.IsOpen() || count > INT32_MAX ||
      !file->Input.Read(buffer, count, read).Ok()) {
    return -1;
  }
  return static_cast<int32_t>(read);
}

int32_t CabWrite(TFdiHandle handle, const void* buffer, uint32_t count) {
  TCabFile* file = FileOf(handle);
  if (file == nullptr || !file->Output || count > INT32_MAX ||
      !file->Output->Write(buffer, count).Ok()) {
    return -1;
  }
  return static_cast<int32_t>(count);
}

// The library closes an output handle itself only when it abandons the file part-way: the
// unfinished data is dropped and whatever stood under the final name stays.
int32_t CabClose(TFdiHandle handle) {
  TCabFile* file = FileOf(handle);
  if (file == nullptr) {
    return -1;
  }
  if (file->Output) {
    return file->Owner->Outputs.erase(file) > 0 ? 0 : -1;
  }
  const bool closed = file->Input.Close().Ok();
  delete file;
  return closed ? 0 : -1;
}

int64_t CabSeek(TFdiHandle handle, int64_t distance, int origin) {
  TCabFile* file = FileOf(handle);
  if (file == nullptr || !file->Input.IsOpen() || origin < 0 || origin > 2) {
    return -1;
  }
  int64_t position = 0;
  const TSeekOrigin from = origin == 0 ? soBegin : origin == 1 ? soCurrent : soEnd;
  return file->Input.Seek(distance, from, position).Ok() ? position : -1;
}

// MS-DOS date and time as seconds since 1970, read as UTC: no time-zone conversion. False for
// a value that names no real moment (month 0, day 31 of April, hour 25...).
bool DosDateTimeToSeconds(uint16_t date, uint16_t time, int64_t& out) {
  const int day = date & 0x1F;
  const int month = (date >> 5) & 0x0F;
  const int year = 1980 + (date >> 9);
  const int second = (time & 0x1F) * 2;
  const int minute = (time >> 5) & 0x3F;
  const int hour = time >> 11;
  if (hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  const std::chrono::year_month_day ymd{std::chrono::year{year},
                                        std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) {
    return false;
  }
  const int64_t days = std::chrono::sys_days{ymd}.time_since_epoch().count();
  out = days * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

TFdiHandle CreateOutput(TExtraction& extraction, const char* storedName) {
  std::string stored = storedName;
  if (!IsSafeStoredName(stored)) {
    return -1;
  }

  // The directory of the file; only its last level is created.
  std::string directory;
  if (extraction.UseCurrentDir) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(NativePath(stored), ec);
    directory =
        ec ? NativePath(DirectoryPart(stored)) : full.lexically_normal().parent_path().string();
  } else {
    directory = NativePath(extraction.TargetDir + DirectoryPart(stored));
  }
  IFileSystem& files = *extraction.Files;
  if (!directory.empty() && !files.IsDirectory(directory) &&
      files.CreateDirectoryLevel(directory).Ok() && extraction.Staging != nullptr) {
    extraction.Staging->CreatedDirectories.push_back(directory);
  }

  std::string finalName = NativePath(extraction.TargetDir + stored);
  if (files.IsWriteProtected(finalName)) {
    return -1;
  }
  // The temporary file sits beside the final one so that the rename stays within one file
  // system. Each extracted file reaches the disk before it replaces the earlier one, so a crash
  // never leaves an empty file in its place; it takes the default permission bits, not those
  // of a file it replaces.
  auto output = std::make_unique<TAtomicFileWriter>(files);
  if (!output->Create(finalName, "cab", TAtomicWriteOptions{.KeepPermissions = false, .Sync = true})
           .Ok()) {
    return -1;
  }
  auto file = std::make_unique<TCabFile>(
      TCabFile{.Output = std::move(output), .Owner = &extraction, .Target = finalName});
  TCabFile* key = file.get();
  extraction.Outputs.emplace(key, std::move(file));
  return HandleOf(key);
}

// Completes an output file: stored time as last-write time, closed, moved into place. A file
// that cannot be closed or moved fails the extraction instead of being reported as written.
TFdiHandle FinishOutput(TExtraction& extraction, const TFdiNotification& n) {
  auto it = extraction.Outputs.find(FileOf(n.hf));
  if (it == extraction.Outputs.end()) {
    return -1;
  }
  std::unique_ptr<TAtomicFileWriter> output = std::move(it->second->Output);
  const std::string target = std::move(it->second->Target);
  extraction.Outputs.erase(it);
  int64_t seconds = 0;
  if (DosDateTimeToSeconds(n.date, n.time, seconds)) {
    (void)output->SetLastWriteTime(seconds);
  }
  if (extraction.Staging == nullptr) {
    return output->Commit().Ok() ? 1 : -1;
  }
  std::string temporary;
  if (!output->Keep(temporary).Ok()) {
    return -1;
  }
  extraction.Staging->Files.push_back(TStagedFile{temporary, target});
  return 1;
}

TFdiHandle CabNotify(TFdiNotificationType type, TFdiNotification* n) {
  TExtraction& extraction = *static_cast<TExtraction*>(n->pv);
  switch (type) {
    case fdintCOPY_FILE:
      if (extraction.CheckNamesOnly) {
        return IsSafeStoredName(n->psz1) ? 0 : -1;
      }
      return CreateOutput(extraction, n->psz1);
    case fdintCLOSE_FILE_INFO:
      return FinishOutput(extraction, *n);
    case fdintNEXT_CABINET:
      // Asked again, the next cabinet was not found beside the first: it will not appear.
      return n->fdie == fdieNONE ? 0 : -1;
    default:
      return 0;
  }
}

// The directory of a cabinet as the library wants it: the lexically normalised absolute
// directory with its separator at the end (the system's separator: "//" for a cabinet in the
// POSIX root), and the cabinet's file name. False when the absolute path cannot be made.
bool SplitCabinetPath(const std::string& native, std::string& directory, std::string& name) {
  const std::string::size_type slash = native.find_last_of(kSeparators);
  name = slash == std::string::npos ? native : native.substr(slash + 1);
  std::error_code ec;
  const std::string full = std::filesystem::absolute(native, ec).lexically_normal().string();
  if (ec) {
    return false;
  }
  const std::string::size_type cut = full.find_last_of(kSeparators);
  directory = cut == std::string::npos ? std::string() : full.substr(0, cut == 0 ? 1 : cut);
  directory += static_cast<char>(std::filesystem::path::preferred_separator);
  return true;
}

// The two passes over a cabinet known to be one: the stored names are vetted before the first
// byte is written, then every file is extracted.
bool CopyCabinet(TFdiContext* context, TExtraction& extraction, const std::string& cabFile) {
  const TListedExtraction listed(extraction);
  std::string directory;
  std::string name;
  if (!SplitCabinetPath(NativePath(cabFile), directory, name)) {
    return false;
  }
  const std::string path = listed.Token() + directory;
  extraction.CheckNamesOnly = true;
  const bool namesOk =
      FdiCopy(context, name.c_str(), path.c_str(), 0, CabNotify, nullptr, &extraction);
  extraction.CheckNamesOnly = false;
  const bool copied =
      namesOk && FdiCopy(context, name.c_str(), path.c_str(), 0, CabNotify, nullptr, &extraction);
  extraction.Outputs.clear();
  return copied;
}

}  // namespace

namespace {

int32_t Extract(IFileSystem& files, const std::string& CabFile, const std::string& TargetDir,
                TCabinetStaging* staging) {
  TFdiHandle probe = OpenCabinet(files, CabFile);
  if (probe == HFILE_ERROR) {
    return -1;
  }
  (void)CabClose(probe);

  TExtraction extraction;
  extraction.Files = &files;
  extraction.TargetDir = TargetDir;
  extraction.UseCurrentDir = TargetDir.empty();
  extraction.Staging = staging;
  TErf erf;
  TFdiContext* context =
      FdiCreate(CabAlloc, CabFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek, cpu80386, &erf);
  if (context == nullptr) {
    return -1;
  }

  bool isCabinet = false;
  TFdiHandle handle = OpenCabinet(files, CabFile);
  if (handle != HFILE_ERROR) {
    TFdiCabinetInfo info;
    isCabinet = FdiIsCabinet(context, handle, &info);
    (void)CabClose(handle);
  }
  const bool copied = isCabinet && CopyCabinet(context, extraction, CabFile);
  const bool destroyed = FdiDestroy(context);
  return copied && destroyed ? 0 : -1;
}

}  // namespace

int32_t ExtractCabinet(IFileSystem& files, const std::string& CabFile,
                       const std::string& TargetDir) {
  return Extract(files, CabFile, TargetDir, nullptr);
}

int32_t ExtractCabinet(IFileSystem& files, const std::string& CabFile, const std::string& TargetDir,
                       TCabinetStaging& staging) {
  const std::size_t fileCount = staging.Files.size();
  const std::size_t directoryCount = staging.CreatedDirectories.size();
  if (Extract(files, CabFile, TargetDir, &staging) == 0) {
    return 0;
  }
  // Undone in reverse: the files first, then each directory before the one that holds it.
  for (std::size_t i = staging.Files.size(); i > fileCount; --i) {
    (void)files.Remove(staging.Files[i - 1].Temporary);
  }
  for (std::size_t i = staging.CreatedDirectories.size(); i > directoryCount; --i) {
    (void)files.RemoveDirectoryLevel(staging.CreatedDirectories[i - 1]);
  }
  staging.Files.resize(fileCount);
  staging.CreatedDirectories.resize(directoryCount);
  return -1;
}

}  // namespace zen
