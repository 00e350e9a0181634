// Which host file DOS would start for a program name on a workstation.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "state/state.h"

namespace ws {

struct WhichResult {
  bool found = false;
  std::filesystem::path file;  // the host file DOS would start
  int element = 0;             // 0: the current directory of the default drive, else PATH element
  std::string elementText;     // the PATH element as written, "" for the current directory
  char drive = 0;              // the drive letter the file was found on
};

// Looks for name (with .COM, .EXE and .BAT tried in that order when it has no
// extension) in the current directory of the default drive, then in each PATH
// element in order.
WhichResult FindProgram(const State& state, std::string_view name);

}  // namespace ws
