/*
 * Keeps the PC's memory as one flat, zero-filled byte array and reads and writes it by segment and
 * offset. Longer accesses go byte by byte through Advance and Address, so they wrap within their
 * segment instead of running into the next one.
 */
#include "ws/memory.h"

namespace ws {

namespace {

// The modulo keeps the index inside bytes_ for every segment and offset.
std::uint32_t Address(seam::FarPtr at) {
  return seam::Linear(at) % Memory::kSize;
}

}  // namespace

// The segment never changes: one byte past offset FFFFh is offset 0000h.
seam::FarPtr Advance(seam::FarPtr at, std::size_t delta) {
  return seam::FarPtr{at.segment, static_cast<std::uint16_t>(at.offset + delta)};
}

Memory::Memory() : bytes_(kSize, 0) {}

void Memory::Fetch(seam::FarPtr at, void* buffer, std::size_t count) const {
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = bytes_[Address(Advance(at, i))];
  }
}

void Memory::Store(seam::FarPtr at, const void* buffer, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < count; ++i) {
    bytes_[Address(Advance(at, i))] = in[i];
  }
}

std::uint8_t Memory::Byte(seam::FarPtr at) const {
  return bytes_[Address(at)];
}

void Memory::SetByte(seam::FarPtr at, std::uint8_t value) {
  bytes_[Address(at)] = value;
}

// Low byte first: 34h followed by 12h reads as 1234h.
std::uint16_t Memory::Word(seam::FarPtr at) const {
  return static_cast<std::uint16_t>(Byte(at) | (Byte(Advance(at, 1)) << 8));
}

void Memory::SetWord(seam::FarPtr at, std::uint16_t value) {
  SetByte(at, static_cast<std::uint8_t>(value & 0xFF));
  SetByte(Advance(at, 1), static_cast<std::uint8_t>(value >> 8));
}

std::optional<std::string> Memory::String(seam::FarPtr at, std::size_t maxLength) const {
  std::string text;
  // The bound is inclusive to leave room for the NUL: with maxLength 3, "ABC" and its NUL are
  // accepted, while four non-zero bytes give nullopt.
  for (std::size_t i = 0; i <= maxLength; ++i) {
    const std::uint8_t c = Byte(Advance(at, i));
    if (c == 0) {
      return text;
    }
    text.push_back(static_cast<char>(c));
  }
  return std::nullopt;
}

std::vector<std::uint8_t> Memory::Bytes(seam::FarPtr at, std::size_t count) const {
  std::vector<std::uint8_t> out(count);
  Fetch(at, out.data(), count);
  return out;
}

}  // namespace ws
