#include "system/bindery/readprop.h"

#include <cstddef>
#include <cstring>

#include "system/shell/packet.h"
#include "system/shell/shell.h"

namespace drivemap {

namespace {

constexpr BYTE kReadPropertyValue = 0x3D;
constexpr std::size_t kObjectNameMax = 47;
constexpr std::size_t kPropertyNameMax = 15;
constexpr std::size_t kValueSize = 128;
// Length word, subfunction, type, two length bytes, segment and both names.
constexpr std::size_t kRequestSize = 2 + 6 + kObjectNameMax + kPropertyNameMax;
// Length word, the value segment, the more-segments and the flags byte.
constexpr std::size_t kReplyAreaSize = kValueSize + 2;
static_assert(kRequestSize == 70);

// Length of name, but at most max: longer names are sent as their first max
// characters, since the packet has no room for more.
std::size_t CutLength(const char* name, std::size_t max) {
  std::size_t n = 0;
  while (n < max && name[n] != '\0') {
    ++n;
  }
  return n;
}

}  // namespace

CCODE ReadPropertyValue(const char* objectName, WORD objectType, const char* propertyName,
                        BYTE segmentNumber, BYTE* propertyValue, BYTE* moreSegments,
                        BYTE* propertyFlags) {
  const std::size_t n = CutLength(objectName, kObjectNameMax);
  const std::size_t m = CutLength(propertyName, kPropertyNameMax);

  BYTE request[kRequestSize] = {};
  SetBufferLength(request, static_cast<WORD>(6 + n + m));
  request[2] = kReadPropertyValue;
  SetPacketNumber(request + 3, objectType);
  request[5] = static_cast<BYTE>(n);
  std::memcpy(request + 6, objectName, n);
  request[6 + n] = segmentNumber;
  request[7 + n] = static_cast<BYTE>(m);
  std::memcpy(request + 8 + n, propertyName, m);

  BYTE reply[2 + kReplyAreaSize] = {};
  SetBufferLength(reply, static_cast<WORD>(kReplyAreaSize));

  const BYTE ccode = _ShellRequest(0xE3, request, reply);
  if (ccode != 0) {
    return ccode;
  }
  std::memcpy(propertyValue, reply + 2, kValueSize);
  if (moreSegments != nullptr) {
    *moreSegments = reply[2 + kValueSize];
  }
  if (propertyFlags != nullptr) {
    *propertyFlags = reply[2 + kValueSize + 1];
  }
  return 0;
}

}  // namespace drivemap
