// Turning a user's path into the normal form volume:directory.
#pragma once

#include "system/types.h"

namespace drivemap {

// Splits path (unchanged) into server (50 bytes), volume (16 bytes) and
// directory (256 bytes), upper case. 0, the volume request's code, the DOS
// error of the current-directory call, or kPathTooLong. The preferred
// connection is as it was on return.
CCODE ParsePath(const char* path, char* serverName, char* volumeName, char* directory);

// fullPath (255 bytes) becomes volume, ':' and directory of partialPath.
// ParsePath's code, or kPathTooLong when the result would not fit; fullPath
// untouched on failure.
CCODE ConvertNameToFullPath(const char* partialPath, char* fullPath);

// output (255 bytes) becomes '\' and the directory of path. ParsePath's code,
// or kPathTooLong when the result would not fit; output untouched on failure.
CCODE ConvertNameToVolumePath(const char* path, char* output);

}  // namespace drivemap
