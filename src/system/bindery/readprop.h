// Reading a bindery property of an object on the file server that requests
// go to now.
#pragma once

#include "system/types.h"

namespace drivemap {

// E3h 3Dh. Reads segment segmentNumber of propertyName of the object
// objectName of objectType into propertyValue (128 bytes). moreSegments and
// propertyFlags are optional. Returns 0 or the server's completion code; on
// failure no out-parameter is touched.
CCODE ReadPropertyValue(const char* objectName, WORD objectType, const char* propertyName,
                        BYTE segmentNumber, BYTE* propertyValue, BYTE* moreSegments,
                        BYTE* propertyFlags);

}  // namespace drivemap
