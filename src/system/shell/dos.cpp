// The DOS calls: current directory, change directory, version, the
// environment segment and real-mode memory copies.
#include <cstring>

#include "seam/transfer.h"
#include "system/shell/bound_machine.h"
#include "system/shell/shell.h"

namespace drivemap {

namespace {

// DOS error codes for calls whose answer cannot be used.
constexpr BYTE kPathNotFound = 3;        // a directory that does not fit its buffer
constexpr BYTE kInsufficientMemory = 8;  // buffers that do not fit the transfer area

}  // namespace

CCODE GetCurrentDirectory(BYTE driveNumber, char* path) {
  seam::Registers regs;
  regs.set_ah(0x47);
  regs.set_dl(static_cast<BYTE>(driveNumber + 1));
  char buffer[kCurrentDirectorySize] = {};
  if (!seam::CallWithBuffers(BoundMachine(), regs,
                             {{seam::Pair::kDsSi, buffer, kCurrentDirectorySize, true}})) {
    return kInsufficientMemory;
  }
  if (regs.carry) {
    return regs.al();
  }
  // A directory that fills the whole buffer without its NUL is refused rather
  // than cut short.
  const void* end = std::memchr(buffer, '\0', kCurrentDirectorySize);
  if (end == nullptr) {
    return kPathNotFound;
  }
  std::memcpy(path, buffer, static_cast<const char*>(end) - buffer + 1);
  return 0;
}

CCODE ChangeDirectory(const char* path) {
  seam::Registers regs;
  regs.set_ah(0x3B);
  if (!seam::CallWithBuffers(
          BoundMachine(), regs,
          {{seam::Pair::kDsDx, const_cast<char*>(path), std::strlen(path) + 1, false}})) {
    return kInsufficientMemory;
  }
  return regs.carry ? regs.al() : 0;
}

WORD _GetEnvironmentSeg() {
  seam::Registers regs;
  regs.set_ah(0xBA);
  BoundMachine().Int21(regs);
  return regs.dx;
}

WORD GetDosVersion() {
  seam::Registers regs;
  regs.set_ah(0x30);
  BoundMachine().Int21(regs);
  return static_cast<WORD>((regs.al() << 8) | regs.ah());
}

void MemFetch(WORD segment, WORD offset, void* buffer, WORD count) {
  if (count > 0) {
    BoundMachine().Fetch(segment, offset, buffer, count);
  }
}

void MemStore(WORD segment, WORD offset, const void* buffer, WORD count) {
  if (count > 0) {
    BoundMachine().Store(segment, offset, buffer, count);
  }
}

}  // namespace drivemap
