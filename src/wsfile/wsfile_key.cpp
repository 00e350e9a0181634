/*
 * Builds the wording of refusals and throws them. A Key becomes text only when Refuse takes it,
 * and that text goes on to the string form of Refuse, which throws the Refusal. Values enter a
 * message by two routes: Shown takes each byte as a code point of its own and writes it in UTF-8,
 * while ShownHost, which also serves keys, takes text that is UTF-8 already and copies its
 * sequences whole. Both spell control characters as \x and two hexadecimal digits.
 */
#include "wsfile/wsfile_key.h"

#include <algorithm>
#include <array>

#include "state/hex.h"
#include "wsfile/wsfile.h"

namespace ws::file::detail {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

[[noreturn]] void Refuse(std::string_view key, const std::string& why) {
  throw Refusal{key.empty() ? why : std::string(key) + ": " + why};
}

std::string ChildText(const std::string& base, std::string_view key) {
  return base.empty() ? std::string(key) : base + "." + std::string(key);
}

std::string ItemText(const std::string& base, std::size_t index) {
  return base + "[" + std::to_string(index) + "]";
}

std::string_view Letter(std::size_t drive) {
  return kAlphabet.substr(drive, 1);
}

// Only the low 8 bits count: 0x1A5 gives "A5".
std::string Hex2(unsigned value) {
  const std::array<char, 2> digits = HexDigits(static_cast<std::uint8_t>(value));
  return {digits[0], digits[1]};
}

std::string ShownKey(std::string_view utf8) {
  return ShownHost(utf8);
}

std::string ShownChar(char c) {
  std::string shown = "'";
  shown += Shown(std::string_view(&c, 1));
  shown += "'";
  return shown;
}

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

[[noreturn]] void Refuse(const Key& key, const std::string& why) {
  Refuse(key.Text(), why);
}

}  // namespace ws::file::detail

namespace ws::file {

std::string Shown(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
      out += "\\x" + detail::Hex2(byte);
    } else if (byte < 0x80) {
      out += c;
    } else {
      // The two-byte UTF-8 form of code points 80h to FFh: byte E4h becomes C3h A4h.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

std::string ShownHost(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    std::size_t length = Utf8SequenceAt(bytes, i);
    // C0 controls and DEL, the C1 controls U+0080 to U+009F (C2 80 to C2
    // 9F), and bytes that are no part of UTF-8 are shown byte by byte.
    const bool control = length == 1 ? byte < 0x20 || byte == 0x7F
                                     : length == 2 && byte == 0xC2 &&
                                           static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
    if (length == 0 || control) {
      // A length of 0 still takes one byte, or the loop would never advance. The control C2 85
      // comes out as \xC2\x85.
      for (std::size_t end = i + std::max<std::size_t>(length, 1); i < end; ++i) {
        out += "\\x" + detail::Hex2(static_cast<unsigned char>(bytes[i]));
      }
      continue;
    }
    out.append(bytes, i, length);
    i += length;
  }
  return out;
}

}  // namespace ws::file
