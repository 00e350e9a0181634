/*
 * Builds one allocate request for both kinds of handle, sends it through shell function E2h and
 * passes back the two reply bytes. The path length is checked before the request is built, and the
 * out-parameters are written only after a zero completion code.
 */
#include "system/directry/_allocdh.h"

#include <cstring>

#include "system/shell/packet.h"
#include "system/shell/shell.h"

namespace drivemap {

namespace {
constexpr std::size_t kMaxPathLength = 255;  // the packet holds it behind a one-byte length
constexpr std::size_t kFixedFields = 4;      // subfunction, base handle, drive letter, n
}  // namespace

CCODE _AllocDirectoryHandle(BYTE subfunction, BYTE directoryHandle, const char* path,
                            BYTE driveLetter, BYTE* newDirectoryHandle, BYTE* secondReplyByte) {
  const std::size_t n = std::strlen(path);
  if (n > kMaxPathLength) {
    return kPathTooLong;
  }
  BYTE request[2 + kFixedFields + kMaxPathLength];
  // The length word does not count itself: a path of 10 characters gives 14, though the packet
  // takes 16 bytes.
  SetBufferLength(request, static_cast<WORD>(kFixedFields + n));
  request[2] = subfunction;
  request[3] = directoryHandle;
  request[4] = driveLetter;
  request[5] = static_cast<BYTE>(n);
  std::memcpy(request + 6, path, n);

  BYTE reply[2 + 2] = {};
  SetBufferLength(reply, 2);
  const BYTE ccode = _ShellRequest(0xE2, request, reply);
  if (ccode != 0) {
    return ccode;
  }
  if (newDirectoryHandle != nullptr) {
    *newDirectoryHandle = reply[2];
  }
  if (secondReplyByte != nullptr) {
    *secondReplyByte = reply[3];
  }
  return 0;
}

}  // namespace drivemap
