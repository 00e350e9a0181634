// Names on the DOS side and the host entries they stand for. A drive or a
// volume is a host folder; nothing a name reaches lies outside that folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ws {

enum class PathError {
  kNone,
  kNotFound,    // a component names no entry of the right kind below the root
  kLeavesRoot,  // '..' above the root
  kBadName,     // a component with a control byte, a wildcard or a ':'
  kTooLong,     // the path would not fit where it is kept
  kNoFolder,    // the root folder itself is missing
};

// DOS error and server completion code for a path error: the one mapping of
// host-side failures to what the PC reports.
std::uint8_t DosErrorFor(PathError error);
std::uint8_t CompletionCodeFor(PathError error);

// ASCII upper case; bytes outside a to z stay as they are. MakeUpperAscii
// changes text in place.
std::string UpperAscii(std::string_view text);
void MakeUpperAscii(std::string& text);
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// True when name can be a path component: not empty, not "." or "..", no
// byte below 20h, no 7Fh and none of * ? : " < > |.
bool ValidComponent(std::string_view name);

// Applies path to components: '/' and '\' separate, empty components and "."
// are skipped, ".." drops the last component but never one of the first
// floor ones (kLeavesRoot). Components are kept upper case. On failure
// components is left as it was.
PathError Walk(std::vector<std::string>& components, std::string_view path, std::size_t floor);

// text joined with separator.
std::string Join(const std::vector<std::string>& components, char separator);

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
