/*
 * Classifies one character by direct comparison; a carriage return does not count.
 */
#include "system/misc/iswhites.h"

namespace drivemap {

int IsWhiteSpace(char character) {
  return character == '\t' || character == '\n' || character == ' ' ? 1 : 0;
}

}  // namespace drivemap
