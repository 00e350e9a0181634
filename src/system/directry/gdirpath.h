// The path a directory handle points at: the directory request E2h 01h.
#pragma once

#include "system/types.h"

namespace drivemap {

// E2h 01h: the path of directoryHandle (volume:directory) into path, at least
// 256 bytes. 0 or the server's completion code; path untouched on failure.
CCODE GetDirectoryPath(BYTE directoryHandle, char* path);

}  // namespace drivemap
