// Look-ups in a workstation's state that DOS, the shell and the program
// search share: connections, servers, volumes, handles and what a drive's
// paths start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/names.h"
#include "state/state.h"

namespace ws {

// Drive status bits.
inline constexpr std::uint8_t kStatusLocal = 0x80;
inline constexpr std::uint8_t kStatusPermanent = 0x01;
inline constexpr std::uint8_t kStatusTemporary = 0x02;
inline constexpr std::uint8_t kStatusNetwork = kStatusPermanent | kStatusTemporary;

// DOS errors (AX with carry).
inline constexpr std::uint8_t kDosInvalidFunction = 1;
inline constexpr std::uint8_t kDosPathNotFound = 3;
inline constexpr std::uint8_t kDosInvalidDrive = 15;

// Completion codes of the servers' requests (AL).
inline constexpr std::uint8_t kPropertyNotFound = 251;
inline constexpr std::uint8_t kObjectNotFound = 252;
inline constexpr std::uint8_t kMalformed = 253;  // a malformed request packet
inline constexpr std::uint8_t kBinderyLocked = 254;
inline constexpr std::uint8_t kPathNotFound = 255;

// Longest current directory that a 64-byte 47h buffer holds.
inline constexpr std::size_t kMaxCurrentDirectory = 63;
// Longest directory path a server reports (its length travels in one byte).
inline constexpr std::size_t kMaxServerPath = 255;
inline constexpr std::size_t kMaxVolumeName = 15;
inline constexpr std::size_t kMaxServerName = 47;
// The largest master environment block, in paragraphs: where the PC lays
// it out leaves room for this much.
inline constexpr std::uint16_t kMaxEnvironmentParagraphs = 0x0FFF;
// Drives the search drive vector holds.
inline constexpr std::size_t kMaxSearchDrives = 16;
// Directory handles a connection keeps: their numbers are 1 to 255.
inline constexpr std::size_t kMaxHandles = 255;

// The value of the environment's first PATH variable; nullopt without one.
std::optional<std::string_view> PathVariable(const State& state);
// A PATH value split at ';', as the search list reads it: an empty element
// between two ';' counts, none follows a ';' that ends the value, and an
// empty value has none.
std::vector<std::string_view> SplitPath(std::string_view value);
// The search drive vector that drivemap rebuilds from the first PATH after
// each edit of it, as the shell keeps it: the drive of each element that
// begins with a letter and ':', in order, except a plain local drive
// (status exactly kStatusLocal), at most kMaxSearchDrives; empty without
// PATH.
std::vector<std::uint8_t> SearchDriveVectorOf(const State& state);

// Host folder of a folder as the state writes it: state.baseFolder / folder.
std::string HostFolder(const State& state, const std::string& folder);
// As above, into host (reusing its storage).
void HostFolder(const State& state, const std::string& folder, std::string& host);

Connection* FindConnection(State& state, std::uint8_t slot);
const Connection* FindConnection(const State& state, std::uint8_t slot);
// The server of that name. Servers keep their names upper case, and a name
// matches in any case, as a user may type it.
Server* FindServer(State& state, std::string_view name);
const Server* FindServer(const State& state, std::string_view name);
// The server of connection slot, null when the slot is not in use.
const Server* ServerOf(const State& state, std::uint8_t slot);
// The volume of that name, ignoring case.
const Volume* FindVolume(const Server& server, std::string_view name);
Handle* FindHandle(Connection& connection, std::uint8_t number);
const Handle* FindHandle(const Connection& connection, std::uint8_t number);

// A directory on a server: its volume and the components below the root.
struct ServerPath {
  std::string volume;
  std::vector<std::string> components;
};

// Parses VOLUME:DIR/SUB (upper-casing it); nullopt without a volume or for
// a path that leaves the volume or has a bad component.
std::optional<ServerPath> ParseServerPath(std::string_view text);
// As above, into path (reusing its storage); false where that gives nullopt,
// path then holding no useful value.
bool ParseServerPath(std::string_view text, ServerPath& path);
// VOLUME:DIR/SUB, VOLUME: for the root.
std::string FormatServerPath(std::string_view volume, const std::vector<std::string>& components);

// A drive as DOS sees it.
struct DriveView {
  bool network = false;
  std::string folder;                // the drive's host folder, or its volume's
  std::string volume;                // network drives
  std::vector<std::string> root;     // below folder: the fake root, else empty
  std::vector<std::string> current;  // below folder; begins with root
  bool currentKnown = false;         // false: the kept current directory is unusable
};

// Views drive (0 = A). 0, or the DOS error: 15 for a free drive, a local one
// without a folder or a network drive whose handle or volume is gone.
std::uint8_t ViewDrive(const State& state, int drive, DriveView& view);

// Components below view.folder that a DOS path (no drive letter) names on
// the drive: from the root when it begins with a separator, else from the
// current directory; ".." never goes above the drive's root.
PathError ApplyDosPath(const DriveView& view, std::string_view path,
                       std::vector<std::string>& result);

// The current directory as 47h reports it: below the root, '\'-separated;
// "" when it is not known.
std::string CurrentDirectoryText(const DriveView& view);

}  // namespace ws
