#include "misc/getdrive.h"

#include "shell/shell.h"

namespace drivemap {

BYTE GetDefaultDrive() {
  return _ShellRequest(0x19, nullptr, nullptr);
}

}  // namespace drivemap
