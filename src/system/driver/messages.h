// The messages the driver shows when a mapping fails.
#pragma once

#include "system/types.h"

namespace drivemap {

// The line shown after "Drive mapping could not be completed\n\r" for a
// completion code; "An unknown error occurred\n\r" for a code without a
// message of its own.
const char* CompletionMessage(CCODE ccode);

}  // namespace drivemap
