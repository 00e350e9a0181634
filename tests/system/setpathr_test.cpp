/*
 * Checks the fake root calls, E905h to map and E906h to delete, by the registers they send and the
 * value they return. A test first queues the calls it expects, with handlers that inspect the
 * registers and set the answer, and then runs the function. The fixture declares the machine
 * before the scope that binds it, so the binding ends first.
 */
#include "setpathr.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_machine.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;
using testing_support::ScriptedMachine;

class FakeRootCallTest : public ::testing::Test {
 protected:
  ScriptedMachine m;
  BoundScope scope{m};
};

TEST_F(FakeRootCallTest, MapSendsTheDriveNumberPlusOneAndThePath) {
  const struct {
    BYTE driveNumber;
    BYTE bl;
  } cases[] = {{0, 1}, {6, 7}, {25, 26}, {31, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driveNumber);
    m.ExpectAx(0xE905, [&c](seam::Registers& r, ScriptedMachine& mm) {
      // Comparing the whole of BX also requires BH to be 0.
      EXPECT_EQ(r.bx, c.bl);
      EXPECT_EQ(mm.PeekString({r.ds, r.dx}), "VOL1:APPS/UTIL");
      r.carry = false;
    });
    EXPECT_EQ(MapFakeRoot(c.driveNumber, "VOL1:APPS/UTIL"), 0);
  }
}

TEST_F(FakeRootCallTest, MapReturnsTheShellsCodeOnlyWithCarry) {
  m.ExpectAx(0xE905, [](seam::Registers& r, ScriptedMachine&) {
    // With carry set the result is AL alone, FFh or 255, and the 12h in AH is dropped. The same AX
    // without carry gives 0.
    r.ax = 0x12FF;
    r.carry = true;
  });
  m.ExpectAx(0xE905, [](seam::Registers& r, ScriptedMachine&) {
    r.ax = 0x12FF;
    r.carry = false;
  });
  EXPECT_EQ(MapFakeRoot(5, "SYS:"), 255);
  EXPECT_EQ(MapFakeRoot(5, "SYS:"), 0);
}

TEST_F(FakeRootCallTest, DeleteSendsTheDriveNumberItselfAndIgnoresTheAnswer) {
  const BYTE drives[] = {0, 6, 31};
  for (BYTE driveNumber : drives) {
    SCOPED_TRACE(driveNumber);
    m.ExpectAx(0xE906, [driveNumber](seam::Registers& r, ScriptedMachine&) {
      EXPECT_EQ(r.bx, driveNumber);
      r.carry = true;
      r.set_al(0xFF);
    });
    EXPECT_EQ(DeleteFakeRoot(driveNumber), 0);
  }
}

TEST_F(FakeRootCallTest, PathLongerThanTheTransferAreaIsRefusedWithoutACall) {
  // With its NUL the path is one byte longer than the transfer area.
  const std::string path(ScriptedMachine::kTransferSize, 'A');
  EXPECT_EQ(MapFakeRoot(5, path.c_str()), kPathTooLong);
  EXPECT_TRUE(m.calls().empty());
}

}  // namespace
}  // namespace drivemap
