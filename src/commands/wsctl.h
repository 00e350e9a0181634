// The commands of wsctl, which creates and inspects workstations. Each takes
// the workstation file named on its command line, or none for the one that
// drivemap finds, writes its report to out and its complaints to err, and
// returns the exit status.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "pc/hostpath.h"
#include "state/state.h"

namespace ws {

// wsctl init [FILE] [--force] [--empty]: writes the default workstation
// (the empty one with empty) and its folders; an existing file is replaced
// only with force.
int InitCommand(const std::optional<std::filesystem::path>& file, bool force, bool empty,
                std::ostream& out, std::ostream& err);

// wsctl show [FILE] [--json]: the DOS side, the drives, the search drive
// vector, PATH, the connections and the environment's use.
int ShowCommand(const std::optional<std::filesystem::path>& file, bool json, std::ostream& out,
                std::ostream& err);

// wsctl which NAME [--file FILE]: where DOS would find a program; status 1
// when it would not.
int WhichCommand(const std::string& name, const std::optional<std::filesystem::path>& file,
                 std::ostream& out, std::ostream& err);

// The host folder that drive (0 = A) reaches, as show reports it: its
// current directory, found by the workstation's own resolver; nullopt when
// the drive has no folder or the folder is not there.
std::optional<std::string> DriveHostFolder(const State& state, std::size_t drive);

// "ENTRY and TWIN differ only in case", displayed: what show, which and
// the DOSBox export say of a case twin on the way to what they name.
std::string CaseTwinText(const CaseTwin& twin);

// The report of show, for a state whose shell has defaultConnection as its
// default connection.
std::string ShowText(const State& state, std::uint8_t defaultConnection,
                     const std::filesystem::path& file);
// show --json: one object whose "format" key is kShowFormat; the schema
// packaging/show.schema.json describes it.
inline constexpr const char* kShowFormat = "drivemap-show/1";
std::string ShowJson(const State& state, std::uint8_t defaultConnection,
                     const std::filesystem::path& file);

}  // namespace ws
