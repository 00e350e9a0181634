// The fake-root twins of the search list edits: the same splice, with the
// NODOT form of the element chosen by the mapping request.
#include "system/maproot_vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/scripted_machine.h"
#include "support/search_shell.h"
#include "system/directry/map_vector.h"
#include "system/driver/request.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;
using testing_support::ScriptedMachine;
using testing_support::SearchShell;

constexpr BYTE kReplace = 1;
constexpr BYTE kInsert = 2;
constexpr WORD kRoomy = 64;

class MaprootVectorTest : public ::testing::Test {
 protected:
  // The flag is a global and would otherwise carry over into the next test.
  void TearDown() override { nodotFlag = FALSE; }

  ScriptedMachine m;
  BoundScope scope{m};
  SearchShell shell{m};
};

// Orders count from 1. At order 2 an insert puts X between A and B, a replace takes B's place, and
// a replace behind a single element appends. The flag changes the element's text only; the shell's
// vector is the same either way.
TEST_F(MaprootVectorTest, NodotFlagChoosesTheRootFormOfTheElement) {
  struct Case {
    boolean nodot;
    const char* value;
    std::int16_t order;
    BYTE insertReplace;
    const char* result;
    const char* drives;
  } const cases[] = {
      {TRUE, "A:.", 2, kReplace, "A:.;X:\\", "AX"},
      {TRUE, "A:.;B:.", 2, kInsert, "A:.;X:\\;B:.", "AXB"},
      {TRUE, "A:.;B:.;C:.", 2, kReplace, "A:.;X:\\;C:.", "AXC"},
      {FALSE, "A:.", 2, kReplace, "A:.;X:.", "AX"},
      {FALSE, "A:.;B:.", 2, kInsert, "A:.;X:.;B:.", "AXB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nodot ? "NODOT " : "") + "\"" + c.value + "\" order " +
                 std::to_string(c.order));
    nodotFlag = c.nodot;
    char path[kRoomy] = {};
    std::strcpy(path, c.value);
    EXPECT_EQ(AddDriveToVectorR('X', c.order, path, c.insertReplace, kRoomy), 0);
    EXPECT_STREQ(path, c.result);
    EXPECT_EQ(shell.LastVector(), SearchShell::Vector(c.drives));
  }
}

TEST_F(MaprootVectorTest, OnlyTheFakeRootTwinReadsNodot) {
  nodotFlag = TRUE;
  char path[kRoomy] = "A:.";
  // With the flag set, this function still writes "X:." and not "X:\".
  EXPECT_EQ(AddDriveToVector('X', 2, path, "\\APPS", kReplace, kRoomy), 0);
  EXPECT_STREQ(path, "A:.;X:.");
}

TEST_F(MaprootVectorTest, RefusesAValueThatWouldNotFit) {
  nodotFlag = TRUE;
  char path[12] = "A:.;B:.";
  // The result "A:.;X:\;B:." would need 11 characters and a NUL, 12 bytes, one more than the room
  // passed. The array itself has 12, so the argument is what sets the limit.
  EXPECT_EQ(AddDriveToVectorR('X', 2, path, kInsert, 11), kNoRoomForPath);
  EXPECT_STREQ(path, "A:.;B:.");
  // After the refusal the vector lists the drives of the unchanged value.
  EXPECT_EQ(shell.LastVector(), SearchShell::Vector("AB"));
}

TEST_F(MaprootVectorTest, DeleteRemovesEitherFormAndRealigns) {
  char path[kRoomy] = "A:.;X:\\;C:.";
  DeleteDriveFromVectorR(2, path);
  EXPECT_STREQ(path, "A:.;C:.");
  EXPECT_EQ(shell.LastVector(), SearchShell::Vector("AC"));
  // Order 0 names no element, so the value stays as it is, but the vector is set again, which
  // makes two settings in all.
  DeleteDriveFromVectorR(0, path);
  EXPECT_STREQ(path, "A:.;C:.");
  EXPECT_EQ(shell.VectorsSet(), 2);
}

}  // namespace
}  // namespace drivemap
