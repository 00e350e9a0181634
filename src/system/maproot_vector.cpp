#include "system/maproot_vector.h"

#include "system/driver/request.h"
#include "system/misc/pathedit.h"

namespace drivemap {

// The parameters are named apart from the mapping request's globals of the
// same names, which this module also sees.
CCODE AddDriveToVectorR(char letter, std::int16_t order, char* pathVariable, BYTE insertReplace,
                        WORD pathVariableSize) {
  // NODOT lists the drive's root rather than its current directory.
  return _AddSearchElement(letter, nodotFlag != 0 ? '\\' : '.', order, pathVariable, insertReplace,
                           pathVariableSize);
}

void DeleteDriveFromVectorR(std::int16_t order, char* pathVariable) {
  _DeleteSearchElement(order, pathVariable);
}

}  // namespace drivemap
