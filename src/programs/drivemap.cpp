// Process entry of drivemap: binds the workstation and runs the driver.
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "programs/process.h"
#include "shell/machine.h"
#include "ws/session.h"
#include "ws/store.h"

int main(int argc, char** argv) {
  programs::StartProcess();
  ws::SetNoticeHandler([](const std::string& notice) {
    std::fflush(stdout);
    std::fprintf(stderr, "drivemap: %s\n", notice.c_str());
  });
  ws::Session session;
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
