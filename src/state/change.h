// What changed between two states of a workstation, in words: the one line
// that the history keeps with a change, and the report of before and after
// that try prints.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "state/state.h"

namespace ws {

// Where drive (0 = A) points, in a word or a few: "free", "SRV/SYS:PUBLIC",
// "SRV/VOL1:APPS (fake root VOL1:APPS)", "local", "local FOLDER".
std::string DriveTarget(const State& state, std::size_t drive);

// A one-line summary of what differs between two states, such as
// "F:=SRV/SYS:PUBLIC; PATH changed; search drives G: Z:". sameServers, when
// given, is whether the two have the same servers, which the caller knows
// already (most of a large workstation, and costly to compare again).
std::string ChangeSummary(const State& before, const State& after,
                          std::optional<bool> sameServers = std::nullopt);

// What the report takes from the room that shows it.
struct ReportWords {
  // Text as a message shows it.
  std::function<std::string(std::string_view)> shown;
  // What a drive's row shows beside its target (its host folder).
  std::function<std::string(const State&, std::size_t)> driveMore;
};

// The report of what differs, a block of lines: each drive that changed,
// PATH, the search drive vector before and after, the connections and
// directory handles allocated and freed, and a line ("Also: ", in
// ChangeSummary's words) for anything else. "" when the two are the same.
std::string ChangeReport(const State& before, const State& after, const ReportWords& words);

}  // namespace ws
