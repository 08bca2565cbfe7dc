/*
 * Checks the arguments and cabinet names handed to the cabinet library; a failed argument check
 * leaves its code in the caller's record through SetFdiError, while IsPlainCabinetName only
 * answers yes or no.
 */
#include "platform/cabinet_base.h"

#include <cstring>

namespace zen {

void SetFdiError(TErf* erf, TFdiError error, int32_t detail) {
  if (erf != nullptr) {
    erf->erfOper = error;
    erf->erfType = detail;
    erf->fError = 1;
  }
}

bool BeginFdiCreate(TErf* erf, const TFdiCallbacks& callbacks) {
  if (erf != nullptr) {
    *erf = TErf{};
  }
  const TFdiCallbacks& c = callbacks;
  if (c.Alloc == nullptr || c.Free == nullptr || c.Open == nullptr || c.Read == nullptr ||
      c.Write == nullptr || c.Close == nullptr || c.Seek == nullptr) {
    // A missing callback is reported with the same code as a failed allocation, although nothing
    // was allocated yet.
    SetFdiError(erf, fdieALLOC_FAIL);
    return false;
  }
  return true;
}

bool CheckFdiCopyArguments(TErf* erf, const char* cabinetName, const char* cabinetPath, int flags,
                           TFdiNotify notify, TFdiDecrypt decrypt) {
  if (cabinetName == nullptr || cabinetPath == nullptr || flags != 0 || notify == nullptr ||
      decrypt != nullptr) {
    SetFdiError(erf, fdieUSER_ABORT);
    return false;
  }
  return true;
}

bool IsPlainCabinetName(const char* name) {
  if (name == nullptr || *name == '\0' || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0) {
    return false;
  }
  // The colon counts as well as both separators: "c:x.cab" is refused, "disk2.cab" passes.
  return std::strpbrk(name, "/\\:") == nullptr;
}

}  // namespace zen
