// Allocating a temporary directory handle (create temporary handle): the
// directory request E2h 13h.
#pragma once

#include "system/types.h"

namespace drivemap {

// E2h 13h: as AllocPermanentDirectoryHandle, through a temporary handle.
CCODE AllocTemporaryDirectoryHandle(BYTE directoryHandle, const char* path, BYTE driveLetter,
                                    BYTE* newDirectoryHandle, BYTE* secondReplyByte);

}  // namespace drivemap
