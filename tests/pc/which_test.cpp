/*
 * Checks how FindProgram resolves a bare program name against a host folder tree and a workstation
 * state that maps drives onto it. The current directory of the default drive is searched first, as
 * element 0, then the PATH elements, counted from 1. Within a folder .COM goes before .EXE and
 * .EXE before .BAT. The fixture builds the tree and state once per test, and tests then alter the
 * state directly.
 */
#include "pc/which.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/ws_test_state.h"

namespace {

using ws_test::HostTree;

class WhichTest : public ::testing::Test {
 protected:
  WhichTest() : state_(ws_test::StandardState(tree_)) {
    for (const char* file :
         {"c/DOS/FORMAT.COM", "c/DOS/EDIT.EXE", "c/DOS/EDIT.COM", "c/DOS/ONLY.BAT",
          "c/DOS/ONLY.EXE", "c/DOS/DUP.COM", "c/DUP.COM", "c/UTILS/CTOOL.EXE",
          "srv/sys/PUBLIC/UTIL/TOOL.EXE", "srv/sys/PUBLIC/TOOL.COM", "srv/sys/PUBLIC/ONLYH.COM",
          "c/DOS/readme.txt"}) {
      tree_.File(file);
    }
    tree_.Folder("c/DOS/NOTAPROG.COM");
    // G: on SYS:PUBLIC/UTIL, H: a fake root of SYS:PUBLIC.
    state_.drives[6] = ws::Drive{.status = 0x01, .connection = 1, .handle = 2};
    state_.drives[7] =
        ws::Drive{.status = 0x01, .connection = 1, .handle = 3, .fakeRoot = "SYS:PUBLIC"};
    // Number and drive letter must agree with the Drive entries above, which refer to handles 2
    // and 3 on connection 1.
    state_.connections[0].handles.push_back({.number = 2,
                                             .directory = "SYS:PUBLIC/UTIL",
                                             .kind = ws::HandleKind::kPermanent,
                                             .drive = 'G'});
    state_.connections[0].handles.push_back(
        {.number = 3, .directory = "SYS:PUBLIC", .kind = ws::HandleKind::kPermanent, .drive = 'H'});
    // Elements 1 to 4 are the ones the tests expect hits in. The rest, with an empty element and a
    // digit as drive, must be passed over without a match when a name is not found.
    state_.environment = {"COMSPEC=C:\\COMMAND.COM",
                          "PATH=C:\\DOS;G:.;\\UTILS;H:\\;;S:\\BIN;1:\\;G:"};
  }

  // Declared before state_, because the constructor builds state_ from the tree and members are
  // initialized in declaration order.
  HostTree tree_;
  ws::State state_;
};

TEST_F(WhichTest, CurrentDirectoryThenPathInOrder) {
  struct Case {
    const char* name;
    const char* file;  // below the tree, "" for not found
    int element;
    const char* elementText;
    char drive;
  } cases[] = {
      {"FORMAT", "c/DOS/FORMAT.COM", 1, "C:\\DOS", 'C'},
      {"format", "c/DOS/FORMAT.COM", 1, "C:\\DOS", 'C'},
      {"EDIT", "c/DOS/EDIT.COM", 1, "C:\\DOS", 'C'},  // .COM before .EXE
      {"ONLY", "c/DOS/ONLY.EXE", 1, "C:\\DOS", 'C'},  // .EXE before .BAT
      {"EDIT.EXE", "c/DOS/EDIT.EXE", 1, "C:\\DOS", 'C'},
      {"DUP", "c/DUP.COM", 0, "", 'C'},  // the current directory comes first
      {"TOOL", "srv/sys/PUBLIC/UTIL/TOOL.EXE", 2, "G:.", 'G'},
      {"CTOOL", "c/UTILS/CTOOL.EXE", 3, "\\UTILS", 'C'},  // on the default drive
      {"ONLYH", "srv/sys/PUBLIC/ONLYH.COM", 4, "H:\\", 'H'},
      {"FORMAT.EXE", "", 0, "", 0},
      {"README", "", 0, "", 0},    // .TXT is not tried
      {"NOTAPROG", "", 0, "", 0},  // a folder is no program
      {"NOPE", "", 0, "", 0},
      {"DOS\\FORMAT", "", 0, "", 0},  // names only, no paths
      {"C:FORMAT", "", 0, "", 0},
      {"", "", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ws::pc::WhichResult r = ws::pc::FindProgram(state_, c.name);
    ASSERT_EQ(r.found, *c.file != '\0');
    if (r.found) {
      EXPECT_EQ(r.file, tree_.root() / c.file);
      EXPECT_EQ(r.element, c.element);
      EXPECT_EQ(r.elementText, c.elementText);
      EXPECT_EQ(r.drive, c.drive);
    }
  }
}

TEST_F(WhichTest, FollowsTheDefaultDriveAndItsCurrentDirectory) {
  state_.drives[2].currentDirectory = "DOS";
  ws::pc::WhichResult r = ws::pc::FindProgram(state_, "DUP");
  EXPECT_EQ(r.file, tree_.root() / "c/DOS/DUP.COM");
  EXPECT_EQ(r.element, 0);
  r = ws::pc::FindProgram(state_, "CTOOL");
  EXPECT_EQ(r.element, 3) << "\\UTILS is from the root whatever the current directory";

  state_.defaultDrive = 'G';
  r = ws::pc::FindProgram(state_, "TOOL");
  EXPECT_EQ(r.element, 0);
  EXPECT_EQ(r.drive, 'G');
  EXPECT_FALSE(ws::pc::FindProgram(state_, "CTOOL").found) << "\\UTILS is now G:\\UTILS";
  r = ws::pc::FindProgram(state_, "ONLYH");
  EXPECT_EQ(r.element, 4);

  state_.environment = {"path=C:\\DOS"};
  EXPECT_FALSE(ws::pc::FindProgram(state_, "FORMAT").found) << "the name is PATH, in upper case";
}

}  // namespace
