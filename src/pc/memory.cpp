#include "pc/memory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace ws::pc {

namespace {

std::uint32_t Address(seam::FarPtr at) {
  return seam::Linear(at) % Memory::kSize;
}

// How many of count bytes from at lie in one piece of the host's copy: up to
// where the offset wraps within the segment or the address wraps at 1 MiB,
// and at most Memory::kLongestRun. Copies go run by run, so a block copy
// costs a memcpy, not a loop of address computations per byte.
std::size_t Run(seam::FarPtr at, std::size_t count) {
  const std::size_t toSegmentEnd = 0x10000u - at.offset;
  const std::size_t toMemoryEnd = Memory::kSize - Address(at);
  return std::min(std::min(count, Memory::kLongestRun), std::min(toSegmentEnd, toMemoryEnd));
}

// Taken once and never given back: once used it is no longer zero.
alignas(4096) std::uint8_t firstMemory[Memory::kSize];
std::atomic<bool> firstMemoryTaken{false};

std::uint8_t* NewMemory() {
  if (!firstMemoryTaken.exchange(true)) {
    return firstMemory;
  }
  auto* bytes = static_cast<std::uint8_t*>(std::calloc(Memory::kSize, 1));
  if (bytes == nullptr) {
    throw std::bad_alloc();
  }
  return bytes;
}

}  // namespace

seam::FarPtr Advance(seam::FarPtr at, std::size_t delta) {
  return seam::FarPtr{at.segment, static_cast<std::uint16_t>(at.offset + delta)};
}

void Memory::Free::operator()(std::uint8_t* bytes) const {
  if (bytes != firstMemory) {
    std::free(bytes);
  }
}

Memory::Memory() : bytes_(NewMemory()) {}

void Memory::FetchRuns(seam::FarPtr at, void* buffer, std::size_t count) const {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const std::size_t run = Run(at, count);
    std::memcpy(out, bytes_.get() + Address(at), run);
    out += run;
    count -= run;
    at = Advance(at, run);
  }
}

void Memory::StoreRuns(seam::FarPtr at, const void* buffer, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    const std::size_t run = Run(at, count);
    std::memcpy(bytes_.get() + Address(at), in, run);
    in += run;
    count -= run;
    at = Advance(at, run);
  }
}

std::uint8_t Memory::Byte(seam::FarPtr at) const {
  return bytes_[Address(at)];
}

void Memory::SetByte(seam::FarPtr at, std::uint8_t value) {
  bytes_[Address(at)] = value;
}

std::uint16_t Memory::Word(seam::FarPtr at) const {
  return static_cast<std::uint16_t>(Byte(at) | (Byte(Advance(at, 1)) << 8));
}

void Memory::SetWord(seam::FarPtr at, std::uint16_t value) {
  SetByte(at, static_cast<std::uint8_t>(value & 0xFF));
  SetByte(Advance(at, 1), static_cast<std::uint8_t>(value >> 8));
}

std::optional<std::string> Memory::String(seam::FarPtr at, std::size_t maxLength) const {
  std::size_t length = 0;
  while (length <= maxLength && Byte(Advance(at, length)) != 0) {
    ++length;
  }
  if (length > maxLength) {
    return std::nullopt;
  }
  std::string text(length, '\0');
  Fetch(at, text.data(), length);
  return text;
}

std::vector<std::uint8_t> Memory::Bytes(seam::FarPtr at, std::size_t count) const {
  std::vector<std::uint8_t> out(count);
  Fetch(at, out.data(), count);
  return out;
}

}  // namespace ws::pc
