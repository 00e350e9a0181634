// The DOS default drive.
#pragma once

#include "system/types.h"

namespace drivemap {

// Default drive number, 0 for A: (function 19h).
BYTE GetDefaultDrive();

}  // namespace drivemap
