// The deletions of wsctl unmap on the small network, through the system's
// mapping procedure: what each kind of drive leaves behind.
#include "commands/unmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/support/mapping_workstation.h"

namespace {

using testing_support::MappingWorkstationTest;

// The shared fixture supplies the workstation; F: is already mapped on it before a test adds
// drives of its own.
class UnmapTest : public MappingWorkstationTest {};

TEST_F(UnmapTest, EachKindOfDriveLeavesItsMappingAndItsElement) {
  struct Case {
    char letter;
    int ccode;
    int position;
    std::string path;     // PATH after
    std::string vector;   // search drive vector after
    std::uint8_t status;  // the drive's status after
  };
  const Case cases[] = {
      {'F', 0, 0, "C:\\DOS;G:.;Y:.;Z:\\", "GYZ", 0x00},    // regular
      {'G', 0, 2, "C:\\DOS;Y:.;Z:\\", "YZ", 0x00},         // search drive
      {'Z', 0, 4, "C:\\DOS;G:.;Y:.", "GY", 0x00},          // fake root, search drive
      {'B', 0, 0, "C:\\DOS;G:.;Y:.;Z:\\", "GYZ", 0x80},    // local, redirected
      {'C', 177, 0, "C:\\DOS;G:.;Y:.;Z:\\", "GYZ", 0x80},  // local: its element stays
      {'X', 177, 0, "C:\\DOS;G:.;Y:.;Z:\\", "GYZ", 0x00},  // free
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter));
    Reset();
    MapInState('G', 1, "SYS:PUBLIC");
    MapInState('Y', 1, "VOL1:APPS");
    MapInState('Z', 2, "SYS:DATA", ws::HandleKind::kPermanent, "SYS:DATA");
    MapInState('B', 1, "SYS:LOGIN");
    SetPathInState("C:\\DOS;G:.;Y:.;Z:\\");
    Start();
    const bool fakeRoot = !Drive(c.letter).fakeRoot.empty();
    std::vector<ws::cmd::UnmapOutcome> outcomes = ws::cmd::UnmapDrives({c.letter}, {fakeRoot});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].ccode, c.ccode);
    EXPECT_EQ(outcomes[0].searchPosition, c.position);
    EXPECT_EQ(Path(), c.path);
    EXPECT_EQ(Vector(), c.vector);
    EXPECT_EQ(Drive(c.letter).status, c.status);
    EXPECT_TRUE(Drive(c.letter).fakeRoot.empty());
    EXPECT_EQ(DirectoryOf(c.letter), "");
  }
}

TEST_F(UnmapTest, NetworkDrivesAreEveryLetterNeitherFreeNorSimplyLocal) {
  MapInState('B', 1, "SYS:LOGIN");
  MapInState('Y', 2, "SYS:DATA", ws::HandleKind::kTemporary);
  Start();
  EXPECT_EQ(ws::cmd::NetworkDrives(), (std::vector<char>{'B', 'F', 'Y'}));
}

TEST_F(UnmapTest, ReportLines) {
  struct Case {
    ws::cmd::UnmapOutcome outcome;
    std::string line;
  };
  const Case cases[] = {
      {{'F', 0, 0, 0x01}, "F: deleted"},
      {{'G', 0, 3, 0x01}, "SEARCH3 = G: deleted; its element is gone from PATH"},
      {{'C', 177, 0, 0x80},
       "C: not deleted (a local drive): completion code 177, An unknown error occurred"},
      {{'X', 177, 0, 0x00},
       "X: not deleted (a free drive): completion code 177, An unknown error occurred"},
      {{'H', 255, 0, 0x01}, "H: not deleted: completion code 255, The path is not locatable"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ws::cmd::UnmapLine(c.outcome), c.line);
  }
}

}  // namespace
