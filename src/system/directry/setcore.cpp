/*
 * Helpers that take a server name off a path, change a local drive's directory and decide whether
 * an earlier handle must be given back. They keep no state: the caller supplies drive numbers,
 * status and connections.
 */
#include "system/directry/setcore.h"

#include <cstring>

#include "system/shell/shell.h"

namespace drivemap {

char* _SplitFileServer(char* path, char* server) {
  if (server != nullptr) {
    server[0] = '\0';
  }
  if (std::strchr(path, ':') == nullptr) {
    return path;
  }
  // The colon found above guarantees a match here. SRV/VOL:DIR stops at '/' and splits into SRV
  // and VOL:DIR; VOL:DIR/SUB stops at ':' and is returned whole.
  char* separator = std::strpbrk(path, ":/\\");
  if (*separator == ':') {
    return path;
  }
  const std::size_t length = static_cast<std::size_t>(separator - path);
  // No server has a longer name; cutting it would name another server.
  if (length > kServerNameSize - 1) {
    return nullptr;
  }
  if (server != nullptr) {
    std::memcpy(server, path, length);
    server[length] = '\0';
  }
  return separator + 1;
}

bool _HasDriveColon(const char* path) {
  return path[0] != '\0' && path[1] == ':';
}

CCODE _ChangeLocalDirectory(BYTE driveNumber, const char* path) {
  char dosPath[kDosPathSize];
  const char* target = path;
  if (!_HasDriveColon(path)) {
    const std::size_t length = std::strlen(path);
    // The 3 covers letter, colon and NUL, so 253 characters just fit.
    if (length + 3 > sizeof dosPath) {
      return kPathTooLong;
    }
    dosPath[0] = static_cast<char>('A' + driveNumber);
    dosPath[1] = ':';
    std::memcpy(dosPath + 2, path, length + 1);
    target = dosPath;
  }
  return ChangeDirectory(target) != 0 ? kPathNotLocatable : 0;
}

bool _OldMappingToRelease(BYTE oldStatus, WORD oldConnectionID, WORD curConnectionID) {
  return (oldStatus & kDriveTemporary) != 0 ||
         ((oldStatus & kDrivePermanent) != 0 && oldConnectionID != curConnectionID);
}

}  // namespace drivemap
