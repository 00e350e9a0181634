// Connection selection: the preferred, default and primary connection.
// Requests to file servers go to the preferred connection when one is set,
// else to the default one.
#pragma once

#include "system/types.h"

namespace drivemap {

// Makes connectionID (0: none) the preferred connection (F000h).
void SetPreferredConnectionID(WORD connectionID);

// The preferred connection, 0 when none is set (F001h).
WORD GetPreferredConnectionID();

// The default connection: the preferred one when set, 0 with no connection (F002h).
WORD GetDefaultConnectionID();

// Makes connectionID the primary connection (F004h).
void SetPrimaryConnectionID(WORD connectionID);

// The primary connection (F005h).
WORD GetPrimaryConnectionID();

}  // namespace drivemap
