// The connection of a file server, found by the server's name.
#pragma once

#include "system/types.h"

namespace drivemap {

// 0 and the connection whose server has the NET_ADDRESS of serverName; else
// the server's completion code, a non-zero AL of EF03h, or 248 with
// connectionID untouched.
CCODE GetConnectionID(const char* serverName, WORD* connectionID);

}  // namespace drivemap
