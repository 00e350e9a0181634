// wsctl which: where DOS would find a program.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace ws::cmd {

// wsctl which NAME [--file FILE]: where DOS would find a program; status 1
// when it would not.
int WhichCommand(const std::string& name, const std::optional<std::filesystem::path>& file,
                 std::ostream& out, std::ostream& err);

}  // namespace ws::cmd
