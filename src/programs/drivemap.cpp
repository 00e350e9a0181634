// Process entry of drivemap: binds the workstation and runs the driver.
#include <cstdio>

#include "driver/driver.h"
#include "shell/machine.h"
#include "ws/session.h"

int main(int argc, char** argv) {
  ws::Session session;
  drivemap::BindMachine(&session);
  int status = drivemap::main(argc, argv);
  std::fflush(stdout);
  drivemap::BindMachine(nullptr);
  ws::Status saved = session.Finish();
  if (!saved.ok()) {
    std::fprintf(stderr, "drivemap: %s\n", saved.message().c_str());
    return 1;
  }
  return status;
}
