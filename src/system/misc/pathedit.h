// Internals of the search list shared by its lookups, the vector rebuild and
// the two families of editing operations (directry/map and maproot).
#pragma once

#include "system/types.h"

namespace drivemap {

// The letter a to z folded to upper case; every other character unchanged.
char _FoldDriveLetter(char character);

// Where the element after the one at element begins: past its ';', or null
// when it is the last. Elements are a few characters long, so they are
// stepped through here rather than by a library search per element.
inline const char* _NextElement(const char* element) {
  for (;; ++element) {
    if (*element == ';') {
      return element + 1;
    }
    if (*element == '\0') {
      return nullptr;
    }
  }
}
inline char* _NextElement(char* element) {
  return const_cast<char*>(_NextElement(static_cast<const char*>(element)));
}

// True when the element starting at element names a drive: a letter (either
// case) and ':'. Judged on the first two characters as they stand.
bool _IsDriveElement(const char* element);

// The splice of both add operations: inserts (insertReplace 2) or puts in
// place of element searchOrder (below 1: the first) the element driveLetter,
// ':' and lastCharacter, appending when there is no such element; then
// realigns the search drive vector. 0, or kNoRoomForPath with pathVariable
// (a buffer of pathVariableSize bytes) unchanged when the result and its NUL
// do not fit; the vector is realigned either way, except for a buffer that
// holds no NUL, which is refused the same way and left alone.
CCODE _AddSearchElement(char driveLetter, char lastCharacter, std::int16_t searchOrder,
                        char* pathVariable, BYTE insertReplace, WORD pathVariableSize);

// The removal of both delete operations: removes element searchOrder (below
// 1 or absent: nothing), then realigns the search drive vector.
void _DeleteSearchElement(std::int16_t searchOrder, char* pathVariable);

}  // namespace drivemap
