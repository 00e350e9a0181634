# Writes the bytes of the DOS program IMAGE into the C++ header HEADER as
# ws::dos::kNAME (NAME with its first letter upper case). Run by the build:
# cmake -DIMAGE=... -DHEADER=... -DNAME=... -P embed.cmake
file(READ "${IMAGE}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${IMAGE} is empty")
endif()
string(SUBSTRING "${NAME}" 0 1 first)
string(SUBSTRING "${NAME}" 1 -1 rest)
string(TOUPPER "${first}" first)
# Twelve bytes a line.
set(bytes "")
foreach(at RANGE 0 ${digits} 24)
  if(at LESS digits)
    string(SUBSTRING "${hex}" ${at} 24 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " chunk "${chunk}")
    string(STRIP "${chunk}" chunk)
    string(APPEND bytes "    ${chunk}\n")
  endif()
endforeach()
set(text "// The DOS program src/dos/${NAME}.asm as nasm assembled it (a .COM image).
// Made by the build from that file: edit the source, not this.
#pragma once

namespace ws::dos {

inline constexpr unsigned char k${first}${rest}[] = {
${bytes}};

}  // namespace ws::dos
")
# Rewritten only when it changes, so that what includes it is not rebuilt
# for nothing.
if(EXISTS "${HEADER}")
  file(READ "${HEADER}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${HEADER}" "${text}")
