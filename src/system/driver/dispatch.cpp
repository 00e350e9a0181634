// Placeholder until the mapping engine is wired in: every command that reaches
// the dispatch fails.
#include "driver/dispatch.h"

#include "driver/console.h"

namespace drivemap {

std::int16_t DispatchAndReport() {
  ConsolePrintf("Drive mapping could not be completed\n\r");
  ConsolePrintf("An unknown error occurred\n\r");
  return 1;
}

}  // namespace drivemap
