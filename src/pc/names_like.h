// The names of a host folder that DOS would take for one name: those equal
// to it ignoring ASCII case. A crowded folder is asked for each spelling by
// name instead of being listed.
#pragma once

#include <string>
#include <vector>

namespace ws::pc {

// The names in the folder open as folder equal to component ignoring case,
// the exact one among them, in byte order; none when it cannot be read.
std::vector<std::string> NamesLike(int folder, const std::string& component);

}  // namespace ws::pc
