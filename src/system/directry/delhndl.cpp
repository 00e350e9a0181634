/*
 * Sends a request that carries just the handle; the reply has no data, so the completion code is
 * the whole result.
 */
#include "system/directry/delhndl.h"

#include "system/shell/packet.h"
#include "system/shell/shell.h"

namespace drivemap {

CCODE DeallocateDirectoryHandle(BYTE directoryHandle) {
  BYTE request[2 + 2];
  SetHandleRequest(request, 0x14, directoryHandle);
  BYTE reply[2];
  SetBufferLength(reply, 0);
  return _ShellRequest(0xE2, request, reply);
}

}  // namespace drivemap
