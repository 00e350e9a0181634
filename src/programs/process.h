// What drivemap and wsctl do first and last as processes: descriptors 0 to 2
// are made to exist, the signals that would cut a run short in the middle of
// its work are ignored, and a standard output that cannot be written is
// noticed and reported instead of ending the run or passing unseen.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace programs {

namespace detail {

// The first error of a write to descriptor 1; 0 while every write succeeded.
inline int outputError = 0;

// The standard output's writes. After a failure nothing more is written, so
// that what was written is a whole beginning of the output, not one with a
// hole in it.
inline ssize_t WriteOutput(void*, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (outputError == 0 && done < size) {
    ssize_t n = ::write(1, data + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      outputError = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace detail

// Called first in main, before anything is opened.
//
// A descriptor 0, 1 or 2 that is closed gets /dev/null; otherwise the first
// file opened (the lock file, say) would take its number, and the console's
// text would be written into it.
//
// SIGPIPE and SIGXFSZ are ignored: a reader that quits early and a file size
// limit then make writes fail with EPIPE and EFBIG, which the programs handle
// (the run is carried out and saved, or the save is refused whole), instead
// of killing the process between its report and its save.
//
// The standard output becomes a stream of the same buffering whose writes
// are checked, for FinishOutput. (drivemap writes through the C standard
// output alone; wsctl's std::cout is routed into it by RouteCout.)
inline void StartProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF &&
        ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
      ::_exit(1);  // no safe place for the output; nothing has been touched
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  cookie_io_functions_t calls{};
  calls.write = detail::WriteOutput;
  if (FILE* out = ::fopencookie(nullptr, "w", calls)) {
    // As the C library buffers the standard output: by line on a terminal,
    // in blocks into a file or a pipe.
    std::setvbuf(out, nullptr, ::isatty(1) ? _IOLBF : _IOFBF, BUFSIZ);
    stdout = out;
  }
}

// Flushes the standard output. When any write to it failed (or written is
// false: a stream above it that failed), says "PROGRAM: cannot write to
// standard output: REASON" on the standard error and returns false.
inline bool FinishOutput(const char* program, bool written = true) {
  std::fflush(stdout);
  if (detail::outputError == 0 && !std::ferror(stdout) && written) {
    return true;
  }
  const int error = detail::outputError != 0 ? detail::outputError : EIO;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(error));
  return false;
}

}  // namespace programs
