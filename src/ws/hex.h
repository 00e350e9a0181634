// Hexadecimal digits of a byte, as the workstation tools show bytes and
// values.
#pragma once

#include <array>
#include <cstdint>

namespace ws {

// The two digits of byte, high first: upper case, or lower case when lower.
inline std::array<char, 2> HexDigits(std::uint8_t byte, bool lower = false) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  return {digits[byte >> 4], digits[byte & 0xF]};
}

}  // namespace ws
