// Aligning the shell's search drive vector to PATH (align drive vector to
// path).
#pragma once

namespace drivemap {

// Rebuilds the shell's search drive vector from the non-local drive elements
// of pathVariable, in order, at most 17, FFh up to and including byte 17.
void AllignDriveVectorToPath(const char* pathVariable);

}  // namespace drivemap
