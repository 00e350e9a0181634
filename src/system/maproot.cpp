/*
 * Maps drives as fake roots by handing the shared mapping engine a family of four steps: complete
 * the path, set the drive path, add a search element and delete one. MapDriveRoot runs a whole
 * mapping, and the other entry points run single stages with the same family.
 */
#include "system/maproot.h"

#include "system/directry/mapcore.h"
#include "system/maproot_vector.h"
#include "system/setpathr.h"

namespace drivemap {

namespace {

CCODE CompletePathOfRoot(WORD connectionID, BYTE, const char* partialPath, char* fullPath) {
  return GetCompletePathR(connectionID, partialPath, fullPath);
}

// Fits AddDriveToVectorR to the family's signature; the unnamed string is ignored, as the
// element's ending comes from the request's nodotFlag.
CCODE AddRootElement(char driveLetter, std::int16_t searchOrder, char* pathVariable, const char*,
                     BYTE insertReplace, WORD pathVariableSize) {
  return AddDriveToVectorR(driveLetter, searchOrder, pathVariable, insertReplace, pathVariableSize);
}

// The steps are matched by position, so their order must follow _MappingFamily.
constexpr _MappingFamily kRootFamily{CompletePathOfRoot, SetDrivePathRoot, AddRootElement,
                                     DeleteDriveFromVectorR};

// The fake-root family has no base drive.

}  // namespace

CCODE MapDriveRoot(WORD connectionID, const char* directoryPath, BYTE searchFlag,
                   std::int16_t searchOrder, char* driveLetter) {
  return _MapDriveWith(kRootFamily, connectionID, kNoBaseDrive, directoryPath, searchFlag,
                       searchOrder, driveLetter);
}

CCODE GetCompletePathR(WORD connectionID, const char* partialPath, char* fullPath) {
  return _CompletePathOfName(connectionID, partialPath, fullPath);
}

CCODE MapNonSearchDriveR(char* fullPath, char* driveLetter, BYTE searchFlag) {
  return _MapNonSearchDriveWith(kRootFamily, fullPath, driveLetter, searchFlag);
}

CCODE MapSearchDriveR(char* fullPath, char* driveLetter, BYTE searchFlag, std::int16_t searchOrder,
                      char* pathVariable, WORD pathVariableSize) {
  return _MapSearchDriveWith(kRootFamily, fullPath, driveLetter, searchFlag, searchOrder,
                             pathVariable, pathVariableSize);
}

}  // namespace drivemap
