// wsctl unmap: deletes drive mappings through the system's own mapping
// procedure, with its delete request, on a loaded workstation. This is the
// one place where the emulated workstation and the system meet outside
// drivemap itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ws::cmd {

// What became of one drive.
struct UnmapOutcome {
  char letter = 0;
  int ccode = 0;            // 0: deleted; else the mapping procedure's completion code
  int searchPosition = 0;   // the drive's element in PATH before, 0 for none
  std::uint8_t status = 0;  // the drive's status before
};

// Deletes the mapping of each letter ('A' to 'Z') in turn on the machine that
// the system is bound to. A drive with an element in PATH (and not simply
// local) is deleted as a search drive at that position, so that its element
// leaves PATH and the search drive vector is realigned; any other as a
// regular drive. fakeRoot tells, per letter, whether the drive is a fake
// root, which goes through the fake-root twin of the procedure.
std::vector<UnmapOutcome> UnmapDrives(const std::vector<char>& letters,
                                      const std::vector<bool>& fakeRoot);

// The letters of every network drive (status neither 00h nor 80h), A to Z.
std::vector<char> NetworkDrives();

// One report line for an outcome, without the line feed.
std::string UnmapLine(const UnmapOutcome& outcome);

// wsctl unmap LETTER... | --all [--file FILE]: locks and loads the
// workstation, deletes, saves when anything changed, and reports each drive
// on out, one line each. 0 when every drive named was deleted, else 1; 2
// when it names no drive and no --all, or both.
int UnmapCommand(const std::vector<std::string>& letters, bool all,
                 const std::optional<std::filesystem::path>& file, std::ostream& out,
                 std::ostream& err);

}  // namespace ws::cmd
