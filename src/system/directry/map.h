// Mapping one drive through directory handles, as a regular or search drive.
#pragma once

#include "system/types.h"

namespace drivemap {

// Maps (searchFlag 1 or 2) or deletes (3) driveLetter[0] (0: choose a free
// drive, whose letter is written back) on directoryPath; searchOrder 0 is a
// regular drive, else the search position. 0, or a completion code.
CCODE MapDrive(WORD connectionID, BYTE baseDriveNumber, const char* directoryPath, BYTE searchFlag,
               std::int16_t searchOrder, char* driveLetter);

// The complete path server/volume:directory of partialPath into fullPath
// (255 bytes). 0 or a completion code; fullPath untouched on failure.
CCODE GetCompletePath(WORD connectionID, BYTE baseDriveNumber, const char* partialPath,
                      char* fullPath);

// Assigns or deletes a regular drive. 0 or a completion code.
CCODE MapNonSearchDrive(char* fullPath, char* driveLetter, BYTE searchFlag);

// Assigns or deletes a search drive and edits pathVariable (a buffer of
// pathVariableSize bytes) to match. 0 or a completion code.
CCODE MapSearchDrive(char* fullPath, char* driveLetter, BYTE searchFlag, std::int16_t searchOrder,
                     char* pathVariable, WORD pathVariableSize);

}  // namespace drivemap
