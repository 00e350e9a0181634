#include "system/shell/intdos.h"

#include "seam/transfer.h"
#include "system/shell/bound_machine.h"

namespace drivemap {

bool IntDosX(const REGS* inregs, REGS* outregs, SREGS* sregs, const DosBuffer* buffer) {
  seam::Registers regs;
  regs.ax = inregs->ax;
  regs.bx = inregs->bx;
  regs.cx = inregs->cx;
  regs.dx = inregs->dx;
  regs.si = inregs->si;
  regs.di = inregs->di;
  regs.ds = sregs->ds;
  regs.es = sregs->es;
  // Any nonzero cflag goes in as carry; it comes back as exactly 0 or 1.
  regs.carry = inregs->cflag != 0;
  if (buffer == nullptr) {
    BoundMachine().Int21(regs);
  } else if (!seam::CallWithBuffers(
                 BoundMachine(), regs,
                 {{seam::Pair::kDsDx, buffer->data, buffer->size, buffer->copyBack}})) {
    // Leaving before the stores below keeps the caller's output records unchanged.
    return false;
  }
  outregs->ax = regs.ax;
  outregs->bx = regs.bx;
  outregs->cx = regs.cx;
  outregs->dx = regs.dx;
  outregs->si = regs.si;
  outregs->di = regs.di;
  outregs->cflag = regs.carry ? 1 : 0;
  sregs->ds = regs.ds;
  sregs->es = regs.es;
  return true;
}

}  // namespace drivemap
