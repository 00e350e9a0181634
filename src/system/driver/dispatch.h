// Mapping dispatch and report: the second half of ProcessArgs.
#pragma once

#include <cstdint>

namespace drivemap {

// Carries out the reconciled mapping request and prints the report line, or
// the failure messages. Returns 0 after a report, 1 after a failure.
std::int16_t DispatchAndReport();

}  // namespace drivemap
