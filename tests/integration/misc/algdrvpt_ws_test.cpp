// The search drive vector that the emulator rebuilds from PATH (after wsctl
// sets PATH, and in check) is the one the system's own rebuild leaves in
// the shell, for every kind of element and drive.
#include <gtest/gtest.h>

#include <string>

#include "integration/support/mapping_workstation.h"
#include "state/model.h"
#include "system/misc/algdrvpt.h"

namespace drivemap {
namespace {

class SearchVectorRebuildTest : public testing_support::MappingWorkstationTest {};

TEST_F(SearchVectorRebuildTest, TheEmulatorRebuildsTheVectorAsTheSystemDoes) {
  std::string many;
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    many += std::string(many.empty() ? "" : ";") + letter + ":.";
  }
  const std::string paths[] = {
      "",
      "C:\\DOS",
      "G:.;C:\\DOS;Z:.",
      // Blanks in front, a local letter, a free drive, case, empty elements.
      "g:.; H:.;a:;q:\\X;;f:;",
      // A local letter mapped to a server enters; names that are no drive.
      "B:.;1:.;G;:G:;[:.;`:.",
      "Z:.;z:;Z:\\",
      many,
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Reset();
    MapInState('B', 1, "SYS:PUBLIC");
    MapInState('G', 1, "VOL1:APPS");
    SetPathInState(path);
    state.searchDriveVector.clear();
    Start();
    AllignDriveVectorToPath(path.c_str());
    const ws::State now = Now();
    EXPECT_EQ(now.searchDriveVector, ws::SearchDriveVectorOf(now));
  }
  // Without PATH the vector is empty on both sides.
  Reset();
  std::erase_if(state.environment,
                [](const std::string& entry) { return entry.rfind("PATH=", 0) == 0; });
  state.searchDriveVector = {6};
  Start();
  AllignDriveVectorToPath(nullptr);
  EXPECT_TRUE(Now().searchDriveVector.empty());
  EXPECT_TRUE(ws::SearchDriveVectorOf(Now()).empty());
}

}  // namespace
}  // namespace drivemap
