// Fields of request and reply buffers: the length word in the workstation's
// order, and 16-bit numbers inside packets in the servers' order.
#pragma once

#include "system/shell/shell.h"
#include "system/types.h"

namespace drivemap {

// Stores length in the length word at buffer[0..1], low byte first.
inline void SetBufferLength(BYTE* buffer, WORD length) {
  buffer[0] = static_cast<BYTE>(length & 0xFF);
  buffer[1] = static_cast<BYTE>(length >> 8);
}

// The request buffer of a directory request that names only a handle: length
// 2, the subfunction and the handle.
inline void SetHandleRequest(BYTE (&request)[4], BYTE subfunction, BYTE directoryHandle) {
  SetBufferLength(request, 2);
  request[2] = subfunction;
  request[3] = directoryHandle;
}

// Stores value high byte first at field[0..1].
inline void SetPacketNumber(BYTE* field, WORD value) {
  SetBufferLength(field, IntSwap(value));
}

// The number stored high byte first at field[0..1].
inline WORD GetPacketNumber(const BYTE* field) {
  return IntSwap(static_cast<WORD>(field[0] | (field[1] << 8)));
}

}  // namespace drivemap
