// wsctl show: a workstation's DOS side, drives, search drive vector, PATH,
// connections, servers and environment, as text or JSON; and what show's
// kin (which, try, the DOSBox export) say the same way. Like every command,
// it takes the workstation file named on its command line, or none for the
// one that drivemap finds, writes its report to out and its complaints to
// err, and returns the exit status.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "pc/hostpath.h"
#include "state/result.h"
#include "state/state.h"
#include "wsfile/store.h"

namespace ws::cmd {

// wsctl show [FILE] [--json]: the DOS side, the drives, the search drive
// vector, PATH, the connections and the environment's use.
int ShowCommand(const std::optional<std::filesystem::path>& file, bool json, std::ostream& out,
                std::ostream& err);

// The host folder that drive (0 = A) reaches, as show reports it: its
// current directory, found by the workstation's own resolver; nullopt when
// the drive has no folder or the folder is not there.
std::optional<std::string> DriveHostFolder(const State& state, std::size_t drive);

// "ENTRY and TWIN differ only in case", displayed: what show, which and
// the DOSBox export say of a case twin on the way to what they name.
std::string CaseTwinText(const pc::CaseTwin& twin);

// The workstation file at file (none: drivemap's), opened for reading as
// every reading command reads it: under the shared lock, making nothing (a
// missing file is an error). With unloadable, a file that does not load is
// opened all the same (its history can still be read).
Result<file::WorkstationFile> OpenForReading(const std::optional<std::filesystem::path>& file,
                                             bool unloadable = false);

// A case twin as show and which say it.
std::string TwinNote(const pc::CaseTwin& twin);

// The report of show, for a state whose shell has defaultConnection as its
// default connection.
std::string ShowText(const State& state, std::uint8_t defaultConnection,
                     const std::filesystem::path& file);
// show --json: one object whose "format" key is kShowFormat; the schema
// packaging/show.schema.json describes it.
inline constexpr const char* kShowFormat = "drivemap-show/1";
std::string ShowJson(const State& state, std::uint8_t defaultConnection,
                     const std::filesystem::path& file);

}  // namespace ws::cmd
