// A private copy of the path variable with room to grow.
#pragma once

#include <cstddef>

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

// The value of PATH as stored now, with one read of the block, into value
// (valueSize bytes, at least 1): 0 (value "" when PATH is absent);
// kPathTooLong when the value and its NUL do not fit; -2 when the block
// cannot be read. value is "" unless the value was copied.
CCODE GetPathEnvironmentVariableInto(char* value, std::size_t valueSize);

}  // namespace drivemap
