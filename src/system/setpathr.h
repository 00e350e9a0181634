// Pointing a drive at a directory as a fake root.
#pragma once

#include "system/types.h"

namespace drivemap {

// As StripFileServerFromPath.
char* StripFileServerFromPathR(char* path, char* server);

// Maps driveNumber as a fake root of path, or changes a local drive's DOS
// directory. 0 or a completion code.
CCODE SetDrivePathRoot(BYTE driveNumber, char* path);

// E905h, BL = driveNumber + 1, DS:DX = path. 0, or the shell's AL when it
// sets carry; kPathTooLong when path does not fit the transfer area.
CCODE MapFakeRoot(BYTE driveNumber, const char* path);

// E906h, BL = driveNumber. Always 0.
CCODE DeleteFakeRoot(BYTE driveNumber);

}  // namespace drivemap
