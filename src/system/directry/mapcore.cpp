/*
 * Maps, remaps or deletes one drive, with the operations that differ between the two families
 * called through the _MappingFamily passed in. _MapDriveWith takes a working copy of PATH, makes
 * the target connection preferred and hands over to MapWithConnection, which picks the letter,
 * completes the path and passes on to the regular or search variant. Edits to the search list go
 * to the copy, and PATH itself is written once, after the drive operation has succeeded. On
 * failure the search drive vector is realigned to the stored PATH. The previously preferred
 * connection is restored either way.
 */
#include "system/directry/mapcore.h"

#include <cstring>
#include <memory>

#include "system/directry/delhndl.h"
#include "system/misc/algdrvpt.h"
#include "system/misc/environ.h"
#include "system/misc/gdlfso.h"
#include "system/misc/getpath.h"
#include "system/misc/gmaxso.h"
#include "system/misc/gpthevar.h"
#include "system/misc/gsofdl.h"
#include "system/shell/shell.h"
#include "system/wrkstn/conn_id.h"

namespace drivemap {

namespace {

constexpr CCODE kNothingToDelete = 177;
constexpr CCODE kNoFreeDrive = 181;
constexpr CCODE kNoSuchSearchDrive = 183;

// Expects an upper case letter: 'A' gives 0 and 'Z' gives 25.
BYTE DriveNumber(char letter) {
  return static_cast<BYTE>(letter - 'A');
}

// Frees the directory handle of a network drive over the drive's own
// connection, whichever connection is preferred at the time.
CCODE DeleteDriveMapping(char letter) {
  WORD driveConnectionID = 0;
  BYTE directoryHandle = 0;
  const BYTE driveStatus =
      GetDriveInformation(DriveNumber(letter), &driveConnectionID, &directoryHandle);
  if (driveStatus == kDriveLocal || driveStatus == kDriveFree) {
    return kNothingToDelete;
  }
  const WORD oldConnectionID = GetPreferredConnectionID();
  // A handle number has meaning only on its own connection; sent over another one, the same number
  // could release an unrelated handle. The result is kept in ccode so that the old preference is
  // restored even when the server refuses.
  SetPreferredConnectionID(driveConnectionID);
  const CCODE ccode = DeallocateDirectoryHandle(directoryHandle);
  SetPreferredConnectionID(oldConnectionID);
  return ccode;
}

// After a failed mapping the working copy may have been edited and the
// search drive vector aligned to it; PATH in the block was not written, so
// the vector is aligned to PATH as stored.
void RealignToStoredPath() {
  char* stored = nullptr;
  const CCODE ccode = GetPathEnvironmentVariable(&stored);
  const std::unique_ptr<char[]> owner(stored);
  if (ccode == 0) {
    AllignDriveVectorToPath(stored);
  }
}

// The mapping proper, with the mapping's connection preferred: the free
// drive, the complete path, the drive's old search element, the assignment
// and the write-back of PATH.
CCODE MapWithConnection(const _MappingFamily& family, WORD connectionID, BYTE baseDriveNumber,
                        const char* directoryPath, BYTE searchFlag, std::int16_t searchOrder,
                        char* driveLetter, char* pathVariable, WORD pathVariableSize,
                        int lastLocalDriveLetter) {
  // Tries letters from Z down to the one after the last local drive: with three local drives the
  // limit is 'C', so D is the last candidate. A deletion skips this, since a search deletion finds
  // its letter from the position.
  if (driveLetter[0] == '\0' && searchFlag != kSearchDelete) {
    driveLetter[0] = 'Z';
    while (driveLetter[0] > lastLocalDriveLetter) {
      if (GetDriveInformation(DriveNumber(driveLetter[0]), nullptr, nullptr) == kDriveFree) {
        break;
      }
      --driveLetter[0];
    }
    if (driveLetter[0] <= lastLocalDriveLetter) {
      return kNoFreeDrive;
    }
  }

  char fullPath[kPathSize] = {};
  CCODE ccode = family.completePath(connectionID, baseDriveNumber, directoryPath, fullPath);
  // A deletion does not use the complete path, so it goes on without one.
  if (ccode != 0 && searchFlag != kSearchDelete) {
    return ccode;
  }

  const std::int16_t placeMarker = GetSearchOrderFromDriveLetter(pathVariable, driveLetter[0]);
  bool ownElementRemoved = false;
  // Without this a network drive mapped again would stand in the search list twice. Elements on
  // local drives are kept. Only the working copy changes here, so a later failure leaves the
  // stored PATH intact.
  if (placeMarker != 0 && searchFlag != kSearchDelete &&
      GetDriveInformation(DriveNumber(driveLetter[0]), nullptr, nullptr) != kDriveLocal) {
    family.deleteElement(placeMarker, pathVariable);
    ownElementRemoved = true;
  }

  if (searchOrder == 0) {
    ccode = _MapNonSearchDriveWith(family, fullPath, driveLetter, searchFlag);
  } else {
    // Counted after the removal above, so the drive's own old element is not included. With four
    // elements left the next position is 5: a request for 9 is cut to 5, an insert there becomes
    // an assignment that appends, and a deletion there fails with 183.
    const std::int16_t nextAvailableSearchOrder =
        static_cast<std::int16_t>(GetMaxSearchOrder(pathVariable) + 1);
    if (searchOrder > nextAvailableSearchOrder) {
      searchOrder = nextAvailableSearchOrder;
    }
    if (searchOrder == nextAvailableSearchOrder) {
      if (searchFlag == kSearchInsert) {
        searchFlag = kSearchAssign;
      } else if (searchFlag == kSearchDelete) {
        return kNoSuchSearchDrive;
      }
    }
    // The drive's own element stood at the position asked for: the new
    // element takes its place, in front of the element that moved up into
    // it, so that mapping a search drive again where it is loses nothing.
    if (ownElementRemoved && searchOrder == placeMarker && searchFlag == kSearchAssign) {
      // For example, with the drive at position 2 of 4, the removal moves the third element up to
      // 2, and a plain assignment would overwrite it; inserting pushes it back to 3.
      searchFlag = kSearchInsert;
    }
    ccode = _MapSearchDriveWith(family, fullPath, driveLetter, searchFlag, searchOrder,
                                pathVariable, pathVariableSize);
  }
  if (ccode != 0) {
    return ccode;
  }

  // Regular drives need this write too, because their old search element may have been removed
  // from the copy.
  const CCODE stored = PutEnvironmentVariable(pathVariableName, pathVariable);
  if (stored == -1) {
    return kNoRoomForPath;
  }
  return stored;
}

}  // namespace

CCODE _MapDriveWith(const _MappingFamily& family, WORD connectionID, BYTE baseDriveNumber,
                    const char* directoryPath, BYTE searchFlag, std::int16_t searchOrder,
                    char* driveLetter) {
  // Any flag other than insert or delete counts as assign, so the steps below meet only three
  // values.
  if (searchFlag != kSearchInsert && searchFlag != kSearchDelete) {
    searchFlag = kSearchAssign;
  }
  // No search position lies before the first.
  if (searchOrder < 0) {
    return kInvalidParameters;
  }

  char* pathVariable = nullptr;
  WORD pathVariableSize = 0;
  CCODE ccode = GetPathEnvironmentVariable(&pathVariable, &pathVariableSize);
  // Takes ownership before the code is checked, so the buffer is freed on every return.
  const std::unique_ptr<char[]> owner(pathVariable);
  if (ccode != 0) {
    return ccode;
  }

  // Turns the count into a letter: 3 gives 43h, 'C'; 0 gives 40h, just below 'A'.
  const int lastLocalDriveLetter = GetNumberOfLocalDrives() + 0x40;
  if (IsConnectionIDInUse(connectionID) == 0) {
    connectionID = GetDefaultConnectionID();
  }
  const WORD oldConnectionID = GetPreferredConnectionID();
  SetPreferredConnectionID(connectionID);

  // The steps that can fail early sit in their own function, so each of their returns comes back
  // here for the realignment and the restore.
  ccode = MapWithConnection(family, connectionID, baseDriveNumber, directoryPath, searchFlag,
                            searchOrder, driveLetter, pathVariable, pathVariableSize,
                            lastLocalDriveLetter);
  if (ccode != 0) {
    RealignToStoredPath();
  }
  SetPreferredConnectionID(oldConnectionID);
  return ccode;
}

CCODE _MapNonSearchDriveWith(const _MappingFamily& family, char* fullPath, char* driveLetter,
                             BYTE searchFlag) {
  if (searchFlag == kSearchDelete) {
    return DeleteDriveMapping(driveLetter[0]);
  }
  return family.assign(DriveNumber(driveLetter[0]), fullPath);
}

CCODE _MapSearchDriveWith(const _MappingFamily& family, char* fullPath, char* driveLetter,
                          BYTE searchFlag, std::int16_t searchOrder, char* pathVariable,
                          WORD pathVariableSize) {
  if (searchFlag == kSearchDelete) {
    // The position decides which drive is deleted; the caller's letter is overwritten. The lookup
    // must precede the removal, after which the position would name the following element. The
    // element goes only once the handle is released, so a refusal leaves the list as it was.
    driveLetter[0] = GetDriveLetterFromSearchOrder(pathVariable, searchOrder);
    const CCODE ccode = DeleteDriveMapping(driveLetter[0]);
    if (ccode != 0) {
      return ccode;
    }
    family.deleteElement(searchOrder, pathVariable);
    return 0;
  }
  if (searchFlag == kSearchAssign || searchFlag == kSearchInsert) {
    const CCODE ccode = family.assign(DriveNumber(driveLetter[0]), fullPath);
    if (ccode != 0) {
      return ccode;
    }
    // The directory part follows the colon: SRV/SYS:PUBLIC gives PUBLIC. Without a colon it is the
    // empty string at the terminator.
    const char* colon = std::strchr(fullPath, ':');
    const char* directoryPath = colon != nullptr ? colon + 1 : fullPath + std::strlen(fullPath);
    return family.addElement(driveLetter[0], searchOrder, pathVariable, directoryPath, searchFlag,
                             pathVariableSize);
  }
  return 0;
}

std::size_t _TextLength(const char* text, std::size_t size) {
  const void* nul = std::memchr(text, '\0', size);
  return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
}

CCODE _CompletePathOfName(WORD connectionID, const char* partialPath, char* fullPath) {
  // Built in a local buffer so that fullPath stays untouched until both length checks have passed.
  char tmpPath[kPathSize] = {};
  const CCODE ccode = ConvertNameToFullPath(partialPath, tmpPath);
  if (ccode != 0) {
    return ccode;
  }
  char serverName[kServerNameSize];
  GetFileServerName(connectionID, serverName);
  const std::size_t serverLength = std::strlen(serverName);
  constexpr std::size_t kLongest = kPathSize - 1;
  // Must come before the subtraction below, which is unsigned and would wrap for a server name
  // that leaves no room. In a buffer of 255 bytes, a name of 3 characters leaves 254 - 3 - 1 = 250
  // for the path.
  if (serverLength + 1 > kLongest) {
    return kPathTooLong;
  }
  const std::size_t pathLength =
      _FittingLength(tmpPath, _TextLength(tmpPath, sizeof tmpPath), kLongest - serverLength - 1);
  if (serverLength + 1 + pathLength > kLongest) {
    return kPathTooLong;
  }
  std::memcpy(fullPath, serverName, serverLength);
  fullPath[serverLength] = '/';
  std::memcpy(fullPath + serverLength + 1, tmpPath, pathLength);
  fullPath[serverLength + 1 + pathLength] = '\0';
  return 0;
}

}  // namespace drivemap
