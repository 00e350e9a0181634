// Adding and removing search drive elements in the path variable, each edit
// followed by a rebuild of the shell's search drive vector.
#include "system/directry/map_vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/scripted_machine.h"
#include "support/search_shell.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;
using testing_support::ScriptedMachine;
using testing_support::SearchShell;

constexpr BYTE kReplace = 1;
constexpr BYTE kInsert = 2;
constexpr WORD kRoomy = 64;

class MapVectorTest : public ::testing::Test {
 protected:
  ScriptedMachine m;
  BoundScope scope{m};
  SearchShell shell{m};
};

TEST_F(MapVectorTest, AddPutsTheElementInPlaceInFrontOrAtTheEnd) {
  struct Case {
    const char* value;
    char letter;
    std::int16_t order;
    BYTE insertReplace;
    const char* result;
    const char* drives;  // the vector set afterwards
  } const cases[] = {
      {"A:.;B:.", 'X', 2, kInsert, "A:.;X:.;B:.", "AXB"},
      {"A:.;B:.;C:.", 'X', 2, kReplace, "A:.;X:.;C:.", "AXC"},
      {"A:.;B:.", 'X', 2, kReplace, "A:.;X:.", "AX"},
      {"A:.;B:.; C:.", 'X', 2, kReplace, "A:.;X:.;C:.", "AXC"},  // blank before C: dropped
      {"A:.; B:.", 'X', 2, kInsert, "A:.; X:.;B:.", "AB"},       // blank kept: " X:." is no drive
      {"A:.; B:.", 'X', 2, kReplace, "A:.; X:.", "A"},
      {"A:.;B:.", 'X', 3, kReplace, "A:.;B:.;X:.", "ABX"},  // appended
      {"A:.;B:.", 'X', 9, kInsert, "A:.;B:.;X:.", "ABX"},
      {"A:.;B:.;", 'X', 3, kReplace, "A:.;B:.;X:.", "ABX"},  // no second ';'
      {"A:.;B:.;", 'X', 3, kInsert, "A:.;B:.;X:.", "ABX"},
      {"A:.;B:.;", 'X', 2, kReplace, "A:.;X:.;", "AX"},  // trailing ';' kept
      {"", 'X', 1, kReplace, "X:.", "X"},
      {"", 'X', 2, kInsert, "X:.", "X"},
      {"A:.;B:.", 'X', 1, kInsert, "X:.;A:.;B:.", "XAB"},
      {"A:.;B:.", 'X', 0, kReplace, "X:.;B:.", "XB"},             // below 1: the first
      {"C:\\DOS;\\UTIL", 'x', 2, kReplace, "C:\\DOS;X:.", "CX"},  // letter upper-cased
      {"A:.;  ", 'X', 2, kReplace, "A:.;  ;X:.", "AX"},           // a white-space element stays
      {"A:.;;C:.", 'X', 2, kReplace, "A:.;X:.;C:.", "AXC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\" order " + std::to_string(c.order) +
                 (c.insertReplace == kInsert ? " insert" : " replace"));
    char path[kRoomy] = {};
    std::strcpy(path, c.value);
    const int before = shell.VectorsSet();
    EXPECT_EQ(AddDriveToVector(c.letter, c.order, path, "\\APPS", c.insertReplace, kRoomy), 0);
    EXPECT_STREQ(path, c.result);
    EXPECT_EQ(shell.VectorsSet(), before + 1);
    EXPECT_EQ(shell.LastVector(), SearchShell::Vector(c.drives));
  }
}

TEST_F(MapVectorTest, DeleteRemovesTheElementAndItsSeparator) {
  struct Case {
    const char* value;
    std::int16_t order;
    const char* result;
    const char* drives;
  } const cases[] = {
      {"A:.;B:.;C:.", 2, "A:.;C:.", "AC"},
      {"A:.;B:.", 2, "A:.", "A"},
      {"A:.", 1, "", ""},
      {"A:.;B:.;", 2, "A:.;", "A"},
      {"A:.;B:.;", 3, "A:.;B:.", "AB"},
      {"A:.;B:.;C:.", 0, "A:.;B:.;C:.", "ABC"},   // nothing removed, vector rebuilt
      {"A:.;B:.;C:.", -1, "A:.;B:.;C:.", "ABC"},  // below 1: nothing either
      {"A:.;B:.", 3, "A:.;B:.", "AB"},            // no such element
      {"", 1, "", ""},
      {"A:.; B:.;C:.", 2, "A:.; C:.", "A"},  // the blank now leads C:, which leaves the vector
      {"A:.;  B:.", 2, "A:.; ", "A"},        // the last blank goes, the ';' stays
      {"  A:.", 1, " ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\" order " + std::to_string(c.order));
    char path[kRoomy] = {};
    std::strcpy(path, c.value);
    const int before = shell.VectorsSet();
    DeleteDriveFromVector(c.order, path);
    EXPECT_STREQ(path, c.result);
    EXPECT_EQ(shell.VectorsSet(), before + 1);
    EXPECT_EQ(shell.LastVector(), SearchShell::Vector(c.drives));
  }
}

