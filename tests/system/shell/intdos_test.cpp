/*
 * Checks how IntDosX carries registers and an optional buffer to a scripted machine and back. The
 * result tells whether the call was made, not whether it succeeded: a call that sets carry still
 * returns true and reports the carry in cflag. False means that the buffer did not fit and the
 * machine was never called.
 */
#include "system/shell/intdos.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/scripted_machine.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;
using testing_support::ScriptedMachine;

TEST(IntDosX, RegistersGoInAndComeBackWithTheCarry) {
  ScriptedMachine m;
  BoundScope scope{m};
  m.ExpectAx(0x1234, [](seam::Registers& r, ScriptedMachine&) {
    EXPECT_EQ(r.bx, 0x0102);
    EXPECT_EQ(r.cx, 0x0304);
    EXPECT_EQ(r.si, 0x0506);
    EXPECT_EQ(r.es, 0x0708);
    r.ax = 0x00AA;
    r.di = 0x0909;
    r.carry = true;
  });
  REGS in;
  in.ax = 0x1234;
  in.bx = 0x0102;
  in.cx = 0x0304;
  in.si = 0x0506;
  REGS out;
  SREGS sregs;
  sregs.es = 0x0708;
  EXPECT_TRUE(IntDosX(&in, &out, &sregs, nullptr));
  EXPECT_EQ(out.ax, 0x00AA);
  EXPECT_EQ(out.di, 0x0909);
  EXPECT_NE(out.cflag, 0);
}

TEST(IntDosX, BufferTravelsAtDsDxAndComesBackWhenAsked) {
  ScriptedMachine m;
  BoundScope scope{m};
  m.ExpectAx(0x4400, [](seam::Registers& r, ScriptedMachine& mm) {
    // The test sets neither DS nor DX, so IntDosX itself must point them at the transfer area.
    EXPECT_EQ((seam::FarPtr{r.ds, r.dx}), ScriptedMachine::kTransfer);
    EXPECT_EQ(mm.Peek({r.ds, r.dx}, 3), (std::vector<std::uint8_t>{1, 2, 3}));
    mm.Poke({r.ds, r.dx}, {7, 8, 9});
  });
  BYTE data[3] = {1, 2, 3};
  REGS in;
  in.ax = 0x4400;
  REGS out;
  SREGS sregs;
  // The true at the end asks for the copy back, which turns 1, 2, 3 into 7, 8, 9.
  const DosBuffer buffer{data, sizeof data, true};
  EXPECT_TRUE(IntDosX(&in, &out, &sregs, &buffer));
  EXPECT_EQ(data[0], 7);
  EXPECT_EQ(data[2], 9);
}

TEST(IntDosX, BufferThatDoesNotFitMakesNoCall) {
  ScriptedMachine m;
  BoundScope scope{m};
  std::vector<BYTE> data(ScriptedMachine::kTransferSize + 1);
  REGS in;
  in.ax = 0xE905;
  REGS out;
  // A marker that must survive, since a refused call leaves the output registers alone.
  out.ax = 0x5555;
  SREGS sregs;
  const DosBuffer buffer{data.data(), data.size(), false};
  EXPECT_FALSE(IntDosX(&in, &out, &sregs, &buffer));
  EXPECT_EQ(out.ax, 0x5555);
  EXPECT_TRUE(m.calls().empty());
}

}  // namespace
}  // namespace drivemap
