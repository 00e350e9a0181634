// Hexadecimal digits of a byte, as the workstation tools show bytes and
// values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ws {

// The two digits of byte, high first: upper case, or lower case when lower.
inline std::array<char, 2> HexDigits(std::uint8_t byte, bool lower = false) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  return {digits[byte >> 4], digits[byte & 0xF]};
}

// bytes as upper-case digits, two a byte, as addresses are written.
template <typename Bytes>
std::string HexText(const Bytes& bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    const std::array<char, 2> digits = HexDigits(byte);
    text.append(digits.begin(), digits.end());
  }
  return text;
}

}  // namespace ws
