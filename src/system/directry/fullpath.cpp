/*
 * Builds the path of a drive in one of two forms. GetFullPath first asks for the server's version
 * and then for the drive's status; only version 2 or later together with the network bit leads to
 * server/volume:directory, and other drives get the letter form from DOS.
 */
#include "system/directry/fullpath.h"

#include <cstddef>
#include <cstring>

#include "system/directry/gdirpath.h"
#include "system/fserver/servinf1.h"
#include "system/shell/shell.h"
#include "system/wrkstn/conn_id.h"

namespace drivemap {

namespace {

constexpr BYTE kFirstResolvingVersion = 2;
constexpr std::size_t kDirectoryPathSize = 256;
constexpr CCODE kFailed = -1;

// server/volume:directory of the drive's handle, asked of the drive's own
// server.
CCODE NetworkFullPath(BYTE driveNumber, BYTE handle, char* fullPath) {
  WORD connectionID = 0;
  GetDriveInformation(driveNumber, &connectionID, nullptr);
  char server[kServerNameSize];
  GetFileServerName(connectionID, server);
  // The handle belongs to the drive's own connection, so that one is preferred for this single
  // request. The old one is put back before the code is examined, so a failure restores it too.
  const WORD saved = GetPreferredConnectionID();
  SetPreferredConnectionID(connectionID);
  char directory[kDirectoryPathSize];
  const CCODE ccode = GetDirectoryPath(handle, directory);
  SetPreferredConnectionID(saved);
  if (ccode != 0) {
    return kFailed;
  }
  const std::size_t serverLength = std::strlen(server);
  const std::size_t directoryLength = std::strlen(directory);
  // The sum leaves out the NUL, hence >=: with 255 bytes, a 10-character server name leaves room
  // for 243 directory characters.
  if (serverLength + 1 + directoryLength >= static_cast<std::size_t>(kPathSize)) {
    return kFailed;
  }
  std::memcpy(fullPath, server, serverLength);
  fullPath[serverLength] = '/';
  std::memcpy(fullPath + serverLength + 1, directory, directoryLength + 1);
  return 0;
}

// X:\directory from the drive's DOS current directory.
CCODE LetterFullPath(BYTE driveNumber, char* fullPath) {
  char current[kCurrentDirectorySize];
  if (GetCurrentDirectory(driveNumber, current) != 0) {
    return kFailed;
  }
  fullPath[0] = static_cast<char>(driveNumber + 'A');
  fullPath[1] = ':';
  fullPath[2] = '\\';
  std::memcpy(fullPath + 3, current, std::strlen(current) + 1);
  return 0;
}

}  // namespace

CCODE GetFullPath(BYTE driveNumber, char* fullPath) {
  if (driveNumber >= kDriveNumbers) {
    return kFailed;
  }
  // A failed request leaves the version at 0, which picks the letter form.
  BYTE majorVersion = 0;
  GetFileServerInformation(nullptr, &majorVersion, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
  if (majorVersion >= kFirstResolvingVersion) {
    BYTE handle = 0;
    const BYTE status = GetDriveInformation(driveNumber, nullptr, &handle);
    if ((status & kDriveNetwork) != 0) {
      return NetworkFullPath(driveNumber, handle, fullPath);
    }
  }
  return LetterFullPath(driveNumber, fullPath);
}

}  // namespace drivemap
