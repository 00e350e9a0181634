// wsctl check: what a mapping on a workstation would trip over later, found
// before it is tried.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "state/state.h"

namespace ws::cmd {

// Every problem of a loaded state, one line each, in the order: volumes of
// one-letter names and volume folders, folders of local drives, mapped directories, servers that
// binderies do not know, connections to servers that the default connection's bindery does not list
// or whose bindery is locked, PATH elements of free drives.
// Each as check prints it: names and folders escaped (Shown, ShownHost).
std::vector<std::string> FindProblems(const State& state);

// wsctl check [FILE]: prints the problems, then what DOSBox would not show
// (DosboxProblems, each line led by "DOSBox: "), or that there are none,
// control bytes escaped as show escapes them. 0 when there are none, 1 when
// there is any or the file does not load.
int CheckCommand(const std::optional<std::filesystem::path>& file, std::ostream& out,
                 std::ostream& err);

}  // namespace ws::cmd
