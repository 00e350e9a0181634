/*
 * Checks the DOS calls of the emulated PC: version, default drive, and reading and changing the
 * current directory on local, network and fake-root drives. Tests prepare the state and the host
 * folders first and then make their calls through Pc(). The tables of steps run in order on a
 * single PC, so the directory expected after a row depends on the rows before it. A refused change
 * must leave the directory where the last successful one put it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "fixtures/ws_test_state.h"
#include "wsfile/validate.h"

namespace {

using ws_test::Call;
using ws_test::ChangeDirectory;
using ws_test::CurrentDirectory;
using ws_test::HandlePath;
using ws_test::HostTree;

using DosTest = ws_test::StandardWorkstationTest;

TEST_F(DosTest, VersionDefaultDriveAndLocalDrives) {
  state_.dosMajor = 3;
  state_.dosMinor = 30;
  // The major version comes back in AL and the minor in AH, so 3.30 reads as 3 and 30.
  seam::Registers regs = Call(Pc(), ws_test::Ax(0x3000));
  EXPECT_EQ(regs.al(), 3);
  EXPECT_EQ(regs.ah(), 30);
  // Function 19h numbers drives from 0, so 2 is C:. The DBh call after it returns how many local
  // drives there are.
  EXPECT_EQ(Call(Pc(), ws_test::Ax(0x1900)).al(), 2);
  EXPECT_EQ(Call(Pc(), ws_test::Ax(0xDB00)).al(), 3);
}

// Error 1 is DOS's code for an invalid function.
TEST_F(DosTest, UnknownFunctionsSetCarryAndAlOne) {
  for (int ax : {0x0000, 0x4C00, 0xE903, 0xE9FF, 0xEF00, 0xEF05, 0xF003, 0xF006, 0xE100}) {
    SCOPED_TRACE(ax);
    const seam::Registers regs = Call(Pc(), ws_test::Ax(static_cast<std::uint16_t>(ax)));
    EXPECT_TRUE(regs.carry);
    EXPECT_EQ(regs.al(), 1);
  }
}

TEST_F(DosTest, CurrentDirectoryOfEachKindOfDrive) {
  // Makes D: local as well, so that it can hold the directory that is one character too long.
  state_.localDrives = 4;
  // 63 characters and the NUL fill the 64 bytes DOS allows for a current directory, so this is the
  // longest that can be returned.
  state_.drives[1] =
      ws::Drive{.status = 0x80, .folder = "c", .currentDirectory = std::string(63, 'A')};
  state_.drives[2].currentDirectory = "dos";
  state_.drives[3] =
      ws::Drive{.status = 0x80, .folder = "c", .currentDirectory = std::string(64, 'A')};
  state_.drives[6] = ws::Drive{
      .status = 0x01, .connection = 1, .handle = 2, .fakeRoot = "SYS:PUBLIC"};  // G: fake root
  // The handle stands one level below G:'s fake root: SYS:PUBLIC/UTIL seen from SYS:PUBLIC is
  // UTIL.
  state_.connections[0].handles.push_back({.number = 2,
                                           .directory = "SYS:PUBLIC/UTIL",
                                           .kind = ws::HandleKind::kPermanent,
                                           .drive = 'G'});
  struct Case {
    char letter;
    // A result starting with "!" carries the DOS error number: 15 for an invalid drive, 3 for a
    // path that cannot be given.
    std::string expected;
  } cases[] = {
      {0, "DOS"},    // the default drive, C:
      {'C', "DOS"},  // kept upper case
      {'A', "!15"},  // a local drive without a folder
      {'E', "!15"},  // free
      {'Z', "!15"},
      {'F', "LOGIN"},  // network: the handle's directory below the volume
      {'G', "UTIL"},   // below the fake root
      {'B', std::string(63, 'A')},
      {'D', "!3"},  // 64 characters do not fit the buffer with their NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter));
    EXPECT_EQ(CurrentDirectory(Pc(), c.letter), c.expected);
  }
  seam::Registers regs = ws_test::Ax(0x4700);
  // In this call DL is 0 for the default drive and counts from 1 for A:, so 33 lies beyond Z:.
  regs.set_dl(33);
  EXPECT_TRUE(Call(Pc(), regs).carry);
}

// A kept directory above its root, or a fake root its drive's directory
// lies outside, never reaches DOS: the state's check refuses it.
TEST_F(DosTest, KeptDirectoriesOutsideTheirRootAreRefused) {
  // Each bad value goes into its own copy, so that neither refusal can hide the other being
  // missed.
  ws::State above = state_;
  above.drives[2].currentDirectory = "..\\..";
  ws::State outside = state_;
  outside.drives[5].fakeRoot = "SYS:PUBLIC";  // F:'s handle is SYS:LOGIN
  for (const ws::State& state : {above, outside}) {
    EXPECT_FALSE(ws::file::ValidateState(state).ok());
  }
}

TEST_F(DosTest, ChangeDirectoryOnALocalDrive) {
  tree_.Folder("c/DOS/SUB");
  tree_.File("c/DOS/FORMAT.COM");
  // The folder exists, so the row naming it is refused for its 64 characters and not because
  // nothing is there.
  tree_.Folder("c/" + std::string(64, 'L'));
  // Paths without a drive or a leading backslash start from the directory the previous row left:
  // SUB after C:\DOS gives DOS\SUB, and .. then returns to DOS.
  struct Step {
    const char* path;
    std::uint8_t error;
    const char* after;  // C:'s current directory afterwards
  } steps[] = {
      {"C:\\DOS", 0, "DOS"},
      {"SUB", 0, "DOS\\SUB"},
      {"..", 0, "DOS"},
      {"\\", 0, ""},
      {"..", 3, ""},  // never above the root
      {"dos\\.\\sub\\..", 0, "DOS"},
      {"c:/dos//sub/", 0, "DOS\\SUB"},
      {"C:\\NOPE", 3, "DOS\\SUB"},
      {"C:\\DOS\\FORMAT.COM", 3, "DOS\\SUB"},  // a file is no directory
      {"C:\\LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", 3, "DOS\\SUB"},
      {"", 3, "DOS\\SUB"},
      {"C:", 3, "DOS\\SUB"},
      {"B:\\", 15, "DOS\\SUB"},  // no folder
      {"D:\\", 15, "DOS\\SUB"},  // free
      {"1:\\", 15, "DOS\\SUB"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path);
    EXPECT_EQ(ChangeDirectory(Pc(), s.path), s.error);
    EXPECT_EQ(CurrentDirectory(Pc(), 'C'), s.after);
  }
  EXPECT_EQ(Pc().Snapshot().drives[2].currentDirectory, "DOS\\SUB");
}

TEST_F(DosTest, ChangeDirectoryOnANetworkDriveRepointsItsHandle) {
  // F: starts at SYS:LOGIN on handle 1. A change rewrites the directory of that handle and keeps
  // its number, so the drive's own entry need not change; F:\.. is refused because it would climb
  // above the volume.
  struct Step {
    const char* path;
    std::uint8_t error;
    const char* current;
    const char* handle;
  } steps[] = {
      {"F:\\PUBLIC\\UTIL", 0, "PUBLIC\\UTIL", "SYS:PUBLIC/UTIL"},
      {"F:..", 0, "PUBLIC", "SYS:PUBLIC"},
      {"F:\\..", 3, "PUBLIC", "SYS:PUBLIC"},
      {"F:NOPE", 3, "PUBLIC", "SYS:PUBLIC"},
      {"F:\\", 0, "", "SYS:"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path);
    EXPECT_EQ(ChangeDirectory(Pc(), s.path), s.error);
    EXPECT_EQ(CurrentDirectory(Pc(), 'F'), s.current);
    EXPECT_EQ(HandlePath(Pc(), 1), s.handle);
  }
  EXPECT_EQ(CurrentDirectory(Pc(), 'C'), "") << "the default drive did not move";
}

TEST_F(DosTest, ChangeDirectoryOnAFakeRootNeverLeavesTheRoot) {
  ASSERT_EQ(ws_test::MapFakeRoot(Pc(), 'G', "SYS:PUBLIC"), 0);
  // The low byte of the answer is the handle number, and drive 6 is G:. It is read once, as the
  // steps move the handle's directory without giving the drive another handle.
  const auto handle = static_cast<std::uint8_t>(ws_test::DriveInformation(Pc(), 6) & 0xFF);
  // G:\..\LOGIN fails although the volume has a LOGIN directory, because the .. would pass the
  // fake root. G:/UTIL/../UTIL never rises above it and is accepted.
  struct Step {
    const char* path;
    std::uint8_t error;
    const char* current;
    const char* handle;
  } steps[] = {
      {"G:UTIL", 0, "UTIL", "SYS:PUBLIC/UTIL"},
      {"G:\\", 0, "", "SYS:PUBLIC"},
      {"G:..", 3, "", "SYS:PUBLIC"},
      {"G:\\..\\LOGIN", 3, "", "SYS:PUBLIC"},
      {"G:/UTIL/../UTIL", 0, "UTIL", "SYS:PUBLIC/UTIL"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path);
    EXPECT_EQ(ChangeDirectory(Pc(), s.path), s.error);
    EXPECT_EQ(CurrentDirectory(Pc(), 'G'), s.current);
    EXPECT_EQ(HandlePath(Pc(), handle), s.handle);
  }
  // The handle has moved to SYS:PUBLIC/UTIL by now, but the root recorded for the drive must not
  // move with it.
  EXPECT_EQ(Pc().Snapshot().drives[6].fakeRoot, "SYS:PUBLIC");
}

}  // namespace
