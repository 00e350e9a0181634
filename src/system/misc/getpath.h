// Turning a user's path into the normal form volume:directory.
#pragma once

#include <cstddef>

#include "system/types.h"

namespace drivemap {

// Splits path (unchanged) into server (50 bytes), volume (16 bytes) and
// directory (256 bytes), upper case. 0, the volume request's code, the DOS
// error of the current-directory call, or kPathTooLong. The preferred
// connection is as it was on return.
CCODE ParsePath(const char* path, char* serverName, char* volumeName, char* directory);

// fullPath (255 bytes) becomes volume, ':' and directory of partialPath.
// ParsePath's code, or kPathTooLong when the result would not fit; fullPath
// untouched on failure. A final separator that would not fit is left out
// (see _FittingLength).
CCODE ConvertNameToFullPath(const char* partialPath, char* fullPath);

// The length of path (length characters) to judge against a limit of max:
// length itself when it is at most max, else without a final '/' that
// follows a name. A drive's root or current directory is followed by that
// separator when nothing is named after it (X:\ or X: on a fake root); it
// names nothing more, so the path is the same directory without it.
std::size_t _FittingLength(const char* path, std::size_t length, std::size_t max);

// output (255 bytes) becomes '\' and the directory of path. ParsePath's code,
// or kPathTooLong when the result would not fit; output untouched on failure.
CCODE ConvertNameToVolumePath(const char* path, char* output);

}  // namespace drivemap
