// The seal a save leaves on the lock file: a writer takes its word for the
// folder only while the folder is as that save left it, and lists it at any
// change, whoever made it.
#include "wsfile/seal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "wsfile/default.h"
#include "wsfile/history.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::file {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::WriteFile;

// The real calls, with the listings of a folder read to their end counted.
class CountingOps : public FileOps {
 public:
  ssize_t ReadFolder(int fd, void* buffer, std::size_t size) override {
    const ssize_t read = FileOps::ReadFolder(fd, buffer, size);
    listings += read == 0 ? 1 : 0;
    return read;
  }
  int listings = 0;
};

State Marked(const std::string& value) {
  State state = DefaultState();
  state.environment.push_back("MARK=" + value);
  return state;
}

Status Save(const fs::path& file, const State& state, FileOps& ops) {
  Result<WorkstationFile> opened =
      WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, &ops});
  return opened.ok() ? opened.value().Save(state) : opened.status();
}

// Waits until a change made now gives the folder other times than those it
// has, on a kernel whose file times move only once a clock tick.
void PastTheFolderTimes(const fs::path& folder) {
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > info.st_mtim.tv_sec ||
        (now.tv_sec == info.st_mtim.tv_sec && now.tv_nsec > info.st_mtim.tv_nsec)) {
      return;
    }
    const timespec wait{0, 1000000};
    ::nanosleep(&wait, nullptr);
  }
}

TEST(SealTest, AWriterListsTheFolderOnlyWhenItChangedSinceTheLastSave) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> change;
    bool listed;
  };
  auto stale = [](const fs::path& file) {
    // What a save killed before its rename leaves.
    const fs::path scratch = file.parent_path() / "scratch";
    WriteFile(scratch, "left");
    struct stat info {};
    ::stat(scratch.c_str(), &info);
    fs::rename(scratch, file.parent_path() / TempNameOf(file, info.st_ino));
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, false},
      {"the file written in place",
       [](const fs::path& file) { WriteFile(file, FormatWorkstation(Marked("hand"))); }, false},
      {"a file added", [](const fs::path& file) { WriteFile(file.parent_path() / "notes", "x"); },
       true},
      {"a temporary file a killed save left", stale, true},
      {"a kept state removed",
       [](const fs::path& file) {
         const Result<std::vector<HistoryEntry>> history = ReadHistory(file);
         ASSERT_TRUE(history.ok() && !history.value().empty());
         fs::remove(history.value().back().state);
       },
       true},
      {"the file replaced by another program",
       [](const fs::path& file) {
         const fs::path other = file.parent_path() / "edited";
         WriteFile(other, FormatWorkstation(Marked("edited")));
         fs::rename(other, file);
       },
       true},
      {"the seal taken off",
       [](const fs::path& file) { ::removexattr(LockFileOf(file).c_str(), "user.drivemap.seal"); },
       true},
      {"the seal broken in place, as by a run killed after it took the seal off",
       [](const fs::path& file) {
         const int lock = ::open(LockFileOf(file).c_str(), O_RDWR | O_CLOEXEC);
         char seal[4000];
         const ssize_t size = ::fgetxattr(lock, "user.drivemap.seal", seal, sizeof seal);
         ASSERT_GT(size, 0);
         BreakSeal(host::RealFileOps(), lock, static_cast<std::size_t>(size));
         ::close(lock);
       },
       true},
      {"a save of another workstation beside it",
       [](const fs::path& file) {
         ASSERT_TRUE(CreateWorkstation(file.parent_path() / "other.json", false).ok());
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path file = folder / "ws.json";
    ASSERT_TRUE(CreateWorkstation(file, false).ok());
    CountingOps ops;
    for (int save = 0; save < 3; ++save) {
      ASSERT_TRUE(Save(file, Marked(std::to_string(save)), ops).ok());
    }
    char seal[1];
    if (::getxattr(LockFileOf(file).c_str(), "user.drivemap.seal", seal, 0) < 0) {
      GTEST_SKIP() << "the file system keeps no extended attributes here: no seal";
    }
    ASSERT_EQ(ops.listings, 1) << "the first save lists, those after it do not";
    PastTheFolderTimes(folder.path());
    c.change(file);
    ops.listings = 0;
    ASSERT_TRUE(Save(file, Marked("next"), ops).ok());
    EXPECT_EQ(ops.listings > 0, c.listed);
    // Whatever way the save took, the history and the folder are as a
    // listing leaves them: the change just made the newest entry, no file
    // of a killed run left.
    const Result<std::vector<HistoryEntry>> history = ReadHistory(file);
    ASSERT_TRUE(history.ok()) << history.message();
    ASSERT_FALSE(history.value().empty());
    EXPECT_EQ(history.value().front().number, 4u);
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(TempPrefixOf(file)));
    }
  }
}

// Taking a seal off frees the block the file system keeps a long attribute
// in; a seal is broken by writing over it at its own length instead. A
// broken seal vouches for nothing and is not broken again; where it cannot
// be written, the seal is removed.
TEST(SealTest, ASealIsBrokenInPlaceAtItsOwnLength) {
  class Refusing : public FileOps {
   public:
    int WriteAttribute(int, const char*, const void*, std::size_t) override {
      errno = ENOSPC;
      return -1;
    }
  };
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the broken seal refused" : "the broken seal written");
    TempFolder folder;
    const fs::path file = folder / "ws.json";
    ASSERT_TRUE(CreateWorkstation(file, false).ok());
    CountingOps ops;
    ASSERT_TRUE(Save(file, Marked("sealed"), ops).ok());
    const int lock = ::open(LockFileOf(file).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    char text[4000];
    const ssize_t size = ::fgetxattr(lock, "user.drivemap.seal", text, sizeof text);
    if (size < 0) {
      ::close(lock);
      GTEST_SKIP() << "the file system keeps no extended attributes here: no seal";
    }
    struct stat info {};
    ASSERT_EQ(::stat(folder.path().c_str(), &info), 0);
    ASSERT_TRUE(ReadSeal(ops, lock, info, HistoryPrefixOf(file)).sound);
    Refusing refusing;
    FileOps& breaker = refused ? refusing : static_cast<FileOps&>(ops);
    BreakSeal(breaker, lock, static_cast<std::size_t>(size));
    const ssize_t after = ::fgetxattr(lock, "user.drivemap.seal", text, sizeof text);
    if (refused) {
      EXPECT_LT(after, 0) << "a seal that could not be broken in place is removed";
    } else {
      EXPECT_EQ(after, size);
      const Seal seal = ReadSeal(ops, lock, info, HistoryPrefixOf(file));
      EXPECT_FALSE(seal.present);
      EXPECT_FALSE(seal.sound);
    }
    ::close(lock);
    ops.listings = 0;
    ASSERT_TRUE(Save(file, Marked("next"), ops).ok());
    EXPECT_GT(ops.listings, 0);
    ASSERT_EQ(::stat(folder.path().c_str(), &info), 0);
    const int again = ::open(LockFileOf(file).c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_TRUE(ReadSeal(ops, again, info, HistoryPrefixOf(file)).sound);
    ::close(again);
  }
}

}  // namespace
}  // namespace ws::file
