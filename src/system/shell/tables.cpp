// Reads of the shell's tables, in place at the addresses the shell reports.
#include <cstring>

#include "seam/transfer.h"
#include "system/shell/bound_machine.h"
#include "system/shell/shell.h"
#include "system/wrkstn/conn_id.h"

namespace drivemap {

namespace {

// Only the offset moves, wrapping at 16 bits, and the segment stays: FFF0h plus 20h gives 0010h.
seam::FarPtr At(seam::FarPtr table, unsigned offset) {
  return seam::FarPtr{table.segment, static_cast<WORD>(table.offset + offset)};
}

}  // namespace

WORD IsConnectionIDInUse(WORD connectionID) {
  if (connectionID < 1 || connectionID > kConnectionSlots) {
    return 0;
  }
  seam::FarPtr table;
  _TableReq(0xEF, 0x03, &table);
  BYTE inUse = 0;
  // Connection 3 is slot 2, so its entry starts 64 bytes into the table; a non-zero first byte
  // marks the slot as used.
  const seam::FarPtr entry = At(table, (connectionID - 1u) * kConnectionEntrySize);
  MemFetch(entry.segment, entry.offset, &inUse, 1);
  return inUse != 0 ? 1 : 0;
}

void GetFileServerName(WORD connectionID, char* serverName) {
  // Resolved before the range check, so a default of 0, meaning no connection, ends as an empty
  // name.
  if (connectionID == 0) {
    connectionID = GetDefaultConnectionID();
  }
  serverName[0] = '\0';
  if (connectionID < 1 || connectionID > kConnectionSlots) {
    return;
  }
  seam::FarPtr table;
  _TableReq(0xEF, 0x04, &table);
  char entry[kServerNameSize];
  const seam::FarPtr at = At(table, (connectionID - 1u) * kServerNameSize);
  MemFetch(at.segment, at.offset, entry, kServerNameSize);
  // An entry is at most 47 characters and its NUL; one without a NUL is cut
  // at the buffer's end rather than read past it.
  entry[kServerNameSize - 1] = '\0';
  std::memcpy(serverName, entry, std::strlen(entry) + 1);
}

BYTE GetDriveInformation(BYTE driveNumber, WORD* connectionID, BYTE* directoryHandle) {
  if (connectionID != nullptr) {
    *connectionID = 0;
    seam::FarPtr table;
    _TableReq(0xEF, 0x02, &table);
    // The table holds one byte per drive; a larger number skips the read and keeps the 0 stored
    // above.
    if (driveNumber < kDriveNumbers) {
      BYTE connection = 0;
      const seam::FarPtr at = At(table, driveNumber);
      MemFetch(at.segment, at.offset, &connection, 1);
      *connectionID = connection;
    }
  }
  // The call is made even when both out-parameters are null, because the status comes back in AH
  // beside the handle in AL.
  seam::Registers regs;
  regs.ax = 0xE900;
  regs.dx = driveNumber;
  BoundMachine().Int21(regs);
  if (directoryHandle != nullptr) {
    *directoryHandle = regs.al();
  }
  return regs.ah();
}

BYTE GetNumberOfLocalDrives() {
  seam::Registers regs;
  regs.set_ah(0xDB);
  BoundMachine().Int21(regs);
  return regs.al();
}

void GetSearchDriveVector(BYTE* vector) {
  seam::Registers regs;
  regs.ax = 0xE901;
  seam::CallWithBuffers(BoundMachine(), regs, {{seam::Pair::kDsDx, vector, 17, true}});
  // Set after the call, since the copy back covers all 17 bytes and would overwrite it.
  vector[16] = 0xFF;
}

void SetSearchDriveVector(const BYTE* vector) {
  seam::Registers regs;
  regs.ax = 0xE902;
  // Nothing is copied back, so the cast never leads to a write through vector.
  seam::CallWithBuffers(BoundMachine(), regs,
                        {{seam::Pair::kDsDx, const_cast<BYTE*>(vector), 18, false}});
}

}  // namespace drivemap
