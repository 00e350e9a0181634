// Process entry of drivemap: binds the workstation and runs the driver.
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  programs::StartProcess();
  ws::SetNoticeHandler([](const std::string& notice) {
    std::fflush(stdout);
    std::fprintf(stderr, "drivemap: %s\n", notice.c_str());
  });
  ws::SetHistoryRun("drivemap", {argv + (argc > 0 ? 1 : 0), argv + argc});
  ws::Session session(Unusable);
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
