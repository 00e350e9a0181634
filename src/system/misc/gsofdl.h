// The number of the PATH element of a drive letter (get search order from
// drive letter).
#pragma once

#include "system/types.h"

namespace drivemap {

// Number of the first element whose first character is driveLetter (folded
// to upper case; the element's own character is compared as stored) and
// whose second is ':'; 0 when none matches or pathVariable is null.
std::int16_t GetSearchOrderFromDriveLetter(const char* pathVariable, char driveLetter);

}  // namespace drivemap
