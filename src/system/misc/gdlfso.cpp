/*
 * Looks up a PATH element by number and folds its letter, testing for null before the element is
 * read.
 */
#include "system/misc/gdlfso.h"

#include "system/misc/_fndpve.h"
#include "system/misc/pathedit.h"

namespace drivemap {

char GetDriveLetterFromSearchOrder(char* pathVariable, std::int16_t searchOrder) {
  const char* element = _FindPathVariableElement(pathVariable, searchOrder);
  return element != nullptr && _IsDriveElement(element) ? _FoldDriveLetter(element[0]) : '\0';
}

}  // namespace drivemap
