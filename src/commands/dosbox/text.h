// Text as DOSBox's shell reads it, shared by the configuration and --exec.
#pragma once

#include <string>
#include <string_view>

namespace ws::cmd::dosbox {

// True when text holds a byte below 20h, which ends or splits a line.
bool HasControlByte(std::string_view text);

// text with each '%' made into as many as levels of expansion need:
// DOSBox reads [autoexec] as a batch file, which makes "%%" of "%" and
// takes any other "%" as the start of a variable or parameter; SET then
// expands the value once more. Each level halves the signs.
std::string ProtectPercent(std::string_view text, int levels);

}  // namespace ws::cmd::dosbox
