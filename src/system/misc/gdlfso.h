// The drive letter of a PATH element given its number (get drive letter
// from search order).
#pragma once

#include "system/types.h"

namespace drivemap {

// Upper-case drive letter of element searchOrder when it is a drive element,
// else 0.
char GetDriveLetterFromSearchOrder(char* pathVariable, std::int16_t searchOrder);

}  // namespace drivemap
