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

// The same check of a state made from accepted, a state that passed it: the
// sections equal to accepted's pass again and are not checked twice (for
// now the servers, the section that a large workstation is made of, and
// which a mapping never changes).
Status ValidateState(const State& state, const State& accepted);
// The same where the caller knows already whether state's servers are
// those of a state that passed it.
Status ValidateState(const State& state, bool serversAccepted);

}  // namespace ws::file
