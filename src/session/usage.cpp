#include "session/usage.h"

namespace ws::session {

namespace {

// What --help prints: the forms of a command, its options, the workstation
// file and where to read more. Unix text, a line feed to each line, unlike
// the DOS program's own output.
constexpr char kUsage[] =
    "Usage: drivemap DRIVE:=PATH [ROOT] [SEARCHn] [INS] [NODOT]\n"
    "       drivemap @FILE\n"
    "       drivemap --help | --version\n"
    "Maps a DOS drive letter to a directory on a file server of the emulated\n"
    "workstation.\n"
    "\n"
    "  DRIVE     X: (A to Z) or *n: (the n-th drive after the local ones)\n"
    "  PATH      SERVER/VOLUME:DIR, VOLUME:DIR, X:DIR or DIR\n"
    "  ROOT      map the drive as a fake root\n"
    "  SEARCHn   make it search drive n (1 to 16), its element in PATH\n"
    "  INS       insert the search drive instead of replacing element n\n"
    "  NODOT     with ROOT and SEARCHn: the element is X:\\ instead of X:.\n"
    "  @FILE     one command per line of FILE\n"
    "Words may stand in any order; case does not matter.\n"
    "\n"
    "Workstation file: $DRIVEMAP_WORKSTATION, else\n"
    "$XDG_STATE_HOME/drivemap/workstation.json, else\n"
    "~/.local/state/drivemap/workstation.json; wsctl creates and shows it.\n"
    "More in drivemap(1) and wsctl(1).\n";

}  // namespace

std::optional<std::string> DrivemapHostAnswer(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) {
    return std::nullopt;
  }
  if (arguments[0] == "--help") {
    return kUsage;
  }
  if (arguments[0] == "--version") {
    return "drivemap " DRIVEMAP_VERSION "\n";
  }
  return std::nullopt;
}

}  // namespace ws::session
