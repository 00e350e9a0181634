// Search list edits private to the directory-handle mapping (directry/map):
// only map's sources and their tests include this.
#pragma once

#include "system/types.h"

namespace drivemap {

// Inserts (insertReplace 2) or puts in place of element searchOrder (else)
// the element driveLetter ":." in pathVariable, a buffer of pathVariableSize
// bytes, appending when there is no such element; then realigns the search
// drive vector. directoryPath does not influence the result. 0, or
// kNoRoomForPath with the value unchanged when the buffer has no room (the
// vector is realigned all the same).
CCODE AddDriveToVector(char driveLetter, std::int16_t searchOrder, char* pathVariable,
                       const char* directoryPath, BYTE insertReplace, WORD pathVariableSize);

// Removes element searchOrder (0 or absent: nothing), then realigns the
// search drive vector.
void DeleteDriveFromVector(std::int16_t searchOrder, char* pathVariable);

}  // namespace drivemap
