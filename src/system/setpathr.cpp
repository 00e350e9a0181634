/*
 * Points a drive at a directory, either by changing a local drive's DOS directory or by asking the
 * shell for a fake root. SetDrivePathRoot splits off a server name, notes the drive's old status
 * and connection, and then picks the route. On the network route the preferred connection is
 * switched around the map and release requests and put back on both exits.
 */
#include "system/setpathr.h"

#include <cstring>

#include "system/directry/setcore.h"
#include "system/shell/intdos.h"
#include "system/shell/shell.h"
#include "system/wrkstn/conn_id.h"

namespace drivemap {

char* StripFileServerFromPathR(char* path, char* server) {
  return _SplitFileServer(path, server);
}

CCODE SetDrivePathRoot(BYTE driveNumber, char* path) {
  if (driveNumber > kLastDriveNumber) {
    return kInvalidParameters;
  }
  char serverName[kSplitServerSize];
  path = StripFileServerFromPathR(path, serverName);
  if (path == nullptr) {
    return kPathTooLong;
  }
  const bool hasServer = serverName[0] != '\0';
  // Without a server name, a leading drive prefix is skipped, so "F:DIR" goes on as "DIR".
  if (!hasServer && _HasDriveColon(path)) {
    path += 2;
  }

  WORD oldDriveConnectionID = 0;
  BYTE oldDirectoryHandle = 0;
  const BYTE oldDriveStatus =
      GetDriveInformation(driveNumber, &oldDriveConnectionID, &oldDirectoryHandle);
  const BYTE driveStatus = GetDriveInformation(driveNumber, nullptr, nullptr);

  if (!hasServer && ((driveStatus & kDriveNetwork) == 0 || (driveStatus & kDriveLocal) != 0)) {
    return _ChangeLocalDirectory(driveNumber, path);
  }

  // The mapping procedure has made its target connection preferred, which
  // the default connection then reports.
  const WORD oldConnectionID = GetPreferredConnectionID();
  const WORD connectionID = GetDefaultConnectionID();
  if (connectionID != 0) {
    SetPreferredConnectionID(connectionID);
  }
  const CCODE ccode = MapFakeRoot(driveNumber, path);
  if (ccode != 0) {
    SetPreferredConnectionID(oldConnectionID);
    return ccode;
  }

  WORD curConnectionID = 0;
  GetDriveInformation(driveNumber, &curConnectionID, nullptr);
  // The old mapping is released only once the new one has succeeded, with the old connection
  // preferred during the request.
  if (_OldMappingToRelease(oldDriveStatus, oldDriveConnectionID, curConnectionID)) {
    SetPreferredConnectionID(oldDriveConnectionID);
    DeleteFakeRoot(driveNumber);
  }
  SetPreferredConnectionID(oldConnectionID);
  return 0;
}

CCODE MapFakeRoot(BYTE driveNumber, const char* path) {
  REGS inregs;
  REGS outregs;
  SREGS sregs;
  inregs.ax = 0xE905;
  // E905h counts drives from 1, so A: (0) is sent as 1.
  inregs.bx = static_cast<BYTE>(driveNumber + 1);
  // The size counts the NUL; with copyBack false nothing is copied back into the const path.
  DosBuffer buffer{const_cast<char*>(path), std::strlen(path) + 1, false};
  if (!IntDosX(&inregs, &outregs, &sregs, &buffer)) {
    return kPathTooLong;
  }
  return outregs.cflag != 0 ? static_cast<CCODE>(outregs.ax & 0xFF) : 0;
}

CCODE DeleteFakeRoot(BYTE driveNumber) {
  REGS inregs;
  REGS outregs;
  SREGS sregs;
  inregs.ax = 0xE906;
  // Unlike E905h, E906h takes the drive number itself: 0 for A.
  inregs.bx = driveNumber;
  IntDosX(&inregs, &outregs, &sregs, nullptr);
  return 0;
}

}  // namespace drivemap
