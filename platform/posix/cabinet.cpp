#include "platform/cabinet.h"

#include "platform/cabinet_base.h"

#include <mspack.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace zen {
namespace {

// libmspack names every file it opens. Two of its opens must reach a handle the caller already
// holds rather than a name: the probed handle of FdiIsCabinet and the output handle answered
// for fdintCOPY_FILE. These markers are compared by address, so no real file name can match.
constexpr char kProbeName[] = "";
constexpr char kOutputName[] = "";

// How often fdintNEXT_CABINET is repeated for one missing cabinet before the copy fails.
constexpr int kNextCabinetAttempts = 4;

constexpr std::size_t kPathBufferSize = 4096;

// libmspack's input bit buffer; larger than its default so that fewer reads go through the
// callbacks.
constexpr int kDecompressionBuffer = 65536;

// What libmspack is given as its system: our callbacks, and the context they serve. libmspack
// hands a pointer to System back to its open and alloc callbacks; System is the first member, so
// that pointer is a pointer to the bridge.
struct TBridge {
  mspack_system System;
  TFdiContext* Context;
};
static_assert(std::is_standard_layout_v<TBridge>);

}  // namespace

struct TFdiContext {
  TBridge Bridge{};
  TFdiCallbacks Callbacks;
  TErf* Erf = nullptr;
  mscab_decompressor* Decompressor = nullptr;
  TFdiHandle ProbeHandle = -1;
  TFdiHandle OutputHandle = -1;
  // libmspack keeps the name of every opened cabinet and reopens the file by it later.
  std::deque<std::string> Names;
};

