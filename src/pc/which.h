// Which host file DOS would start for a program name on a workstation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/hostpath.h"

#include "state/state.h"

namespace ws::pc {

struct WhichResult {
  bool found = false;
  std::filesystem::path file;   // the host file DOS would start
  int element = 0;              // 0: the current directory of the default drive, else PATH element
  std::string elementText;      // the PATH element as written, "" for the current directory
  char drive = 0;               // the drive letter the file was found on
  std::vector<CaseTwin> twins;  // names on the way to the file the host spells in two cases
};

// Looks for name (with .COM, .EXE and .BAT tried in that order when it has no
// extension) in the current directory of the default drive, then in each PATH
// element in order.
WhichResult FindProgram(const State& state, std::string_view name);

// Where a PATH element leads, as FindProgram looks in it.
struct ElementFolder {
  int drive = 0;                 // 0 = A
  std::filesystem::path folder;  // the host folder
  std::vector<CaseTwin> twins;   // names on the way the host spells in two cases
};

// The host folder a PATH element names (on the default drive when it has
// no drive letter); nullopt when it names none.
std::optional<ElementFolder> FindElementFolder(const State& state, std::string_view element);

}  // namespace ws::pc
