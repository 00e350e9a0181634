// Internals of the environment module, shared by its sources and its tests.
#pragma once

#include <cstddef>
#include <functional>

#include "system/types.h"

namespace drivemap {

// A new heap copy (environmentSize bytes, not cleared) of the whole block,
// sized afresh from its arena header; null when it cannot be allocated.
BYTE* _ReadEnvironment();

// Writes a copy of copySize bytes made by _ReadEnvironment back over the
// block, sized afresh; never more bytes than the copy holds.
void _WriteEnvironment(const BYTE* environmentCopy, WORD copySize);

// 0 with the length of name's value in *length; -1 when the variable is
// absent; -2 when the block cannot be read.
CCODE _MeasureEnvironmentVariable(const char* name, std::size_t* length);

// As GetEnvironmentVariable into a buffer of valueSize bytes; kPathTooLong,
// value untouched, when the value and its NUL do not fit.
CCODE _CopyEnvironmentVariable(const char* name, char* value, std::size_t valueSize);

// False when a heap copy of count bytes must fail: asked before each copy the
// block and path variable operations allocate.
bool _EnvironmentAllocationAllowed(std::size_t count);

// Test use only: when set, _EnvironmentAllocationAllowed returns its answer,
// so that a test can make any one allocation fail.
extern std::function<bool(std::size_t count)> environmentAllocationGate;

}  // namespace drivemap
