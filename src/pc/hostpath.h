// Names on the DOS side and the host entries they stand for. A drive or a
// volume is a host folder; nothing a name reaches lies outside that folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/names.h"

namespace ws {

enum class EntryType { kDirectory, kFile };

// Finds the host entry that components name below root. Every component
// but the last names a directory; the last one of type want (an empty list
// names root itself). Each component matches an entry of the kind it needs
// whose name equals it ignoring ASCII case: the exact upper-case name wins,
// then the first in byte order. The walk holds a descriptor on root and
// opens each entry from the folder before it without following links; a
// symbolic link is followed by the walk itself, only to where it stays
// below root (at most 40 links), so renames during the walk cannot lead it
// out. found is the host path of the entry opened: root's own path followed
// by the names walked, checked to be where the entry still is.
PathError Locate(const std::string& root, const std::vector<std::string>& components,
                 EntryType want, std::filesystem::path& found);
// As Locate, when only whether the entry is there matters; found costs two
// more system calls.
PathError Locate(const std::string& root, const std::vector<std::string>& components,
                 EntryType want);

}  // namespace ws
