// Types shared by every module of the system.
#pragma once

#include <cstdint>

namespace drivemap {

using WORD = std::uint16_t;    // unsigned 16-bit
using BYTE = std::uint8_t;     // unsigned 8-bit
using boolean = std::uint8_t;  // the driver's truth type
using CCODE = std::int16_t;    // completion code, 0 is success

inline constexpr boolean TRUE = 1;
inline constexpr boolean FALSE = 0;

// Completion codes the system makes up for inputs that would not fit a fixed
// buffer; the driver has a message for each.
inline constexpr CCODE kPathTooLong = 184;    // a name or path longer than its buffer
inline constexpr CCODE kNoRoomForPath = 185;  // PATH does not fit where it must be stored

// Sizes of the fixed buffers.
inline constexpr int kPathSize = 255;       // paths
inline constexpr int kServerNameSize = 48;  // server names, at most 47 characters
inline constexpr int kVolumeNameSize = 16;  // volume names, at most 15 characters

}  // namespace drivemap
