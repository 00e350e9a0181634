// Releasing a directory handle (delete handle): the directory request E2h
// 14h.
#pragma once

#include "system/types.h"

namespace drivemap {

// E2h 14h: releases directoryHandle. 0 or the server's completion code.
CCODE DeallocateDirectoryHandle(BYTE directoryHandle);

}  // namespace drivemap
