// The shell's rules for ending a connection: the drives on it freed, their
// elements out of PATH and the search drive vector, the connection numbers
// that named it cleared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/standard_state.h"
#include "pc/drives.h"
#include "state/model.h"

namespace {

// The standard state with G: a search drive on connection 1 (handle 2), the
// first element of PATH, and H: on connection 2.
ws::State Mapped() {
  ws::State s = ws_fixture::StandardState("/nowhere");
  s.connections[0].handles.push_back(
      {.number = 2, .directory = "VOL1:APPS", .kind = ws::HandleKind::kPermanent, .drive = 'G'});
  s.connections[1].handles.push_back(
      {.number = 1, .directory = "SYS:DATA", .kind = ws::HandleKind::kPermanent, .drive = 'H'});
  s.drives['G' - 'A'] = {.status = ws::kStatusPermanent, .connection = 1, .handle = 2};
  s.drives['H' - 'A'] = {.status = ws::kStatusPermanent, .connection = 2, .handle = 1};
  s.environment[1] = "PATH=G:.;C:\\DOS;H:.";
  s.searchDriveVector = {'G' - 'A', 'H' - 'A'};
  s.preferredConnection = 1;
  return s;
}

TEST(EndConnectionTest, FreesItsDrivesAndTheirSearchElements) {
  ws::State s = Mapped();
  EXPECT_EQ(ws::pc::EndConnection(s, 1), (std::vector<char>{'F', 'G'}));
  ASSERT_EQ(s.connections.size(), 1u);
  EXPECT_EQ(s.connections[0].slot, 2);
  EXPECT_EQ(s.environment[1], "PATH=C:\\DOS;H:.");
  EXPECT_EQ(s.searchDriveVector, (std::vector<std::uint8_t>{'H' - 'A'}));
  EXPECT_EQ(s.drives['G' - 'A'].status, 0);
  EXPECT_EQ(s.drives['H' - 'A'].status, ws::kStatusPermanent);
  EXPECT_EQ(s.preferredConnection, 0);
  EXPECT_EQ(s.primaryConnection, 0);
}

TEST(EndConnectionTest, APathLeftWithoutElementsGoesAndAnUnusedSlotFreesNothing) {
  ws::State s = Mapped();
  s.environment[1] = "PATH=G:.";
  EXPECT_EQ(ws::pc::EndConnection(s, 5), std::vector<char>());
  EXPECT_EQ(s.connections.size(), 2u);
  ws::pc::EndConnection(s, 1);
  for (const std::string& variable : s.environment) {
    EXPECT_FALSE(variable.starts_with("PATH=")) << variable;
  }
  EXPECT_EQ(s.primaryConnection, 0) << "the primary was connection 1";
}

TEST(ReleaseHandlesTest, OnlyThePickedHandlesGo) {
  ws::State s = Mapped();
  const auto freed = ws::pc::ReleaseHandles(
      s, s.connections[0], [](const ws::Handle& handle) { return handle.drive == 'G'; });
  EXPECT_EQ(freed, std::vector<char>{'G'});
  EXPECT_EQ(s.connections[0].handles.size(), 1u);
  EXPECT_EQ(s.drives['F' - 'A'].status, ws::kStatusPermanent);
  EXPECT_EQ(s.environment[1], "PATH=C:\\DOS;H:.");
}

}  // namespace
