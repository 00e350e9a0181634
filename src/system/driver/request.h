// The mapping request: what one command asks for, filled by the command's
// interpretation and read by the mapping engine. Lives for the whole run.
#pragma once

#include "system/types.h"

namespace drivemap {

extern boolean rootFlag;          // ROOT: map as a fake root
extern boolean nodotFlag;         // NODOT: fake-root search element ends in '\'
extern BYTE searchFlag;           // 0 none, 1 replace at searchOrder, 2 insert (INS)
extern std::int16_t searchOrder;  // 0 regular drive, else 1-based search position
extern BYTE baseDriveNumber;      // always 255: no base drive

extern char driveLetter[3];   // target letter, empty: choose a free drive
extern char serverName[255];  // the server named in the drive specification
// The directory part of the drive specification; after a report, the display
// path: the server's path (up to 255 characters) plus the root marker.
inline constexpr int kDirPathSize = 255 + 3 + 1;
extern char dirPath[kDirPathSize];
extern WORD connectionID;  // the named server's connection, else the default

}  // namespace drivemap
