// What drivemap answers on the host itself, before any workstation is found:
// its usage for --help and its version for --version, each alone on the
// command line as written. drivemap and wsctl try give the same answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ws::session {

// The text drivemap prints for these arguments (the words after the
// program's name), or nothing when they are the system's to run.
std::optional<std::string> DrivemapHostAnswer(const std::vector<std::string>& arguments);

}  // namespace ws::session
