// Where a network drive's root lies below its volume: the fake root of a drive
// mapped as one, so that names relative to the drive start there.
#pragma once

#include "system/types.h"

namespace drivemap {

// The directory of a network drive's root below its volume, '/'-separated,
// into root (256 bytes): "" for a drive whose root is the volume's, the fake
// root's directory otherwise. It is the path of the drive's directory handle
// less the drive's DOS current directory, which is relative to that root.
// current is that directory when the caller has already asked for it, else
// null and it is asked for here. When either request fails, or the current
// directory is not the tail of the handle's path, root is "": the volume's
// root, as for any drive mapped through a directory handle. The requests go
// to the connection that the caller has selected.
void _GetDriveRoot(BYTE driveNumber, BYTE directoryHandle, const char* current, char* root);

}  // namespace drivemap
