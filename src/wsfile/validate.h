// The one check of a workstation state: what loading its file, building a
// workstation from it and every command that edits it rely on.
#pragma once

#include "state/result.h"
#include "state/state.h"

namespace ws::file {

// Checks a state as loading its file does after reading it; the message
// names the key of the file that would hold the fault. Empty Status when it
// is sound.
Status ValidateState(const State& state);

}  // namespace ws::file
