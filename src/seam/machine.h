// The one interface through which the system reaches the PC: INT 21h calls
// and byte copies out of and into real-mode memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seam/registers.h"

namespace seam {

// The block of conventional memory reserved for the running program, through
// which every buffer that a call passes (DS:DX, DS:SI, ES:DI) travels.
struct TransferArea {
  FarPtr start;
  std::size_t size = 0;
};

class Machine {
 public:
  virtual ~Machine() = default;

  // One INT 21h call: the registers go in and come back as the call left them.
  virtual void Int21(Registers& regs) = 0;

  // Copies count bytes from segment:offset into buffer.
  virtual void Fetch(std::uint16_t segment, std::uint16_t offset, void* buffer,
                     std::size_t count) = 0;

  // Copies count bytes from buffer to segment:offset.
  virtual void Store(std::uint16_t segment, std::uint16_t offset, const void* buffer,
                     std::size_t count) = 0;

  // Where the program's transfer area lies and how large it is.
  virtual TransferArea Transfer() = 0;
};

}  // namespace seam
