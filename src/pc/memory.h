// The PC's 1 MiB of real-mode memory. Every access is bounds-safe: a block
// copy steps its offset within the segment (wrapping at 64 KiB, as a string
// instruction does) and every linear address wraps at 1 MiB, as on a PC with
// the A20 line off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "seam/registers.h"

namespace ws::pc {

class Memory {
 public:
  static constexpr std::uint32_t kSize = 1u << 20;

  Memory();

  // Copies count bytes out of (Fetch) or into (Store) memory at at. A copy
  // that lies in one run (neither the offset nor the address wraps, and it
  // is no longer than kLongestRun) is one memcpy, inline; any other goes
  // run by run.
  void Fetch(seam::FarPtr at, void* buffer, std::size_t count) const {
    if (InOneRun(at, count)) {
      Copy(buffer, bytes_.get() + seam::Linear(at), count);
      return;
    }
    FetchRuns(at, buffer, count);
  }
  void Store(seam::FarPtr at, const void* buffer, std::size_t count) {
    if (InOneRun(at, count)) {
      Copy(bytes_.get() + seam::Linear(at), buffer, count);
      return;
    }
    StoreRuns(at, buffer, count);
  }

  // The longest run a copy takes in one memcpy. Runs are kept below the size
  // from which memcpy switches to the processor's string-move instruction
  // (2112 bytes with the C library this was measured on): on some processors
  // that instruction runs twenty times slower when the destination lies 16
  // bytes past the source modulo 4 KiB, as the system's heap copy of the
  // environment can against this memory.
  static constexpr std::size_t kLongestRun = 2048;

  std::uint8_t Byte(seam::FarPtr at) const;
  void SetByte(seam::FarPtr at, std::uint8_t value);
  // Little-endian words, as the workstation stores numbers.
  std::uint16_t Word(seam::FarPtr at) const;
  void SetWord(seam::FarPtr at, std::uint16_t value);

  // The NUL-terminated string at at, when its NUL lies within maxLength + 1
  // bytes; nullopt for a longer one.
  std::optional<std::string> String(seam::FarPtr at, std::size_t maxLength) const;

  // count bytes from at.
  std::vector<std::uint8_t> Bytes(seam::FarPtr at, std::size_t count) const;

 private:
  // count bytes from in to out. Most copies are of a few bytes (a table
  // entry, a size word, a status byte), which take two moves of a fixed size
  // that overlap as needed, in place of a call; nothing is touched for none
  // (either buffer may then be null).
  static void Copy(void* out, const void* in, std::size_t count) {
    auto* to = static_cast<std::uint8_t*>(out);
    const auto* from = static_cast<const std::uint8_t*>(in);
    if (count > 16) {
      std::memcpy(to, from, count);
    } else if (count >= 8) {
      Move<8>(to, from, count);
    } else if (count >= 4) {
      Move<4>(to, from, count);
    } else if (count >= 2) {
      Move<2>(to, from, count);
    } else if (count == 1) {
      *to = *from;
    }
  }
  // count bytes, size to 2 * size of them, as two moves of size bytes.
  template <std::size_t size>
  static void Move(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    std::uint8_t head[size];
    std::uint8_t tail[size];
    std::memcpy(head, from, size);
    std::memcpy(tail, from + count - size, size);
    std::memcpy(to, head, size);
    std::memcpy(to + count - size, tail, size);
  }
  static bool InOneRun(seam::FarPtr at, std::size_t count) {
    return count <= kLongestRun && at.offset + count <= 0x10000u &&
           seam::Linear(at) + count <= kSize;
  }
  void FetchRuns(seam::FarPtr at, void* buffer, std::size_t count) const;
  void StoreRuns(seam::FarPtr at, const void* buffer, std::size_t count);

  // The first PC of a process takes a static, zero-initialised block: zero
  // pages that the system hands out as they are first touched, with no
  // mapping to make and undo. Every further one (tests make many) has its
  // own from calloc, zeroed the same lazy way.
  struct Free {
    void operator()(std::uint8_t* bytes) const;
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
};

// at advanced by delta bytes within its segment.
seam::FarPtr Advance(seam::FarPtr at, std::size_t delta);

}  // namespace ws::pc
