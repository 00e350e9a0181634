/*
 * Points a drive at a directory in stages: the path loses its server name or drive letter, the
 * present state of the drives is read, and then either the local directory is changed or a new
 * handle is allocated. The preferred connection is shared shell state, switched for the allocation
 * and the release and put back before returning.
 */
#include "system/directry/setpath.h"

#include "system/directry/crtprmhd.h"
#include "system/directry/crttmphd.h"
#include "system/directry/delhndl.h"
#include "system/directry/setcore.h"
#include "system/shell/shell.h"
#include "system/wrkstn/conn_id.h"
#include "system/wrkstn/gconnid.h"

namespace drivemap {

namespace {

// The drive number of a drive letter at the front of a path; lower case
// names the same drive.
BYTE DriveNumberOfLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') {
    letter = static_cast<char>(letter - 'a' + 'A');
  }
  // The cast wraps characters below 'A' to high numbers, '1' (49 - 65) to 240, so one upper-limit
  // check can catch them.
  return static_cast<BYTE>(letter - 'A');
}

}  // namespace

char* StripFileServerFromPath(char* path, char* server) {
  return _SplitFileServer(path, server);
}

CCODE SetDrivePath(BYTE driveNumber, BYTE baseDriveNumber, char* path, BYTE permanentHandleFlag) {
  if (driveNumber > kLastDriveNumber ||
      (baseDriveNumber > kLastDriveNumber && baseDriveNumber != kNoBaseDrive)) {
    return kInvalidParameters;
  }
  char serverName[kSplitServerSize];
  path = StripFileServerFromPath(path, serverName);
  if (path == nullptr) {
    return kPathTooLong;
  }
  const bool hasServer = serverName[0] != '\0';
  // The letter counts as a drive only without a server name; in SRV/V:DIR, V stays a volume.
  if (!hasServer && _HasDriveColon(path)) {
    baseDriveNumber = DriveNumberOfLetter(path[0]);
    // A character that is no drive letter would name a drive that is not
    // there, or pass for "no base drive" (255 is '@').
    if (baseDriveNumber > kLastDriveNumber) {
      return kInvalidParameters;
    }
    path += 2;
  }

  // Read before the allocation, which changes what the shell reports for this drive; the release
  // at the end depends on these old values.
  WORD oldDriveConnectionID = 0;
  BYTE oldDirectoryHandle = 0;
  const BYTE oldDriveStatus =
      GetDriveInformation(driveNumber, &oldDriveConnectionID, &oldDirectoryHandle);

  BYTE baseDriveStatus = 0;
  BYTE baseDirectoryHandle = 0;
  if (baseDriveNumber != kNoBaseDrive) {
    baseDriveStatus = GetDriveInformation(baseDriveNumber, nullptr, &baseDirectoryHandle);
  }

  const bool hasBase = baseDriveNumber != kNoBaseDrive;
  // A server name rules out the local branch. Otherwise the base drive decides, or the target
  // drive itself when there is no base.
  const bool local = !hasServer && (hasBase ? (baseDriveStatus & kDriveNetwork) == 0
                                            : (oldDriveStatus & kDriveLocal) != 0);
  if (local) {
    // DOS keeps a current directory for each drive, so a path on C: cannot become the directory of
    // D:.
    if (hasBase && baseDriveNumber != driveNumber) {
      return kDifferentDrives;
    }
    return _ChangeLocalDirectory(driveNumber, path);
  }

  WORD connectionID = 0;
  if (hasServer) {
    const CCODE ccode = GetConnectionID(serverName, &connectionID);
    if (ccode != 0) {
      return ccode;
    }
    if (hasBase) {
      WORD baseConnectionID = 0;
      GetDriveInformation(baseDriveNumber, &baseConnectionID, nullptr);
      // A base drive on another server cannot anchor this path.
      if (baseConnectionID != connectionID) {
        baseDirectoryHandle = 0;
      }
    }
  } else if (hasBase) {
    GetDriveInformation(baseDriveNumber, &connectionID, nullptr);
  }

  const WORD oldConnectionID = GetPreferredConnectionID();
  // Zero means that neither a server nor a base drive gave a connection; the preferred one then
  // stays in force.
  if (connectionID != 0) {
    SetPreferredConnectionID(connectionID);
  }
  const BYTE letter = static_cast<BYTE>('A' + driveNumber);
  const CCODE ccode =
      permanentHandleFlag != 0
          ? AllocPermanentDirectoryHandle(baseDirectoryHandle, path, letter, nullptr, nullptr)
          : AllocTemporaryDirectoryHandle(baseDirectoryHandle, path, letter, nullptr, nullptr);
  if (ccode != 0) {
    SetPreferredConnectionID(oldConnectionID);
    return ccode;
  }

  WORD curConnectionID = 0;
  GetDriveInformation(driveNumber, &curConnectionID, nullptr);
  // The old handle belongs to the old connection, which must be preferred while it is released. A
  // permanent mapping moved from connection 1 to 2 is released here; one that stays on 1 is not.
  if (_OldMappingToRelease(oldDriveStatus, oldDriveConnectionID, curConnectionID)) {
    SetPreferredConnectionID(oldDriveConnectionID);
    DeallocateDirectoryHandle(oldDirectoryHandle);
  }
  SetPreferredConnectionID(oldConnectionID);
  return 0;
}

}  // namespace drivemap
