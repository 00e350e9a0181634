// Placeholder until the driver is built.
#include "driver/driver.h"

#include <cstdio>

namespace drivemap {

std::int16_t main(int, char**) {
  std::fputs("No parameters were specified.\n\r", stdout);
  return 1;
}

}  // namespace drivemap
