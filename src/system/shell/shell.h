// The small procedures that issue shell and DOS calls directly. They are the
// only code that touches the seam; every buffer they pass goes through the
// transfer area.
#pragma once

#include "seam/registers.h"
#include "system/types.h"

namespace drivemap {

// Sends a request buffer (length word, low byte first, then the packet) and a
// reply buffer (length word = size of the reply area) with INT 21h
// AH = functionNumber, DS:SI and ES:DI. Either buffer may be null. Returns AL,
// or FDh, making no call, when the buffers do not fit the transfer area.
BYTE _ShellRequest(BYTE functionNumber, const BYTE* requestBuffer, BYTE* replyBuffer);

// Connection selection, INT 21h AH = F0h, AL = subfunction, DL = connectionID.
// Returns AL.
BYTE _PrConnRequest(BYTE subfunction, BYTE connectionID);

// Table address request, AH = functionNumber, AL = subfunction. Stores ES:SI
// in tableAddress when given; returns AL.
BYTE _TableReq(BYTE functionNumber, BYTE subfunction, seam::FarPtr* tableAddress);

// 1 when connection table slot connectionID - 1 is in use, else 0 (also for
// connection IDs outside 1 to 8).
WORD IsConnectionIDInUse(WORD connectionID);

// Copies the server name of connectionID (0: the default connection) into
// serverName, at least 48 bytes. A connection outside 1 to 8 gives "".
void GetFileServerName(WORD connectionID, char* serverName);

// Returns the drive status (E900h). Stores the drive's connection (EF02h)
// and directory handle when the optional out-parameters are given. A drive
// number above 31 stores connection 0.
BYTE GetDriveInformation(BYTE driveNumber, WORD* connectionID, BYTE* directoryHandle);

// Number of local drives (DBh).
BYTE GetNumberOfLocalDrives();

// Copies the shell's search drive vector into vector (at least 17 bytes) and
// sets byte 16 to FFh (E901h).
void GetSearchDriveVector(BYTE* vector);

// Hands an 18-byte vector to the shell as its search drive vector (E902h).
void SetSearchDriveVector(const BYTE* vector);

// Current directory of a drive (0 = A:) into path, 64 bytes (47h).
// Returns 0 or the DOS error code: 3 for an answer without its NUL, 8 when
// the buffer does not fit the transfer area; path is then untouched.
CCODE GetCurrentDirectory(BYTE driveNumber, char* path);

// DOS change directory (3Bh). Returns 0 or the DOS error code, 8 when the
// path does not fit the transfer area.
CCODE ChangeDirectory(const char* path);

// Segment of the environment block that the shell reports (BAh).
WORD _GetEnvironmentSeg();

// DOS version: major in the high byte, minor in the low byte (30h).
WORD GetDosVersion();

// Byte copies out of and into real-mode memory; a count of 0 copies nothing.
void MemFetch(WORD segment, WORD offset, void* buffer, WORD count);
void MemStore(WORD segment, WORD offset, const void* buffer, WORD count);

// The two bytes of value exchanged.
WORD IntSwap(WORD value);

}  // namespace drivemap