namespace {

// Each block handed to libmspack is preceded by this header (kBlockHeader bytes keep the block
// aligned as the caller's alloc aligned it): the context, whose free callback must take the
// block back (libmspack's free has no context argument), and a seal made from the header's
// address and the context, by which a header is recognised.
struct TBlockHeader {
  TFdiContext* Context;
  uintptr_t Seal;
};
constexpr std::size_t kBlockHeader = 16;
static_assert(sizeof(TBlockHeader) <= kBlockHeader);

uintptr_t SealOf(uintptr_t header, const TFdiContext* context) {
  return header ^ reinterpret_cast<uintptr_t>(context) ^
         static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
}

// How far before libmspack's copy of the system the header of the block holding it is looked
// for. libmspack keeps the copy among the first fields of its extraction state.
constexpr std::size_t kCopySearchLimit = 256;

int SysRead(mspack_file* file, void* buffer, int bytes);

// The context of the system structure a callback was handed. Mostly it is the bridge's own.
// libmspack's decompressors are handed instead a copy of it with their own read and write, which
// libmspack keeps inside its extraction state, a block it allocated through the bridge: the
// header of that block, found by walking back from the copy, names the context. Null when no
// context can be found (the allocation then fails; nothing is opened).
TFdiContext* ContextOf(const mspack_system* system) {
  if (system == nullptr) {
    return nullptr;
  }
  if (system->read == SysRead) {
    return reinterpret_cast<const TBridge*>(system)->Context;
  }
  const auto address = reinterpret_cast<uintptr_t>(system);
  for (std::size_t back = kBlockHeader; back <= kBlockHeader + kCopySearchLimit && back <= address;
       back += alignof(void*)) {
    const uintptr_t candidate = address - back;
    TBlockHeader header;
    std::memcpy(&header, reinterpret_cast<const void*>(candidate), sizeof header);
    if (header.Context != nullptr && header.Seal == SealOf(candidate, header.Context)) {
      return header.Context;
    }
  }
  return nullptr;
}

struct TFile {
  TFdiContext* Context;
  TFdiHandle Handle;
  bool Owned;  // opened by name here, so closed here; borrowed handles are the caller's
};

TFile* FileOf(mspack_file* file) {
  return reinterpret_cast<TFile*>(file);
}

mspack_file* SysOpen(mspack_system* system, const char* name, int mode) {
  TFdiContext* context = ContextOf(system);
  if (context == nullptr) {
    return nullptr;
  }
  TFdiHandle handle = -1;
  bool owned = false;
  if (name == kProbeName && mode == MSPACK_SYS_OPEN_READ) {
    handle = context->ProbeHandle;
  } else if (name == kOutputName && mode == MSPACK_SYS_OPEN_WRITE) {
    handle = context->OutputHandle;
  } else if (mode == MSPACK_SYS_OPEN_READ && name != nullptr) {
    handle = context->Callbacks.Open(name, 0, 0);
    owned = true;
  }
  if (handle == -1) {
    return nullptr;
  }
  TFile* file = new (std::nothrow) TFile{context, handle, owned};
  if (file == nullptr && owned) {
    context->Callbacks.Close(handle);
  }
  return reinterpret_cast<mspack_file*>(file);
}

void SysClose(mspack_file* file) {
  TFile* f = FileOf(file);
  if (f == nullptr) {
    return;
  }
  if (f->Owned) {
    f->Context->Callbacks.Close(f->Handle);
  }
  delete f;
}

// Moves bytes through the caller's read or write callback; -1 when it fails or answers more
// than was asked.
template <class TCallback>
int Move(TCallback TFdiCallbacks::*callback, mspack_file* file, void* buffer, int bytes) {
  TFile* f = FileOf(file);
  if (bytes < 0) {
    return -1;
  }
  int32_t n = (f->Context->Callbacks.*callback)(f->Handle, buffer, static_cast<uint32_t>(bytes));
  return n < 0 || n > bytes ? -1 : n;
}

int SysRead(mspack_file* file, void* buffer, int bytes) {
  return Move(&TFdiCallbacks::Read, file, buffer, bytes);
}

int SysWrite(mspack_file* file, void* buffer, int bytes) {
  return Move(&TFdiCallbacks::Write, file, buffer, bytes);
}

int SysSeek(mspack_file* file, off_t offset, int mode) {
  TFile* f = FileOf(file);
  return f->Context->Callbacks.Seek(f->Handle, offset, mode) < 0 ? -1 : 0;
}

off_t SysTell(mspack_file* file) {
  TFile* f = FileOf(file);
  int64_t position = f->Context->Callbacks.Seek(f->Handle, 0, MSPACK_SYS_SEEK_CUR);
  return position < 0 ? -1 : static_cast<off_t>(position);
}

// libmspack's warnings ("possible extra bytes at end of file" and the like) are not errors;
// its errors reach us as result codes. Nothing is printed.
void SysMessage(mspack_file*, const char*, ...) {}

void* SysAlloc(mspack_system* system, std::size_t bytes) {
  TFdiContext* context = ContextOf(system);
  if (context == nullptr || bytes > UINT32_MAX - kBlockHeader) {
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(
      context->Callbacks.Alloc(static_cast<uint32_t>(bytes + kBlockHeader)));
  if (block == nullptr) {
    return nullptr;
  }
  const TBlockHeader header{context, SealOf(reinterpret_cast<uintptr_t>(block), context)};
  std::memcpy(block, &header, sizeof header);
  return block + kBlockHeader;
}

void SysFree(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  unsigned char* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  TBlockHeader header;
  std::memcpy(&header, block, sizeof header);
  // The seal is wiped so that the memory, once reused, is never taken for a header.
  const TBlockHeader wiped{};
  std::memcpy(block, &wiped, sizeof wiped);
  header.Context->Callbacks.Free(block);
}

void SysCopy(void* source, void* destination, std::size_t bytes) {
  std::memmove(destination, source, bytes);
}

void SetError(TFdiContext* context, TFdiError error, int32_t detail = 0) {
  SetFdiError(context->Erf, error, detail);
}

TFdiError ErrorOfOpen(int mspackError) {
  switch (mspackError) {
    case MSPACK_ERR_OPEN:
      return fdieCABINET_NOT_FOUND;
    case MSPACK_ERR_SIGNATURE:
      return fdieNOT_A_CABINET;
    case MSPACK_ERR_NOMEMORY:
      return fdieALLOC_FAIL;
    default:
      return fdieCORRUPT_CABINET;
  }
}

TFdiError ErrorOfExtract(int mspackError) {
  switch (mspackError) {
    case MSPACK_ERR_OPEN:
    case MSPACK_ERR_WRITE:
      return fdieTARGET_FILE;
    case MSPACK_ERR_NOMEMORY:
      return fdieALLOC_FAIL;
    case MSPACK_ERR_DECRUNCH:
    case MSPACK_ERR_CHECKSUM:
      return fdieMDI_FAIL;
    default:
      return fdieCORRUPT_CABINET;
  }
}

// The stored MS-DOS date and time, rebuilt from libmspack's decoded fields (it splits them
// losslessly: seconds are kept doubled).
void SetDosDateTime(const mscabd_file& file, TFdiNotification& n) {
  auto field = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)); };
  n.date = static_cast<uint16_t>(((static_cast<unsigned>(file.date_y - 1980) & 0x7F) << 9) |
                                 ((field(file.date_m) & 0x0F) << 5) | (field(file.date_d) & 0x1F));
  n.time = static_cast<uint16_t>(((field(file.time_h) & 0x1F) << 11) |
                                 ((field(file.time_m) & 0x3F) << 5) |
                                 ((field(file.time_s) >> 1) & 0x1F));
}

