#include "system/misc/gpthevar.h"

#include <cstring>
#include <new>

#include "system/misc/environ.h"
#include "system/misc/environ_internal.h"

namespace drivemap {

namespace {

constexpr CCODE kNoMemoryForPath = 182;
// Room beyond the value for the search list edits.
constexpr std::size_t kRoom = 256;
constexpr std::size_t kMaxCopySize = 0xFFFF;

}  // namespace

CCODE GetPathEnvironmentVariable(char** pathVariable, WORD* pathVariableSize) {
  std::size_t length = 0;
  const CCODE found = _MeasureEnvironmentVariable(pathVariableName, &length);
  // An absent variable is sized as a value of length -1, an unreadable block
  // as one of -2.
  const std::size_t size = found == 0 ? length + kRoom : (found == -1 ? kRoom - 1 : kRoom - 2);
  if (size > kMaxCopySize) {
    *pathVariable = nullptr;
    return kPathTooLong;
  }
  *pathVariable = _EnvironmentAllocationAllowed(size) ? new (std::nothrow) char[size] : nullptr;
  if (*pathVariable == nullptr) {
    return kNoMemoryForPath;
  }
  std::memset(*pathVariable, 0, size);
  if (pathVariableSize != nullptr) {
    *pathVariableSize = static_cast<WORD>(size);
  }
  // A block that could not be read for the length is not read again: the
  // copy was sized without the value and stays empty.
  if (found == -2) {
    return -2;
  }
  return _CopyEnvironmentVariable(pathVariableName, *pathVariable, size);
}

CCODE GetPathEnvironmentVariableInto(char* value, std::size_t valueSize) {
  value[0] = '\0';
  const CCODE ccode = _CopyEnvironmentVariable(pathVariableName, value, valueSize);
  if (ccode != 0) {
    value[0] = '\0';
  }
  return ccode;
}

}  // namespace drivemap
