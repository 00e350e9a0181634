// The console: every message of the system goes out through the driver here.
#pragma once

#include <string>

namespace drivemap {

// Formats like printf and writes the bytes exactly as formatted (no line-end
// translation) to the standard output, buffered as the standard output is
// (by line on a terminal); while a capture is set, appends them to it
// instead.
[[gnu::format(printf, 1, 2)]] void ConsolePrintf(const char* format, ...);

// Sends later console output into sink; null sends it to the standard output
// again.
void SetConsoleCapture(std::string* sink);

}  // namespace drivemap
