// The second half of ProcessArgs: the mapping request is carried out by the
// fake-root or the directory-handle family, and the drive is reported as the
// shell and its server now see it.
#include "system/driver/dispatch.h"

#include <cstring>
#include <memory>

#include "system/directry/gdirpath.h"
#include "system/directry/map.h"
#include "system/driver/console.h"
#include "system/driver/messages.h"
#include "system/driver/request.h"
#include "system/maproot.h"
#include "system/misc/gpthevar.h"
#include "system/misc/gsofdl.h"
#include "system/shell/shell.h"
#include "system/wrkstn/conn_id.h"

namespace drivemap {

namespace {

CCODE ccode = 0;
BYTE dirHandle = 0;

constexpr char kRootMarker[] = "  \\";
constexpr std::size_t kRootMarkerLength = sizeof kRootMarker - 1;

// The path of the drive's handle, asked over the drive's own connection so
// that a drive on another server than the preferred one is reported from its
// server.
void ReadDrivePath() {
  const WORD oldConnectionID = GetPreferredConnectionID();
  SetPreferredConnectionID(connectionID);
  GetDirectoryPath(dirHandle, dirPath);
  SetPreferredConnectionID(oldConnectionID);
}

// The root marker after the volume's colon, or at the end for a fake root;
// then back-slashes for slashes. dirPath holds at most 255 characters before
// the marker, and has room for the marker besides.
void MarkRoot() {
  const std::size_t length = std::strlen(dirPath);
  if (length + kRootMarkerLength < kDirPathSize) {
    if (rootFlag != 0) {
      std::memcpy(dirPath + length, kRootMarker, kRootMarkerLength + 1);
    } else if (char* colon = std::strchr(dirPath, ':'); colon != nullptr) {
      char* after = colon + 1;
      std::memmove(after + kRootMarkerLength, after, std::strlen(after) + 1);
      std::memcpy(after, kRootMarker, kRootMarkerLength);
    }
  }
  for (char* c = dirPath; *c != '\0'; ++c) {
    if (*c == '/') {
      *c = '\\';
    }
  }
}

// A search list up to this long is read into a buffer of the report's own.
constexpr std::size_t kStoredPathSize = 512;

// The drive's position in PATH as stored now, counted in elements; the
// position asked for when PATH cannot be read or holds no element of the
// drive. PATH is only looked at, so it is read with one read of the block
// into a buffer here; one too long for it is read into the copy
// GetPathEnvironmentVariable makes.
std::int16_t SearchNumber() {
  char stored[kStoredPathSize];
  CCODE read = GetPathEnvironmentVariableInto(stored, sizeof stored);
  const char* Junk = stored;
  std::unique_ptr<char[]> owner;
  if (read == kPathTooLong) {
    char* copy = nullptr;
    read = GetPathEnvironmentVariable(&copy);
    owner.reset(copy);
    Junk = copy;
  }
  if (read != 0 || Junk == nullptr) {
    return searchOrder;
  }
  const std::int16_t counter = GetSearchOrderFromDriveLetter(Junk, driveLetter[0]);
  return counter != 0 ? counter : searchOrder;
}

}  // namespace

std::int16_t DispatchAndReport() {
  if (rootFlag != 0) {
    ccode = MapDriveRoot(connectionID, dirPath, searchFlag, searchOrder, driveLetter);
  } else {
    ccode = MapDrive(connectionID, baseDriveNumber, dirPath, searchFlag, searchOrder, driveLetter);
  }
  if (ccode != 0) {
    ConsolePrintf(kNotCompleted);
    ConsolePrintf("%s", CompletionMessage(ccode));
    return 1;
  }

  GetDriveInformation(static_cast<BYTE>(driveLetter[0] - 'A'), &connectionID, &dirHandle);
  ReadDrivePath();
  MarkRoot();
  GetFileServerName(connectionID, serverName);
  driveLetter[1] = ':';
  driveLetter[2] = '\0';
  const std::int16_t number = SearchNumber();
  if (number == 0) {
    ConsolePrintf("%s [%s\\%s]\n\r", driveLetter, serverName, dirPath);
  } else {
    ConsolePrintf("SEARCH%i = %s [%s\\%s]\n\r", number, driveLetter, serverName, dirPath);
  }
  return 0;
}

}  // namespace drivemap
