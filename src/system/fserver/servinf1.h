// Server information: the file server request E3h 11h, as the program
// reads a server's name and version.
#pragma once

#include "system/types.h"

namespace drivemap {

// E3h 11h: information on the server that requests go to now. Every
// out-parameter is optional: the server name (48 bytes), the major and minor
// version, and seven fields passed through. 0 or the server's completion
// code; nothing written on failure.
CCODE GetFileServerInformation(char* serverName, BYTE* majorVersion, BYTE* minorVersion,
                               WORD* number1, WORD* number2, WORD* number3, BYTE* byte3,
                               BYTE* byte4, BYTE* byte5, WORD* number4);

}  // namespace drivemap
