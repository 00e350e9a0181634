// How many elements PATH has (get maximum search order).
#pragma once

#include "system/types.h"

namespace drivemap {

// Number of elements of pathVariable; a trailing ';' adds none; "" has 0.
std::int16_t GetMaxSearchOrder(const char* pathVariable);

}  // namespace drivemap
