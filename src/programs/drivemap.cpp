// Process entry of drivemap: binds the workstation and runs the driver.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "programs/process.h"
#include "session/session.h"
#include "session/usage.h"
#include "system/driver/driver.h"
#include "system/shell/bound_machine.h"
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

}  // namespace

int main(int argc, char** argv) {
  programs::StartProcess();
  // --help or --version alone, as written, is answered before any
  // workstation is found; every other command line is the system's.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const std::optional<std::string> answer = ws::session::DrivemapHostAnswer(arguments)) {
    std::fputs(answer->c_str(), stdout);
    return programs::FinishOutput("drivemap") ? 0 : 1;
  }
  ws::file::SetNoticeHandler([](const std::string& notice) {
    std::fflush(stdout);
    std::fprintf(stderr, "drivemap: %s\n", notice.c_str());
  });
  ws::file::SetHistoryRun("drivemap", arguments);
  // The system's calls go to the session until it has loaded the PC, and
  // straight to the PC from then on.
  // The session is never destroyed: the process ends right after it, and
  // freeing a large loaded workstation costs more than the rest of the run.
  // (It stays reachable from here, so leak checkers do not count it.)
  static ws::session::Session* const running = new ws::session::Session(
      Unusable, [](seam::Machine& loaded) { drivemap::BindMachine(&loaded); });
  ws::session::Session& session = *running;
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
