// Mapping one drive as a fake root, as a regular or search drive.
#pragma once

#include "system/types.h"

namespace drivemap {

// As MapDrive, with fake roots and no base drive.
CCODE MapDriveRoot(WORD connectionID, const char* directoryPath, BYTE searchFlag,
                   std::int16_t searchOrder, char* driveLetter);

// As GetCompletePath; a name without ':' is resolved against the default drive.
CCODE GetCompletePathR(WORD connectionID, const char* partialPath, char* fullPath);

CCODE MapNonSearchDriveR(char* fullPath, char* driveLetter, BYTE searchFlag);

CCODE MapSearchDriveR(char* fullPath, char* driveLetter, BYTE searchFlag, std::int16_t searchOrder,
                      char* pathVariable, WORD pathVariableSize);

}  // namespace drivemap
