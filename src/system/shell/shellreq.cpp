// The generic shell calls: request packets, connection selection and table
// addresses.
#include <cstddef>

#include "seam/transfer.h"
#include "system/shell/bound_machine.h"
#include "system/shell/shell.h"

namespace drivemap {

namespace {

// Bytes of a buffer: its length word (low byte first) and what it counts.
std::size_t BufferBytes(const BYTE* buffer) {
  return 2 + (static_cast<std::size_t>(buffer[0]) | (static_cast<std::size_t>(buffer[1]) << 8));
}

// What a request that never reached the shell, because its buffers do not fit
// the transfer area, completes with: a general failure, never success.
constexpr BYTE kUndeliverable = 0xFD;

}  // namespace

BYTE _ShellRequest(BYTE functionNumber, const BYTE* requestBuffer, BYTE* replyBuffer) {
  seam::Registers regs;
  regs.set_ah(functionNumber);
  seam::Machine& machine = BoundMachine();
  if (requestBuffer == nullptr && replyBuffer == nullptr) {
    machine.Int21(regs);
    return regs.al();
  }
  // The request is only read by the shell, so it is never copied back; the
  // reply buffer goes in with its length word and comes back filled.
  BYTE empty[2] = {0, 0};
  BYTE* request = requestBuffer != nullptr ? const_cast<BYTE*>(requestBuffer) : empty;
  BYTE* reply = replyBuffer != nullptr ? replyBuffer : empty;
  if (!seam::CallWithBuffers(
          machine, regs,
          {{seam::Pair::kDsSi, request, BufferBytes(request), false},
           {seam::Pair::kEsDi, reply, BufferBytes(reply), replyBuffer != nullptr}})) {
    return kUndeliverable;
  }
  return regs.al();
}

BYTE _PrConnRequest(BYTE subfunction, BYTE connectionID) {
  seam::Registers regs;
  regs.set_ah(0xF0);
  regs.set_al(subfunction);
  regs.set_dl(connectionID);
  BoundMachine().Int21(regs);
  return regs.al();
}

BYTE _TableReq(BYTE functionNumber, BYTE subfunction, seam::FarPtr* tableAddress) {
  seam::Registers regs;
  regs.set_ah(functionNumber);
  regs.set_al(subfunction);
  BoundMachine().Int21(regs);
  if (tableAddress != nullptr) {
    *tableAddress = seam::FarPtr{regs.es, regs.si};
  }
  return regs.al();
}

WORD IntSwap(WORD value) {
  return static_cast<WORD>((value >> 8) | (value << 8));
}

}  // namespace drivemap
