#include "driver/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace drivemap {

namespace {

std::string* capture = nullptr;

// Every message of the system fits here; a longer one is formatted again
// into a buffer of its own length.
constexpr std::size_t kMessageSize = 512;

}  // namespace

void SetConsoleCapture(std::string* sink) {
  capture = sink;
}

void ConsolePrintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  char message[kMessageSize];
  const int length = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  const char* text = message;
  std::vector<char> longer;
  if (static_cast<std::size_t>(length) >= sizeof message) {
    longer.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(longer.data(), longer.size(), format, again);
    text = longer.data();
  }
  va_end(again);
  if (capture != nullptr) {
    capture->append(text, static_cast<std::size_t>(length));
    return;
  }
  // The standard output keeps its own buffering: by line on a terminal, in
  // blocks into a file or pipe, where a flush per message would cost a
  // system call per line of a parameter file. The program flushes it before
  // it saves the workstation and before any message on the error stream.
  std::fwrite(text, 1, static_cast<std::size_t>(length), stdout);
}

}  // namespace drivemap
