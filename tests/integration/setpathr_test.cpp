/*
 * Checks the fake root calls at two levels. The first fixture scripts the answers to single shell
 * calls and inspects the registers, which fixes what MapFakeRoot and DeleteFakeRoot send and how
 * they read the reply. The second runs SetDrivePathRoot on the emulated network and looks at the
 * drive, the handles and the preferred connection afterwards.
 */
#include "system/setpathr.h"

#include <gtest/gtest.h>

#include <string>

#include "integration/support/mapping_workstation.h"
#include "support/scripted_machine.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;
using testing_support::MappingWorkstationTest;
using testing_support::ScriptedMachine;

class FakeRootCallTest : public ::testing::Test {
 protected:
  ScriptedMachine m;
  // Members are built in order and destroyed in reverse, so the machine exists before it is bound
  // and is unbound before it goes away.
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
      // Function 0xE905 counts drives from 1, so G:, number 6, is sent as 7. The whole of BX is
      // compared, so BH has to be zero as well.
      EXPECT_EQ(r.bx, c.bl);
      EXPECT_EQ(mm.PeekString({r.ds, r.dx}), "VOL1:APPS/UTIL");
      r.carry = false;
    });
    EXPECT_EQ(MapFakeRoot(c.driveNumber, "VOL1:APPS/UTIL"), 0);
  }
}

TEST_F(FakeRootCallTest, MapReturnsTheShellsCodeOnlyWithCarry) {
  m.ExpectAx(0xE905, [](seam::Registers& r, ScriptedMachine&) {
    // Only AL is the code: 0x12FF with carry gives 255, not 0x12FF. The same AX without carry
    // gives 0.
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
      // Unlike 0xE905, function 0xE906 takes the number counted from 0, so G: is sent as 6.
      EXPECT_EQ(r.bx, driveNumber);
      r.carry = true;
      r.set_al(0xFF);
    });
    EXPECT_EQ(DeleteFakeRoot(driveNumber), 0);
  }
}

TEST_F(FakeRootCallTest, PathLongerThanTheTransferAreaIsRefusedWithoutACall) {
  // As many letters as the transfer area has bytes, so the closing NUL no longer fits.
  const std::string path(ScriptedMachine::kTransferSize, 'A');
  EXPECT_EQ(MapFakeRoot(5, path.c_str()), kPathTooLong);
  EXPECT_TRUE(m.calls().empty());
}

class SetDrivePathRootTest : public MappingWorkstationTest {
 protected:
  CCODE Set(char letter, const std::string& path) {
    // SetDrivePathRoot takes a writable buffer, so each call gets its own copy of the path.
    std::string writable = path;
    return SetDrivePathRoot(static_cast<BYTE>(letter - 'A'), writable.data());
  }
};

TEST_F(SetDrivePathRootTest, FakeRootOnThePreferredConnection) {
  state.preferredConnection = 2;
  Start();
  // The server named in the path is not looked up: the fake root goes where
  // requests go.
  EXPECT_EQ(Set('G', "SRV/SYS:DATA"), 0);
  // SRV is connection 1, but DATA exists only in SYS of SRV2, so the mapping can succeed only on
  // connection 2.
  EXPECT_EQ(Drive('G').connection, 2);
  EXPECT_EQ(Drive('G').fakeRoot, "SYS:DATA");
  EXPECT_EQ(Now().preferredConnection, 2);
}

TEST_F(SetDrivePathRootTest, OldMappingReleasedOverItsOwnConnection) {
  const struct {
    const char* name;
    ws::HandleKind kind;
    int slot;
    bool oldHandleKept;
  } cases[] = {
      {"temporary on the same connection", ws::HandleKind::kTemporary, 1, false},
      {"permanent on the same connection", ws::HandleKind::kPermanent, 1, true},
      {"permanent fake root on another connection", ws::HandleKind::kPermanent, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    MapInState('G', c.slot, "SYS:PUBLIC", c.kind, "SYS:PUBLIC");
    // Taken before the call, because afterwards G: carries the number of its new handle.
    const std::uint8_t oldHandle = state.drives['G' - 'A'].handle;
    state.preferredConnection = 1;
    Start();
    EXPECT_EQ(Set('G', "SRV/VOL1:APPS"), 0);
    EXPECT_EQ(Drive('G').connection, 1);
    EXPECT_EQ(Drive('G').fakeRoot, "VOL1:APPS");
    bool kept = false;
    for (const ws::Handle& h : Handles(c.slot)) {
      kept = kept || (h.number == oldHandle && h.drive == 'G');
    }
    EXPECT_EQ(kept, c.oldHandleKept);
    EXPECT_EQ(Now().preferredConnection, 1);
  }
}

TEST_F(SetDrivePathRootTest, WithoutServerAFreeOrLocalDriveChangesDirectory) {
  const struct {
    char letter;
    std::string path;
    CCODE ccode;
    const char* currentDirectory;
  } cases[] = {
      {'C', "C:\\DOS", 0, "DOS"},
      {'C', "F:\\DOS", 0, "DOS"},
      {'C', "\\NOWHERE", 255, ""},
      {'G', "F:\\DIR", 255, ""},
      {'G', std::string(48, 'S') + "/SYS:X", kPathTooLong, ""},
  };
  // A drive letter inside the path does not choose the drive: F:\DOS set on C: moves C: to DOS.
  // The refused cases leave C: at its root and G: free.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Reset();
    Start();
    EXPECT_EQ(Set(c.letter, c.path), c.ccode);
    EXPECT_EQ(Drive('C').currentDirectory, c.currentDirectory);
    EXPECT_EQ(Drive('G').status, 0);
  }
}

TEST_F(SetDrivePathRootTest, RefusedFakeRootLeavesTheOldOneAndThePreferredConnection) {
  MapInState('G', 1, "SYS:PUBLIC", ws::HandleKind::kPermanent, "SYS:PUBLIC");
  state.preferredConnection = 2;
  Start();
  // The old mapping is on connection 1 and the preferred one is 2, so an early release or a switch
  // that is not undone would show.
  EXPECT_EQ(Set('G', "SRV/VOL1:NOWHERE"), 255);
  EXPECT_EQ(Drive('G').fakeRoot, "SYS:PUBLIC");
  EXPECT_EQ(Now().preferredConnection, 2);
  // This letter gives drive number 32, one above the highest number used in the register tests.
  // The path itself is valid, so 251 comes from the drive.
  EXPECT_EQ(Set('A' + 32, "SRV/VOL1:APPS"), 251);
}

}  // namespace
}  // namespace drivemap
