// Pointing a drive at a directory through a directory handle.
#pragma once

#include "system/types.h"

namespace drivemap {

// The text of path after a leading server name and its separator ('/' or
// '\', before any ':'), or path itself. server (optional, at least 48 bytes)
// receives the name, "" when there is none. Null, server left empty, when the
// name is longer than 47 characters (no server has such a name).
char* StripFileServerFromPath(char* path, char* server);

// Points driveNumber at path (server/volume:dir, volume:dir, drive-relative)
// through a permanent (permanentHandleFlag nonzero) or temporary handle,
// relative to baseDriveNumber (255: none); or, for a local drive, changes its
// DOS directory. Cleans up the drive's old handle. 0 or a completion code.
CCODE SetDrivePath(BYTE driveNumber, BYTE baseDriveNumber, char* path, BYTE permanentHandleFlag);

}  // namespace drivemap