// Joining a cabinet to the set drops every file of its first folder when that folder continues
// the set's last one, on the understanding that they all continue files already listed. A
// file that starts inside such a folder would silently vanish; the set is refused instead.
bool JoinWouldLoseFiles(const mscabd_cabinet* head, const mscabd_cabinet* next) {
  const mscabd_folder* lastFolder = head->folders;
  while (lastFolder != nullptr && lastFolder->next != nullptr) {
    lastFolder = lastFolder->next;
  }
  // Files of the set's last folder; a set keeps lookups cheap for cabinets with many files.
  std::set<std::tuple<unsigned, unsigned, std::string_view>> continued;
  for (const mscabd_file* f = head->files; f != nullptr; f = f->next) {
    if (f->folder == lastFolder) {
      continued.emplace(f->offset, f->length, f->filename);
    }
  }
  bool continues = false;
  bool unlisted = false;
  for (const mscabd_file* f = next->files; f != nullptr; f = f->next) {
    if (f->folder == next->folders) {
      (continued.count({f->offset, f->length, f->filename}) != 0 ? continues : unlisted) = true;
    }
  }
  return continues && unlisted;
}

// What fdintCABINET_INFO and fdintNEXT_CABINET tell about cabinet's set: the name of the
// cabinet that follows it, the directory path to look in, the set, and index (cabinet's own
// or its next one's).
TFdiNotification SetNotification(const mscabd_cabinet* cabinet, uint16_t index, char* path,
                                 void* userValue) {
  TFdiNotification n;
  n.psz1 = cabinet->nextname != nullptr ? cabinet->nextname : "";
  n.psz2 = cabinet->nextinfo != nullptr ? cabinet->nextinfo : "";
  n.psz3 = path;
  n.pv = userValue;
  n.setID = cabinet->set_id;
  n.iCabinet = index;
  return n;
}

// Closes a set. Closing any cabinet of a joined set releases the whole set in libmspack, so
// only the first is closed.
void CloseAll(TFdiContext* context, std::vector<mscabd_cabinet*>& cabinets) {
  if (!cabinets.empty()) {
    context->Decompressor->close(context->Decompressor, cabinets.front());
  }
  cabinets.clear();
}

}  // namespace

