// The messages the driver shows when a mapping fails.
#pragma once

#include "system/types.h"

namespace drivemap {

// The line shown first when a mapping fails.
inline constexpr char kNotCompleted[] = "Drive mapping could not be completed\n\r";

// The line shown after kNotCompleted for a completion code; "An unknown error occurred\n\r" for a
// code without a message of its own.
const char* CompletionMessage(CCODE ccode);

}  // namespace drivemap
