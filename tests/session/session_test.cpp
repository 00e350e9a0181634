/*
 * Checks how a Session stands between a program's INT 21h calls and the workstation file. Each
 * test builds one on a path in a fresh temporary folder, drives it through registers, calls Finish
 * where the outcome is a save, and then judges the file by its content, its inode or a second
 * open. The first call loads and locks the file, and Finish saves a changed state and releases the
 * lock. The two failure tests run the session in a child process, because there the process is
 * meant to end.
 */
#include "session/session.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "wsfile/default.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::session {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Busy asks for a file that a session in this same thread holds, so waiting could only delay the
// answer.
constexpr std::chrono::milliseconds kNoWait{0};

// Tells a replaced file from an untouched one: a new file put in the old one's place has another
// inode, while a rewrite in place keeps it.
ino_t InodeOf(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_ino;
}

// A session's unusable workstation: the reason on stderr and exit status 3,
// so that a test tells the handler's exit from any other.
[[noreturn]] void ExitThree(const Status& why) {
  std::fprintf(stderr, "unusable: %s\n", why.message().c_str());
  std::exit(3);
}

// Any failure to open counts as busy, a missing file included, so the caller first checks that the
// file is there. A successful open is let go again on return.
bool Busy(const fs::path& file) {
  return !file::WorkstationFile::Open(file, {file::Access::kRead, kNoWait, false, nullptr}).ok();
}

class SessionTest : public ::testing::Test {
 protected:
  TempFolder folder;
  // Must follow folder, which its initializer uses. The "ws" folder is not created here, so a test
  // can see whether the session makes it.
  fs::path file = folder / "ws" / "workstation.json";
};

TEST_F(SessionTest, ARunThatMakesNoCallTouchesNothing) {
  Session session({file, kNoWait, ExitThree});
  EXPECT_FALSE(session.Started());
  EXPECT_TRUE(session.Finish().ok());
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(SessionTest, TheFirstCallLoadsAndLocksUntilFinish) {
  Session session({file, kNoWait, ExitThree});
  seam::Registers regs;
  regs.set_ah(0x30);  // DOS version
  session.Int21(regs);
  EXPECT_EQ(regs.al(), 5);
  EXPECT_TRUE(session.Started());
  EXPECT_EQ(ReadFile(file), file::FormatWorkstation(file::DefaultState()))
      << "created on first use";
  EXPECT_TRUE(Busy(file));
  // Taken after the first call, which created the file, so only a save by Finish could change it.
  ino_t before = InodeOf(file);
  EXPECT_TRUE(session.Finish().ok());
  EXPECT_EQ(InodeOf(file), before) << "an unchanged state is not written";
  // The session object still exists here, so it is Finish that releases the lock, not the
  // destructor.
  EXPECT_FALSE(Busy(file));
}

TEST_F(SessionTest, FinishWritesWhatTheRunChanged) {
  ASSERT_TRUE(file::CreateWorkstation(file, false).ok());
  {
    Session session({file, kNoWait, ExitThree});
    seam::Registers regs;
    regs.ax = 0xF000;  // set the preferred connection
    regs.set_dl(2);
    session.Int21(regs);
    ASSERT_TRUE(session.Finish().ok());
  }
  Result<file::WorkstationFile> saved = file::WorkstationFile::Open(file, {});
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved.value().state().preferredConnection, 2);
}

// The loaded PC is handed over once, at the first call; a call made to it
// directly changes what the session saves.
TEST_F(SessionTest, TheLoadedPcIsHandedOverOnceAndItsCallsAreTheSessions) {
  ASSERT_TRUE(file::CreateWorkstation(file, false).ok());
  // Static because the lambda captures nothing, and reset by hand below because statics keep their
  // values when the test is repeated in one process.
  static seam::Machine* handed = nullptr;
  static int calls = 0;
  handed = nullptr;
  calls = 0;
  {
    Session session({file, kNoWait, ExitThree, [](seam::Machine& loaded) {
                       handed = &loaded;
                       ++calls;
                     }});
    EXPECT_EQ(calls, 0);
    seam::Registers regs;
    regs.set_ah(0x30);
    session.Int21(regs);
    session.Int21(regs);
    ASSERT_EQ(calls, 1);
    ASSERT_NE(handed, nullptr);
    EXPECT_NE(handed, &session);
    // Clears what the earlier calls left in the registers, so that the 2 read back below can only
    // come from the PC's state.
    regs = {};
    regs.ax = 0xF000;  // set the preferred connection, on the PC itself
    regs.set_dl(2);
    handed->Int21(regs);
    regs = {};
    regs.ax = 0xF001;  // and read it back through the session
    session.Int21(regs);
    EXPECT_EQ(regs.al(), 2);
    ASSERT_TRUE(session.Finish().ok());
  }
  Result<file::WorkstationFile> saved = file::WorkstationFile::Open(file, {});
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved.value().state().preferredConnection, 2);
}

TEST_F(SessionTest, AnUnusableWorkstationGoesToTheHandlerAndStaysAsItWas) {
  fs::create_directories(file.parent_path());
  std::string broken = file::FormatWorkstation(file::DefaultState());
  // The 11 characters are the whole of the searched text. The first match belongs to drive F, as
  // the expected message shows, and handle 3 is one that connection 1 does not have.
  broken.replace(broken.find("\"handle\": 1"), 11, "\"handle\": 3");
  WriteFile(file, broken);
  EXPECT_EXIT(
      {
        Session session({file, kNoWait, ExitThree});
        seam::Registers regs;
        regs.set_ah(0x19);
        session.Int21(regs);
      },
      ::testing::ExitedWithCode(3),
      "^unusable: " + file.string() + ": drives.F.handle: no handle 3 on connection 1\n$");
  // The child process worked on the same file on disk, so this shows that the failed load left it
  // alone.
  EXPECT_EQ(ReadFile(file), broken);
}

TEST_F(SessionTest, AHandlerThatReturnsDoesNotLetTheCallGoOn) {
  fs::create_directories(file);  // a folder where the file should be
  // The child must end by a signal or a non-zero status, so an Int21 that simply came back would
  // fail the test.
  EXPECT_DEATH(
      {
        Session session({file, kNoWait, [](const Status&) {}});
        seam::Registers regs;
        regs.set_ah(0x19);
        session.Int21(regs);
      },
      "");
}

}  // namespace
}  // namespace ws::session
