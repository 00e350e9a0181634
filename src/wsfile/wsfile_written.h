// The quick way in for a file as the writer wrote it: its text read straight
// into a state, without the tree the strict reader builds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/result.h"
#include "state/state.h"

namespace ws::file::detail {

// Reads text into state (from a default State) when it is exactly the text
// FormatWorkstation writes for the state read, and that state passes
// CheckState: the text the strict reader reads as that same state. Host
// folders are read as the strict reader reads them, below baseFolder. False at
// anything else (another layout, another order, a value the writer would
// write otherwise, a string past ASCII or with a \u escape, a check that
// refuses), for the strict reader to accept or refuse with its own message;
// state is then unspecified. When it reads the text, serversAt (if given)
// receives the offset in it where the value of "servers" begins.
bool ReadWrittenText(std::string_view text, const std::filesystem::path& baseFolder, State& state,
                     std::size_t* serversAt = nullptr);

// FormatWorkstation's text, with room reserved (0: as much as the state
// looks to need); serversAt (if given)
// receives the offset where the value of "servers" begins. A serversText
// that is not empty stands for everything from there to the end: the tail
// of a text the writer wrote for the same servers.
std::string FormatWithServers(const State& state, std::size_t room, std::size_t* serversAt,
                              std::string_view serversText);

// FormatWithServers' text before the servers' value, with room reserved.
std::string FormatBeforeServers(const State& state, std::size_t room);

// Reads text, the value of "servers" and the rest of the file after it,
// when it is laid out exactly as the writer lays out the servers read, their
// strings of printable ASCII without escapes; the entries of a bindery by
// name are left without their address. False at anything else (servers then
// unspecified), which includes layouts the writer writes for long lines.
bool ReadLaidOutServers(std::string_view text, std::vector<Server>& servers);

// ParseWorkstation without the quick way in: the strict reader alone, for
// the tests and the fuzzer that hold the two to each other.
Result<State> ParseStrictly(std::string_view text, const std::filesystem::path& baseFolder);

}  // namespace ws::file::detail
