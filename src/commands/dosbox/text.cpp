/*
 * Checks and escapes text that is to go into a batch file.
 */
#include "commands/dosbox/text.h"

#include <cstddef>

namespace ws::cmd::dosbox {

bool HasControlByte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      return true;
    }
  }
  return false;
}

std::string ProtectPercent(std::string_view text, int levels) {
  // Two to the power of levels: one level writes 2 signs for each %, two levels write 4.
  const std::string signs(static_cast<std::size_t>(1) << levels, '%');
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += signs;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace ws::cmd::dosbox
