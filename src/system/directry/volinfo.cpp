#include "system/directry/volinfo.h"

#include <cstring>

#include "system/shell/packet.h"
#include "system/shell/shell.h"

namespace drivemap {

namespace {

constexpr WORD kReplyArea = 28;
constexpr std::size_t kNameOffset = 12;

void Hand(WORD* out, const BYTE* field) {
  if (out != nullptr) {
    *out = GetPacketNumber(field);
  }
}

}  // namespace

CCODE GetVolumeInfoWithHandle(BYTE directoryHandle, char* volumeName, WORD* number1, WORD* number2,
                              WORD* number3, WORD* number4, WORD* number5, WORD* number6) {
  BYTE request[2 + 2];
  SetHandleRequest(request, 0x15, directoryHandle);
  BYTE reply[2 + kReplyArea] = {};
  SetBufferLength(reply, kReplyArea);
  const BYTE ccode = _ShellRequest(0xE2, request, reply);
  if (ccode != 0) {
    return ccode;
  }
  if (volumeName != nullptr) {
    // A name that fills all 16 bytes has no NUL; it is cut at the last byte.
    char name[kVolumeNameSize];
    std::memcpy(name, reply + kNameOffset, kVolumeNameSize);
    name[kVolumeNameSize - 1] = '\0';
    std::memcpy(volumeName, name, std::strlen(name) + 1);
  }
  // The first two numbers of the reply stand in the opposite order to the
  // out-parameters.
  Hand(number1, reply + 4);
  Hand(number2, reply + 2);
  Hand(number3, reply + 6);
  Hand(number4, reply + 8);
  Hand(number5, reply + 10);
  Hand(number6, reply + 28);
  return 0;
}

}  // namespace drivemap
