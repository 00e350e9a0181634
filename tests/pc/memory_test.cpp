#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/ws_test_state.h"

namespace {

using ws_test::HostTree;

TEST(MemoryTest, CopiesWrapWithinTheSegmentAndAtOneMebibyte) {
  HostTree tree;
  ws::pc::Workstation pc(ws_test::StandardState(tree));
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
  char far[2] = {};
  pc.Fetch(0x4000, 0x0000, far, 2);
  EXPECT_EQ(std::string(far, 2), std::string(2, '\0')) << "the copy left its segment";
}

// Short copies take moves of a fixed size that overlap; each length lands
// exactly its bytes, in and out, and nothing beside them.
TEST(MemoryTest, ShortCopiesMoveExactlyTheirBytes) {
  HostTree tree;
  ws::pc::Workstation pc(ws_test::StandardState(tree));
  constexpr std::uint16_t kSegment = 0x5000;
  constexpr std::size_t kAround = 8;
  for (std::size_t count = 0; count <= 40; ++count) {
    SCOPED_TRACE(count);
    const std::vector<char> clear(count + 2 * kAround, '.');
    pc.Store(kSegment, 0, clear.data(), clear.size());
    std::vector<char> in(count);
    for (std::size_t i = 0; i < count; ++i) {
      in[i] = static_cast<char>('a' + i % 26);
    }
    pc.Store(kSegment, kAround, in.data(), count);
    std::vector<char> around(clear.size());
    pc.Fetch(kSegment, 0, around.data(), around.size());
    EXPECT_EQ(
        std::string(around.begin(), around.end()),
        std::string(kAround, '.') + std::string(in.begin(), in.end()) + std::string(kAround, '.'));
    std::vector<char> out(count + 2 * kAround, '#');
    pc.Fetch(kSegment, kAround, out.data() + kAround, count);
    EXPECT_EQ(
        std::string(out.begin(), out.end()),
        std::string(kAround, '#') + std::string(in.begin(), in.end()) + std::string(kAround, '#'));
  }
}

// Copies of any length go piece by piece between the wraps; each byte must
// land where a byte-at-a-time copy would put it, also in a copy longer than
// 64 KiB, which comes round to the start of its segment and overwrites it.
TEST(MemoryTest, LongCopiesLandByteForByteAcrossBothWraps) {
  HostTree tree;
  ws::pc::Workstation pc(ws_test::StandardState(tree));
  struct Case {
    std::uint16_t segment;
    std::uint16_t offset;
    std::size_t count;
  };
  for (const Case& c :
       {Case{0x5000, 0x0008, 0x10010}, Case{0xFFF8, 0x0000, 0x200}, Case{0x2000, 0xFF00, 0x300}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.segment << ":" << c.offset << " " << c.count);
    std::vector<std::uint8_t> data(c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    pc.Store(c.segment, c.offset, data.data(), data.size());
    // Where each offset of the segment was last written.
    std::vector<std::size_t> last(0x10000, c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      last[(c.offset + i) & 0xFFFF] = i;
    }
    std::vector<std::uint8_t> whole(c.count);
    pc.Fetch(c.segment, c.offset, whole.data(), whole.size());
    for (std::size_t i = 0; i < c.count; ++i) {
      const auto offset = static_cast<std::uint16_t>(c.offset + i);
      std::uint8_t one = 0;
      pc.Fetch(c.segment, offset, &one, 1);
      ASSERT_EQ(one, data[last[offset]]) << "offset " << offset;
      ASSERT_EQ(whole[i], one) << "copy index " << i;
    }
  }
}

TEST(MemoryTest, TransferAreaIsLargeAndClearOfTheShellAndEnvironment) {
  HostTree tree;
  ws::State state = ws_test::StandardState(tree);
  state.environmentParagraphs = 0x0FFF;  // the largest block
  ws::pc::Workstation pc(state);
  const seam::TransferArea area = pc.Transfer();
  ASSERT_GE(area.size, 4096u);
  ASSERT_LE(area.start.offset + area.size, 0x10000u);
  const std::uint32_t start = seam::Linear(area.start);
  const std::uint32_t end = start + static_cast<std::uint32_t>(area.size);
  seam::Registers regs = ws_test::Call(pc, ws_test::Ax(0xBA00));
  const std::uint32_t environment = regs.dx * 16u;
  EXPECT_TRUE(end <= environment - 16 || start >= environment + 0x0FFF * 16u);
  for (int ax : {0xEF02, 0xEF03, 0xEF04}) {
    regs = ws_test::Call(pc, ws_test::Ax(static_cast<std::uint16_t>(ax)));
    const std::uint32_t table = seam::Linear({regs.es, regs.si});
    EXPECT_TRUE(table + 8 * 48 <= start || table >= end) << std::hex << ax;
  }
}

}  // namespace
