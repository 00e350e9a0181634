#include "system/misc/pathedit.h"

#include <cstring>

#include "system/misc/_fndpve.h"
#include "system/misc/algdrvpt.h"
#include "system/misc/iswhites.h"

namespace drivemap {

namespace {

constexpr std::size_t kElementLength = 3;  // letter, ':', '.' or '\'

// Composes the new value in place: the prefix stays where it is, the rest
// (if any) moves to its new place, then the separators and the element are
// written between them. The length is known before any byte moves, so a
// value that would not fit is refused untouched.
CCODE Splice(char driveLetter, char lastCharacter, std::int16_t searchOrder, char* pathVariable,
             BYTE insertReplace, WORD pathVariableSize) {
  const std::size_t length = std::strlen(pathVariable);
  if (searchOrder < 1) {
    searchOrder = 1;
  }
  const char* p = _FindPathVariableElement(pathVariable, searchOrder);
  // Element searchOrder + 1 begins past the ';' that ends element searchOrder
  // and its own white space; found from p, since its number need not fit.
  const char* q = p != nullptr ? std::strchr(p, ';') : nullptr;
  if (q != nullptr) {
    ++q;
    while (IsWhiteSpace(*q) != 0) {
      ++q;
    }
  }
  std::size_t prefix = length;
  std::size_t rest = length;
  bool leadSeparator = false;
  bool tailSeparator = false;
  if (p != nullptr) {
    prefix = static_cast<std::size_t>(p - pathVariable);
    // Only an element of white space at the end of the value (or the empty
    // one after a trailing ';') puts p at the end.
    leadSeparator = prefix == length && pathVariable[prefix - 1] != ';';
    if (prefix != length) {
      if (insertReplace == kSearchInsert) {
        rest = prefix;
        tailSeparator = true;
      } else if (q != nullptr) {
        rest = static_cast<std::size_t>(q - pathVariable);
        tailSeparator = true;
      }
    }
  } else {
    leadSeparator = length > 0 && pathVariable[length - 1] != ';';
  }
  const std::size_t restLength = length - rest;
  const std::size_t restAt = prefix + leadSeparator + kElementLength + tailSeparator;
  const std::size_t newLength = restAt + restLength;
  if (newLength >= pathVariableSize) {
    return kNoRoomForPath;
  }
  std::memmove(pathVariable + restAt, pathVariable + rest, restLength);
  char* out = pathVariable + prefix;
  if (leadSeparator) {
    *out++ = ';';
  }
  *out++ = _FoldDriveLetter(driveLetter);
  *out++ = ':';
  *out++ = lastCharacter;
  if (tailSeparator) {
    *out = ';';
  }
  pathVariable[newLength] = '\0';
  return 0;
}

void Remove(std::int16_t searchOrder, char* pathVariable) {
  if (searchOrder < 1) {
    return;
  }
  char* p = _FindPathVariableElement(pathVariable, searchOrder);
  if (p == nullptr) {
    return;
  }
  if (char* separator = std::strchr(p, ';')) {
    // White space in front of p stays and now leads the next element.
    std::memmove(p, separator + 1, std::strlen(separator + 1) + 1);
  } else if (p == pathVariable) {
    *p = '\0';
  } else {
    // The character in front of the last element goes with it: its ';', or
    // the last blank of its leading white space.
    p[-1] = '\0';
  }
}

}  // namespace

char _FoldDriveLetter(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

bool _IsDriveElement(const char* element) {
  const char letter = _FoldDriveLetter(element[0]);
  return letter >= 'A' && letter <= 'Z' && element[1] == ':';
}

CCODE _AddSearchElement(char driveLetter, char lastCharacter, std::int16_t searchOrder,
                        char* pathVariable, BYTE insertReplace, WORD pathVariableSize) {
  // A buffer without a terminator holds no value to edit, nor one the
  // vector could be rebuilt from.
  if (pathVariable == nullptr || strnlen(pathVariable, pathVariableSize) == pathVariableSize) {
    return kNoRoomForPath;
  }
  const CCODE ccode = Splice(driveLetter, lastCharacter, searchOrder, pathVariable, insertReplace,
                             pathVariableSize);
  AllignDriveVectorToPath(pathVariable);
  return ccode;
}

void _DeleteSearchElement(std::int16_t searchOrder, char* pathVariable) {
  Remove(searchOrder, pathVariable);
  AllignDriveVectorToPath(pathVariable);
}

}  // namespace drivemap
