/*
 * Holds one shared mapping request in globals that start as zeros and empty strings.
 */
#include "system/driver/request.h"

namespace drivemap {

boolean rootFlag = 0;
boolean nodotFlag = 0;
BYTE searchFlag = 0;
std::int16_t searchOrder = 0;
BYTE baseDriveNumber = 0;

char driveLetter[3] = {};
char serverName[255] = {};
char dirPath[kDirPathSize] = {};
WORD connectionID = 0;

}  // namespace drivemap
