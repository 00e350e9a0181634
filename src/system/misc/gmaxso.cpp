#include "system/misc/gmaxso.h"

#include <limits>

namespace drivemap {

std::int16_t GetMaxSearchOrder(const char* pathVariable) {
  if (pathVariable == nullptr || pathVariable[0] == '\0') {
    return 0;
  }
  int count = 1;
  const char* at = pathVariable;
  for (; *at != '\0'; ++at) {
    if (*at == ';') {
      ++count;
    }
  }
  // The empty element after a trailing ';' is not counted.
  if (at[-1] == ';') {
    --count;
  }
  // No position beyond the largest searchOrder can be asked for anyway.
  constexpr int kMax = std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(count < kMax ? count : kMax);
}

}  // namespace drivemap
