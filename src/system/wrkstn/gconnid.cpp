/*
 * Finds the connection to a named file server by matching network addresses, since the name itself
 * is not compared with any table. The server's NET_ADDRESS property is read first, then its
 * leading ten bytes are looked for in the shell's connection table.
 */
#include "system/wrkstn/gconnid.h"

#include <cstring>

#include "system/bindery/readprop.h"
#include "system/shell/shell.h"

namespace drivemap {

namespace {

constexpr WORD kFileServerObject = 4;
constexpr int kAddressOffset = 2;  // the server's network address within a slot
constexpr int kAddressSize = 10;

}  // namespace

CCODE GetConnectionID(const char* serverName, WORD* connectionID) {
  BYTE value[128];
  BYTE moreSegments = 0;
  BYTE propertyFlags = 0;
  const CCODE ccode = ReadPropertyValue(serverName, kFileServerObject, "NET_ADDRESS", 1, value,
                                        &moreSegments, &propertyFlags);
  if (ccode != 0) {
    return ccode;
  }
  seam::FarPtr table;
  const BYTE tableResult = _TableReq(0xEF, 0x03, &table);
  if (tableResult != 0) {
    return tableResult;
  }
  // The lower slot wins when two hold the same address.
  for (int slot = 0; slot < kConnectionSlots; ++slot) {
    // Twelve of a slot's 32 bytes are enough: the use flag at byte 0 and the address in bytes 2 to
    // 11.
    BYTE entry[kAddressOffset + kAddressSize];
    MemFetch(table.segment, static_cast<WORD>(table.offset + slot * kConnectionEntrySize), entry,
             sizeof entry);
    // A free slot is passed over before the comparison, so an address left in it cannot match.
    if (entry[0] == 0) {
      continue;
    }
    if (std::memcmp(entry + kAddressOffset, value, kAddressSize) == 0) {
      *connectionID = static_cast<WORD>(slot + 1);
      return 0;
    }
  }
  return kNoConnection;
}

}  // namespace drivemap
