/*
 * Fixes '.' as the directory part of the search elements that this mapping adds, so the path
 * handed over by the shared mapping code has no effect here.
 */
#include "system/directry/map_vector.h"

#include "system/misc/pathedit.h"

namespace drivemap {

CCODE AddDriveToVector(char driveLetter, std::int16_t searchOrder, char* pathVariable,
                       const char* /*directoryPath*/, BYTE insertReplace, WORD pathVariableSize) {
  return _AddSearchElement(driveLetter, '.', searchOrder, pathVariable, insertReplace,
                           pathVariableSize);
}

void DeleteDriveFromVector(std::int16_t searchOrder, char* pathVariable) {
  _DeleteSearchElement(searchOrder, pathVariable);
}

}  // namespace drivemap
