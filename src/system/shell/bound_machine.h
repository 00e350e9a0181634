// The machine that the system's shell and DOS calls go to.
#pragma once

#include "seam/machine.h"

namespace drivemap {

// Binds the machine for every later call; null unbinds.
void BindMachine(seam::Machine* machine);

// The bound machine. Calling any shell procedure with none bound is a
// programming error and aborts.
seam::Machine& BoundMachine();

}  // namespace drivemap
