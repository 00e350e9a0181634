// The environment block that the shell reports: read, looked up, changed and
// written back whole. Every operation reads the block afresh.
#pragma once

#include "system/types.h"

namespace drivemap {

// Module state, refreshed by every read and write of the block.
extern WORD environmentSegment;  // segment last reported by the shell
extern WORD environmentSize;     // the block's size in bytes, last computed
extern BYTE* environmentCopy;    // the copy the current operation works on

// The variable that holds the search list.
extern const char pathVariableName[];  // "PATH"

// Copies the value of name into value (large enough). 0, also when the
// variable is absent (value untouched); -2 when the block cannot be read.
CCODE GetEnvironmentVariable(const char* name, char* value);

// Length of the value of name; -1 when absent; -2 when the block cannot be read.
CCODE GetEnvironmentVariableLength(const char* name);

// Sets name to value; a null or empty value removes it. 0; -1 when the new
// entry does not fit (the block is unchanged); -2 when the block cannot be read.
CCODE PutEnvironmentVariable(const char* name, const char* value);

}  // namespace drivemap
