/*
 * Gives the shared mapping procedure in mapcore its directory-handle form. kHandleFamily supplies
 * the steps that vary: completing the path, assigning the drive, and adding or deleting its search
 * element. The mapping functions here pass this table on, and the shared code calls back through
 * it.
 */
#include "system/directry/map.h"

#include <cstring>

#include "system/directry/fullpath.h"
#include "system/directry/map_vector.h"
#include "system/directry/mapcore.h"
#include "system/directry/setpath.h"

namespace drivemap {

namespace {

// The path was completed in an earlier step, so no base drive is given.
CCODE AssignThroughHandle(BYTE driveNumber, char* fullPath) {
  return SetDrivePath(driveNumber, kNoBaseDrive, fullPath, 1);
}

// The entries go by position and must keep the order in which _MappingFamily declares its members.
constexpr _MappingFamily kHandleFamily{GetCompletePath, AssignThroughHandle, AddDriveToVector,
                                       DeleteDriveFromVector};

}  // namespace

CCODE MapDrive(WORD connectionID, BYTE baseDriveNumber, const char* directoryPath, BYTE searchFlag,
               std::int16_t searchOrder, char* driveLetter) {
  return _MapDriveWith(kHandleFamily, connectionID, baseDriveNumber, directoryPath, searchFlag,
                       searchOrder, driveLetter);
}

CCODE GetCompletePath(WORD connectionID, BYTE baseDriveNumber, const char* partialPath,
                      char* fullPath) {
  // Without a base drive a name without ':' is taken like any other name:
  // relative to the current directory of the default drive.
  if (std::strchr(partialPath, ':') != nullptr || baseDriveNumber == kNoBaseDrive) {
    return _CompletePathOfName(connectionID, partialPath, fullPath);
  }
  char drivePath[kPathSize] = {};
  const CCODE ccode = GetFullPath(baseDriveNumber, drivePath);
  if (ccode != 0) {
    return ccode;
  }
  const std::size_t driveLength = _TextLength(drivePath, sizeof drivePath);
  // A name that starts with '\' brings its own separator: SRV/SYS:PUB with either SUB or \SUB
  // gives SRV/SYS:PUB\SUB.
  const std::size_t separatorLength = partialPath[0] == '\\' ? 0 : 1;
  const std::size_t nameLength = std::strlen(partialPath);
  // Checked before the first write, so fullPath stays untouched on failure. The + 1 is the NUL: in
  // 255 bytes a 100-character drive path and a 153-character name without '\' just fit.
  if (driveLength + separatorLength + nameLength + 1 > kPathSize) {
    return kPathTooLong;
  }
  std::memcpy(fullPath, drivePath, driveLength);
  if (separatorLength != 0) {
    fullPath[driveLength] = '\\';
  }
  std::memcpy(fullPath + driveLength + separatorLength, partialPath, nameLength + 1);
  return 0;
}

CCODE MapNonSearchDrive(char* fullPath, char* driveLetter, BYTE searchFlag) {
  return _MapNonSearchDriveWith(kHandleFamily, fullPath, driveLetter, searchFlag);
}

CCODE MapSearchDrive(char* fullPath, char* driveLetter, BYTE searchFlag, std::int16_t searchOrder,
                     char* pathVariable, WORD pathVariableSize) {
  return _MapSearchDriveWith(kHandleFamily, fullPath, driveLetter, searchFlag, searchOrder,
                             pathVariable, pathVariableSize);
}

}  // namespace drivemap
