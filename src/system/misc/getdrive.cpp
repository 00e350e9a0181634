/*
 * Returns the result of request 19h unchanged, as a zero-based drive number.
 */
#include "system/misc/getdrive.h"

#include "system/shell/shell.h"

namespace drivemap {

BYTE GetDefaultDrive() {
  return _ShellRequest(0x19, nullptr, nullptr);
}

}  // namespace drivemap
