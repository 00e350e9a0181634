// Whole reads and writes over POSIX descriptors, a folder's listing, and
// the text of an errno, each through the host's calls (host/file_ops.h).
#pragma once

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "host/file_ops.h"

namespace ws::host {

// The text of an errno, as strerror gives it.
std::string Why(int error);

// Writes all of text to fd; false with errno on failure (ENOSPC when the
// file takes no more). An interrupted or short write is taken up again.
bool WriteAll(FileOps& ops, int fd, std::string_view text);
inline bool WriteAll(int fd, std::string_view text) {
  return WriteAll(RealFileOps(), fd, text);
}

// Reads what fd holds from its offset to its end into text, at most limit
// bytes. False with errno when it cannot be read, or when it holds more
// (EFBIG; text then holds more than limit).
bool ReadWhole(FileOps& ops, int fd, std::size_t limit, std::string& text);

// The folder at path, opened for reading it, for making files in it and
// for flushing it; -1 with errno when it cannot be opened. A folder that
// may be searched and written but not read is opened as a path only: files
// are made in it all the same, and only its flush fails.
int OpenFolder(FileOps& ops, const char* path);

// Calls each with the name (NUL-terminated) of every entry of the folder fd
// from its current offset on, read straight into a small buffer. False, with
// errno, when it cannot be read whole.
template <typename Each>
bool ListFolder(FileOps& ops, int fd, Each each) {
  alignas(dirent64) char buffer[4096];
  for (;;) {
    const ssize_t got = ops.ReadFolder(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      each(static_cast<const char*>(entry->d_name));
    }
  }
}

}  // namespace ws::host
