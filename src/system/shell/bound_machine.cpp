#include "system/shell/bound_machine.h"

#include <cstdio>
#include <cstdlib>

namespace drivemap {

namespace {
seam::Machine* bound = nullptr;
}

void BindMachine(seam::Machine* machine) {
  bound = machine;
}

seam::Machine& BoundMachine() {
  if (bound == nullptr) {
    std::fflush(stdout);  // abort would drop what the console buffered
    std::fputs("drivemap: no machine bound\n", stderr);
    std::abort();
  }
  return *bound;
}

}  // namespace drivemap
