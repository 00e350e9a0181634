/*
 * Fixes the subfunction at 12h and passes the rest on unchanged, so the path limit and reply
 * handling are those of _AllocDirectoryHandle.
 */
#include "system/directry/crtprmhd.h"

#include "system/directry/_allocdh.h"

namespace drivemap {

CCODE AllocPermanentDirectoryHandle(BYTE directoryHandle, const char* path, BYTE driveLetter,
                                    BYTE* newDirectoryHandle, BYTE* secondReplyByte) {
  return _AllocDirectoryHandle(0x12, directoryHandle, path, driveLetter, newDirectoryHandle,
                               secondReplyByte);
}

}  // namespace drivemap
