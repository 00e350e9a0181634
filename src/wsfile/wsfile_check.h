// The checks of a workstation state that its file and the workstation built
// from it rely on: shared by the reader, ValidateState and each section's
// own check. Each throws Refusal naming the key of the file that would hold
// the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/state.h"
#include "wsfile/wsfile_key.h"

namespace ws::file::detail {

// Server, volume and bindery names: printable, upper case, none of the
// characters that the system's path syntax or a bindery name reserves.
void CheckName(const Key& key, std::string_view name, std::size_t maxLength);

// VOLUME:DIR/SUB or VOLUME: as the servers keep it. Returns the volume.
std::string_view CheckDirectory(const Key& key, std::string_view directory);

// A host folder as the file writes it.
void CheckFolder(const Key& key, std::string_view folder);

// The server that a name in the file refers to. The file writes a server's
// name as the server keeps it, upper case: a name in another case is none.
const Server* ServerWritten(const State& state, std::string_view name);

// Every check of every section, in the order the messages rely on.
void CheckState(const State& state);

}  // namespace ws::file::detail
