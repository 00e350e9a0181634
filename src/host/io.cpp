#include "host/io.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

namespace ws::host {

std::string Why(int error) {
  return std::strerror(error);
}

bool WriteAll(FileOps& ops, int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ops.Write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = ENOSPC;
      }
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReadWhole(FileOps& ops, int fd, std::size_t limit, std::string& text) {
  // Read straight into the text: into the room reserved for it first (a
  // byte more than the file holds sees its end), then twice as much.
  std::size_t size = 0;
  text.clear();
  for (;;) {
    if (size == text.size()) {
      text.resize(std::max({text.capacity(), 2 * size, std::size_t{4096}}));
    }
    const ssize_t n = ops.Read(fd, text.data() + size, text.size() - size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      text.resize(size);
      return n == 0;
    }
    size += static_cast<std::size_t>(n);
    if (size > limit) {
      text.resize(size);
      errno = EFBIG;
      return false;
    }
  }
}

int OpenFolder(FileOps& ops, const char* path) {
  const int fd = ops.Open(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 || errno != EACCES ? fd
                                    : ops.Open(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace ws::host
