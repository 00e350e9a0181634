// wsctl history and wsctl undo: the changes a workstation's history keeps
// (wsfile/history.h), and putting back the state from before them.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ws::cmd {

// A command line as a shell would take it back: each word as it is, or in
// single quotes when it holds anything a shell reads, control bytes shown
// as \xNN.
std::string CommandLineText(const std::string& program, const std::vector<std::string>& words);

// wsctl history [--file FILE]: the changes, newest first, numbered as undo
// counts them: when, the run (program and arguments) and its summary.
int HistoryCommand(const std::optional<std::filesystem::path>& file, std::ostream& out,
                   std::ostream& err);

// wsctl undo [N] [--file FILE]: under the exclusive lock, saves the state
// from before the last count changes, as a change of its own. Refused, the
// file left as it was, when count is below 1 or the history holds fewer.
int UndoCommand(int count, const std::optional<std::filesystem::path>& file, std::ostream& out,
                std::ostream& err);

}  // namespace ws::cmd
