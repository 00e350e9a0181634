/*
 * Checks the emulated PC's memory: how copies wrap, and where the transfer area lies. The second
 * test relies on the rule shown by the first, since a buffer that crossed the end of its segment
 * would continue at the segment's start.
 */
#include <gtest/gtest.h>

#include <string>

#include "ws_test_state.h"

namespace {

using ws_test::HostTree;

TEST(MemoryTest, CopiesWrapWithinTheSegmentAndAtOneMebibyte) {
  HostTree tree;
  ws::Workstation pc(ws_test::StandardState(tree));
  // FFFF:0010 is linear 100000h, which wraps to 0.
  pc.Store(0xFFFF, 0x0010, "AB", 2);
  char low[2] = {};
  pc.Fetch(0x0000, 0x0000, low, 2);
  EXPECT_EQ(std::string(low, 2), "AB");
  // A copy that runs past offset FFFFh continues at offset 0 of the segment.
  pc.Store(0x3000, 0xFFFF, "XY", 2);
  char split[2] = {};
  pc.Fetch(0x3000, 0xFFFF, split, 1);
  pc.Fetch(0x3000, 0x0000, split + 1, 1);
  EXPECT_EQ(std::string(split, 2), "XY");
  // 4000:0000 is the linear address right after 3000:FFFF, where the Y would land if the offset
  // did not wrap.
  char far[2] = {};
  pc.Fetch(0x4000, 0x0000, far, 2);
  EXPECT_EQ(std::string(far, 2), std::string(2, '\0')) << "the copy left its segment";
}

TEST(MemoryTest, TransferAreaIsLargeAndClearOfTheShellAndEnvironment) {
  HostTree tree;
  ws::State state = ws_test::StandardState(tree);
  state.environmentParagraphs = 0x0FFF;  // the largest block
  ws::Workstation pc(state);
  const seam::TransferArea area = pc.Transfer();
  ASSERT_GE(area.size, 4096u);
  ASSERT_LE(area.start.offset + area.size, 0x10000u);
  const std::uint32_t start = seam::Linear(area.start);
  const std::uint32_t end = start + static_cast<std::uint32_t>(area.size);
  seam::Registers regs = ws_test::Call(pc, ws_test::Ax(0xBA00));
  // DX is a segment, so 16 times its value is the linear address.
  const std::uint32_t environment = regs.dx * 16u;
  // The paragraph just below the environment must stay clear too.
  EXPECT_TRUE(end <= environment - 16 || start >= environment + 0x0FFF * 16u);
  for (int ax : {0xEF02, 0xEF03, 0xEF04}) {
    regs = ws_test::Call(pc, ws_test::Ax(static_cast<std::uint16_t>(ax)));
    const std::uint32_t table = seam::Linear({regs.es, regs.si});
    // Eight entries of 48 bytes are the size of the name table; the same 384 bytes serve as a
    // bound for the others.
    EXPECT_TRUE(table + 8 * 48 <= start || table >= end) << std::hex << ax;
  }
}

}  // namespace
