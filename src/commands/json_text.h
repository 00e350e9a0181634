// JSON text of wsctl's reports, for a tree whose strings may hold host paths
// in the file's form (wsfile/wsfile.h, HostPathText).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ws::cmd {

// The text the library's dump(2) gives, but that a host path's byte escapes
// are written \udc80 to \udcff, where the library refuses them.
std::string IndentedJson(const nlohmann::ordered_json& json);

}  // namespace ws::cmd
