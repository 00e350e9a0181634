// The quick way in for a file as the writer wrote it: its text read straight
// into a state, without the tree the strict reader builds.
#pragma once

#include <filesystem>
#include <string_view>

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
// state is then unspecified.
bool ReadWrittenText(std::string_view text, const std::filesystem::path& baseFolder, State& state);

// ParseWorkstation without the quick way in: the strict reader alone, for
// the tests and the fuzzer that hold the two to each other.
Result<State> ParseStrictly(std::string_view text, const std::filesystem::path& baseFolder);

}  // namespace ws::file::detail
