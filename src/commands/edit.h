// The authoring commands of wsctl: each makes one change to a workstation
// under the exclusive lock, checks the new state with the same checks that
// loading runs, and saves it as a drivemap run saves; a change that is
// refused leaves the file as it was, byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/result.h"
#include "state/state.h"

namespace ws::cmd {

// A change: edits state and gives the line that reports it, or fails with
// the reason, state then being thrown away.
using Change = std::function<Result<std::string>(State& state)>;

// Opens file (none: the one drivemap finds, made on first use) for writing,
// applies change to a copy of its state, checks the result and saves it.
// Refusals print "wsctl: COMMAND: REASON; the file is left as it was" on
// err. 0 when saved, else 1.
int EditCommand(const std::string& command, const std::optional<std::filesystem::path>& file,
                const Change& change, std::ostream& out, std::ostream& err);

struct ServerSpec {
  std::string name;
  std::vector<std::string> volumes;  // VOLUME=FOLDER
  std::optional<std::string> address;
  std::optional<std::string> version;
  bool isolated = false;
};

// The changes. Folders are taken from the current folder and kept absolute;
// they must be folders that exist.
Result<std::string> AddServer(State& state, const ServerSpec& spec);
Result<std::string> RemoveServer(State& state, const std::string& name, bool force);
Result<std::string> AddVolume(State& state, const std::string& server, const std::string& volume,
                              const std::string& folder);
Result<std::string> RemoveVolume(State& state, const std::string& server, const std::string& volume,
                                 bool force);
Result<std::string> Attach(State& state, const std::string& server, std::optional<int> slot);
// which: a slot number 1 to 8 or a server name.
Result<std::string> Detach(State& state, const std::string& which);
// which: "preferred" or "primary", value a slot or "none".
Result<std::string> SetConnection(State& state, const std::string& which, const std::string& value);
Result<std::string> SetDefaultDrive(State& state, const std::string& drive);
Result<std::string> SetVariable(State& state, const std::string& assignment);
Result<std::string> UnsetVariable(State& state, const std::string& name);
Result<std::string> SetLocalDrive(State& state, const std::string& drive,
                                  const std::string& folder);

}  // namespace ws::cmd