TEST_F(MapVectorTest, RebuiltVectorLeavesLocalDrivesOut) {
  shell.SetStatus('C', 0x80);
  char path[kRoomy] = "C:\\DOS;F:.";
  EXPECT_EQ(AddDriveToVector('G', 3, path, "", kReplace, kRoomy), 0);
  EXPECT_EQ(shell.LastVector(), SearchShell::Vector("FG"));
  DeleteDriveFromVector(2, path);
  EXPECT_STREQ(path, "C:\\DOS;G:.");
  EXPECT_EQ(shell.LastVector(), SearchShell::Vector("G"));
}

// The edits work in the caller's buffer and must neither write past it nor
// cut the value to make it fit.
TEST_F(MapVectorTest, AddRefusesAValueThatWouldNotFitItsBuffer) {
  struct Case {
    const char* value;
    std::int16_t order;
    BYTE insertReplace;
    WORD size;
    CCODE ccode;
    const char* result;
  } const cases[] = {
      {"A:.;B:.", 2, kInsert, 12, 0, "A:.;X:.;B:."},  // 11 characters and the NUL
      {"A:.;B:.", 2, kInsert, 11, kNoRoomForPath, "A:.;B:."},
      {"A:.;B:.", 3, kReplace, 12, 0, "A:.;B:.;X:."},
      {"A:.;B:.", 3, kReplace, 11, kNoRoomForPath, "A:.;B:."},
      {"A:.;B:.", 2, kReplace, 8, 0, "A:.;X:."},  // no longer than before
      {"", 1, kReplace, 4, 0, "X:."},
      {"", 1, kReplace, 3, kNoRoomForPath, ""},
  };
  constexpr char kCanary = '#';
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\" in " + std::to_string(c.size) + " bytes");
    std::vector<char> buffer(c.size + 8, kCanary);
    std::memcpy(buffer.data(), c.value, std::strlen(c.value) + 1);
    const int before = shell.VectorsSet();
    EXPECT_EQ(AddDriveToVector('X', c.order, buffer.data(), "", c.insertReplace, c.size), c.ccode);
    EXPECT_STREQ(buffer.data(), c.result);
    EXPECT_EQ(std::string(buffer.begin() + c.size, buffer.end()), std::string(8, kCanary));
    EXPECT_EQ(shell.VectorsSet(), before + 1);  // realigned to the value as it now stands
  }
}

TEST_F(MapVectorTest, ReplacingTheLastNumberedElementKeepsTheOnesAfterIt) {
  // Element 32767 is the last one a search order can name; the elements
  // after it are still there and must stay.
  const std::string empties(32766, ';');
  std::string path = empties + "A:.;B:.";
  path.resize(path.size() + 8);
  ASSERT_EQ(AddDriveToVector('X', 32767, path.data(), "", kReplace, static_cast<WORD>(path.size())),
            0);
  EXPECT_EQ(std::string(path.c_str()), empties + "X:.;B:.");
  EXPECT_EQ(shell.LastVector(), SearchShell::Vector("XB"));
}

TEST_F(MapVectorTest, AddRefusesABufferWithoutItsTerminator) {
  char path[8] = {'A', ':', '.', ';', 'B', ':', '.', ';'};
  EXPECT_EQ(AddDriveToVector('X', 1, path, "", kReplace, sizeof path), kNoRoomForPath);
  EXPECT_EQ(std::string(path, sizeof path), "A:.;B:.;");
  EXPECT_EQ(shell.VectorsSet(), 0);
}

}  // namespace
}  // namespace drivemap
