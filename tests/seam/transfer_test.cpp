/*
 * Checks that the byte views of the registers share storage with the words, and that buffers reach
 * a call through the machine's transfer area and come back from it. The scripted answer runs in
 * the middle of the call and sees the copies; the machine's record of stores shows afterwards what
 * was copied in.
 */
#include "seam/transfer.h"

#include <gtest/gtest.h>

#include "support/scripted_machine.h"

namespace {

using testing_support::ScriptedMachine;

TEST(Registers, ByteViewsShareTheWords) {
  seam::Registers r;
  r.ax = 0x1234;
  EXPECT_EQ(r.ah(), 0x12);
  EXPECT_EQ(r.al(), 0x34);
  r.set_al(0xFF);
  r.set_dh(0xAB);
  EXPECT_EQ(r.ax, 0x12FF);
  EXPECT_EQ(r.dx, 0xAB00);
}

TEST(Transfer, BuffersTravelThroughTheTransferAreaAndBack) {
  ScriptedMachine m;
  unsigned char request[4] = {2, 0, 0x14, 7};
  unsigned char reply[4] = {2, 0, 0, 0};
  m.ExpectAh(0xE2, [](seam::Registers& r, ScriptedMachine& mm) {
    EXPECT_EQ(mm.Peek({r.ds, r.si}, 4), (std::vector<std::uint8_t>{2, 0, 0x14, 7}));
    // Offset 2 leaves the first two bytes alone, so the new values land in reply[2] and reply[3].
    mm.Poke({r.es, static_cast<std::uint16_t>(r.di + 2)}, {0x55, 0x66});
    r.set_al(0);
  });
  seam::Registers regs;
  regs.set_ah(0xE2);
  ASSERT_TRUE(seam::CallWithBuffers(m, regs,
                                    {{seam::Pair::kDsSi, request, sizeof request, false},
                                     {seam::Pair::kEsDi, reply, sizeof reply, true}}));
  EXPECT_EQ(reply[2], 0x55);
  EXPECT_EQ(reply[3], 0x66);
  ASSERT_EQ(m.calls().size(), 1u);
  // Two stores for two buffers: the reply is copied in as well as back.
  ASSERT_EQ(m.calls()[0].stores.size(), 2u);
  EXPECT_EQ(m.calls()[0].stores[0].bytes, (std::vector<std::uint8_t>{2, 0, 0x14, 7}));
  EXPECT_EQ(m.calls()[0].in.ds, ScriptedMachine::kTransfer.segment);
}

TEST(Transfer, RefusesBuffersLargerThanTheArea) {
  ScriptedMachine m;
  // Two bytes too many; the refusal must come before INT 21h is reached.
  std::vector<unsigned char> big(ScriptedMachine::kTransferSize + 2);
  seam::Registers regs;
  EXPECT_FALSE(seam::CallWithBuffers(m, regs, {{seam::Pair::kDsDx, big.data(), big.size(), true}}));
  EXPECT_TRUE(m.calls().empty());
}

}  // namespace
