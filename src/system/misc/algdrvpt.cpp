#include "system/misc/algdrvpt.h"

#include <cstring>

#include "system/misc/pathedit.h"
#include "system/shell/shell.h"

namespace drivemap {

namespace {

constexpr std::size_t kVectorSize = 18;
constexpr int kMaxSearchDrives = 17;
constexpr BYTE kVectorEnd = 0xFF;

}  // namespace

void AllignDriveVectorToPath(const char* pathVariable) {
  BYTE vector[kVectorSize];
  // The shell's vector is read first; every byte of it is then replaced.
  GetSearchDriveVector(vector);
  std::memset(vector, kVectorEnd, sizeof vector);
  int count = 0;
  const char* element = pathVariable;
  while (element != nullptr && count < kMaxSearchDrives) {
    if (_IsDriveElement(element)) {
      const auto drive = static_cast<BYTE>(_FoldDriveLetter(element[0]) - 'A');
      // Only a plain local drive is left out: a local letter redirected to a
      // server (81h, 82h) and a free drive (0) enter the vector.
      if (GetDriveInformation(drive, nullptr, nullptr) != kDriveLocal) {
        vector[count++] = drive;
      }
    }
    element = _NextElement(element);
  }
  SetSearchDriveVector(vector);
}

}  // namespace drivemap
