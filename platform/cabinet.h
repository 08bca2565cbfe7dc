// The cabinet library: decompression of cabinet files (.CAB; stored, MSZIP, LZX and Quantum
// data) driven entirely through callbacks that the caller hands in. The library never touches
// the file system by itself: every file it opens, reads, writes, seeks or closes goes through
// the caller's callbacks, and so does every block of memory the decompressor uses. Every file
// found in a cabinet is announced through the caller's notification callback, which decides
// where its data goes.
//
// Four operations: FdiCreate makes a context, FdiIsCabinet tells whether an open file is a
// cabinet, FdiCopy extracts every file of a cabinet (and of the rest of its set), FdiDestroy
// releases the context. A context serves one call at a time, on the caller's thread; callbacks
// are called only from inside FdiIsCabinet and FdiCopy, on that thread. Contexts share nothing:
// several may be in use at once, on one thread (one copy inside another's notification) or on
// several. What a caller needs in its callbacks travels with the copy's user value (every
// notification carries it) and with the handles its callbacks answer, which may be addresses of
// its own objects (never 0 or -1).
//
// Two implementations: libmspack's decoder (platform/posix/cabinet.cpp) and the system's FDI in
// cabinet.dll on Windows (platform/win32/cabinet.cpp, whose README says where the order of the
// notifications differs).
#pragma once

#include <cstdint>

