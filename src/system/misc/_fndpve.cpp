#include "system/misc/_fndpve.h"

#include <cstring>

#include "system/misc/iswhites.h"

namespace drivemap {

char* _FindPathVariableElement(char* pathVariable, std::int16_t searchOrder) {
  if (pathVariable == nullptr || pathVariable[0] == '\0') {
    return nullptr;
  }
  char* at = pathVariable;
  for (int n = 1; n < searchOrder; ++n) {
    at = std::strchr(at, ';');
    if (at == nullptr) {
      return nullptr;
    }
    ++at;
  }
  while (IsWhiteSpace(*at) != 0) {
    ++at;
  }
  return at;
}

}  // namespace drivemap
