// A scripted workstation with one environment block: the shell reports its
// segment (BAh), DOS its version (30h), and the block with its arena header
// lies in the machine's memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/scripted_machine.h"
#include "system/misc/environ.h"
#include "system/misc/environ_internal.h"

namespace drivemap {

class EnvironmentTest : public ::testing::Test {
 protected:
  static constexpr WORD kSegment = 0x1234;
  static constexpr char kFiller = '~';  // block bytes after the list
  static constexpr char kBeyond = '!';  // bytes after the block
  static constexpr std::size_t kBeyondSize = 32;

  EnvironmentTest() {
    m.AllowAh(0xBA,
              [this](seam::Registers& r, testing_support::ScriptedMachine&) { r.dx = segment; });
    m.AllowAh(0x30, [this](seam::Registers& r, testing_support::ScriptedMachine&) {
      r.set_al(dosMajor);
      r.set_ah(0);
    });
  }
  ~EnvironmentTest() override { environmentAllocationGate = nullptr; }

  // The arena header in front of segment at, the block of paragraphs * 16
  // bytes with bytes (the list) at its start, and a guard after it.
  void SetBlock(WORD paragraphs, const std::string& bytes, WORD at = kSegment) {
    m.Poke({static_cast<WORD>(at - 1), 0},
           {'Z', 0x08, 0x00, static_cast<std::uint8_t>(paragraphs & 0xFF),
            static_cast<std::uint8_t>(paragraphs >> 8)});
    std::string block = bytes;
    if (block.size() < paragraphs * 16u) {
      block.resize(paragraphs * 16u, kFiller);
    }
    block.append(kBeyondSize, kBeyond);
    m.Poke({at, 0}, std::vector<std::uint8_t>(block.begin(), block.end()));
  }

  std::string Bytes(std::size_t offset, std::size_t count, WORD at = kSegment) const {
    const std::vector<std::uint8_t> bytes = m.Peek({at, static_cast<WORD>(offset)}, count);
    return std::string(bytes.begin(), bytes.end());
  }

  // Number of times the block was sized (once per read, once per write).
  int SegmentRequests() const {
    int count = 0;
    for (const auto& call : m.calls()) {
      count += call.in.ah() == 0xBA ? 1 : 0;
    }
    return count;
  }

  // Makes the n-th heap copy from now on (1 for the next) fail.
  void FailAllocation(int n) {
    environmentAllocationGate = [n, seen = 0](std::size_t) mutable { return ++seen != n; };
  }

  testing_support::ScriptedMachine m;
  testing_support::BoundScope scope{m};
  WORD segment = kSegment;
  BYTE dosMajor = 5;
};

}  // namespace drivemap
