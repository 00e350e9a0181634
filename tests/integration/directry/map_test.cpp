#include "system/directry/map.h"

#include <gtest/gtest.h>

#include <string>

#include "integration/support/mapping_workstation.h"

namespace drivemap {
namespace {

using testing_support::MappingWorkstationTest;

constexpr BYTE kNoBase = 255;

class MapDriveTest : public MappingWorkstationTest {
 protected:
  // Maps letter (0: a free drive) with the mapping request's arguments.
  CCODE Map(char letter, const char* path, BYTE searchFlag, std::int16_t searchOrder,
            WORD connection = 1, BYTE base = kNoBase) {
    // The letter buffer works both ways: it carries the wanted letter in, and after a call with
    // letter 0 it holds the drive that was chosen or deleted, which Letter() reads.
    letter_[0] = letter;
    letter_[1] = '\0';
    return MapDrive(connection, base, path, searchFlag, searchOrder, letter_);
  }
  char Letter() const { return letter_[0]; }

  // Z: and Y: on SRV, listed as search drives 1 and 2.
  void TwoSearchDrivesInState() {
    MapInState('Z', 1, "SYS:PUBLIC");
    MapInState('Y', 1, "VOL1:HOME");
    SetPathInState("Z:.;Y:.");
  }

 private:
  char letter_[3] = {};
};

TEST_F(MapDriveTest, RegularDriveOnTheNamedDirectory) {
  // The preferred connection differs from the mapping's connection 1 on purpose: a call that
  // switched servers and did not switch back would show at the end of the test.
  state.preferredConnection = 2;
  Start();
  EXPECT_EQ(Map('G', "SRV/VOL1:APPS", 0, 0), 0);
  EXPECT_EQ(Drive('G').status, 0x01);
  EXPECT_EQ(Drive('G').connection, 1);
  EXPECT_EQ(DirectoryOf('G'), "VOL1:APPS");
  EXPECT_EQ(Path(), "C:\\DOS");
  EXPECT_EQ(Now().preferredConnection, 2);
}

TEST_F(MapDriveTest, FreeDriveIsTheHighestFreeLetterAboveTheLocalDrives) {
  MapInState('Z', 1, "SYS:PUBLIC");
  MapInState('Y', 1, "SYS:PUBLIC");
  Start();
  // Z: and Y: are taken, so a search downwards from Z: stops at X:.
  EXPECT_EQ(Map('\0', "SRV/VOL1:APPS", 1, 0), 0);
  EXPECT_EQ(Letter(), 'X');
  EXPECT_EQ(DirectoryOf('X'), "VOL1:APPS");
}

TEST_F(MapDriveTest, NoFreeDriveGives181AndLeavesTheLastLocalLetter) {
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    // F: is already mapped by the fixture; filling the other letters from D: to Z: leaves no free
    // one.
    if (letter != 'F') {
      MapInState(letter, 1, "SYS:PUBLIC");
    }
  }
  Start();
  // Search position 2 is asked for as well, so the unchanged PATH shows that the failure comes
  // before the search list is edited.
  EXPECT_EQ(Map('\0', "SRV/VOL1:APPS", 1, 2), 181);
  EXPECT_EQ(Letter(), 'C');
  EXPECT_EQ(Path(), "C:\\DOS");
}

TEST_F(MapDriveTest, DeletionWithoutALetterSearchesNoFreeDrive) {
  Start();
  // Flag 3 with position 0 deletes by letter. With no letter given the call must fail and leave
  // the buffer empty, not pick a free drive as a mapping would.
  EXPECT_EQ(Map('\0', "", 3, 0), 177);
  EXPECT_EQ(Letter(), '\0');
}

TEST_F(MapDriveTest, SearchElementIsRemovedThenPlaced) {
  const struct {
    const char* name;
    const char* path;
    char letter;
    BYTE searchFlag;
    std::int16_t searchOrder;
    const char* pathAfter;
    const char* vectorAfter;
  } cases[] = {
      {"regular drive loses its element", "Z:.;G:.;Y:.", 'G', 1, 0, "Z:.;Y:.", "ZY"},
      {"search drive replaces at its new position", "Z:.;Y:.;C:\\DOS;G:.", 'G', 1, 2,
       "Z:.;G:.;C:\\DOS", "ZG"},
      {"insertion in front of the position", "Z:.;Y:.;C:\\DOS;G:.", 'G', 2, 2,
       "Z:.;G:.;Y:.;C:\\DOS", "ZGY"},
      {"flag 0 is an assignment", "Z:.;Y:.", 'G', 0, 2, "Z:.;G:.", "ZG"},
      {"position clamped and appended", "Z:.;Y:.", 'G', 1, 7, "Z:.;Y:.;G:.", "ZYG"},
      {"insertion behind the end appends", "Z:.;Y:.", 'G', 2, 7, "Z:.;Y:.;G:.", "ZYG"},
      {"local drive keeps its element", "C:\\DOS;Z:.", 'C', 1, 0, "C:\\DOS;Z:.", "Z"},
      {"first search drive of an empty PATH", "", 'G', 1, 3, "G:.", "G"},
      {"again at its own position", "C:\\DOS;G:.;Z:.", 'G', 1, 2, "C:\\DOS;G:.;Z:.", "GZ"},
      {"again at its own first position", "G:.;Z:.;Y:.", 'G', 1, 1, "G:.;Z:.;Y:.", "GZY"},
      {"again before its own position", "C:\\DOS;G:.;Z:.", 'G', 1, 1, "G:.;Z:.", "GZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    TwoSearchDrivesInState();
    MapInState('G', 1, "SYS:LOGIN");
    SetPathInState(c.path);
    Start();
    EXPECT_EQ(Map(c.letter, "SRV/VOL1:APPS", c.searchFlag, c.searchOrder), 0);
    EXPECT_EQ(Path(), c.pathAfter);
    EXPECT_EQ(Vector(), c.vectorAfter);
    EXPECT_EQ(DirectoryOf(c.letter), "VOL1:APPS");
  }
}

TEST_F(MapDriveTest, SearchDeletionFreesTheDriveOverItsOwnConnection) {
  // Y: holds handle 1 on SRV2, the number F: has on SRV: freed over the
  // command's connection instead, F: would lose its mapping.
  MapInState('Z', 1, "SYS:PUBLIC");
  MapInState('Y', 2, "SYS:DATA");
  // Guards the premise of the test: with different handle numbers, freeing over the wrong
  // connection could go unnoticed.
  ASSERT_EQ(state.drives['Y' - 'A'].handle, state.drives['F' - 'A'].handle);
  SetPathInState("Z:.;Y:.");
  Start();
  // No letter is given: position 2 selects the element Y:., and the drive it names is written back
  // to the letter buffer.
  EXPECT_EQ(Map('\0', "", 3, 2), 0);
  EXPECT_EQ(Letter(), 'Y');
  EXPECT_EQ(Drive('Y').status, 0);
  EXPECT_TRUE(Handles(2).empty());
  EXPECT_EQ(DirectoryOf('F'), "SYS:PUBLIC");
  EXPECT_EQ(Path(), "Z:.");
  EXPECT_EQ(Vector(), "Z");
}

TEST_F(MapDriveTest, DeletionsThatAreRefused) {
  const struct {
    const char* name;
    char letter;
    std::int16_t searchOrder;
    CCODE ccode;
  } cases[] = {
      {"behind the last element", '\0', 7, 183},
      {"local drive", 'C', 0, 177},
      {"free drive", 'H', 0, 177},
      {"element that names no drive", '\0', 3, 177},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    TwoSearchDrivesInState();
    SetPathInState("Z:.;Y:.;\\UTIL");
    Start();
    EXPECT_EQ(Map(c.letter, "", 3, c.searchOrder), c.ccode);
    EXPECT_EQ(Path(), "Z:.;Y:.;\\UTIL");
    EXPECT_EQ(Vector(), "ZY");
  }
}

TEST_F(MapDriveTest, RegularDeletionOfARedirectedLocalDrive) {
  MapInState('C', 1, "SYS:PUBLIC");
  Start();
  EXPECT_EQ(Map('C', "", 3, 0), 0);
  // The letter returns to its local drive, 0x80, and does not become free, 0x00.
  EXPECT_EQ(Drive('C').status, 0x80);
}

TEST_F(MapDriveTest, OldHandleReleasedByStatusAndConnection) {
  const struct {
    const char* name;
    ws::HandleKind kind;
    int slot;
    bool oldHandleKept;
  } cases[] = {
      {"temporary on the same connection", ws::HandleKind::kTemporary, 1, false},
      {"permanent on the same connection", ws::HandleKind::kPermanent, 1, true},
      {"permanent on another connection", ws::HandleKind::kPermanent, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    MapInState('G', c.slot, "SYS:PUBLIC", c.kind);
    const std::uint8_t oldHandle = state.drives['G' - 'A'].handle;
    Start();
    EXPECT_EQ(Map('G', "SRV/VOL1:APPS", 1, 0), 0);
    EXPECT_EQ(DirectoryOf('G'), "VOL1:APPS");
    bool kept = false;
    for (const ws::Handle& h : Handles(c.slot)) {
      // Number and drive are compared together, since a number alone could belong to another
      // drive's handle.
      kept = kept || (h.number == oldHandle && h.drive == 'G');
    }
    EXPECT_EQ(kept, c.oldHandleKept);
    EXPECT_EQ(c.oldHandleKept, Drive('G').handle == oldHandle);
  }
}

TEST_F(MapDriveTest, LocalBranchThroughABaseDrive) {
  const struct {
    char letter;
    const char* path;
    CCODE ccode;
    const char* currentDirectory;
  } cases[] = {
      {'G', "DOS", 246, ""},
      {'C', "DOS", 0, "DOS"},
      {'C', "NOWHERE", 255, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Reset();
    Start();
    EXPECT_EQ(Map(c.letter, c.path, 1, 0, 1, 'C' - 'A'), c.ccode);
    EXPECT_EQ(Drive('C').currentDirectory, c.currentDirectory);
    EXPECT_EQ(Drive('G').status, 0);
  }
}

TEST_F(MapDriveTest, FailuresLeavePathVectorAndPreferredConnectionAsStored) {
  const struct {
    const char* name;
    const char* path;
    bool binderyLocked;
    CCODE ccode;
  } cases[] = {
      {"directory not there", "SRV/VOL1:NOWHERE", false, 255},
      {"volume not there", "SRV/NOVOL:APPS", false, 255},
      {"bindery locked", "SRV/VOL1:APPS", true, 254},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    TwoSearchDrivesInState();
    MapInState('G', 1, "SYS:LOGIN");
    // G: stands third and is mapped to position 1. Removing its element early would leave Z:.;Y:.,
    // and finishing the edit would give G:.;Y:., so either step done before the failure shows in
    // PATH.
    SetPathInState("Z:.;Y:.;G:.");
    state.preferredConnection = 2;
    state.servers[0].binderyLocked = c.binderyLocked;
    Start();
    EXPECT_EQ(Map('G', c.path, 1, 1), c.ccode);
    EXPECT_EQ(Path(), "Z:.;Y:.;G:.");
    EXPECT_EQ(Vector(), "ZYG");
    EXPECT_EQ(Now().preferredConnection, 2);
    EXPECT_EQ(DirectoryOf('G'), "SYS:LOGIN");
  }
}

TEST_F(MapDriveTest, PathWithoutRoomFailsAndKeepsPathAndVectorAsStored) {
  // The three variables fill the four paragraphs to the last byte.
  state.environmentParagraphs = 4;
  MapInState('Z', 1, "SYS:PUBLIC");
  // With their terminators the strings take 23, 16 and 24 bytes, and the closing zero makes 64,
  // which is four paragraphs of 16. Inserting G:. and its semicolon needs four bytes more.
  state.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=Z:.;C:\\DOS", "PROMPT=$P$G$P$G$P$G$P$G"};
  SetPathInState("Z:.;C:\\DOS");
  Start();
  EXPECT_EQ(Map('G', "SRV/VOL1:APPS", 2, 1), kNoRoomForPath);
  EXPECT_EQ(Path(), "Z:.;C:\\DOS");
  EXPECT_EQ(Vector(), "Z");
  // The drive is mapped before PATH is written, so it stays mapped when the search list cannot
  // grow.
  EXPECT_EQ(DirectoryOf('G'), "VOL1:APPS");
  // Position 0 adds no element, so a full environment does not stop a regular mapping.
  EXPECT_EQ(Map('H', "SRV/VOL1:HOME", 1, 0), 0);
}

TEST_F(MapDriveTest, NegativeSearchPositionIsRefusedBeforeAnyCall) {
  Start();
  EXPECT_EQ(Map('G', "SRV/VOL1:APPS", 1, -1), 251);
  EXPECT_EQ(Drive('G').status, 0);
}

class CompletePathTest : public MappingWorkstationTest {};

TEST_F(CompletePathTest, CompletePaths) {
  const struct {
    const char* partial;
    BYTE base;
    CCODE ccode;
    std::string fullPath;
  } cases[] = {
      {"SYS:PUBLIC", kNoBase, 0, "SRV/SYS:PUBLIC"},
      {"SRV2/SYS:PUBLIC", kNoBase, 0, "SRV/SYS:PUBLIC"},
      {"vol1:apps\\util", kNoBase, 0, "SRV/VOL1:APPS/UTIL"},
      {"F:UTIL", kNoBase, 0, "SRV/SYS:PUBLIC/UTIL"},
      {"UTIL", 'F' - 'A', 0, "SRV/SYS:PUBLIC\\UTIL"},
      {"\\UTIL", 'F' - 'A', 0, "SRV/SYS:PUBLIC\\UTIL"},
      {"UTIL", 'C' - 'A', 0, "C:\\DOS\\UTIL"},
      {"UTIL", 'A' - 'A', -1, "untouched"},
      {"UTIL", kNoBase, 0, "SRV/SYS:PUBLIC/UTIL"},
      {"..\\LOGIN", kNoBase, 0, "SRV/SYS:LOGIN"},
      {"", 'F' - 'A', 0, "SRV/SYS:PUBLIC\\"},
  };
  // The cases with neither a base nor a drive in the path resolve against this drive.
  state.defaultDrive = 'F';
  state.drives['C' - 'A'].currentDirectory = "DOS";
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partial);
    char fullPath[kPathSize] = "untouched";
    EXPECT_EQ(GetCompletePath(1, c.base, c.partial, fullPath), c.ccode);
    EXPECT_EQ(fullPath, c.fullPath);
  }
}

TEST_F(CompletePathTest, PathsLongerThanTheBufferAreRefused) {
  // The lengths sit around the limit: 256 and 255 characters are refused and 254 pass, one byte
  // being needed for the terminator.
  const std::string byName = "SYS:" + std::string(248, 'A');   // SRV/ makes it 256
  const std::string byBase = std::string(240, 'A');            // SRV/SYS:PUBLIC\ makes 255
  const std::string fitting = "SYS:" + std::string(246, 'A');  // 254 with SRV/
  Start();
  char fullPath[kPathSize + 1] = "untouched";
  // A marker just behind the buffer's stated size; it must survive the longest path that fits.
  fullPath[kPathSize] = '#';
  EXPECT_EQ(GetCompletePath(1, kNoBase, byName.c_str(), fullPath), kPathTooLong);
  EXPECT_STREQ(fullPath, "untouched");
  EXPECT_EQ(GetCompletePath(1, 'F' - 'A', byBase.c_str(), fullPath), kPathTooLong);
  EXPECT_STREQ(fullPath, "untouched");
  EXPECT_EQ(GetCompletePath(1, kNoBase, fitting.c_str(), fullPath), 0);
  EXPECT_EQ(std::string(fullPath), "SRV/" + fitting);
  EXPECT_EQ(fullPath[kPathSize], '#');
}

}  // namespace
}  // namespace drivemap
