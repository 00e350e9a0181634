/*
 * Asks the server for a handle's path and turns the counted reply into a NUL-terminated string.
 */
#include "system/directry/gdirpath.h"

#include <cstring>

#include "system/shell/packet.h"
#include "system/shell/shell.h"

namespace drivemap {

namespace {
constexpr WORD kReplyArea = 256;  // L and up to 255 path bytes
}

CCODE GetDirectoryPath(BYTE directoryHandle, char* path) {
  BYTE request[2 + 2];
  SetHandleRequest(request, 0x01, directoryHandle);
  BYTE reply[2 + kReplyArea] = {};
  SetBufferLength(reply, kReplyArea);
  const BYTE ccode = _ShellRequest(0xE2, request, reply);
  if (ccode != 0) {
    return ccode;
  }
  // One byte holds at most 255, so the copy ends within reply (3 + 255 = 258 bytes) and path needs
  // 256 with its NUL.
  const BYTE length = reply[2];
  std::memcpy(path, reply + 3, length);
  path[length] = '\0';
  return 0;
}

}  // namespace drivemap
