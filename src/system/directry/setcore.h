// Pieces shared by the two ways of pointing a drive at a directory: through a
// directory handle (directry/setpath) and as a fake root (setpathr). Private
// to those modules and their tests.
#pragma once

#include "system/types.h"

namespace drivemap {

// Room in the server name buffer of the two procedures; a split-off name
// must also be a possible server name (at most kServerNameSize - 1).
inline constexpr int kSplitServerSize = 50;

// Bytes of the buffer in which the local branch puts a drive letter and ':'
// in front of a path.
inline constexpr int kDosPathSize = 256;

// The split of both StripFileServerFromPath twins: server (optional, at least
// kServerNameSize bytes) is emptied, then receives the text before the first
// '/' or '\' when that separator comes before the first ':'. Returns the text
// after the separator, or path itself when there is no server name; null,
// with server left empty, when the name is longer than kServerNameSize - 1.
char* _SplitFileServer(char* path, char* server);

// True when path has a second character and it is ':'.
bool _HasDriveColon(const char* path);

// The local branch: the DOS current directory of driveNumber becomes path,
// prefixed with the drive's letter and ':' unless it has its own. 0; 255 when
// DOS refuses; kPathTooLong when the prefixed path does not fit kDosPathSize.
CCODE _ChangeLocalDirectory(BYTE driveNumber, const char* path);

// True when a drive whose status and connection were oldStatus and
// oldConnectionID before it was pointed elsewhere, and which now belongs to
// curConnectionID, leaves an old mapping to release: always for a temporary
// handle (02h), for a permanent one (01h) only when the connection changed.
bool _OldMappingToRelease(BYTE oldStatus, WORD oldConnectionID, WORD curConnectionID);

}  // namespace drivemap
