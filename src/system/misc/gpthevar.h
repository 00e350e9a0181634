// A private copy of the path variable with room to grow.
#pragma once

#include "system/types.h"

namespace drivemap {

// Stores in *pathVariable a new zero-filled heap block (release with
// delete[]) of the value's length plus 256 bytes holding the value of PATH
// (empty when absent). When pathVariableSize is given it receives the block's
// size. 0; 182 when the block cannot be allocated (*pathVariable null);
// kPathTooLong when the value is too long for a block whose size fits a WORD
// (*pathVariable null); -2 when the environment cannot be read (the block is
// then allocated, empty, and the caller's all the same).
CCODE GetPathEnvironmentVariable(char** pathVariable, WORD* pathVariableSize = nullptr);

}  // namespace drivemap
