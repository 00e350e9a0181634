// The private files and folders that wsctl's DOSBox runs make in the
// temporary folder, named after the run's process so that a later run can
// tell those whose run is gone (killed, say, before it could remove them)
// and remove them.
#pragma once

#include <string>

namespace ws::cmd::dosbox {

// "wsctl-dosbox-PID-START-": the start of this run's private names, where
// START is when this process started (field 22 of /proc/PID/stat), which a
// later process that gets the same PID does not share. mkstemp's or
// mkdtemp's XXXXXX follow it.
std::string PrivatePrefix();

// Removes from folder the private files and folders of runs whose process
// is gone: only a file or folder (never a link) of the running user, its
// name this form; a folder with all it holds, never following a link
// inside it. Removes nothing when this process cannot tell (no /proc).
void RemoveLeftovers(const std::string& folder);

}  // namespace ws::cmd::dosbox
