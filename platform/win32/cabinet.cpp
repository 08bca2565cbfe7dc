// The cabinet library on the system's own decoder: cabinet.dll's FDI (loaded once per process),
// behind the interface of platform/cabinet.h.
//
// FDI's callbacks differ from ours in their types (32-bit seek offsets, unsigned counts) and,
// like ours, carry no context: alloc, free and open get none, and the file callbacks only a
// handle. So:
//  - every handle FDI sees is the address of a TWin32File of ours that wraps the caller's handle
//    and knows the caller's callbacks (and, for an output file, how much was written to it);
//  - alloc, free and open go through one of a few fixed sets of functions, each bound to one
//    set of the caller's callbacks (TFdiCallbacks). A set is claimed by the first context that
//    uses those callbacks and stays bound to them for the life of the process: it holds only
//    function addresses, never a context's or a thread's state, so contexts on any thread that
//    share callbacks share a set;
//  - the notifications carry the copy's user value, here a TCopy that holds the caller's
//    notification callback and user value.
#include "platform/cabinet.h"

#include "platform/cabinet_base.h"

// After platform/cabinet.h: fdi.h defines cpu80386 as a macro.
#include <windows.h>
// clang-format off
#include <fdi.h>
// clang-format on

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>

namespace zen {
namespace {

using TFdiCreateFn = HFDI(DIAMONDAPI*)(PFNALLOC, PFNFREE, PFNOPEN, PFNREAD, PFNWRITE, PFNCLOSE,
                                       PFNSEEK, int, PERF);
using TFdiIsCabinetFn = BOOL(DIAMONDAPI*)(HFDI, INT_PTR, PFDICABINETINFO);
using TFdiCopyFn = BOOL(DIAMONDAPI*)(HFDI, char*, char*, int, PFNFDINOTIFY, PFNFDIDECRYPT, void*);
using TFdiDestroyFn = BOOL(DIAMONDAPI*)(HFDI);

// cabinet.dll's entry points; all null when it cannot be loaded.
struct TCabinetDll {
  TFdiCreateFn Create = nullptr;
  TFdiIsCabinetFn IsCabinet = nullptr;
  TFdiCopyFn Copy = nullptr;
  TFdiDestroyFn Destroy = nullptr;
};

template <typename T>
T EntryPoint(HMODULE module, const char* name) {
  // Through a function type without parameters, which may be cast to any other.
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const TCabinetDll& CabinetDll() {
  static const TCabinetDll dll = [] {
    TCabinetDll entries;
    HMODULE module = LoadLibraryW(L"cabinet.dll");  // kept for the life of the process
    if (module == nullptr) {
      return entries;
    }
    entries.Create = EntryPoint<TFdiCreateFn>(module, "FDICreate");
    entries.IsCabinet = EntryPoint<TFdiIsCabinetFn>(module, "FDIIsCabinet");
    entries.Copy = EntryPoint<TFdiCopyFn>(module, "FDICopy");
    entries.Destroy = EntryPoint<TFdiDestroyFn>(module, "FDIDestroy");
    if (entries.Create == nullptr || entries.IsCabinet == nullptr || entries.Copy == nullptr ||
        entries.Destroy == nullptr) {
      entries = TCabinetDll{};
    }
    return entries;
  }();
  return dll;
}

// How often fdintNEXT_CABINET is passed on for one missing cabinet before the copy fails.
constexpr int kNextCabinetAttempts = 4;

// What a handle given to FDI points to.
struct TWin32File {
  const TFdiCallbacks* Callbacks;
  TFdiHandle Handle;         // the caller's
  bool Output = false;       // answered for fdintCOPY_FILE
  int64_t Expected = 0;      // an output's size as the cabinet states it
  int64_t Written = 0;       // what FDI wrote to it
  bool WriteFailed = false;  // a write of the caller's failed
};

INT_PTR HandleOf(TWin32File* file) {
  return reinterpret_cast<INT_PTR>(file);
}

TWin32File* FileOf(INT_PTR handle) {
  return handle == 0 || handle == -1 ? nullptr : reinterpret_cast<TWin32File*>(handle);
}

// The sets of callbacks bound so far. A set is written once, under the lock, before the
// FdiCreate that claims it returns; FDI calls its functions only after that.
constexpr std::size_t kCallbackSets = 8;
std::array<TFdiCallbacks, kCallbackSets> gBound;
std::mutex gBindLock;

template <std::size_t N>
void* DIAMONDAPI BoundAlloc(ULONG size) {
  return gBound[N].Alloc(static_cast<uint32_t>(size));
}

template <std::size_t N>
void DIAMONDAPI BoundFree(void* block) {
  gBound[N].Free(block);
}

template <std::size_t N>
INT_PTR DIAMONDAPI BoundOpen(char* name, int, int) {
  // FDI opens cabinets only, for reading; the caller's open takes no flags.
  const TFdiHandle handle = gBound[N].Open(name, 0, 0);
  if (handle == -1) {
    return -1;
  }
  TWin32File* file = new (std::nothrow) TWin32File{&gBound[N], handle};
  if (file == nullptr) {
    gBound[N].Close(handle);
    return -1;
  }
  return HandleOf(file);
}

struct TBoundFunctions {
  PFNALLOC Alloc;
  PFNFREE Free;
  PFNOPEN Open;
};

template <std::size_t... N>
constexpr std::array<TBoundFunctions, kCallbackSets> BoundFunctions(std::index_sequence<N...>) {
  return {TBoundFunctions{BoundAlloc<N>, BoundFree<N>, BoundOpen<N>}...};
}
constexpr std::array<TBoundFunctions, kCallbackSets> kBound =
    BoundFunctions(std::make_index_sequence<kCallbackSets>());

// The set bound to callbacks, bound now when none is yet; kCallbackSets when all are taken.
std::size_t BindCallbacks(const TFdiCallbacks& callbacks) {
  const std::lock_guard lock(gBindLock);
  for (std::size_t i = 0; i < kCallbackSets; ++i) {
    if (gBound[i] == callbacks) {
      return i;
    }
    if (gBound[i].Alloc == nullptr) {
      gBound[i] = callbacks;
      return i;
    }
  }
  return kCallbackSets;
}

UINT DIAMONDAPI FileRead(INT_PTR handle, void* buffer, UINT count) {
  TWin32File* file = FileOf(handle);
  if (file == nullptr) {
    return static_cast<UINT>(-1);
  }
  const int32_t n = file->Callbacks->Read(file->Handle, buffer, count);
  return n < 0 || static_cast<UINT>(n) > count ? static_cast<UINT>(-1) : static_cast<UINT>(n);
}

UINT DIAMONDAPI FileWrite(INT_PTR handle, void* buffer, UINT count) {
  TWin32File* file = FileOf(handle);
  if (file == nullptr) {
    return static_cast<UINT>(-1);
  }
  const int32_t n = file->Callbacks->Write(file->Handle, buffer, count);
  if (n < 0 || static_cast<UINT>(n) > count) {
    file->WriteFailed = true;
    return static_cast<UINT>(-1);
  }
  file->Written += n;
  return static_cast<UINT>(n);
}

int DIAMONDAPI FileClose(INT_PTR handle) {
  TWin32File* file = FileOf(handle);
  if (file == nullptr) {
    return -1;
  }
  const int32_t result = file->Callbacks->Close(file->Handle);
  delete file;
  return result == 0 ? 0 : -1;
}

__LONG32 DIAMONDAPI FileSeek(INT_PTR handle, __LONG32 distance, int origin) {
  TWin32File* file = FileOf(handle);
  if (file == nullptr) {
    return -1;
  }
  const int64_t position = file->Callbacks->Seek(file->Handle, distance, origin);
  return position < 0 || position > LONG_MAX ? -1 : static_cast<__LONG32>(position);
}

}  // namespace

struct TFdiContext {
  HFDI Fdi = nullptr;
  ERF Erf{};
  TErf* CallerErf = nullptr;
  const TFdiCallbacks* Callbacks = nullptr;
};

namespace {

void SetError(TFdiContext* context, TFdiError error, int32_t detail = 0) {
  SetFdiError(context->CallerErf, error, detail);
}

// What FDI's error record says after a failed call.
void TakeError(TFdiContext* context) {
  SetError(context, static_cast<TFdiError>(context->Erf.erfOper), context->Erf.erfType);
}

// One FdiCopy: what the notifications need.
struct TCopy {
  TFdiContext* Context;
  TFdiNotify Notify;
  void* User;
  // Output files handed to FDI and not yet handed back or closed.
  std::set<TWin32File*> Outputs;
  // Why the copy failed when FDI cannot tell (a file handed back incomplete).
  TFdiError Failure = fdieNONE;
  // The next cabinet's directory as the caller may rewrite it (our interface allows more than
  // FDI's buffer holds).
  char Path[4096] = {};
  // The cabinets announced so far (set and index), each announced once.
  std::set<std::pair<uint16_t, uint16_t>> Announced;
  // The cabinet FDICopy was called for: the first notification of a call is its own.
  bool FirstOfCall = true;
  uint16_t SetID = 0;
  uint16_t Index = 0;
  std::string NextName;  // the cabinet that follows it ("" when none)
  // The cabinets the caller was asked for (fdintNEXT_CABINET), and how often.
  std::map<std::string, int> Asked;
  bool Continuing = false;  // a call after the first: files continued into it are done
};

TFdiNotification ToCaller(FDINOTIFICATIONTYPE type, const FDINOTIFICATION& n, TCopy& copy) {
  TFdiNotification t;
  t.cb = n.cb;
  t.psz1 = n.psz1;
  t.psz2 = n.psz2;
  t.pv = copy.User;
  t.date = n.date;
  t.time = n.time;
  t.attribs = n.attribs;
  t.setID = n.setID;
  t.iCabinet = n.iCabinet;
  t.fdie = static_cast<TFdiError>(n.fdie);
  if ((type == ::fdintCABINET_INFO || type == ::fdintNEXT_CABINET) && n.psz3 != nullptr) {
    const std::size_t length = strnlen(n.psz3, sizeof copy.Path - 1);
    std::memcpy(copy.Path, n.psz3, length);
    copy.Path[length] = '\0';
    t.psz3 = copy.Path;
  }
  return t;
}

// A file FDI asks for: the caller's output handle, wrapped.
INT_PTR OpenOutput(TCopy& copy, TFdiNotification& t) {
  const TFdiHandle answer = copy.Notify(fdintCOPY_FILE, &t);
  if (answer == 0 || answer == -1) {
    return answer;
  }
  TWin32File* file = new (std::nothrow) TWin32File{copy.Context->Callbacks, answer, true, t.cb};
  if (file == nullptr) {
    copy.Context->Callbacks->Close(answer);
    copy.Failure = fdieALLOC_FAIL;
    return -1;
  }
  copy.Outputs.insert(file);
  return HandleOf(file);
}

// A file FDI hands back. FDI may hand back a file whose data stopped short (a truncated
// cabinet): only a file that received every byte its entry states goes back to the caller as
// complete; any other is abandoned through the caller's close callback and fails the copy.
INT_PTR HandBack(TCopy& copy, TFdiNotification& t, INT_PTR handle) {
  TWin32File* file = FileOf(handle);
  if (file == nullptr || copy.Outputs.erase(file) == 0) {
    copy.Failure = fdieUSER_ABORT;
    return FALSE;
  }
  const TFdiHandle callerHandle = file->Handle;
  const bool complete = !file->WriteFailed && file->Written == file->Expected;
  delete file;
  if (!complete) {
    copy.Context->Callbacks->Close(callerHandle);
    copy.Failure = fdieCORRUPT_CABINET;
    return FALSE;
  }
  t.hf = callerHandle;
  return copy.Notify(fdintCLOSE_FILE_INFO, &t) == 1 ? TRUE : FALSE;
}

// A cabinet opened: announced to the caller once, whichever call of FDICopy opens it.
INT_PTR CabinetInfo(TCopy& copy, TFdiNotification& t) {
  if (copy.FirstOfCall) {
    copy.FirstOfCall = false;
    copy.SetID = t.setID;
    copy.Index = t.iCabinet;
    copy.NextName = t.psz1 != nullptr ? t.psz1 : "";
  }
  if (!copy.Announced.insert({t.setID, t.iCabinet}).second) {
    return 0;
  }
  return copy.Notify(fdintCABINET_INFO, &t);
}

INT_PTR NextCabinet(TCopy& copy, TFdiNotification& t, char* fdiPath) {
  if (!IsPlainCabinetName(t.psz1)) {
    copy.Failure = fdieCABINET_NOT_FOUND;
    return -1;
  }
  // FDI asks again as long as the caller answers "go on" for a cabinet that is not there.
  if (++copy.Asked[t.psz1] > kNextCabinetAttempts) {
    copy.Failure = t.fdie != fdieNONE ? t.fdie : fdieCABINET_NOT_FOUND;
    return -1;
  }
  if (copy.Notify(fdintNEXT_CABINET, &t) == -1) {
    copy.Failure = fdieUSER_ABORT;
    return -1;
  }
  // FDI's buffer holds CB_MAX_CAB_PATH bytes with the terminating zero.
  const std::size_t length = std::strlen(copy.Path);
  if (length >= CB_MAX_CAB_PATH) {
    copy.Failure = fdieCABINET_NOT_FOUND;
    return -1;
  }
  if (fdiPath != nullptr) {
    std::memcpy(fdiPath, copy.Path, length + 1);
  }
  return 0;
}

INT_PTR DIAMONDAPI Notify(FDINOTIFICATIONTYPE type, PFDINOTIFICATION n) {
  TCopy& copy = *static_cast<TCopy*>(n->pv);
  TFdiNotification t = ToCaller(type, *n, copy);
  switch (type) {
    case ::fdintCABINET_INFO:
      return CabinetInfo(copy, t);
    case ::fdintPARTIAL_FILE:
      // In a later call the file was completed by the call before.
      return copy.Continuing ? 0 : copy.Notify(fdintPARTIAL_FILE, &t);
    case ::fdintCOPY_FILE:
      return OpenOutput(copy, t);
    case ::fdintCLOSE_FILE_INFO:
      return HandBack(copy, t, n->hf);
    case ::fdintNEXT_CABINET:
      return NextCabinet(copy, t, n->psz3);
    default:
      return copy.Notify(static_cast<TFdiNotificationType>(type), &t);
  }
}

// FDICopy extracts the files that begin in the cabinet it is given, following a file that
// continues into the next cabinets, and leaves the files that begin in those to a call of their
// own. Our copy takes the whole set: FDICopy is called for each cabinet in turn, the next one
// named by the cabinet before and looked for where the caller last pointed. Indices must climb
// within one set, which also ends a chain of cabinets that name each other in a circle.
bool CopySet(TFdiContext* context, TCopy& copy, const char* cabinetName, const char* cabinetPath) {
  std::string name = cabinetName;
  std::string path = cabinetPath;
  for (bool first = true;; first = false) {
    copy.FirstOfCall = true;
    copy.NextName.clear();
    copy.Continuing = !first;
    const uint16_t lastSet = copy.SetID;
    const uint16_t lastIndex = copy.Index;
    if (CabinetDll().Copy(context->Fdi, name.data(), path.data(), 0, Notify, nullptr, &copy) ==
        FALSE) {
      return false;
    }
    if (!first && (copy.SetID != lastSet || copy.Index <= lastIndex)) {
      copy.Failure = fdieWRONG_CABINET;
      return false;
    }
    if (copy.NextName.empty()) {
      return true;
    }
    name = copy.NextName;
    if (copy.Asked.count(name) == 0) {
      // No file continued into it, so the caller was not asked where it lies yet.
      TFdiNotification t;
      t.psz1 = name.c_str();
      t.psz2 = "";
      std::memcpy(copy.Path, path.c_str(), std::min(path.size() + 1, sizeof copy.Path));
      copy.Path[sizeof copy.Path - 1] = '\0';
      t.psz3 = copy.Path;
      t.pv = copy.User;
      t.setID = copy.SetID;
      t.iCabinet = static_cast<uint16_t>(copy.Index + 1);
      if (NextCabinet(copy, t, nullptr) == -1) {
        return false;
      }
    }
    path = copy.Path;
  }
}

}  // namespace

TFdiContext* FdiCreate(TFdiAlloc alloc, TFdiFree release, TFdiOpen open, TFdiRead read,
                       TFdiWrite write, TFdiClose close, TFdiSeek seek, int cpuType, TErf* erf) {
  (void)cpuType;
  const TFdiCallbacks callbacks{alloc, release, open, read, write, close, seek};
  if (!BeginFdiCreate(erf, callbacks)) {
    return nullptr;
  }
  const TCabinetDll& dll = CabinetDll();
  const std::size_t set = BindCallbacks(callbacks);
  TFdiContext* context =
      set < kCallbackSets && dll.Create != nullptr ? new (std::nothrow) TFdiContext : nullptr;
  if (context == nullptr) {
    SetFdiError(erf, fdieALLOC_FAIL);
    return nullptr;
  }
  context->CallerErf = erf;
  context->Callbacks = &gBound[set];
  context->Fdi = dll.Create(kBound[set].Alloc, kBound[set].Free, kBound[set].Open, FileRead,
                            FileWrite, FileClose, FileSeek, cpu80386, &context->Erf);
  if (context->Fdi == nullptr) {
    TakeError(context);
    delete context;
    return nullptr;
  }
  return context;
}

bool FdiIsCabinet(TFdiContext* context, TFdiHandle handle, TFdiCabinetInfo* info) {
  if (context == nullptr || handle == -1) {
    return false;
  }
  // The caller's handle, borrowed: FDI reads and seeks it, never closes it.
  TWin32File file{context->Callbacks, handle};
  FDICABINETINFO fdiInfo{};
  if (!CabinetDll().IsCabinet(context->Fdi, HandleOf(&file), &fdiInfo)) {
    TakeError(context);
    return false;
  }
  if (info != nullptr) {
    *info = TFdiCabinetInfo{};
    info->cbCabinet = fdiInfo.cbCabinet;
    info->cFolders = fdiInfo.cFolders;
    info->cFiles = fdiInfo.cFiles;
    info->setID = fdiInfo.setID;
    info->iCabinet = fdiInfo.iCabinet;
    info->fReserve = fdiInfo.fReserve != FALSE;
    info->hasprev = fdiInfo.hasprev != FALSE;
    info->hasnext = fdiInfo.hasnext != FALSE;
  }
  return true;
}

bool FdiCopy(TFdiContext* context, const char* cabinetName, const char* cabinetPath, int flags,
             TFdiNotify notify, TFdiDecrypt decrypt, void* userValue) {
  if (context == nullptr || !CheckFdiCopyArguments(context->CallerErf, cabinetName, cabinetPath,
                                                   flags, notify, decrypt)) {
    return false;
  }
  TCopy copy{context, notify, userValue};
  const bool copied = CopySet(context, copy, cabinetName, cabinetPath);
  // Outputs FDI neither handed back nor closed are abandoned as the interface says: through
  // the caller's close callback.
  const bool leftOpen = !copy.Outputs.empty();
  for (TWin32File* file : copy.Outputs) {
    context->Callbacks->Close(file->Handle);
    delete file;
  }
  const bool ok = copied && !leftOpen && copy.Failure == fdieNONE;
  if (!ok) {
    if (copy.Failure != fdieNONE) {
      SetError(context, copy.Failure);
    } else if (!copied) {
      TakeError(context);
    } else {
      SetError(context, fdieCORRUPT_CABINET);
    }
  }
  return ok;
}

bool FdiDestroy(TFdiContext* context) {
  if (context == nullptr) {
    return false;
  }
  const bool destroyed = CabinetDll().Destroy(context->Fdi) != FALSE;
  delete context;
  return destroyed;
}

}  // namespace zen
