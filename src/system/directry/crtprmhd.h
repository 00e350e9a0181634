// Allocating a permanent directory handle (create permanent handle): the
// directory request E2h 12h.
#pragma once

#include "system/types.h"

namespace drivemap {

// E2h 12h: points driveLetter (the character, 41h for A:) at path, relative to
// the base directoryHandle (0 for none), through a new permanent handle.
// newDirectoryHandle and secondReplyByte are optional. 0, the server's code,
// or kPathTooLong (nothing sent) for a path longer than 255 characters;
// nothing written on failure.
CCODE AllocPermanentDirectoryHandle(BYTE directoryHandle, const char* path, BYTE driveLetter,
                                    BYTE* newDirectoryHandle, BYTE* secondReplyByte);

}  // namespace drivemap
