// Names on the DOS side: the path errors that lookups report, ASCII case,
// what a component may hold, and walking a path over components. Nothing
// here touches the host.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The drive a word names as "F" or "F:", either case, as 'F'; 0 for
// anything else.
char LetterOf(std::string_view word);

// A drive's name as DOS writes it: "A:" for drive 0 (DriveName) or for the
// letter 'A' (LetterName).
std::string DriveName(std::size_t drive);
std::string LetterName(char letter);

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

}  // namespace ws
