// The full path of a drive's current directory, as the program reports a
// drive: server/volume:directory or C:\DIR.
#pragma once

#include "system/types.h"

namespace drivemap {

// Full path of the current directory of driveNumber into fullPath (255
// bytes): server/volume:directory for a network drive, else the letter form
// C:\DIR. 0, or -1 on any failure: a failed request, a drive number above
// 31, or a result that would not fit.
CCODE GetFullPath(BYTE driveNumber, char* fullPath);

}  // namespace drivemap
