#pragma once

namespace drivemap {

// 1 for tab, line feed and space, else 0.
int IsWhiteSpace(char character);

}  // namespace drivemap