namespace zen {

// Handle of an open file as the caller's callbacks define it; -1 means failure.
using TFdiHandle = intptr_t;

using TFdiAlloc = void* (*)(uint32_t size);  // null when out of memory
using TFdiFree = void (*)(void* block);
// Opens an existing file for reading (the library opens nothing else): flags are 0, permission
// is 0. Answers a handle or -1.
using TFdiOpen = TFdiHandle (*)(const char* name, int flags, int permission);
// Read and write answer the number of bytes moved, or -1 on failure.
using TFdiRead = int32_t (*)(TFdiHandle handle, void* buffer, uint32_t count);
using TFdiWrite = int32_t (*)(TFdiHandle handle, const void* buffer, uint32_t count);
// Answers 0, or -1 on failure. The library also closes, through this callback, an output handle
// that it abandons after a failure part-way through a file (see fdintCOPY_FILE).
using TFdiClose = int32_t (*)(TFdiHandle handle);
// origin: 0 from the start, 1 from the current position, 2 from the end. Answers the new
// position or -1.
using TFdiSeek = int64_t (*)(TFdiHandle handle, int64_t distance, int origin);

enum TFdiNotificationType {
  fdintCABINET_INFO = 0,     // a cabinet of the set was opened; answer 0, or -1 to abort
  fdintPARTIAL_FILE = 1,     // a file that starts in an earlier cabinet is skipped; answer 0
  fdintCOPY_FILE = 2,        // a file is about to be extracted: answer an open output handle,
                             // 0 to skip the file, or -1 to abort the copy
  fdintCLOSE_FILE_INFO = 3,  // all data of a file was written to hf: the callback closes hf
                             // itself and answers 1 to continue (anything else aborts)
  fdintNEXT_CABINET = 4,     // the next cabinet of the set is needed; answer 0 to go on, -1
                             // to abort
  fdintENUMERATE = 5,        // not sent by this library
};

// Error codes, reported in TFdiNotification::fdie with fdintNEXT_CABINET and in TErf::erfOper
// after a failed call.
enum TFdiError {
  fdieNONE = 0,
  fdieCABINET_NOT_FOUND = 1,
  fdieNOT_A_CABINET = 2,
  fdieUNKNOWN_CFFORMAT_VERSION = 3,
  fdieCORRUPT_CABINET = 4,
  fdieALLOC_FAIL = 5,
  fdieBAD_COMPR_TYPE = 6,
  fdieMDI_FAIL = 7,  // the data of a file does not decompress
  fdieTARGET_FILE = 8,
  fdieRESERVE_MISMATCH = 9,
  fdieWRONG_CABINET = 10,
  fdieUSER_ABORT = 11,
};

// Error record of a context: filled when an operation fails.
struct TErf {
  int32_t erfOper = 0;  // a TFdiError
  int32_t erfType = 0;  // the decompressor's own error code, when there is one
  int32_t fError = 0;   // 1 after a failure
};

struct TFdiCabinetInfo {
  int64_t cbCabinet = 0;  // size of the cabinet as its header states it
  uint16_t cFolders = 0;
  uint16_t cFiles = 0;
  uint16_t setID = 0;
  uint16_t iCabinet = 0;  // index of the cabinet in its set
  bool fReserve = false;
  bool hasprev = false;
  bool hasnext = false;
};

// What the notification callback is told. Strings are valid during the call only.
struct TFdiNotification {
  int32_t cb = 0;  // fdintCOPY_FILE: uncompressed size of the file
  // fdintCOPY_FILE, fdintCLOSE_FILE_INFO, fdintPARTIAL_FILE: the name stored in the cabinet
  // (directory parts separated by backslashes). fdintNEXT_CABINET and fdintCABINET_INFO: the
  // file name of the next cabinet of the set (empty when there is none).
  const char* psz1 = nullptr;
  const char* psz2 = nullptr;  // fdintNEXT_CABINET, fdintCABINET_INFO: its disk name
  // fdintNEXT_CABINET, fdintCABINET_INFO: the directory in which the cabinet is looked for
  // (it ends with a separator). With fdintNEXT_CABINET the callback may rewrite it, up to 4096
  // bytes including the terminating zero.
  char* psz3 = nullptr;
  void* pv = nullptr;         // the user value given to FdiCopy
  TFdiHandle hf = 0;          // fdintCLOSE_FILE_INFO: the handle answered for fdintCOPY_FILE
  uint16_t date = 0;          // fdintCOPY_FILE, fdintCLOSE_FILE_INFO: MS-DOS date as stored
  uint16_t time = 0;          // MS-DOS time as stored
  uint16_t attribs = 0;       // attributes as stored
  uint16_t setID = 0;         // fdintCABINET_INFO, fdintNEXT_CABINET
  uint16_t iCabinet = 0;      // fdintCABINET_INFO, fdintNEXT_CABINET: index in the set
  TFdiError fdie = fdieNONE;  // fdintNEXT_CABINET: why the previous attempt failed
};

using TFdiNotify = TFdiHandle (*)(TFdiNotificationType type, TFdiNotification* notification);
using TFdiDecrypt = int (*)(void* parameters);  // accepted for completeness; must be null

constexpr int cpu80386 = 1;

struct TFdiContext;  // opaque

// Creates a context that uses the given callbacks. Null when the context cannot be made (out
// of memory, a missing callback); erf then says why. erf must outlive the context.
[[nodiscard]] TFdiContext* FdiCreate(TFdiAlloc alloc, TFdiFree release, TFdiOpen open,
                                     TFdiRead read, TFdiWrite write, TFdiClose close, TFdiSeek seek,
                                     int cpuType, TErf* erf);

// Whether the open file `handle` is a cabinet (its header is read from the start of the file).
// Fills info when it is. The handle stays open; its position is left undefined.
[[nodiscard]] bool FdiIsCabinet(TFdiContext* context, TFdiHandle handle, TFdiCabinetInfo* info);

// Extracts every file of the cabinet cabinetPath + cabinetName (opened through the open
// callback, names joined with nothing in between), in the order the cabinet stores them:
//  - fdintCABINET_INFO for the cabinet; then, while the cabinet says a next one follows,
//    fdintNEXT_CABINET with psz1 = its name and psz3 = the directory to look in (the callback
//    may change it); the next cabinet is then opened from psz3 + psz1. When it cannot be
//    opened or does not belong to the set, fdintNEXT_CABINET is sent again with fdie set;
//    after a few failed attempts the copy fails. A next-cabinet name that is not a plain file
//    name (a separator, a drive colon, "." or "..") is never opened.
//  - Files that start in a cabinet before the given one: fdintPARTIAL_FILE, not extracted.
//  - Every other file: fdintCOPY_FILE; the answered handle receives the file's data through
//    the write callback, then fdintCLOSE_FILE_INFO hands it back. When the data fails to
//    decompress or to be written, the library closes that handle through the close callback
//    (never having sent fdintCLOSE_FILE_INFO for it) and the copy fails.
// Returns true when every file was handled. flags must be 0 and decrypt null.
[[nodiscard]] bool FdiCopy(TFdiContext* context, const char* cabinetName, const char* cabinetPath,
                           int flags, TFdiNotify notify, TFdiDecrypt decrypt, void* userValue);

// Releases the context and everything it holds. True on success (false only for null).
[[nodiscard]] bool FdiDestroy(TFdiContext* context);

}  // namespace zen
