// wsctl init: a new workstation file and its folders.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace ws::cmd {

// wsctl init [FILE] [--force] [--empty]: writes the default workstation
// (the empty one with empty) and its folders; an existing file is replaced
// only with force.
int InitCommand(const std::optional<std::filesystem::path>& file, bool force, bool empty,
                std::ostream& out, std::ostream& err);

}  // namespace ws::cmd
