#include "system/driver/console.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace drivemap {

namespace {

std::string* capture = nullptr;

// A message as it is put together: in a fixed buffer that every message of
// the system fits, and past that in a string of its own.
class Message {
 public:
  [[gnu::always_inline]] void Append(const char* bytes, std::size_t count) {
    if (spill_.empty() && length_ + count <= sizeof buffer_) {
      std::memcpy(buffer_ + length_, bytes, count);
      length_ += count;
      return;
    }
    Spill(bytes, count);
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  template <typename Number>
  void AppendNumber(Number value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    Append(digits, static_cast<std::size_t>(result.ptr - digits));
  }
  std::string_view Text() const {
    return spill_.empty() ? std::string_view(buffer_, length_) : std::string_view(spill_);
  }

 private:
  [[gnu::noinline]] void Spill(const char* bytes, std::size_t count) {
    if (spill_.empty()) {
      spill_.assign(buffer_, length_);
    }
    spill_.append(bytes, count);
  }

  char buffer_[512];
  std::size_t length_ = 0;
  std::string spill_;
};

// The conversions the system's messages use, written without the C
// library's general formatter: %s, %c, %d and %i, %u, %ld, %li and %lu, and
// %%. False at the first conversion outside them (with a flag, a width or a
// precision, say); the message is then formatted by vsnprintf instead.
bool FormatPlain(const char* format, std::va_list args, Message& out) {
  const char* text = format;
  while (*text != '\0') {
    const char* percent = std::strchr(text, '%');
    if (percent == nullptr) {
      out.Append(text, std::strlen(text));
      return true;
    }
    out.Append(text, static_cast<std::size_t>(percent - text));
    const char* spec = percent + 1;
    const bool isLong = *spec == 'l';
    if (isLong) {
      ++spec;
    }
    switch (*spec) {
      case 's':
        if (isLong) {
          return false;
        } else if (const char* s = va_arg(args, const char*)) {
          out.Append(s, std::strlen(s));
        } else {
          out.Append("(null)");
        }
        break;
      case 'c':
        if (isLong) {
          return false;
        } else {
          const char c = static_cast<char>(va_arg(args, int));
          out.Append(&c, 1);
        }
        break;
      case 'd':
      case 'i':
        if (isLong) {
          out.AppendNumber(va_arg(args, long));
        } else {
          out.AppendNumber(va_arg(args, int));
        }
        break;
      case 'u':
        if (isLong) {
          out.AppendNumber(va_arg(args, unsigned long));
        } else {
          out.AppendNumber(va_arg(args, unsigned));
        }
        break;
      case '%':
        if (isLong) {
          return false;
        }
        out.Append("%");
        break;
      default:
        return false;
    }
    text = spec + 1;
  }
  return true;
}

}  // namespace

void SetConsoleCapture(std::string* sink) {
  capture = sink;
}

namespace {

void Write(std::string_view text) {
  if (capture != nullptr) {
    capture->append(text);
    return;
  }
  // The standard output keeps its own buffering: by line on a terminal, in
  // blocks into a file or pipe, where a flush per message would cost a
  // system call per line of a parameter file. The program flushes it before
  // it saves the workstation and before any message on the error stream.
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// A message that needs the C library's formatter: measured with one copy of
// the arguments, written with another.
[[gnu::noinline]] void FormatAndWrite(const char* format, std::va_list args) {
  std::va_list writing;
  va_copy(writing, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  if (length >= 0) {
    std::string formatted(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(formatted.data(), formatted.size(), format, writing);
    formatted.pop_back();
    Write(formatted);
  }
  va_end(writing);
}

}  // namespace

void ConsolePrintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // FormatPlain uses up args; the C library's formatter, where it is
  // needed, takes a fresh copy.
  std::va_list fresh;
  va_copy(fresh, args);
  Message message;
  if (FormatPlain(format, args, message)) {
    Write(message.Text());
  } else {
    FormatAndWrite(format, fresh);
  }
  va_end(fresh);
  va_end(args);
}

}  // namespace drivemap
