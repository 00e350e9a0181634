#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/descriptor.h"
#include "host/io.h"
#include "host/lock.h"
#include "host/replace.h"
#include "support/temp_folder.h"

namespace ws::host {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Reads and writes a few bytes at a time, every other call interrupted.
class Halting : public FileOps {
 public:
  ssize_t Read(int fd, void* data, std::size_t size) override {
    return Interrupted() ? -1 : FileOps::Read(fd, data, std::min<std::size_t>(size, 3));
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (full) {
      return 0;
    }
    return Interrupted() ? -1 : FileOps::Write(fd, data, std::min<std::size_t>(size, 3));
  }
  int Lock(int fd, int operation) override {
    return Interrupted() ? -1 : FileOps::Lock(fd, operation);
  }
  bool full = false;

 private:
  bool Interrupted() {
    if (++calls_ % 2 == 0) {
      return false;
    }
    errno = EINTR;
    return true;
  }
  int calls_ = 0;
};

TEST(HostIoTest, WholeReadsAndWritesGoOnPastShortAndInterruptedCalls) {
  TempFolder folder;
  const fs::path file = folder / "f";
  const std::string text = "sixteen bytes...";
  Halting ops;
  {
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(WriteAll(ops, out.get(), text));
    ops.full = true;
    errno = 0;
    EXPECT_FALSE(WriteAll(ops, out.get(), "more"));
    EXPECT_EQ(errno, ENOSPC) << "a write that takes nothing is a full file";
  }
  EXPECT_EQ(ReadFile(file), text);
  struct Case {
    std::size_t limit;
    bool whole;
  };
  for (const Case& c : {Case{text.size(), true}, Case{text.size() - 1, false}}) {
    SCOPED_TRACE(c.limit);
    Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    std::string read;
    EXPECT_EQ(ReadWhole(ops, in.get(), c.limit, read), c.whole);
    EXPECT_EQ(read.size() > c.limit, !c.whole);
    if (!c.whole) {
      EXPECT_EQ(errno, EFBIG);
    }
  }
}

TEST(HostLockTest, ALockFileIsMadeOnceAndNeverThroughALink) {
  TempFolder folder;
  const fs::path lock = folder / "f.lock";
  int made = 0;
  for (int round = 0; round < 2; ++round) {
    Fd fd(OpenLockFile(RealFileOps(), lock.c_str(), [&](int) { ++made; }));
    EXPECT_TRUE(fd.ok()) << round;
  }
  EXPECT_EQ(made, 1);
  fs::remove(lock);
  fs::create_symlink(folder / "target", lock);
  errno = 0;
  EXPECT_EQ(OpenLockFile(RealFileOps(), lock.c_str(), [&](int) { ++made; }), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fs::exists(folder / "target"));
}

TEST(HostLockTest, AHeldLockIsWaitedForWithinItsBoundAndToldOnce) {
  TempFolder folder;
  const fs::path lock = folder / "f.lock";
  Fd holder(OpenLockFile(RealFileOps(), lock.c_str(), [](int) {}));
  Fd other(OpenLockFile(RealFileOps(), lock.c_str(), [](int) {}));
  ASSERT_TRUE(holder.ok() && other.ok());
  Halting ops;  // interrupted calls are tried again
  int told = 0;
  auto tell = [&] { ++told; };
  using std::chrono::milliseconds;
  EXPECT_EQ(LockWithin(ops, holder.get(), true, milliseconds(0), milliseconds(0), tell),
            Locked::kYes);
  EXPECT_EQ(LockWithin(ops, other.get(), false, milliseconds(0), milliseconds(0), tell),
            Locked::kTimedOut);
  EXPECT_EQ(told, 0) << "a wait of nothing has nothing to tell";
  EXPECT_EQ(LockWithin(ops, other.get(), false, milliseconds(100), milliseconds(0), tell),
            Locked::kTimedOut);
  EXPECT_EQ(told, 1);
  ASSERT_EQ(::flock(holder.get(), LOCK_UN), 0);
  EXPECT_EQ(LockWithin(ops, other.get(), false, milliseconds(0), milliseconds(0), tell),
            Locked::kYes);
  errno = 0;
  EXPECT_EQ(LockWithin(ops, -1, true, milliseconds(0), milliseconds(0), tell), Locked::kFailed);
  EXPECT_EQ(errno, EBADF);
}

TEST(HostReplaceTest, AFileIsReplacedWholeOrNotAtAll) {
  TempFolder folder;
  const fs::path file = folder / "f";
  WriteFile(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  struct Case {
    const char* name;
    bool before;  // what the step before the rename answers
    ReplaceStep step;
    std::string after;
  };
  const Case cases[] = {
      {"refused before the rename", false, ReplaceStep::kBefore, "old"},
      {"replaced", true, ReplaceStep::kDone, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat old {};
    ASSERT_EQ(::stat(file.c_str(), &old), 0);
    int stepFolder = -2;
    const ReplaceOutcome outcome =
        ReplaceFile(RealFileOps(), {file, -1, "f.saving-", &old}, "new", [&](int opened) {
          stepFolder = opened;
          // The new file is whole, under its marked name, beside the old one.
          bool whole = false;
          for (const auto& entry : fs::directory_iterator(folder.path())) {
            struct stat made {};
            if (::stat(entry.path().c_str(), &made) == 0 &&
                entry.path().filename() == MarkedName("f.saving-", made.st_ino)) {
              whole = ReadFile(entry.path()) == "new";
            }
          }
          EXPECT_TRUE(whole);
          return c.before;
        });
    EXPECT_EQ(outcome.step, c.step);
    EXPECT_GE(stepFolder, 0) << "the step is given the folder";
    EXPECT_EQ(ReadFile(file), c.after);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"f"}) << "the temporary file is gone";
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
  }
  EXPECT_EQ(MarkedName("f.saving-", 0x1a2b3c), "f.saving-00000000001a2b3c");
}

}  // namespace
}  // namespace ws::host
