// The steps that both mapping families share: the directory-handle family
// (directry/map) and the fake-root family (maproot) run the same procedure
// and differ only in the operations collected in a _MappingFamily. Private to
// those modules and their tests.
#pragma once

#include <cstddef>

#include "system/types.h"

namespace drivemap {

// The complete path of partialPath into fullPath (255 bytes).
using _CompletePathProcedure = CCODE (*)(WORD connectionID, BYTE baseDriveNumber,
                                         const char* partialPath, char* fullPath);
// Points driveNumber at the complete path fullPath.
using _AssignProcedure = CCODE (*)(BYTE driveNumber, char* fullPath);
// Puts the drive's search element into the path variable copy.
using _AddElementProcedure = CCODE (*)(char driveLetter, std::int16_t searchOrder,
                                       char* pathVariable, const char* directoryPath,
                                       BYTE insertReplace, WORD pathVariableSize);
// Removes element searchOrder from the path variable copy.
using _DeleteElementProcedure = void (*)(std::int16_t searchOrder, char* pathVariable);

struct _MappingFamily {
  _CompletePathProcedure completePath;
  _AssignProcedure assign;
  _AddElementProcedure addElement;
  _DeleteElementProcedure deleteElement;
};

// Length of the text in a buffer of size bytes: up to its NUL, or size when
// the buffer holds none.
std::size_t _TextLength(const char* text, std::size_t size);

// The drive mapping procedure, MapDrive and MapDriveRoot.
CCODE _MapDriveWith(const _MappingFamily& family, WORD connectionID, BYTE baseDriveNumber,
                    const char* directoryPath, BYTE searchFlag, std::int16_t searchOrder,
                    char* driveLetter);

// MapNonSearchDrive and MapNonSearchDriveR.
CCODE _MapNonSearchDriveWith(const _MappingFamily& family, char* fullPath, char* driveLetter,
                             BYTE searchFlag);

// MapSearchDrive and MapSearchDriveR.
CCODE _MapSearchDriveWith(const _MappingFamily& family, char* fullPath, char* driveLetter,
                          BYTE searchFlag, std::int16_t searchOrder, char* pathVariable,
                          WORD pathVariableSize);

// The complete path of a name that is not relative to a base drive: the
// server name of connectionID, '/', and the name's volume:directory form.
// 0, ConvertNameToFullPath's code, or kPathTooLong when the result does not
// fit the 255 bytes of fullPath; fullPath untouched on failure.
CCODE _CompletePathOfName(WORD connectionID, const char* partialPath, char* fullPath);

}  // namespace drivemap
