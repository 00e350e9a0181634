// Search list edits private to the fake-root mapping (maproot): only
// maproot's sources and their tests include this.
#pragma once

#include "system/types.h"

namespace drivemap {

// As AddDriveToVector; the element ends in '\' instead of '.' while the
// mapping request's nodotFlag is set.
CCODE AddDriveToVectorR(char driveLetter, std::int16_t searchOrder, char* pathVariable,
                        BYTE insertReplace, WORD pathVariableSize);

// As DeleteDriveFromVector.
void DeleteDriveFromVectorR(std::int16_t searchOrder, char* pathVariable);

}  // namespace drivemap
