#include "system/misc/_drvroot.h"

#include <cstddef>
#include <cstring>

#include "system/directry/gdirpath.h"
#include "system/shell/shell.h"

namespace drivemap {

namespace {

constexpr std::size_t kDirectoryPathSize = 256;

char Folded(char c) {
  if (c == '\\') {
    return '/';
  }
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the last length characters of text are tail, '\' and '/' alike
// and letters in either case.
bool EndsWith(const char* text, std::size_t textLength, const char* tail, std::size_t length) {
  if (length > textLength) {
    return false;
  }
  const char* end = text + textLength - length;
  for (std::size_t i = 0; i < length; ++i) {
    if (Folded(end[i]) != Folded(tail[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

void _GetDriveRoot(BYTE driveNumber, BYTE directoryHandle, const char* current, char* root) {
  root[0] = '\0';
  char asked[kCurrentDirectorySize];
  if (current == nullptr) {
    if (GetCurrentDirectory(driveNumber, asked) != 0) {
      return;
    }
    current = asked;
  }
  char handlePath[kDirectoryPathSize];
  if (GetDirectoryPath(directoryHandle, handlePath) != 0) {
    return;
  }
  const char* colon = std::strchr(handlePath, ':');
  if (colon == nullptr) {
    return;
  }
  const char* directory = colon + 1;
  const std::size_t directoryLength = std::strlen(directory);
  const std::size_t currentLength = std::strlen(current);
  if (!EndsWith(directory, directoryLength, current, currentLength)) {
    return;
  }
  std::size_t rootLength = directoryLength - currentLength;
  // Below a root the current directory follows a separator, which is not
  // part of the root.
  if (currentLength != 0 && rootLength != 0) {
    if (directory[rootLength - 1] != '/') {
      return;
    }
    --rootLength;
  }
  std::memcpy(root, directory, rootLength);
  root[rootLength] = '\0';
}

}  // namespace drivemap
