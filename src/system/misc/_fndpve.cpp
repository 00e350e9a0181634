/*
 * Walks a search list in place; the result points into the caller's string.
 */
#include "system/misc/_fndpve.h"

#include "system/misc/iswhites.h"
#include "system/misc/pathedit.h"

namespace drivemap {

char* _FindPathVariableElement(char* pathVariable, std::int16_t searchOrder) {
  if (pathVariable == nullptr || pathVariable[0] == '\0') {
    return nullptr;
  }
  char* at = pathVariable;
  // Order 3 advances twice; running out of elements gives null.
  for (int n = 1; n < searchOrder; ++n) {
    at = _NextElement(at);
    if (at == nullptr) {
      return nullptr;
    }
  }
  while (IsWhiteSpace(*at) != 0) {
    ++at;
  }
  return at;
}

}  // namespace drivemap
