// Passing buffers to real-mode calls through the transfer area, the way a
// protected-mode program hands buffers to real-mode services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "seam/machine.h"

namespace seam {

// Which register pair addresses a buffer.
enum class Pair { kDsDx, kDsSi, kEsDi };

// One buffer of a call. Its bytes are copied into the transfer area before
// the call; when copyBack is set they are copied back out after it.
struct Buffer {
  Pair pair;
  void* data;
  std::size_t size;
  bool copyBack;
};

// Lays the buffers one after another into the transfer area, points their
// register pairs at them, makes the call and copies the written-back buffers
// out again. Returns false, making no call, when the buffers do not fit.
bool CallWithBuffers(Machine& machine, Registers& regs, std::initializer_list<Buffer> buffers);

}  // namespace seam
