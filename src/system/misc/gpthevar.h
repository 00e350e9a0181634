// A private copy of the path variable with room to grow.
#pragma once

#include "types.h"

namespace drivemap {

// Stores in *pathVariable a new zero-filled heap block (release with
// delete[]) of the value's length plus 256 bytes holding the value of PATH
// (empty when absent). When pathVariableSize is given it receives the block's
// size. 0; 182 when the block cannot be allocated (*pathVariable null); -2
// when the environment cannot be read.
CCODE GetPathEnvironmentVariable(char** pathVariable, WORD* pathVariableSize = nullptr);

}  // namespace drivemap
