/*
 * Runs MapDriveRoot and GetCompletePathR against the emulated network of the shared fixture. Each
 * test edits the state, calls Start() to build the PC from it, makes the call, and then reads
 * PATH, drives and handles back from the running PC. Changes made to the state after Start() would
 * not be seen, so table cases begin again with Reset().
 */
#include "system/maproot.h"

#include <gtest/gtest.h>

#include <string>

#include "integration/support/mapping_workstation.h"
#include "system/driver/request.h"

namespace drivemap {
namespace {

using testing_support::MappingWorkstationTest;

class MapDriveRootTest : public MappingWorkstationTest {
 protected:
  // nodotFlag is a global of the system and not part of the emulated state, so Reset() does not
  // clear it.
  void TearDown() override { nodotFlag = 0; }

  // MapDriveRoot both reads and writes the letter buffer, so it is kept in a member: Letter() then
  // shows which drive the call settled on. The connection passed is 1, SRV's.
  CCODE Map(char letter, const char* path, BYTE searchFlag, std::int16_t searchOrder) {
    letter_[0] = letter;
    letter_[1] = '\0';
    return MapDriveRoot(1, path, searchFlag, searchOrder, letter_);
  }
  char Letter() const { return letter_[0]; }

 private:
  char letter_[3] = {};
};

TEST_F(MapDriveRootTest, SearchFakeRootTakesItsElementInEitherForm) {
  // Position 2 holds Y:. at first. Flag 1 replaces that element, flag 2 inserts before it, and in
  // each case G:'s old element at position 4 goes.
  const struct {
    boolean nodot;
    BYTE searchFlag;
    const char* pathAfter;
  } cases[] = {
      {0, 1, "Z:.;G:.;C:\\DOS"},
      {1, 1, "Z:.;G:\\;C:\\DOS"},
      {1, 2, "Z:.;G:\\;Y:.;C:\\DOS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pathAfter);
    Reset();
    MapInState('Z', 1, "SYS:LOGIN");
    MapInState('Y', 1, "VOL1:HOME");
    MapInState('G', 2, "SYS:PUBLIC", ws::HandleKind::kPermanent, "SYS:PUBLIC");
    SetPathInState("Z:.;Y:.;C:\\DOS;G:\\");
    Start();
    nodotFlag = c.nodot;
    EXPECT_EQ(Map('G', "SRV/VOL1:APPS", c.searchFlag, 2), 0);
    EXPECT_EQ(Path(), c.pathAfter);
    EXPECT_EQ(Drive('G').fakeRoot, "VOL1:APPS");
    EXPECT_EQ(Drive('G').connection, 1);
    // G: began on connection 2, so an empty list there shows that its old handle was freed when
    // the drive moved to connection 1.
    EXPECT_TRUE(Handles(2).empty());
  }
}

// Mapped again where its own element stands, the fake root takes that place
// and the element after it stays; before it, the own element goes first.
TEST_F(MapDriveRootTest, AgainAtItsOwnPositionLosesNoOtherElement) {
  // At position 1 the own element is taken out first, leaving C:\DOS;Z:., and then C:\DOS is
  // replaced, which gives G:\;Z:.
  const struct {
    boolean nodot;
    std::int16_t searchOrder;
    const char* pathAfter;
  } cases[] = {
      {1, 2, "C:\\DOS;G:\\;Z:."},
      {0, 2, "C:\\DOS;G:.;Z:."},
      {1, 1, "G:\\;Z:."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pathAfter);
    Reset();
    MapInState('Z', 1, "SYS:LOGIN");
    MapInState('G', 1, "VOL1:APPS", ws::HandleKind::kPermanent, "VOL1:APPS");
    SetPathInState("C:\\DOS;G:\\;Z:.");
    Start();
    nodotFlag = c.nodot;
    EXPECT_EQ(Map('G', "SRV/VOL1:APPS", 1, c.searchOrder), 0);
    EXPECT_EQ(Path(), c.pathAfter);
    EXPECT_EQ(Drive('G').fakeRoot, "VOL1:APPS");
  }
}

TEST_F(MapDriveRootTest, DeletionFreesTheFakeRootsHandle) {
  MapInState('G', 1, "VOL1:APPS", ws::HandleKind::kPermanent, "VOL1:APPS");
  SetPathInState("C:\\DOS;G:\\");
  Start();
  // No letter is given: flag 3 with order 2 finds the drive from the second element of PATH, G:\,
  // and its letter comes back in the buffer.
  EXPECT_EQ(Map('\0', "", 3, 2), 0);
  EXPECT_EQ(Letter(), 'G');
  EXPECT_EQ(Drive('G').status, 0);
  EXPECT_EQ(Path(), "C:\\DOS");
}

TEST_F(MapDriveRootTest, FailureLeavesPathVectorAndPreferredConnection) {
  MapInState('G', 1, "VOL1:APPS", ws::HandleKind::kPermanent, "VOL1:APPS");
  SetPathInState("C:\\DOS;G:\\");
  // A value other than 0 shows that the failed call puts back the connection it found instead of
  // clearing it.
  state.preferredConnection = 2;
  Start();
  EXPECT_EQ(Map('G', "SRV/VOL1:NOWHERE", 1, 1), 255);
  EXPECT_EQ(Path(), "C:\\DOS;G:\\");
  EXPECT_EQ(Vector(), "G");
  EXPECT_EQ(Drive('G').fakeRoot, "VOL1:APPS");
  EXPECT_EQ(Now().preferredConnection, 2);
}

TEST_F(MapDriveRootTest, CompletePathOfANameWithoutColonFollowsTheDefaultDrive) {
  state.defaultDrive = 'F';
  Start();
  char fullPath[kPathSize] = "untouched";
  // The server name comes from the connection passed, the volume and directory from F:, which
  // itself is on SRV.
  EXPECT_EQ(GetCompletePathR(2, "UTIL", fullPath), 0);
  EXPECT_STREQ(fullPath, "SRV2/SYS:PUBLIC/UTIL");
  // "SRV/" and "SYS:" with 248 characters make 256, over the limit of 254; the buffer keeps the
  // earlier result.
  EXPECT_EQ(GetCompletePathR(1, ("SYS:" + std::string(248, 'A')).c_str(), fullPath), kPathTooLong);
  EXPECT_STREQ(fullPath, "SRV2/SYS:PUBLIC/UTIL");
}

}  // namespace
}  // namespace drivemap
