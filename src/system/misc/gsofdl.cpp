#include "system/misc/gsofdl.h"

#include <limits>

#include "system/misc/pathedit.h"

namespace drivemap {

std::int16_t GetSearchOrderFromDriveLetter(const char* pathVariable, char driveLetter) {
  if (pathVariable == nullptr) {
    return 0;
  }
  const char letter = _FoldDriveLetter(driveLetter);
  // White space is not skipped and the element's letter is not folded.
  const char* element = pathVariable;
  for (int order = 1; order <= std::numeric_limits<std::int16_t>::max(); ++order) {
    if (element[0] == letter && element[0] != ';' && element[0] != '\0' && element[1] == ':') {
      return static_cast<std::int16_t>(order);
    }
    element = _NextElement(element);
    if (element == nullptr) {
      break;
    }
  }
  return 0;
}

}  // namespace drivemap