TFdiContext* FdiCreate(TFdiAlloc alloc, TFdiFree release, TFdiOpen open, TFdiRead read,
                       TFdiWrite write, TFdiClose close, TFdiSeek seek, int cpuType, TErf* erf) {
  (void)cpuType;  // any processor will do
  const TFdiCallbacks callbacks{alloc, release, open, read, write, close, seek};
  if (!BeginFdiCreate(erf, callbacks)) {
    return nullptr;
  }
  TFdiContext* context = new (std::nothrow) TFdiContext;
  if (context == nullptr) {
    SetFdiError(erf, fdieALLOC_FAIL);
    return nullptr;
  }
  context->Callbacks = callbacks;
  context->Erf = erf;
  context->Bridge.Context = context;
  mspack_system& system = context->Bridge.System;
  system.open = SysOpen;
  system.close = SysClose;
  system.read = SysRead;
  system.write = SysWrite;
  system.seek = SysSeek;
  system.tell = SysTell;
  system.message = SysMessage;
  system.alloc = SysAlloc;
  system.free = SysFree;
  system.copy = SysCopy;
  system.null_ptr = nullptr;
  context->Decompressor = mspack_create_cab_decompressor(&system);
  if (context->Decompressor == nullptr) {
    SetError(context, fdieALLOC_FAIL);
    delete context;
    return nullptr;
  }
  context->Decompressor->set_param(context->Decompressor, MSCABD_PARAM_DECOMPBUF,
                                   kDecompressionBuffer);
  return context;
}

bool FdiIsCabinet(TFdiContext* context, TFdiHandle handle, TFdiCabinetInfo* info) {
  if (context == nullptr || handle == -1) {
    return false;
  }
  context->ProbeHandle = handle;
  mscabd_cabinet* cabinet = context->Decompressor->open(context->Decompressor, kProbeName);
  context->ProbeHandle = -1;
  if (cabinet == nullptr) {
    SetError(context, ErrorOfOpen(context->Decompressor->last_error(context->Decompressor)));
    return false;
  }
  if (info != nullptr) {
    *info = TFdiCabinetInfo{};
    info->cbCabinet = cabinet->length;
    for (mscabd_folder* f = cabinet->folders; f != nullptr; f = f->next) {
      ++info->cFolders;
    }
    for (mscabd_file* f = cabinet->files; f != nullptr; f = f->next) {
      ++info->cFiles;
    }
    info->setID = cabinet->set_id;
    info->iCabinet = cabinet->set_index;
    info->fReserve = (cabinet->flags & MSCAB_HDR_RESV) != 0;
    info->hasprev = (cabinet->flags & MSCAB_HDR_PREVCAB) != 0;
    info->hasnext = (cabinet->flags & MSCAB_HDR_NEXTCAB) != 0;
  }
  context->Decompressor->close(context->Decompressor, cabinet);
  return true;
}

