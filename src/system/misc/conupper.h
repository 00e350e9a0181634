// In-place upper-casing of names.
#pragma once

#include "system/types.h"

namespace drivemap {

// Turns a to z into A to Z up to the NUL; every other byte stays. Returns the
// number of bytes before the NUL.
WORD ConvertToUpperCase(char* string);

}  // namespace drivemap
