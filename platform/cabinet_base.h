// What the systems' implementations of the cabinet library (platform/cabinet.h) share: the
// caller's error record, the checks of the arguments made before anything is opened, and the
// rule for the names of next cabinets.
#pragma once

#include <cstdint>

#include "platform/cabinet.h"

namespace zen {

// Records a failure in erf (nothing when erf is null): error, the decompressor's own code
// detail, and fError.
void SetFdiError(TErf* erf, TFdiError error, int32_t detail = 0);

// The caller's callbacks, as FdiCreate takes them.
struct TFdiCallbacks {
  TFdiAlloc Alloc = nullptr;
  TFdiFree Free = nullptr;
  TFdiOpen Open = nullptr;
  TFdiRead Read = nullptr;
  TFdiWrite Write = nullptr;
  TFdiClose Close = nullptr;
  TFdiSeek Seek = nullptr;
  bool operator==(const TFdiCallbacks&) const = default;
};

// The start of FdiCreate: clears erf; false, with fdieALLOC_FAIL in erf, when a callback is
// missing.
bool BeginFdiCreate(TErf* erf, const TFdiCallbacks& callbacks);

// FdiCopy's rules for its arguments: names of the cabinet and its directory, flags 0, a
// notification callback and no decrypt callback. False, with fdieUSER_ABORT in erf, otherwise.
bool CheckFdiCopyArguments(TErf* erf, const char* cabinetName, const char* cabinetPath, int flags,
                           TFdiNotify notify, TFdiDecrypt decrypt);

// A next-cabinet name from a cabinet header is outside input: only a plain file name in the
// directory being searched may be opened (not empty, not "." or "..", no separator or drive
// colon).
bool IsPlainCabinetName(const char* name);

}  // namespace zen
