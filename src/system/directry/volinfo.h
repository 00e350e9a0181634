// Volume information through a directory handle: the directory request
// E2h 15h.
#pragma once

#include "system/types.h"

namespace drivemap {

// E2h 15h: information on the volume of directoryHandle. Every out-parameter
// is optional: the volume name (16 bytes) and six numbers passed through.
// 0 or the server's completion code; nothing written on failure.
CCODE GetVolumeInfoWithHandle(BYTE directoryHandle, char* volumeName, WORD* number1, WORD* number2,
                              WORD* number3, WORD* number4, WORD* number5, WORD* number6);

}  // namespace drivemap
