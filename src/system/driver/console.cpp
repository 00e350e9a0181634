#include "driver/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace drivemap {

namespace {
std::string* capture = nullptr;
}

void SetConsoleCapture(std::string* sink) {
  capture = sink;
}

void ConsolePrintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  if (capture != nullptr) {
    capture->append(text.data(), static_cast<std::size_t>(length));
    return;
  }
  // Each message is flushed at once so that nothing is lost however the
  // process ends.
  std::fwrite(text.data(), 1, static_cast<std::size_t>(length), stdout);
  std::fflush(stdout);
}

}  // namespace drivemap
