// DOSBox's autoexec accounting: the bytes its [autoexec] section and its
// command line's arguments take of the room DOSBox 0.74 has for them
// (kDosboxAutoexecRoom). DosboxArgumentBytes and DosboxProblems, declared in
// commands/dosbox.h, are written here too.
#pragma once

#include <cstddef>
#include <string>

#include "commands/dosbox.h"

namespace ws::cmd::dosbox {

// Why DOSBox would not run the [autoexec] section of configuration with
// commandBytes more of its arguments' lines; "" when it would.
std::string Overflow(const DosboxConfiguration& configuration, std::size_t commandBytes);

}  // namespace ws::cmd::dosbox
