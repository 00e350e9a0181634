/*
 * Differs from the permanent allocation only in subfunction 13h; the length check, request layout
 * and reply handling are shared through _AllocDirectoryHandle.
 */
#include "system/directry/crttmphd.h"

#include "system/directry/_allocdh.h"

namespace drivemap {

CCODE AllocTemporaryDirectoryHandle(BYTE directoryHandle, const char* path, BYTE driveLetter,
                                    BYTE* newDirectoryHandle, BYTE* secondReplyByte) {
  return _AllocDirectoryHandle(0x13, directoryHandle, path, driveLetter, newDirectoryHandle,
                               secondReplyByte);
}

}  // namespace drivemap
