/*
 * Builds the text that refusals carry: it joins keys and indexes into a path, escapes control
 * bytes for display, and throws the result as a Refusal. Both Refuse overloads end in the same
 * throw, the Key one after assembling its path.
 */
#include "wsfile/wsfile_key.h"

#include <array>

#include "state/hex.h"
#include "wsfile/wsfile.h"

namespace ws::wsfile {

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
  // The view points into the constant alphabet, so it stays valid; 5 gives "F", 26 an empty view,
  // and anything larger makes substr throw.
  return kAlphabet.substr(drive, 1);
}

std::string Hex2(unsigned value) {
  const std::array<char, 2> digits = HexDigits(static_cast<std::uint8_t>(value));
  return {digits[0], digits[1]};
}

std::string ShownKey(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes from 80h up pass unchanged, since escaping them would break up UTF-8 sequences; a
    // newline becomes \x0A.
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x" + Hex2(byte);
    } else {
      out += c;
    }
  }
  return out;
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

}  // namespace ws::wsfile

namespace ws {

// The UTF-8 form of a byte at 80h or above is two bytes from 80h up, so
// only the control bytes still need escaping.
std::string Shown(std::string_view bytes) {
  return wsfile::ShownKey(BytesToUtf8(bytes));
}

}  // namespace ws
