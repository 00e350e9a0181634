// Types shared by every module of the system.
#pragma once

#include <cstddef>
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

// Completion codes that more than one module returns or tells apart.
inline constexpr CCODE kDifferentDrives = 246;    // the target and base drives differ
inline constexpr CCODE kNoConnection = 248;       // no current connection to a file server
inline constexpr CCODE kInvalidParameters = 251;  // a drive number or flag out of range
inline constexpr CCODE kPathNotLocatable = 255;   // the directory is not there

// Drive status bits, as the shell reports a drive.
inline constexpr BYTE kDriveFree = 0x00;
inline constexpr BYTE kDrivePermanent = 0x01;  // a network drive on a permanent handle
inline constexpr BYTE kDriveTemporary = 0x02;  // a network drive on a temporary handle
inline constexpr BYTE kDriveNetwork = kDrivePermanent | kDriveTemporary;
inline constexpr BYTE kDriveLocal = 0x80;

// Drive numbers: 0 is A, 31 the last the shell keeps; 255 names no base
// drive.
inline constexpr int kDriveNumbers = 32;
inline constexpr BYTE kLastDriveNumber = kDriveNumbers - 1;
inline constexpr BYTE kNoBaseDrive = 255;

// What a mapping does with the drive and its search element (searchFlag).
inline constexpr BYTE kSearchAssign = 1;  // map it, replacing element searchOrder
inline constexpr BYTE kSearchInsert = 2;  // map it, inserting element searchOrder
inline constexpr BYTE kSearchDelete = 3;  // delete the mapping

// The shell's connection tables: 8 slots of 32 bytes.
inline constexpr int kConnectionSlots = 8;
inline constexpr int kConnectionEntrySize = 32;

// The DOS current directory buffer (47h): 63 characters and the NUL.
inline constexpr std::size_t kCurrentDirectorySize = 64;

// Sizes of the fixed buffers.
inline constexpr int kPathSize = 255;       // paths
inline constexpr int kServerNameSize = 48;  // server names, at most 47 characters
inline constexpr int kVolumeNameSize = 16;  // volume names, at most 15 characters

}  // namespace drivemap
