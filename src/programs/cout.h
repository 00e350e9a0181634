// wsctl's std::cout written through the checked C standard output of
// process.h, so that both kinds of writes share one buffer, one order and one
// record of failure. Only wsctl includes it: the C++ streams cost drivemap's
// short runs their start-up.
#pragma once

#include <cstdio>
#include <iostream>
#include <streambuf>

#include "programs/process.h"

namespace programs {

namespace detail {

// std::cout's buffer: everything goes into the C standard output.
class StdoutBuffer : public std::streambuf {
 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) {
      return traits_type::not_eof(c);
    }
    return std::fputc(c, stdout) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    return static_cast<std::streamsize>(
        std::fwrite(data, 1, static_cast<std::size_t>(count), stdout));
  }
  int sync() override { return std::fflush(stdout) == 0 ? 0 : -1; }
};

// Never destroyed: the C++ library flushes std::cout at exit, after the
// program's own static objects are gone.
inline StdoutBuffer* const coutBuffer = new StdoutBuffer;

}  // namespace detail

// Called after StartProcess.
inline void RouteCout() {
  std::cout.rdbuf(detail::coutBuffer);
}

// Flushes std::cout into the standard output; false when it failed.
inline bool FlushCout() {
  std::cout.flush();
  return std::cout.good();
}

}  // namespace programs
