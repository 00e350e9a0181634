// The generic DOS interrupt call: a call described by register records, for
// the shell functions that have no procedure of their own.
#pragma once

#include <cstddef>

#include "system/types.h"

namespace drivemap {

// General registers of a call; cflag is nonzero when the carry flag is set.
struct REGS {
  WORD ax = 0;
  WORD bx = 0;
  WORD cx = 0;
  WORD dx = 0;
  WORD si = 0;
  WORD di = 0;
  WORD cflag = 0;
};

// Segment registers of a call.
struct SREGS {
  WORD es = 0;
  WORD cs = 0;
  WORD ss = 0;
  WORD ds = 0;
};

// A buffer that travels at DS:DX: size bytes, copied back after the call
// when copyBack is set.
struct DosBuffer {
  void* data = nullptr;
  std::size_t size = 0;
  bool copyBack = false;
};

// INT 21h with inregs and the DS and ES of sregs. When buffer is given it is
// passed at DS:DX through the transfer area (DS and DX then point there).
// outregs and sregs receive the registers as the call left them. Returns
// false, making no call and leaving outregs and sregs as they were, when the
// buffer does not fit the transfer area; true otherwise.
bool IntDosX(const REGS* inregs, REGS* outregs, SREGS* sregs, const DosBuffer* buffer);

}  // namespace drivemap
