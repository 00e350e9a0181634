// The one builder behind the permanent and temporary allocate requests.
#pragma once

#include "system/types.h"

namespace drivemap {

// E2h subfunction (12h permanent, 13h temporary): points driveLetter at path
// relative to the base directoryHandle. Out-parameters are optional. 0, the
// server's code, or kPathTooLong (no request sent) for a path longer than 255
// characters; nothing written on failure.
CCODE _AllocDirectoryHandle(BYTE subfunction, BYTE directoryHandle, const char* path,
                            BYTE driveLetter, BYTE* newDirectoryHandle, BYTE* secondReplyByte);

}  // namespace drivemap
