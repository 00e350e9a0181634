#include "system/fserver/servinf1.h"

#include <cstring>

#include "system/shell/packet.h"
#include "system/shell/shell.h"

namespace drivemap {

namespace {

constexpr WORD kReplyArea = 128;

void Hand(WORD* out, const BYTE* field) {
  if (out != nullptr) {
    *out = GetPacketNumber(field);
  }
}

void Hand(BYTE* out, BYTE value) {
  if (out != nullptr) {
    *out = value;
  }
}

}  // namespace

CCODE GetFileServerInformation(char* serverName, BYTE* majorVersion, BYTE* minorVersion,
                               WORD* number1, WORD* number2, WORD* number3, BYTE* byte3,
                               BYTE* byte4, BYTE* byte5, WORD* number4) {
  BYTE request[2 + 1];
  SetBufferLength(request, 1);
  request[2] = 0x11;
  // Cleared so that whatever the server leaves unwritten reads as zero.
  BYTE reply[2 + kReplyArea] = {};
  SetBufferLength(reply, kReplyArea);
  const BYTE ccode = _ShellRequest(0xE3, request, reply);
  if (ccode != 0) {
    return ccode;
  }
  if (serverName != nullptr) {
    // A name that fills all 48 bytes has no NUL; it is cut at the last byte.
    char name[kServerNameSize];
    std::memcpy(name, reply + 2, kServerNameSize);
    name[kServerNameSize - 1] = '\0';
    std::memcpy(serverName, name, std::strlen(name) + 1);
  }
  Hand(majorVersion, reply[50]);
  Hand(minorVersion, reply[51]);
  Hand(number1, reply + 52);
  Hand(number2, reply + 54);
  Hand(number3, reply + 56);
  Hand(byte3, reply[58]);
  Hand(byte4, reply[59]);
  Hand(byte5, reply[60]);
  Hand(number4, reply + 61);
  return 0;
}

}  // namespace drivemap
