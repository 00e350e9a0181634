// The forms that ParsePath resolves, on a workstation with two drives: F:, a
// network drive on volume SYS of server FSRV (connection 2) whose current
// directory is PUBLIC\UTIL, and C:, a local drive whose current directory is
// DOS. DEFSRV (connection 1) is the default server while no connection is
// preferred.
#pragma once

namespace drivemap {

struct ParseCase {
  const char* path;
  const char* server;
  const char* volume;
  const char* directory;
  char defaultDrive = 'C';
  bool fAtRoot = false;  // F:'s current directory is the root of SYS
  bool cAtRoot = false;  // C:'s current directory is its root
};

inline constexpr ParseCase kParseCases[] = {
    {"srv/sys:public\\util", "SRV", "SYS", "PUBLIC/UTIL"},
    {"srv\\sys:public", "SRV", "SYS", "PUBLIC"},
    {"sys:/public", "DEFSRV", "SYS", "PUBLIC"},
    {"sys://public", "DEFSRV", "SYS", "/PUBLIC"},
    {"sys:", "DEFSRV", "SYS", ""},
    {"sys:public/../x", "DEFSRV", "SYS", "PUBLIC/../X"},
    {"F:\\", "FSRV", "SYS", ""},
    {"F:NEW", "FSRV", "SYS", "PUBLIC/UTIL/NEW"},
    {"f:new", "FSRV", "SYS", "PUBLIC/UTIL/NEW"},
    {"F:", "FSRV", "SYS", "PUBLIC/UTIL/"},
    {"F:..", "FSRV", "SYS", "PUBLIC/"},
    {"F:..\\X", "FSRV", "SYS", "PUBLIC/X"},
    {"F:...\\X", "FSRV", "SYS", "X"},
    {"F:.\\X\\.\\Y", "FSRV", "SYS", "PUBLIC/UTIL/X/Y"},
    {"F:X//Y", "FSRV", "SYS", "PUBLIC/UTIL/X//Y"},
    {"F:\\a\\b", "FSRV", "SYS", "A/B"},
    {"C:\\DOS", "", "C", "/DOS"},
    {"C:BIN", "", "C", "/DOS/BIN"},
    {"srv/C:\\DOS", "", "C", "/DOS"},
    {":x", "", "C", "/X"},
    // At the root of the volume two dots remove nothing, and the separator
    // after them is copied as an empty component.
    {"F:..", "FSRV", "SYS", "", 'C', true},
    {"F:..\\X", "FSRV", "SYS", "/X", 'C', true},
    {"F:....", "FSRV", "SYS", "", 'C', true},
    // At the root of C: the leading '/' goes.
    {"C:..", "", "C", "", 'C', false, true},
    {"C:..\\X", "", "C", "X", 'C', false, true},
    // No ':' at all: the default drive.
    {"bin", "", "C", "/DOS/BIN"},
    {"\\bin", "", "C", "/BIN"},
    {"new", "FSRV", "SYS", "PUBLIC/UTIL/NEW", 'F'},
    {"\\x", "FSRV", "SYS", "X", 'F'},
};

// True when the case names drive F: and so must switch to its connection.
constexpr bool NamesDriveF(const ParseCase& c) {
  return (c.path[0] == 'F' || c.path[0] == 'f') && c.path[1] == ':';
}

}  // namespace drivemap
