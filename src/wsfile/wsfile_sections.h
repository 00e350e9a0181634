// The sections of the workstation file, each read from the tree, checked
// in a state and written, next to one another in its own source file:
// wsfile_dos.cpp (dos, environment), wsfile_drives.cpp (drives,
// searchDriveVector), wsfile_connections.cpp (connections and their handles,
// preferredConnection, primaryConnection), wsfile_servers.cpp (servers,
// their volumes and binderies). A new key goes into its section's allowed
// list, read, check and write together.
#pragma once

#include <cstddef>

#include "state/state.h"
#include "wsfile/wsfile_json.h"
#include "wsfile/wsfile_layout.h"

namespace ws::file::detail {

// Reading puts what the tree holds into state, refusing what is not of the
// right type or range; checking refuses what does not fit together; writing
// lays out the section's value, which begins at column.

void ReadDos(const Json& j, State& state);
void CheckDos(const State& state);
void WriteDos(Writer& w, const State& state, std::size_t indent);

void ReadEnvironment(const Json& j, State& state);
void CheckEnvironment(const State& state);
void WriteEnvironment(Writer& w, const State& state, std::size_t indent, std::size_t column);

void ReadDrives(const Json& j, State& state);
void CheckDrives(const State& state);
void WriteDrives(Writer& w, const State& state, std::size_t indent, std::size_t column);

void ReadVector(const Json& j, State& state);
void CheckVector(const State& state);
void WriteVector(Writer& w, const State& state, std::size_t indent, std::size_t column);

// Servers are read first: connections and bindery entries name them.
void ReadServers(const Json& j, State& state);
void CheckServers(const State& state);
void WriteServers(Writer& w, const State& state, std::size_t indent, std::size_t column);

// Also checks preferredConnection and primaryConnection, which ReadState
// reads.
void ReadConnections(const Json& j, State& state);
void CheckConnections(const State& state);
void WriteConnections(Writer& w, const State& state, std::size_t indent, std::size_t column);

}  // namespace ws::file::detail
