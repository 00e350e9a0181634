#include "system/misc/getpath.h"

#include <cstddef>
#include <cstring>

#include "system/directry/volinfo.h"
#include "system/misc/_drvroot.h"
#include "system/misc/conupper.h"
#include "system/misc/getdrive.h"
#include "system/shell/shell.h"
#include "system/wrkstn/conn_id.h"

namespace drivemap {

namespace {

constexpr std::size_t kServerOutputMax = kServerNameSize - 1;
constexpr std::size_t kVolumeOutputMax = kVolumeNameSize - 1;
constexpr std::size_t kDirectoryOutputMax = kPathSize;
constexpr std::size_t kParseServerSize = 50;
constexpr std::size_t kParseVolumeSize = kVolumeNameSize;
constexpr std::size_t kParseDirectorySize = kPathSize + 1;

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

char UpperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies [begin, end) into out as a string; false, with out untouched, when
// it is longer than max characters.
bool CopyName(char* out, const char* begin, const char* end, std::size_t max) {
  const std::size_t length = static_cast<std::size_t>(end - begin);
  if (length > max) {
    return false;
  }
  std::memcpy(out, begin, length);
  out[length] = '\0';
  return true;
}

// The directory output as it is built: always NUL-terminated, never longer
// than kDirectoryOutputMax characters. Dots never shorten it below floor, the
// length of the drive's root with its separator (0 at a volume's root).
struct DirectoryOutput {
  char* text;
  std::size_t length;
  std::size_t floor;
};

bool Put(DirectoryOutput& out, char c) {
  if (out.length == kDirectoryOutputMax) {
    return false;
  }
  out.text[out.length++] = c;
  out.text[out.length] = '\0';
  return true;
}

void DropLast(DirectoryOutput& out) {
  out.text[--out.length] = '\0';
}

// Appends text with every '\' turned into '/'.
bool PutWithSlashes(DirectoryOutput& out, const char* text) {
  for (; *text != '\0'; ++text) {
    if (!Put(out, *text == '\\' ? '/' : *text)) {
      return false;
    }
  }
  return true;
}

// Appends a relative path, reading dot runs as moves up the directory.
bool PutRelative(DirectoryOutput& out, const char* p) {
  while (*p != '\0') {
    if (p[0] == '.' && (p[1] == '.' || IsSeparator(p[1]) || p[1] == '\0')) {
      ++p;
      // Each dot after the first climbs one level; at the drive's root the
      // dot is left to the skip below, so the run goes on from the next one.
      while (*p == '.' && out.length > out.floor) {
        DropLast(out);
        while (out.length > out.floor && out.text[out.length - 1] != '/') {
          DropLast(out);
        }
        ++p;
      }
      if (*p != '\0') {
        ++p;
      }
      continue;
    }
    for (; *p != '\0' && !IsSeparator(*p); ++p) {
      if (!Put(out, *p)) {
        return false;
      }
    }
    if (*p != '\0') {
      if (!Put(out, '/')) {
        return false;
      }
      ++p;
    }
  }
  return true;
}

// What ParsePath found in the prefix of the path.
struct Prefix {
  const char* rest;
  bool absolute;
  bool haveDrive;
  BYTE driveNumber;
};

// Fills in the volume and builds the directory, with the preferred connection
// already on the drive's server where a drive was named.
CCODE ResolveRest(Prefix prefix, char* serverName, char* volumeName, char* directory) {
  if (serverName[0] == '\0') {
    GetFileServerName(0, serverName);
  }
  bool local = false;
  bool network = false;
  BYTE handle = 0;
  BYTE driveNumber = prefix.driveNumber;
  if (volumeName[0] == '\0') {
    if (!prefix.haveDrive) {
      driveNumber = GetDefaultDrive();
    }
    const BYTE status = GetDriveInformation(driveNumber, nullptr, &handle);
    if ((status & kDriveNetwork) == 0) {
      local = true;
      serverName[0] = '\0';
      volumeName[0] = static_cast<char>(driveNumber + 'A');
      volumeName[1] = '\0';
    } else {
      const CCODE ccode = GetVolumeInfoWithHandle(handle, volumeName, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr);
      if (ccode != 0) {
        return ccode;
      }
      network = true;
    }
  }

  DirectoryOutput out{directory, 0, 0};
  if (local) {
    Put(out, '/');
  }
  char current[kCurrentDirectorySize];
  if (!prefix.absolute) {
    const CCODE ccode = GetCurrentDirectory(driveNumber, current);
    if (ccode != 0) {
      return ccode;
    }
  }
  // A fake root's names start at its directory, and dots stop there.
  char root[kParseDirectorySize];
  root[0] = '\0';
  if (network) {
    _GetDriveRoot(driveNumber, handle, prefix.absolute ? nullptr : current, root);
  }
  if (root[0] != '\0') {
    if (!(PutWithSlashes(out, root) && Put(out, '/'))) {
      return kPathTooLong;
    }
    out.floor = out.length;
  }
  const char* rest = prefix.rest;
  if (prefix.absolute) {
    if (IsSeparator(*rest)) {
      ++rest;
    }
    // At a volume's root dots are the server's to read; below a fake root
    // they are read here, so that they cannot leave it.
    if (!(root[0] == '\0' ? PutWithSlashes(out, rest) : PutRelative(out, rest))) {
      return kPathTooLong;
    }
  } else {
    if (current[0] != '\0' && !(PutWithSlashes(out, current) && Put(out, '/'))) {
      return kPathTooLong;
    }
    if (!PutRelative(out, rest)) {
      return kPathTooLong;
    }
  }
  ConvertToUpperCase(serverName);
  ConvertToUpperCase(volumeName);
  ConvertToUpperCase(directory);
  return 0;
}

}  // namespace

CCODE ParsePath(const char* path, char* serverName, char* volumeName, char* directory) {
  serverName[0] = '\0';
  volumeName[0] = '\0';
  directory[0] = '\0';
  Prefix prefix{path, true, false, 0};
  WORD driveConnection = 0;

  const char* colon = std::strchr(path, ':');
  const char* slash = std::strpbrk(path, "/\\");
  if (colon == nullptr) {
    if (IsSeparator(*prefix.rest)) {
      ++prefix.rest;
    } else {
      prefix.absolute = false;
    }
  } else {
    if (slash != nullptr && slash < colon) {
      if (!CopyName(serverName, path, slash, kServerOutputMax)) {
        return kPathTooLong;
      }
      prefix.rest = slash + 1;
    }
    const std::ptrdiff_t before = colon - prefix.rest;
    if (before == 1) {
      prefix.haveDrive = true;
      prefix.driveNumber = static_cast<BYTE>(UpperCase(*prefix.rest) - 'A');
      GetDriveInformation(prefix.driveNumber, &driveConnection, nullptr);
      prefix.rest = colon + 1;
      if (IsSeparator(*prefix.rest)) {
        ++prefix.rest;
      } else {
        prefix.absolute = false;
      }
    } else {
      if (before > 1 && !CopyName(volumeName, prefix.rest, colon, kVolumeOutputMax)) {
        return kPathTooLong;
      }
      prefix.rest = colon + 1;
    }
  }

  // Requests for a named drive's volume and directory must reach its server.
  if (!prefix.haveDrive || driveConnection == 0) {
    return ResolveRest(prefix, serverName, volumeName, directory);
  }
  const WORD saved = GetPreferredConnectionID();
  SetPreferredConnectionID(driveConnection);
  const CCODE ccode = ResolveRest(prefix, serverName, volumeName, directory);
  SetPreferredConnectionID(saved);
  return ccode;
}

std::size_t _FittingLength(const char* path, std::size_t length, std::size_t max) {
  if (length <= max || length < 2 || path[length - 1] != '/' || path[length - 2] == '/' ||
      path[length - 2] == ':') {
    return length;
  }
  return length - 1;
}

CCODE ConvertNameToFullPath(const char* partialPath, char* fullPath) {
  char server[kParseServerSize];
  char volume[kParseVolumeSize];
  char directory[kParseDirectorySize];
  const CCODE ccode = ParsePath(partialPath, server, volume, directory);
  if (ccode != 0) {
    return ccode;
  }
  const std::size_t volumeLength = std::strlen(volume);
  constexpr std::size_t kLongest = kPathSize - 1;
  if (volumeLength + 1 > kLongest) {
    return kPathTooLong;
  }
  const std::size_t directoryLength =
      _FittingLength(directory, std::strlen(directory), kLongest - volumeLength - 1);
  if (volumeLength + 1 + directoryLength > kLongest) {
    return kPathTooLong;
  }
  std::memcpy(fullPath, volume, volumeLength);
  fullPath[volumeLength] = ':';
  std::memcpy(fullPath + volumeLength + 1, directory, directoryLength);
  fullPath[volumeLength + 1 + directoryLength] = '\0';
  return 0;
}

CCODE ConvertNameToVolumePath(const char* path, char* output) {
  char server[kParseServerSize];
  char volume[kParseVolumeSize];
  char directory[kParseDirectorySize];
  const CCODE ccode = ParsePath(path, server, volume, directory);
  if (ccode != 0) {
    return ccode;
  }
  const std::size_t directoryLength = std::strlen(directory);
  if (1 + directoryLength >= static_cast<std::size_t>(kPathSize)) {
    return kPathTooLong;
  }
  output[0] = '\\';
  std::memcpy(output + 1, directory, directoryLength + 1);
  return 0;
}

}  // namespace drivemap
