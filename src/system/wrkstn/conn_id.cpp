/*
 * Reads and sets the shell's selected connections, one _PrConnRequest per call: setters pass the
 * low byte of connectionID and drop AL, getters return AL widened.
 */
#include "system/wrkstn/conn_id.h"

#include "system/shell/shell.h"

namespace drivemap {

void SetPreferredConnectionID(WORD connectionID) {
  _PrConnRequest(0x00, static_cast<BYTE>(connectionID));
}

WORD GetPreferredConnectionID() {
  return _PrConnRequest(0x01, 0);
}

WORD GetDefaultConnectionID() {
  return _PrConnRequest(0x02, 0);
}

void SetPrimaryConnectionID(WORD connectionID) {
  _PrConnRequest(0x04, static_cast<BYTE>(connectionID));
}

WORD GetPrimaryConnectionID() {
  return _PrConnRequest(0x05, 0);
}

}  // namespace drivemap
