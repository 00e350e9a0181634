// wsctl try: a drivemap run on a copy of the workstation, in memory, that
// shows what the run would print and what it would change, and saves
// nothing.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "state/state.h"

namespace ws::cmd {

// What differs between the workstation before and after a run: each drive
// whose mapping changed (before and after, with its host folder), PATH and
// the search drive vector before and after, the connections and directory
// handles allocated and freed, and a line for anything else. "" when the two
// are the same.
std::string ChangeReport(const ws::State& before, const ws::State& after);

// wsctl try [--file FILE] ARGS...: loads the workstation (under the shared
// lock, as show does), runs drivemap with ARGS (one command, or @FILE) on a
// Workstation built from a copy of its state, prints drivemap's console
// output byte for byte and then the change report. The file is not written.
// Returns drivemap's exit status; 1 when the workstation cannot be loaded.
int TryCommand(const std::vector<std::string>& args,
               const std::optional<std::filesystem::path>& file, std::ostream& out,
               std::ostream& err);

}  // namespace ws::cmd
