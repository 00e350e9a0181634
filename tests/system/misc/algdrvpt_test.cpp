// Rebuilding the shell's search drive vector from the path variable.
#include "system/misc/algdrvpt.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_machine.h"
#include "support/search_shell.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;
using testing_support::ScriptedMachine;
using testing_support::SearchShell;

class AllignDriveVectorToPathTest : public ::testing::Test {
 protected:
  ScriptedMachine m;
  BoundScope scope{m};
  SearchShell shell{m};
};

TEST_F(AllignDriveVectorToPathTest, ListsNonLocalDriveElementsInPathOrder) {
  shell.SetStatus('C', 0x80);  // local: left out
  shell.SetStatus('D', 0x81);  // local, redirected to a server: entered
  shell.SetStatus('E', 0x02);
  shell.SetStatus('Z', 0x00);  // free: entered too
  struct Case {
    const char* value;
    const char* drives;
  } const cases[] = {
      {"", ""},
      {"C:\\DOS;F:.;\\UTIL;g:.;Z:.", "FGZ"},
      {"D:\\;E:.;C:.", "DE"},
      {"F:.;G:.;F:.", "FGF"},       // a drive listed twice is entered twice
      {"F:.; G:.;G:", "FG"},        // judged without skipping white space
      {"F:.;;1:\\X;@:;G:.", "FG"},  // only letters name drives
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    AllignDriveVectorToPath(c.value);
    EXPECT_EQ(shell.LastVector(), SearchShell::Vector(c.drives));
  }
}

TEST_F(AllignDriveVectorToPathTest, ReadsTheOldVectorThenSetsTheNewOne) {
  AllignDriveVectorToPath("F:.");
  ASSERT_EQ(m.calls().size(), 3u);
  EXPECT_EQ(m.calls()[0].in.ax, 0xE901);
  EXPECT_EQ(m.calls()[1].in.ax, 0xE900);
  EXPECT_EQ(m.calls()[1].in.dl(), 5);
  EXPECT_EQ(m.calls()[2].in.ax, 0xE902);
}

TEST_F(AllignDriveVectorToPathTest, AtMostSeventeenDrivesAndByteSeventeenStaysEnd) {
  std::string value;
  for (char letter = 'A'; letter <= 'S'; ++letter) {  // 19 drive elements
    value += std::string(value.empty() ? "" : ";") + letter + ":.";
  }
  AllignDriveVectorToPath(value.c_str());
  EXPECT_EQ(shell.LastVector(), SearchShell::Vector("ABCDEFGHIJKLMNOPQ"));
}

}  // namespace
}  // namespace drivemap
