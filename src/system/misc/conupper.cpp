/*
 * Upper-cases a string in place, in one pass that also counts its bytes.
 */
#include "system/misc/conupper.h"

namespace drivemap {

WORD ConvertToUpperCase(char* string) {
  WORD count = 0;
  for (char* p = string; *p != '\0'; ++p, ++count) {
    if (*p >= 'a' && *p <= 'z') {
      *p = static_cast<char>(*p - 'a' + 'A');
    }
  }
  return count;
}

}  // namespace drivemap
