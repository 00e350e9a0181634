/*
 * Checks how a server name is split off a path and how SetDrivePath turns a path into a network
 * mapping or a change of local directory. The split is tested on plain strings; the assignments
 * run on the emulated workstation, where Set() makes the call and the drive, its directory and the
 * preferred connection are read back. Refusals are tested as closely as successes, since a refused
 * assignment must leave the earlier mapping in place.
 */
#include "system/directry/setpath.h"

#include <gtest/gtest.h>

#include <string>

#include "integration/support/mapping_workstation.h"

namespace drivemap {
namespace {

using testing_support::MappingWorkstationTest;

constexpr BYTE kNoBase = 255;
// Drive numbers count from A: as 0, so F: is 5; 255 stands for no base drive.
constexpr BYTE kC = 'C' - 'A';
constexpr BYTE kF = 'F' - 'A';
constexpr BYTE kG = 'G' - 'A';

TEST(StripFileServerFromPath, SplitsTheServerBeforeTheFirstColon) {
  const struct {
    const char* path;
    const char* server;
    const char* rest;
  } cases[] = {
      {"SRV/SYS:PUBLIC", "SRV", "SYS:PUBLIC"},
      {"SRV\\SYS:PUBLIC", "SRV", "SYS:PUBLIC"},
      {"SYS:PUBLIC", "", "SYS:PUBLIC"},
      {"F:\\DIR", "", "F:\\DIR"},
      {"\\DIR", "", "\\DIR"},
      {"SYS:PUBLIC/UTIL", "", "SYS:PUBLIC/UTIL"},
      {"/SYS:PUBLIC", "", "SYS:PUBLIC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string path = c.path;
    // Filled beforehand to show that a path without a server empties the buffer instead of leaving
    // old text.
    char server[kServerNameSize] = "junk";
    const char* rest = StripFileServerFromPath(path.data(), server);
    EXPECT_STREQ(server, c.server);
    EXPECT_STREQ(rest, c.rest);
    EXPECT_EQ(path, c.path);
    EXPECT_STREQ(StripFileServerFromPath(path.data(), nullptr), c.rest);
  }
}

TEST(StripFileServerFromPath, NameLongerThanAnyServerNameIsRefused) {
  // 47 characters and the terminator fill 48 bytes; one character more is refused with a null
  // result and an empty name.
  std::string longest = std::string(47, 'S') + "/SYS:X";
  std::string tooLong = std::string(48, 'S') + "/SYS:X";
  char server[kServerNameSize + 1];
  server[kServerNameSize] = '#';
  EXPECT_STREQ(StripFileServerFromPath(longest.data(), server), "SYS:X");
  EXPECT_EQ(std::string(server), std::string(47, 'S'));
  EXPECT_EQ(StripFileServerFromPath(tooLong.data(), server), nullptr);
  EXPECT_STREQ(server, "");
  EXPECT_EQ(server[kServerNameSize], '#');
}

class SetDrivePathTest : public MappingWorkstationTest {
 protected:
  CCODE Set(BYTE drive, BYTE base, const std::string& path, BYTE permanent = 1) {
    // SetDrivePath takes a writable path, so it gets a copy that lives until the call returns.
    std::string writable = path;
    return SetDrivePath(drive, base, writable.data(), permanent);
  }
};

TEST_F(SetDrivePathTest, RangeAndNameRefusalsChangeNothing) {
  const struct {
    BYTE drive;
    BYTE base;
    std::string path;
    CCODE ccode;
  } cases[] = {
      {32, kNoBase, "SRV/SYS:PUBLIC", 251},
      {kG, 40, "SRV/SYS:PUBLIC", 251},
      {kG, 32, "SRV/SYS:PUBLIC", 251},
      {kG, kNoBase, "@:\\DIR", 251},
      {kG, kNoBase, "1:\\DIR", 251},
      {kG, kNoBase, std::string(48, 'S') + "/SYS:PUBLIC", kPathTooLong},
      {kC, kNoBase, "C:" + std::string(254, 'D'), kPathTooLong},
  };
  Start();
  const ws::State before = Now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Set(c.drive, c.base, c.path), c.ccode);
  }
  // Comparing the whole state once is enough, because the cases run without a reset and a change
  // made by one of them would still be there.
  EXPECT_EQ(Now(), before);
}

TEST_F(SetDrivePathTest, NetworkAssignments) {
  const struct {
    const char* name;
    BYTE base;
    const char* path;
    BYTE permanent;
    std::uint8_t preferred;
    int connection;
    const char* directory;
    BYTE status;
  } cases[] = {
      {"server path, permanent handle", kNoBase, "SRV/VOL1:APPS", 1, 2, 1, "VOL1:APPS", 0x01},
      {"server path, temporary handle", kNoBase, "SRV2/SYS:DATA", 0, 1, 2, "SYS:DATA", 0x02},
      {"relative to the base drive", kF, "UTIL", 1, 2, 1, "SYS:PUBLIC/UTIL", 0x01},
      {"drive letter in front names the base", kNoBase, "F:UTIL", 1, 2, 1, "SYS:PUBLIC/UTIL", 0x01},
      {"lower-case drive letter", kNoBase, "f:UTIL", 1, 2, 1, "SYS:PUBLIC/UTIL", 0x01},
      {"no base and no server: where requests go", kNoBase, "VOL1:HOME", 1, 0, 1, "VOL1:HOME",
       0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    state.preferredConnection = c.preferred;
    Start();
    EXPECT_EQ(Set(kG, c.base, c.path, c.permanent), 0);
    EXPECT_EQ(Drive('G').status, c.status);
    EXPECT_EQ(Drive('G').connection, c.connection);
    EXPECT_EQ(DirectoryOf('G'), c.directory);
    EXPECT_EQ(Now().preferredConnection, c.preferred);
  }
}

TEST_F(SetDrivePathTest, LocalBranch) {
  const struct {
    BYTE drive;
    BYTE base;
    const char* path;
    CCODE ccode;
    const char* currentDirectory;
  } cases[] = {
      {kG, kNoBase, "C:\\DOS", 246, ""},     {kC, kNoBase, "C:\\DOS", 0, "DOS"},
      {kC, kNoBase, "\\DOS", 0, "DOS"},      {kC, kC, "DOS", 0, "DOS"},
      {kC, kNoBase, "C:\\NOWHERE", 255, ""}, {kG, kC, "DOS", 246, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Reset();
    Start();
    EXPECT_EQ(Set(c.drive, c.base, c.path), c.ccode);
    EXPECT_EQ(Drive('C').currentDirectory, c.currentDirectory);
    EXPECT_EQ(Drive('C').status, 0x80);
    EXPECT_EQ(Drive('G').status, 0);
  }
}

TEST_F(SetDrivePathTest, RefusedConnectionOrHandleLeavesTheOldMapping) {
  const struct {
    const char* path;
    CCODE ccode;
  } cases[] = {
      {"FAR/SYS:PUBLIC", 248},
      {"NOSUCH/SYS:PUBLIC", 252},
      {"SRV/VOL1:NOWHERE", 255},
      {"SRV2/SYS:NOWHERE", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Reset();
    // The old handle is temporary, the kind a successful mapping would release; letting it go
    // before the new one is granted would lose G: here.
    MapInState('G', 1, "SYS:LOGIN", ws::HandleKind::kTemporary);
    state.preferredConnection = 1;
    Start();
    EXPECT_EQ(Set(kG, kNoBase, c.path), c.ccode);
    EXPECT_EQ(DirectoryOf('G'), "SYS:LOGIN");
    EXPECT_EQ(Drive('G').status, 0x02);
    EXPECT_EQ(Now().preferredConnection, 1);
  }
}

}  // namespace
}  // namespace drivemap
