/*
 * Carries caller buffers through real-mode memory for one call. A first pass only adds up sizes,
 * so a refusal leaves memory and registers untouched. A second stores the bytes and sets the
 * registers, and after the call a third fetches results.
 */
#include "seam/transfer.h"

namespace seam {

namespace {

// DS:DX and DS:SI share ds, which works because all buffers lie in one segment.
void Point(Registers& regs, Pair pair, FarPtr at) {
  switch (pair) {
    case Pair::kDsDx:
      regs.ds = at.segment;
      regs.dx = at.offset;
      break;
    case Pair::kDsSi:
      regs.ds = at.segment;
      regs.si = at.offset;
      break;
    case Pair::kEsDi:
      regs.es = at.segment;
      regs.di = at.offset;
      break;
  }
}

}  // namespace

bool CallWithBuffers(Machine& machine, Registers& regs, std::initializer_list<Buffer> buffers) {
  const TransferArea area = machine.Transfer();
  std::size_t total = 0;
  for (const Buffer& b : buffers) {
    // Each buffer starts at an even offset.
    total += (b.size + 1) & ~std::size_t{1};
  }
  // Ending exactly at 10000h is allowed; beyond it, 16-bit offsets would wrap.
  if (total > area.size || area.start.offset + total > 0x10000) {
    return false;
  }
  std::size_t used = 0;
  for (const Buffer& b : buffers) {
    const FarPtr at{area.start.segment, static_cast<std::uint16_t>(area.start.offset + used)};
    if (b.size > 0) {
      machine.Store(at.segment, at.offset, b.data, b.size);
    }
    Point(regs, b.pair, at);
    used += (b.size + 1) & ~std::size_t{1};
  }
  machine.Int21(regs);
  // Offsets are recomputed with the same rounding, since the call may have changed regs.
  used = 0;
  for (const Buffer& b : buffers) {
    const FarPtr at{area.start.segment, static_cast<std::uint16_t>(area.start.offset + used)};
    if (b.copyBack && b.size > 0) {
      machine.Fetch(at.segment, at.offset, b.data, b.size);
    }
    used += (b.size + 1) & ~std::size_t{1};
  }
  return true;
}

}  // namespace seam
