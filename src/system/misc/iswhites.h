// The white space that separates PATH elements and command words.
#pragma once

namespace drivemap {

// 1 for tab, line feed and space, else 0.
int IsWhiteSpace(char character);

}  // namespace drivemap
