// Finding a PATH element by its number (find path variable element): the
// start of element N in the value.
#pragma once

#include "system/types.h"

namespace drivemap {

// Position of the first non-white character of element searchOrder (1-based;
// 1 or less is the first) of pathVariable, or null when there is none. May be
// the end of the value.
char* _FindPathVariableElement(char* pathVariable, std::int16_t searchOrder);

}  // namespace drivemap