bool FdiCopy(TFdiContext* context, const char* cabinetName, const char* cabinetPath, int flags,
             TFdiNotify notify, TFdiDecrypt decrypt, void* userValue) {
  if (context == nullptr ||
      !CheckFdiCopyArguments(context->Erf, cabinetName, cabinetPath, flags, notify, decrypt)) {
    return false;
  }
  char path[kPathBufferSize] = {};
  if (std::strlen(cabinetPath) >= sizeof path) {
    SetError(context, fdieCABINET_NOT_FOUND);
    return false;
  }
  std::strcpy(path, cabinetPath);
  mscab_decompressor* cabd = context->Decompressor;
  std::vector<mscabd_cabinet*> cabinets;
  bool ok = false;

  auto cabinetInfo = [&](const mscabd_cabinet* cabinet) {
    TFdiNotification n = SetNotification(cabinet, cabinet->set_index, path, userValue);
    bool goOn = notify(fdintCABINET_INFO, &n) != -1;
    path[sizeof path - 1] = '\0';
    return goOn;
  };

  do {
    const std::string& first = context->Names.emplace_back(std::string(path) + cabinetName);
    mscabd_cabinet* cabinet = cabd->open(cabd, first.c_str());
    if (cabinet == nullptr) {
      SetError(context, ErrorOfOpen(cabd->last_error(cabd)));
      break;
    }
    cabinets.push_back(cabinet);
    if (!cabinetInfo(cabinet)) {
      SetError(context, fdieUSER_ABORT);
      break;
    }

    // The whole set is gathered before any file is written, so a missing or foreign cabinet
    // fails the copy without leaving part of the set extracted.
    bool setComplete = true;
    while (setComplete && (cabinets.back()->flags & MSCAB_HDR_NEXTCAB) != 0) {
      mscabd_cabinet* last = cabinets.back();
      TFdiError lastError = fdieNONE;
      mscabd_cabinet* next = nullptr;
      for (int attempt = 0; attempt < kNextCabinetAttempts && next == nullptr; ++attempt) {
        TFdiNotification n =
            SetNotification(last, static_cast<uint16_t>(last->set_index + 1), path, userValue);
        n.fdie = lastError;
        if (notify(fdintNEXT_CABINET, &n) == -1) {
          lastError = fdieUSER_ABORT;
          break;
        }
        path[sizeof path - 1] = '\0';
        if (!IsPlainCabinetName(last->nextname)) {
          lastError = fdieCABINET_NOT_FOUND;
          continue;
        }
        const std::string& name = context->Names.emplace_back(std::string(path) + last->nextname);
        mscabd_cabinet* candidate = cabd->open(cabd, name.c_str());
        if (candidate == nullptr) {
          lastError = ErrorOfOpen(cabd->last_error(cabd));
          continue;
        }
        if (JoinWouldLoseFiles(cabinets.front(), candidate)) {
          cabd->close(cabd, candidate);
          lastError = fdieCORRUPT_CABINET;
          break;
        }
        // Indices must climb one by one within one set: this also ends a chain of cabinets
        // that name each other in a circle.
        if (candidate->set_id != last->set_id || last->set_index == UINT16_MAX ||
            candidate->set_index != last->set_index + 1 ||
            cabd->append(cabd, last, candidate) != MSPACK_ERR_OK) {
          cabd->close(cabd, candidate);
          lastError = fdieWRONG_CABINET;
          continue;
        }
        next = candidate;
      }
      if (next == nullptr) {
        SetError(context, lastError == fdieNONE ? fdieCABINET_NOT_FOUND : lastError);
        setComplete = false;
        break;
      }
      cabinets.push_back(next);
      if (!cabinetInfo(next)) {
        SetError(context, fdieUSER_ABORT);
        setComplete = false;
      }
    }
    if (!setComplete) {
      break;
    }

    mscabd_cabinet* head = cabinets.front();
    const bool startsInPrevious = (head->flags & MSCAB_HDR_PREVCAB) != 0;
    bool filesOk = true;
    for (mscabd_file* file = head->files; file != nullptr && filesOk; file = file->next) {
      TFdiNotification n;
      n.psz1 = file->filename;
      n.pv = userValue;
      n.cb = static_cast<int32_t>(file->length);
      n.attribs = static_cast<uint16_t>(file->attribs);
      SetDosDateTime(*file, n);
      // The first folder of a cabinet that continues an earlier one cannot be decompressed
      // without that earlier cabinet.
      if (startsInPrevious && file->folder == head->folders) {
        notify(fdintPARTIAL_FILE, &n);
        continue;
      }
      TFdiHandle output = notify(fdintCOPY_FILE, &n);
      if (output == 0) {
        continue;
      }
      if (output == -1) {
        SetError(context, fdieUSER_ABORT);
        filesOk = false;
        break;
      }
      context->OutputHandle = output;
      int error = cabd->extract(cabd, file, kOutputName);
      context->OutputHandle = -1;
      if (error != MSPACK_ERR_OK) {
        context->Callbacks.Close(output);
        SetError(context, ErrorOfExtract(error), error);
        filesOk = false;
        break;
      }
      n.hf = output;
      if (notify(fdintCLOSE_FILE_INFO, &n) != 1) {
        SetError(context, fdieUSER_ABORT);
        filesOk = false;
      }
    }
    ok = filesOk;
  } while (false);

  CloseAll(context, cabinets);
  context->Names.clear();
  return ok;
}

bool FdiDestroy(TFdiContext* context) {
  if (context == nullptr) {
    return false;
  }
  mspack_destroy_cab_decompressor(context->Decompressor);
  delete context;
  return true;
}

}  // namespace zen
