// Where the emulated PC keeps its structures in real-mode memory, and the
// layouts of the shell's tables and the DOS arena header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seam/registers.h"
#include "state/model.h"

namespace ws::pc::layout {

// The shell's resident data: its three tables, one after another.
inline constexpr std::uint16_t kShellSegment = 0x0080;
inline constexpr std::size_t kDriveTableEntries = 32;  // one byte per drive number
inline constexpr std::size_t kConnectionEntrySize = 32;
inline constexpr std::size_t kConnectionEntries = 8;
inline constexpr std::size_t kServerNameEntrySize = 48;  // 47 characters and the NUL
inline constexpr std::size_t kServerNameEntries = 8;

inline constexpr seam::FarPtr kDriveTable{kShellSegment, 0x0000};
inline constexpr seam::FarPtr kConnectionTable{kShellSegment, 0x0020};
inline constexpr seam::FarPtr kServerNameTable{kShellSegment, 0x0120};
static_assert(kDriveTable.offset + kDriveTableEntries <= kConnectionTable.offset);
static_assert(kConnectionTable.offset + kConnectionEntries * kConnectionEntrySize <=
              kServerNameTable.offset);

// Fields of one connection table entry.
inline constexpr std::size_t kConnectionInUse = 0;    // non-zero: the slot is in use
inline constexpr std::size_t kConnectionAddress = 2;  // the server's 10-byte address
inline constexpr std::size_t kConnectionSocket = 12;  // its socket, high byte first
inline constexpr std::size_t kAddressSize = 10;

// Nominal segment of the program that owns the master environment.
inline constexpr std::uint16_t kShellPsp = 0x00C0;

// The master environment block: paragraph-aligned, its arena header in the
// paragraph below. Room is kept for the largest block (4095 paragraphs).
inline constexpr std::uint16_t kEnvironmentSegment = 0x0100;
inline constexpr std::uint16_t kMaxEnvironmentParagraphs = ws::kMaxEnvironmentParagraphs;
static_assert(kShellSegment * 16u + kServerNameTable.offset +
                  kServerNameEntries * kServerNameEntrySize <=
              kShellPsp * 16u);
static_assert(kShellPsp + 16u <= kEnvironmentSegment - 1u);  // a PSP is 16 paragraphs

// The DOS memory arena header, one paragraph.
inline constexpr std::size_t kArenaSignature = 0;       // 'M', or 'Z' for the last block
inline constexpr std::size_t kArenaOwner = 1;           // word: owner's segment, 0 free
inline constexpr std::size_t kArenaSizeParagraphs = 3;  // word: block size in paragraphs
inline constexpr std::size_t kArenaHeaderSize = 16;

// The running program's block, which follows the environment's, and the
// transfer area inside it that nothing else uses.
inline constexpr std::uint16_t kTopOfMemory = 0xA000;  // 640 KiB
inline constexpr seam::FarPtr kTransfer{0x2000, 0x0000};
inline constexpr std::size_t kTransferSize = 0x2000;
static_assert(kEnvironmentSegment + kMaxEnvironmentParagraphs + 1u <= kTransfer.segment);
static_assert(kTransfer.offset + kTransferSize <= 0x10000);

}  // namespace ws::pc::layout
