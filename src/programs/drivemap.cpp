// Process entry of drivemap: binds the workstation and runs the driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "programs/process.h"
#include "session/session.h"
#include "system/driver/driver.h"
#include "system/shell/machine.h"
#include "wsfile/history.h"
#include "wsfile/store.h"

namespace {

// The system is in the middle of a call and cannot go on without a PC; what
// it printed so far goes out before the reason.
[[noreturn]] void Unusable(const ws::Status& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "drivemap: %s\n", why.message().c_str());
  std::exit(1);
}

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

int main(int argc, char** argv) {
  programs::StartProcess();
  // --help or --version alone, as written, is answered before any
  // workstation is found; every other command line is the system's.
  if (argc == 2 &&
      (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::fputs(argv[1][2] == 'h' ? kUsage : "drivemap " DRIVEMAP_VERSION "\n", stdout);
    return programs::FinishOutput("drivemap") ? 0 : 1;
  }
  ws::SetNoticeHandler([](const std::string& notice) {
    std::fflush(stdout);
    std::fprintf(stderr, "drivemap: %s\n", notice.c_str());
  });
  ws::SetHistoryRun("drivemap", {argv + (argc > 0 ? 1 : 0), argv + argc});
  // The system's calls go to the session until it has loaded the PC, and
  // straight to the PC from then on.
  ws::Session session(Unusable, [](seam::Machine& loaded) { drivemap::BindMachine(&loaded); });
  drivemap::BindMachine(&session);
  int status = drivemap::main(argc, argv);
  std::fflush(stdout);
  drivemap::BindMachine(nullptr);
  // The run is saved whether or not its report could be written.
  ws::Status saved = session.Finish();
  if (!saved.ok()) {
    std::fprintf(stderr, "drivemap: %s\n", saved.message().c_str());
    status = 1;
  }
  if (!programs::FinishOutput("drivemap")) {
    status = 1;
  }
  return status;
}
