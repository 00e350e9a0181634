/*
 * Tests opening, locking, saving and creating workstation files against real files in temporary
 * folders. Most cases open a file through Writer or Reader, save a changed state, and then compare
 * the file's bytes, its mode or owner, and the folder around it with what they were. FaultyOps is
 * passed in the open options to make one step of a save fail or kill the process, and InChild runs
 * such a save in a process of its own. An opened file holds its lock until it is destroyed, so the
 * inner blocks in the tests decide when the next run can get in. The last parts check how the file
 * is located from the environment and how the default program files are made.
 */
#include "wsfile/store.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "wsfile/default.h"
#include "wsfile/history.h"
#include "wsfile/wsfile.h"

namespace ws::file {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// The third option, false here, is the leave to create a missing workstation; tests that want the
// default made write out their options with true. The null at the end means that no file
// operations are injected.
OpenOptions Writer(std::chrono::milliseconds wait = kDefaultLockWait) {
  return {Access::kWrite, wait, false, nullptr};
}

OpenOptions Reader(std::chrono::milliseconds wait = kDefaultLockWait) {
  return {Access::kRead, wait, false, nullptr};
}

// Lists what saves have left beside the file, by the prefix of their temporary names. An empty
// result is how the tests show that a save cleaned up after itself.
std::vector<std::string> Temporaries(const fs::path& file) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    std::string name = entry.path().filename().string();
    if (name.rfind(TempPrefixOf(file), 0) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

// A changed default workstation, told apart from the default by one variable.
State Changed(const std::string& value) {
  State state = DefaultState();
  state.environment.push_back("MARK=" + value);
  return state;
}

// Every test starts with a freshly created default workstation in a folder of its own.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateWorkstation(file, false).ok()); }

  // Declared before file, whose initial value is built from it: members are initialised in the
  // order of their declaration.
  TempFolder folder;
  fs::path file = folder / "workstation.json";
};

TEST_F(StoreTest, FirstUseCreatesTheDefaultWithItsFolders) {
  // Neither of the two folders above the file exists yet, so a successful open has to make them
  // too.
  fs::path fresh = folder / "state" / "drivemap" / "workstation.json";
  Result<WorkstationFile> missing = WorkstationFile::Open(fresh, Reader());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(),
            "no workstation file " + fresh.string() + " (wsctl init creates one)");
  EXPECT_FALSE(fs::exists(fresh.parent_path())) << "a reader that may not create touches nothing";

  for (Access access : {Access::kRead, Access::kWrite}) {
    SCOPED_TRACE(access == Access::kRead ? "reader" : "writer");
    // Emptied for each access, so that the writer cannot merely find what the reader created.
    fs::remove_all(folder / "state");
    Result<WorkstationFile> opened =
        WorkstationFile::Open(fresh, {access, kDefaultLockWait, true, nullptr});
    ASSERT_TRUE(opened.ok()) << opened.message();
    State expected = DefaultState();
    // The base folder of a loaded state is the folder its file lies in, so the plain default
    // differs from it in this one field.
    expected.baseFolder = fresh.parent_path();
    EXPECT_EQ(opened.value().state(), expected);
    EXPECT_TRUE(fs::is_regular_file(fresh.parent_path() / "drives/c/COMMAND.COM"));
    EXPECT_TRUE(fs::is_directory(fresh.parent_path() / "servers/srv/vol1/APPS/UTIL"));
    EXPECT_TRUE(fs::is_directory(fresh.parent_path() / "servers/srv2/sys/DATA"));
    EXPECT_TRUE(fs::exists(LockFileOf(fresh)));
  }
}

TEST_F(StoreTest, InitRefusesToReplaceWithoutForce) {
  // Any text other than the default would do: it tells a file that was left alone from one that
  // was replaced.
  WriteFile(file, "{}");
  Status again = CreateWorkstation(file, false);
  EXPECT_EQ(again.message(), file.string() + " exists; --force replaces it");
  EXPECT_EQ(ReadFile(file), "{}");
  ASSERT_TRUE(CreateWorkstation(file, true).ok());
  EXPECT_EQ(ReadFile(file), FormatWorkstation(DefaultState()));
}

TEST_F(StoreTest, ARefusedFileIsLeftByteForByte) {
  std::string valid = ReadFile(file);
  std::string badHandle = valid;
  // The text sought is 11 characters long, quotes included. Only its first occurrence changes,
  // which gives drive F a handle that its connection does not have.
  badHandle.replace(badHandle.find("\"handle\": 1"), 11, "\"handle\": 3");
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"not JSON", "{\n  \"format\" 1\n}",
       "line 2, column 12: syntax error while parsing object separator - unexpected number "
       "literal; expected ':'"},
      {"contradiction", badHandle, "drives.F.handle: no handle 3 on connection 1"},
      {"empty", "",
       "line 1, column 1: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {"huge", std::string(kMaxFileSize + 1, ' '), "the file is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(file, c.text);
    for (Access access : {Access::kRead, Access::kWrite}) {
      // Opened with leave to create, which covers a missing file only: one that is there but does
      // not load must not be replaced by the default.
      Result<WorkstationFile> opened =
          WorkstationFile::Open(file, {access, kDefaultLockWait, true, nullptr});
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.message(), file.string() + ": " + c.message);
      EXPECT_TRUE(ReadFile(file) == c.text);
      EXPECT_TRUE(Temporaries(file).empty());
    }
  }
}

// A save writes FormatWorkstation's text whether the servers are those of
// the text it loaded, of an earlier save under the same lock, or new; and
// for a file read by the strict reader (not as the writer lays it out).
TEST_F(StoreTest, EverySaveWritesTheFormattedTextOfItsState) {
  State newer = Changed("2");
  ASSERT_FALSE(newer.servers.empty());
  // Other servers than those in the loaded text, so the writer cannot reuse what it read for them.
  newer.servers.front().versionMinor = 12;
  State older = Changed("4");
  older.servers.front().versionMinor = 10;
  // Two saves of the loaded servers in turn: the second writes them from
  // the text the first kept.
  const std::vector<State> saves = {Changed("1"), Changed("1b"), newer,
                                    Changed("3"), older,         Changed("5")};
  for (const bool laidOut : {true, false}) {
    if (!laidOut) {
      // The leading space leaves the JSON valid but is not how the writer lays it out. Writing the
      // default again also undoes the saves of the first round.
      WriteFile(file, " " + FormatWorkstation(DefaultState()));
    }
    // One writer makes all six saves, so what it remembers of one save is in use at the next.
    Result<WorkstationFile> opened = WorkstationFile::Open(file, Writer());
    ASSERT_TRUE(opened.ok()) << opened.message();
    for (std::size_t i = 0; i < saves.size(); ++i) {
      ASSERT_TRUE(opened.value().Save(saves[i]).ok()) << i;
      EXPECT_EQ(ReadFile(file), FormatWorkstation(saves[i])) << "save " << i << " " << laidOut;
    }
  }
}

// A PC is built from the loaded state with its servers lent, not copied;
// whatever becomes of its state, the writer's state is whole again after.
TEST_F(StoreTest, TheLentServersComeBackSavedOrNot) {
  struct Case {
    const char* name;
    std::function<void(State&)> run;  // what the PC does to its state
    bool saved;
    bool refused;
  };
  // A drive's index is its letter's distance from A, so F is 5. Handle 9 does not exist on its
  // connection, and the check refuses the state.
  const Case cases[] = {
      {"no change", [](State&) {}, false, false},
      {"a change", [](State& s) { s.environment.push_back("MARK=lent"); }, true, false},
      {"a change the check refuses", [](State& s) { s.drives['F' - 'A'].handle = 9; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the default again, since the second one changes the file.
    ASSERT_TRUE(CreateWorkstation(file, true).ok());
    const std::string before = ReadFile(file);
    const std::size_t kept = ReadHistory(file).value().size();
    Result<WorkstationFile> opened = WorkstationFile::Open(file, Writer());
    ASSERT_TRUE(opened.ok()) << opened.message();
    WorkstationFile& writer = opened.value();
    // A full copy made before Lend, as the measure for both the lent state and the writer's state
    // afterwards.
    const State loaded = writer.state();
    ASSERT_FALSE(loaded.servers.empty());
    State lent = writer.Lend();
    EXPECT_EQ(lent, loaded);
    c.run(lent);
    // Copied before SaveLent, which takes the servers back, so the comparison does not depend on
    // what that call leaves in lent.
    State expected = lent;
    const Status status = writer.SaveLent(lent);
    // An unchanged state is a success too, although nothing is written for it.
    EXPECT_EQ(status.ok(), !c.refused) << status.message();
    EXPECT_EQ(writer.state(), c.saved ? expected : loaded);
    EXPECT_EQ(ReadFile(file), c.saved ? FormatWorkstation(expected) : before);
    // The history grows by one entry for a real change, and by none when there was nothing to save
    // or the save was refused.
    EXPECT_EQ(ReadHistory(file).value().size(), kept + (c.saved ? 1 : 0));
  }
}

TEST_F(StoreTest, SaveReplacesTheFileAndKeepsItsMode) {
  ::chmod(file.c_str(), 0640);
  {
    Result<WorkstationFile> opened = WorkstationFile::Open(file, Writer());
    ASSERT_TRUE(opened.ok()) << opened.message();
    ASSERT_TRUE(opened.value().Save(Changed("1")).ok());
  }
  EXPECT_EQ(ReadFile(file), FormatWorkstation(Changed("1")));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the bits for the file's type. A save puts a new file under the name, so the
  // mode survives only because it is carried over.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_TRUE(Temporaries(file).empty());
}

TEST_F(StoreTest, SaveNeedsWriteAccessAndAStateThatLoads) {
  std::string before = ReadFile(file);
  {
    // In a block of its own, because the reader's lock would keep the writer below waiting.
    Result<WorkstationFile> reader = WorkstationFile::Open(file, Reader());
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.value().Save(Changed("1")).message(),
              "cannot save " + file.string() + ": it was opened for reading");
  }
  Result<WorkstationFile> writer = WorkstationFile::Open(file, Writer());
  ASSERT_TRUE(writer.ok());
  State broken = DefaultState();
  broken.drives['F' - 'A'].handle = 9;
  // Sound in every part, but its text is more than a file may hold: control
  // characters take six characters each in it.
  State huge = DefaultState();
  // 11 servers with 64 volumes of 4095 characters, each written as six, come to 17,297,280 bytes,
  // and the limit of 16 MiB is 16,777,216. Ten servers would give 15,724,800 and still fit.
  for (std::uint8_t s = 0; s < 11; ++s) {
    Server& server = huge.servers.emplace_back();
    server.name = "BIG" + std::to_string(s);
    server.address = {1, s};
    for (int v = 0; v < 64; ++v) {
      server.volumes.push_back(
          {.name = "V" + std::to_string(v), .folder = std::string(4095, '\x01')});
    }
  }
  // Shows that the state itself passes the check, so the refusal below can only come from the
  // length of its text.
  ASSERT_TRUE(ValidateState(huge).ok()) << ValidateState(huge).message();
  const State loaded = writer.value().state();
  struct Case {
    const char* name;
    const State& state;
    std::string why;
  };
  const Case cases[] = {
      {"contradiction", broken, "drives.F.handle: no handle 9 on connection 1"},
      {"too large to load", huge, "the file is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writer.value().Save(c.state).message(), "cannot save " + file.string() +
                                                          ": the new state is not valid (" + c.why +
                                                          "); the file is left as it was");
    EXPECT_EQ(ReadFile(file), before);
    // Besides the file, the state in memory must not change either, or the next save of this
    // writer would start from something that was never on disk.
    EXPECT_EQ(writer.value().state(), loaded) << "the state stays what the file holds";
  }
}

TEST_F(StoreTest, AfterASaveTheStateIsWhatOpeningTheFileGives) {
  State state = Changed("1");
  // Two things that a file does not give back as they were saved: the order of the connections and
  // the base folder. The writer has to bring its own state to the same form, without reading the
  // file again.
  std::swap(state.connections[0], state.connections[1]);
  state.baseFolder = "/elsewhere";
  State kept;
  {
    Result<WorkstationFile> writer = WorkstationFile::Open(file, Writer());
    ASSERT_TRUE(writer.ok()) << writer.message();
    ASSERT_TRUE(writer.value().Save(state).ok());
    // Copied out before the block ends, since the writer has to close before the reader opens.
    kept = writer.value().state();
  }
  Result<WorkstationFile> reader = WorkstationFile::Open(file, Reader());
  ASSERT_TRUE(reader.ok()) << reader.message();
  EXPECT_EQ(kept, reader.value().state());
  EXPECT_EQ(kept.connections.at(0).slot, 1) << "connections in slot order";
  EXPECT_EQ(kept.baseFolder, file.parent_path());
}

TEST_F(StoreTest, SaveThroughALinkReplacesItsTarget) {
  fs::path link = folder / "link.json";
  fs::create_symlink(file, link);
  Result<WorkstationFile> opened = WorkstationFile::Open(link, Writer());
  ASSERT_TRUE(opened.ok()) << opened.message();
  // The link is resolved on opening, and the path is that of its target. A rename onto the link
  // itself would replace the link with a file and leave the target as it was.
  EXPECT_EQ(opened.value().path(), file);
  ASSERT_TRUE(opened.value().Save(Changed("1")).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(file), FormatWorkstation(Changed("1")));
}

// The step of a save at which FaultyOps stops; with kNone it only cuts up and interrupts the
// writes.
enum class Step { kNone, kWrite, kSyncFile, kClose, kRename, kSyncFolder };

// File operations that fail, or kill the process, at one step; writes go
// out a few bytes at a time, some interrupted, so that every save retries.
class FaultyOps : public FileOps {
 public:
  // With afterStep the rename is carried out before the stop, so that a kill finds the new file
  // already in place. The other steps do not look at it.
  FaultyOps(Step step, bool kill, bool afterStep = false)
      : step_(step), kill_(kill), after_(afterStep) {}

  ssize_t Write(int fd, const void* data, std::size_t size) override {
    // Every fifth call is interrupted and writes nothing, as a signal can do to write(2); the
    // caller has to repeat the same bytes.
    if (++writes_ % 5 == 0) {
      errno = EINTR;
      return -1;
    }
    // The fault comes at the 21st call. Of the 20 before it, four were interrupted and 16 wrote at
    // most 7 bytes each, so no more than 112 bytes have gone out and a file is left partly
    // written.
    if (step_ == Step::kWrite && writes_ > 20) {
      return Stop(ENOSPC);
    }
    return FileOps::Write(fd, data, std::min<std::size_t>(size, 7));
  }
  int SyncFile(int fd) override {
    return step_ == Step::kSyncFile ? Stop(EIO) : FileOps::SyncFile(fd);
  }
  int Close(int fd) override {
    if (step_ == Step::kClose) {
      // Closed for real before the failure is reported, so that no descriptor stays open in the
      // test process.
      FileOps::Close(fd);
      return Stop(EIO);
    }
    return FileOps::Close(fd);
  }
  int Rename(const char* from, const char* to) override {
    if (step_ != Step::kRename) {
      return FileOps::Rename(from, to);
    }
    if (after_) {
      FileOps::Rename(from, to);
    }
    return Stop(EXDEV);
  }
  int SyncFolder(int fd) override {
    return step_ == Step::kSyncFolder ? Stop(EIO) : FileOps::SyncFolder(fd);
  }

 private:
  // SIGKILL cannot be caught, so no destructor and no clean-up runs after it, just as when a run
  // is killed from outside. Without kill it is an ordinary failing call.
  int Stop(int error) {
    if (kill_) {
      ::raise(SIGKILL);
    }
    errno = error;
    return -1;
  }

  Step step_;
  bool kill_;
  bool after_;
  // Counts calls, not bytes, and includes the interrupted ones.
  int writes_ = 0;
};

TEST_F(StoreTest, AFailedStepLeavesTheOldFile) {
  struct Case {
    Step step;
    std::string why;
  };
  const Case cases[] = {
      {Step::kWrite, "write failed: No space left on device"},
      {Step::kSyncFile, "fsync failed: Input/output error"},
      {Step::kClose, "close failed: Input/output error"},
      {Step::kRename, "rename failed: Invalid cross-device link"},
  };
  std::string before = ReadFile(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // New for each case, since the count of writes must start from zero.
    FaultyOps ops(c.step, false);
    Result<WorkstationFile> opened =
        WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, &ops});
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(opened.value().Save(Changed("1")).message(),
              "cannot save " + file.string() + ": " + c.why + "; the file is left as it was");
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_TRUE(Temporaries(file).empty());
  }
}

TEST_F(StoreTest, ShortAndInterruptedWritesAreRetried) {
  FaultyOps ops(Step::kNone, false);
  Result<WorkstationFile> opened =
      WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, &ops});
  ASSERT_TRUE(opened.ok()) << opened.message();
  // The 7-byte pieces and the interruptions must still add up to the exact text, with nothing lost
  // or written twice.
  ASSERT_TRUE(opened.value().Save(Changed("1")).ok());
  EXPECT_EQ(ReadFile(file), FormatWorkstation(Changed("1")));
}

TEST_F(StoreTest, AFailedFolderFlushIsReportedWithTheNewFileInPlace) {
  FaultyOps ops(Step::kSyncFolder, false);
  Result<WorkstationFile> opened =
      WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, &ops});
  ASSERT_TRUE(opened.ok());
  // The flush comes after the rename, when the old file is already gone from its name. The message
  // therefore says that the state was saved, unlike those of the earlier steps.
  EXPECT_EQ(opened.value().Save(Changed("1")).message(),
            "saved " + file.string() + ", but cannot flush its folder: Input/output error");
  EXPECT_EQ(ReadFile(file), FormatWorkstation(Changed("1")));
}

// Runs body in a child process and returns how it ended.
template <typename Body>
int InChild(Body body) {
  // The child ends through _exit, which skips destructors and exit handlers. An ordinary return
  // would run the rest of the test in the child too and remove the temporary folder that the
  // parent still uses.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The raw status of waitpid, so a caller can tell an exit code from a death by signal with
  // WIFEXITED and WIFSIGNALED.
  return status;
}

TEST_F(StoreTest, AWriterKilledAtAnyStepLeavesTheOldOrTheNewFile) {
  struct Case {
    const char* name;
    Step step;
    bool afterStep;
    bool newFile;  // the file that the next run finds
  };
  const Case cases[] = {
      {"while writing", Step::kWrite, false, false},
      {"before fsync", Step::kSyncFile, false, false},
      {"after closing", Step::kClose, false, false},
      {"before the rename", Step::kRename, false, false},
      {"after the rename", Step::kRename, true, true},
      {"before the folder's fsync", Step::kSyncFolder, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the default back, as a case that got past the rename has left the new state in the
    // file.
    ASSERT_TRUE(CreateWorkstation(file, true).ok());
    std::string before = ReadFile(file);
    int status = InChild([&] {
      FaultyOps ops(c.step, true, c.afterStep);
      Result<WorkstationFile> opened =
          WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, &ops});
      return opened.ok() && opened.value().Save(Changed("new")).ok() ? 0 : 1;
    });
    // A child that exits normally, with 0 or 1, never reached the step, and the case would have
    // shown nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ReadFile(file), c.newFile ? FormatWorkstation(Changed("new")) : before);
    // Before the rename the temporary file is left, and after it that file has become the
    // workstation. Exactly one also means that what an earlier case left has been removed by then.
    EXPECT_EQ(Temporaries(file).size(), c.newFile ? 0u : 1u);

    Result<WorkstationFile> reader = WorkstationFile::Open(file, Reader());
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(Temporaries(file).size(), c.newFile ? 0u : 1u) << "readers remove nothing";
  }
  Result<WorkstationFile> next = WorkstationFile::Open(file, Writer());
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(Temporaries(file).empty()) << "the next writer removes what killed runs left";
}

TEST_F(StoreTest, AWriterRemovesOnlyTheFilesKilledRunsLeft) {
  // A killed save leaves a regular file of one link named after its own
  // inode; nothing else is the store's, however close its name.
  const std::string prefix = TempPrefixOf(file);
  // The entries differ from the first, which is the one to be removed, in one respect each: the
  // kind of file, the number of links, or the name.
  struct Case {
    std::string name;  // "*": the name TempNameOf gives for the entry's own inode
    enum { kFile, kFolder, kLinkToFile, kLinkedTwice } kind;
    bool removed;
  };
  const Case cases[] = {
      {"*", Case::kFile, true},
      {"*", Case::kFolder, false},
      {"*", Case::kLinkToFile, false},
      {"*", Case::kLinkedTwice, false},
      {prefix + "0000000000000001", Case::kFile, false},
      {prefix + "backup-of-monday", Case::kFile, false},
      {"workstation.json.tmp-backup", Case::kFile, false},
      {"workstation.json.tmp-a1B2c3", Case::kFile, false},
      {"other.json.saving-*", Case::kFile, false},
  };
  fs::path target = folder / "target";
  WriteFile(target, "kept");
  std::vector<fs::path> made;
  for (const Case& c : cases) {
    // Made under a plain name first, because the right temporary name holds the inode number, and
    // that is known only once the entry exists. The rename keeps the inode.
    const fs::path scratch = folder / "scratch";
    switch (c.kind) {
      case Case::kFile:
        WriteFile(scratch, "left");
        break;
      case Case::kFolder:
        fs::create_directory(scratch);
        break;
      case Case::kLinkToFile:
        fs::create_symlink(target, scratch);
        break;
      case Case::kLinkedTwice:
        WriteFile(scratch, "left");
        // The second name raises the link count to two, and a file that someone has also linked
        // elsewhere is not a mere leftover.
        fs::create_hard_link(scratch, folder / "second-name");
        break;
    }
    struct stat info {};
    // lstat, so that a symbolic link gives its own inode and not that of its target.
    ASSERT_EQ(::lstat(scratch.c_str(), &info), 0);
    std::string name = c.name;
    if (name == "*") {
      name = TempNameOf(file, info.st_ino);
    } else if (name.back() == '*') {
      // A true temporary name with the right inode, but belonging to another workstation in the
      // same folder, whose files are not this writer's to remove.
      name = TempNameOf(folder / "other.json", info.st_ino);
    }
    made.push_back(folder / name);
    fs::rename(scratch, made.back());
  }
  // Opening for writing is enough to clear the leftovers; nothing is saved here.
  ASSERT_TRUE(WorkstationFile::Open(file, Writer()).ok());
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(made[i].filename().string());
    // symlink_status looks at the entry itself, so the link counts as present whatever its target
    // is.
    EXPECT_EQ(fs::exists(fs::symlink_status(made[i])), !cases[i].removed);
  }
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_EQ(ReadFile(folder / "second-name"), "left");
}

TEST_F(StoreTest, AFileItsOwnerMayNotWriteIsNotReplaced) {
  // By mode, not by access: root could write it, and its owner means it to
  // stay as it is all the same.
  for (mode_t mode : {0444, 0464, 0555}) {
    // None of the three modes has the owner's write bit, 0200. In 0464 the group may write, which
    // makes no difference to the rule.
    SCOPED_TRACE(mode);
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(CreateWorkstation(file, true).ok());
    const std::string before = ReadFile(file);
    ::chmod(file.c_str(), mode);
    std::ostringstream octal;
    // Four octal digits with leading zeros: 0444 would otherwise print as 444.
    octal << std::oct << std::setw(4) << std::setfill('0') << mode;
    const std::string refusal = "cannot save " + file.string() + ": it is read-only (mode " +
                                octal.str() + "); the file is left as it was";
    {
      Result<WorkstationFile> opened = WorkstationFile::Open(file, Writer());
      // Such a file can still be opened for writing, so its lock and its state are to be had; only
      // the save is refused.
      ASSERT_TRUE(opened.ok()) << opened.message();
      EXPECT_EQ(opened.value().Save(Changed("1")).message(), refusal);
    }
    EXPECT_EQ(CreateWorkstation(file, true).message(), refusal) << "not even with --force";
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_TRUE(Temporaries(file).empty());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The refusal must not have lifted the protection on the way either.
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
  ::chmod(file.c_str(), 0644);
}

TEST_F(StoreTest, ASaveByRootKeepsTheOwnerAndGroupOfTheFile) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, which may give a file to another user";
  }
  ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
  ::chmod(file.c_str(), 0620);
  {
    Result<WorkstationFile> opened = WorkstationFile::Open(file, Writer());
    ASSERT_TRUE(opened.ok()) << opened.message();
    ASSERT_TRUE(opened.value().Save(Changed("1")).ok());
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The rename puts a file made by root in place of the old one, so the owner and group have to be
  // set on it; otherwise the user would lose the file at the first save by root.
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
  EXPECT_EQ(info.st_mode & 07777, 0620u);
  EXPECT_EQ(ReadFile(file), FormatWorkstation(Changed("1")));
}

TEST_F(StoreTest, ALockFileMadeByRootIsTheFileOwners) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, which may give a file to another user";
  }
  // A root run with a umask that shuts everyone else out must not shut out
  // the file's owner: the lock file it makes is the owner's, as a save is.
  fs::remove(LockFileOf(file));
  ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
  ::chmod(file.c_str(), 0660);
  // Lets the other user pass through the folder, or the child below would fail there and say
  // nothing about the lock file.
  fs::permissions(folder.path(), fs::perms(0755));
  // The umask belongs to the whole process. It is put back before the result is checked, so a
  // failed assertion cannot leave it set for later tests.
  const mode_t mask = ::umask(077);
  const bool opened = WorkstationFile::Open(file, Writer()).ok();
  ::umask(mask);
  ASSERT_TRUE(opened);
  struct stat info {};
  ASSERT_EQ(::stat(LockFileOf(file).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
  // The umask 077 alone would have left 0600; the full 0660 shows that the mode comes from the
  // workstation file.
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  const int owners = InChild([&] {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. All this happens in a child because the way back to root is closed as well.
    if (::setgroups(0, nullptr) != 0 || ::setgid(4322) != 0 || ::setuid(4321) != 0) {
      // Told apart from 1, which means that the owner could not open the file.
      return 2;
    }
    return WorkstationFile::Open(file, Writer()).ok() ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(owners) && WEXITSTATUS(owners) == 0) << "the owner is locked out";
}

TEST_F(StoreTest, ALinkNamedAsTheLockFileIsRefusedAndNothingIsMadeThroughIt) {
  const fs::path lock = LockFileOf(file);
  const fs::path nowhere = folder / "made-through-the-link";
  const fs::path other = folder / "another-file";
  WriteFile(other, "kept");
  const std::string refusal = "cannot open the lock file " + lock.string() +
                              ": it is a symbolic link, which a lock file is never opened "
                              "through; remove it";
  // A link to nothing could have a file made at its target, and a link to an existing file could
  // have that file opened and locked. Both are tried.
  for (const fs::path& target : {nowhere, other}) {
    SCOPED_TRACE(target.filename().string());
    // Removes the lock file or the link of the round before, not what the link points to.
    fs::remove(lock);
    fs::create_symlink(target, lock);
    EXPECT_EQ(WorkstationFile::Open(file, Writer()).message(), refusal);
    EXPECT_EQ(CreateWorkstation(file, true).message(), refusal);
    // A reader reads without the lock, as where it may not make one.
    EXPECT_TRUE(WorkstationFile::Open(file, Reader()).ok());
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_EQ(ReadFile(other), "kept");
    EXPECT_TRUE(fs::is_symlink(lock));
  }
}

TEST_F(StoreTest, ANameTooLongForItsTemporaryFileIsRefusedBeforeAnythingIsMade) {
  const fs::path top = folder / "long";
  // The longest name that fits, which is 218 bytes, then one byte more, then one far beyond.
  for (std::size_t length : {kMaxFileNameLength, kMaxFileNameLength + 1, std::size_t{250}}) {
    SCOPED_TRACE(length);
    fs::remove_all(top);
    const fs::path named = top / "sub" / std::string(length, 'w');
    const bool fits = length <= kMaxFileNameLength;
    const std::string refusal = "cannot use " + named.string() +
                                " as a workstation file: its name is " + std::to_string(length) +
                                " bytes long, and at most 218 leave room for the names of its "
                                "temporary file and its history";
    Result<WorkstationFile> opened =
        WorkstationFile::Open(named, {Access::kWrite, kDefaultLockWait, true, nullptr});
    if (fits) {
      ASSERT_TRUE(opened.ok()) << opened.message();
      // At exactly the limit the save has to make both the temporary file and the history's file,
      // whose names are longer than the workstation's own.
      EXPECT_TRUE(opened.value().Save(Changed("1")).ok()) << "what loads can be saved";
      continue;
    }
    EXPECT_EQ(opened.message(), refusal);
    EXPECT_EQ(CreateWorkstation(named, false).message(), refusal);
    // Opened with leave to create, so this shows that the name is checked before the first folder
    // is made.
    EXPECT_FALSE(fs::exists(top)) << "no folder, no lock file";
    // An existing file of such a name (made by other means) is refused too,
    // rather than loaded and then not saved.
    fs::create_directories(named.parent_path());
    fs::copy_file(file, named);
    EXPECT_EQ(WorkstationFile::Open(named, Writer()).message(), refusal);
    EXPECT_FALSE(fs::exists(LockFileOf(named)));
  }
  // A long name that is a link to a file of a fitting name saves that file.
  const fs::path link = folder / std::string(250, 'l');
  fs::create_symlink(file, link);
  Result<WorkstationFile> linked = WorkstationFile::Open(link, Writer());
  ASSERT_TRUE(linked.ok()) << linked.message();
  EXPECT_TRUE(linked.value().Save(Changed("2")).ok());
}

std::vector<std::string>& Notices() {
  // Made at the first call and shared by the whole program. The handler captures nothing and
  // reaches the list through this function, and so NoticeTest clears it before each test.
  static std::vector<std::string> notices;
  return notices;
}

// Notices go to this test's list while it lives.
class NoticeTest : public StoreTest {
 protected:
  void SetUp() override {
    // The base class first: it creates the workstation, and whatever that may report comes before
    // the list is cleared and the handler set.
    StoreTest::SetUp();
    Notices().clear();
    SetNoticeHandler([](const std::string& notice) { Notices().push_back(notice); });
  }
  // The handler is global, so it is taken off again and later tests do not write into this list.
  void TearDown() override { SetNoticeHandler(nullptr); }
};

TEST_F(NoticeTest, ACreatedDefaultIsToldAndAnExistingFileIsNot) {
  ASSERT_TRUE(WorkstationFile::Open(file, Writer()).ok());
  EXPECT_TRUE(Notices().empty());
  const fs::path fresh = folder / "new" / "ws.json";
  for (Access access : {Access::kRead, Access::kWrite}) {
    fs::remove_all(fresh.parent_path());
    Notices().clear();
    ASSERT_TRUE(WorkstationFile::Open(fresh, {access, kDefaultLockWait, true, nullptr}).ok());
    // Comparing the whole list shows that the notice came once and that nothing else was said.
    EXPECT_EQ(Notices(),
              std::vector<std::string>{"created the default workstation " + fresh.string()});
  }
  Notices().clear();
  fs::remove_all(fresh.parent_path());
  ASSERT_TRUE(CreateWorkstation(fresh, false).ok());
  EXPECT_TRUE(Notices().empty()) << "init creates it when asked to, and says so itself";
}

TEST_F(NoticeTest, AWaitPastASecondIsToldOnce) {
  // Optional, so that the other thread can destroy the opened file and thereby release its lock
  // while this one waits.
  std::optional<Result<WorkstationFile>> holder;
  holder.emplace(WorkstationFile::Open(file, Writer()));
  ASSERT_TRUE(holder->ok());
  // The holder lets go well after the notice is due, and well before the
  // waiter would give up.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    holder.reset();
  });
  Result<WorkstationFile> waiter = WorkstationFile::Open(file, Reader(std::chrono::seconds(60)));
  // Joined before the first assertion: an early return with the thread still joinable would end
  // the program.
  release.join();
  ASSERT_TRUE(waiter.ok()) << waiter.message();
  EXPECT_EQ(Notices(),
            std::vector<std::string>{"waiting for " + file.string() + ", locked by another run"});
}

// Two processes each add one to a counter in the file 20 times. Reading and saving happen under a
// single lock, so no addition may be lost; without it, both could read the same count and write
// the same next one.
TEST_F(StoreTest, RunsAtOnceAreSerialised) {
  constexpr int kRuns = 20;
  auto run = [&] {
    for (int i = 0; i < kRuns; ++i) {
      Result<WorkstationFile> opened = WorkstationFile::Open(file, Writer());
      if (!opened.ok()) {
        return 1;
      }
      State state = opened.value().state();
      int count = 0;
      for (std::string& variable : state.environment) {
        if (variable.rfind("COUNT=", 0) == 0) {
          // Skips the six characters of COUNT= and reads the number behind them.
          count = std::atoi(variable.c_str() + 6);
          variable.clear();
        }
      }
      // Drops the entry emptied above, so that the state holds one COUNT, the one added last.
      std::erase(state.environment, std::string());
      state.environment.push_back("COUNT=" + std::to_string(count + 1));
      if (!opened.value().Save(state).ok()) {
        return 1;
      }
    }
    return 0;
  };
  pid_t first = ::fork();
  if (first == 0) {
    ::_exit(run());
  }
  // Starts while the first child is still at work; both run the same loop and meet at the lock.
  int second = InChild(run);
  int status = 0;
  ::waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0);
  Result<WorkstationFile> opened = WorkstationFile::Open(file, Reader());
  ASSERT_TRUE(opened.ok());
  // 2 times 20 gives COUNT=40, and it is the last variable because each run appends it.
  EXPECT_EQ(opened.value().state().environment.back(), "COUNT=" + std::to_string(2 * kRuns));
}

TEST_F(StoreTest, TheLockIsSharedByReadersAndTakenWholeByAWriter) {
  // With no time to wait, a held lock is reported at once instead of after the default wait.
  constexpr std::chrono::milliseconds kNoWait{0};
  std::string busy = "the workstation " + file.string() +
                     " is in use by another run; gave up waiting for it after 0 seconds";
  {
    Result<WorkstationFile> writer = WorkstationFile::Open(file, Writer());
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ(WorkstationFile::Open(file, Writer(kNoWait)).message(), busy);
    EXPECT_EQ(WorkstationFile::Open(file, Reader(kNoWait)).message(), busy);
  }
  {
    Result<WorkstationFile> reader = WorkstationFile::Open(file, Reader());
    ASSERT_TRUE(reader.ok());
    EXPECT_TRUE(WorkstationFile::Open(file, Reader(kNoWait)).ok());
    EXPECT_EQ(WorkstationFile::Open(file, Writer(kNoWait)).message(), busy);
  }
  // Both blocks have ended and released their locks, so this last try must succeed at once.
  EXPECT_TRUE(WorkstationFile::Open(file, Writer(kNoWait)).ok());
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  void Set(const char* name, const char* value) {
    // Only the first Set of a name keeps the old value; a second one would otherwise store the
    // test's own value as the one to restore.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      // No value stands for a variable that was not set, which is not the same as one set to an
      // empty text. The destructor unsets the first and restores the second.
      saved_[name] = old == nullptr ? std::nullopt : std::optional<std::string>(old);
    }
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LocateTest, FollowsTheEnvironment) {
  struct Case {
    const char* workstation;
    const char* stateHome;
    const char* home;
    std::string found;  // "" when it cannot be found
  };
  // The three variables are tried in turn: an empty DRIVEMAP_WORKSTATION counts as not set, and a
  // relative XDG_STATE_HOME is passed over in favour of HOME.
  const Case cases[] = {
      {"/w/ws.json", "/s", "/h", "/w/ws.json"},
      {"", "/s", "/h", "/s/drivemap/workstation.json"},
      {nullptr, "relative", "/h", "/h/.local/state/drivemap/workstation.json"},
      {nullptr, nullptr, "/h", "/h/.local/state/drivemap/workstation.json"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found);
    ScopedEnvironment environment;
    environment.Set("DRIVEMAP_WORKSTATION", c.workstation);
    environment.Set("XDG_STATE_HOME", c.stateHome);
    environment.Set("HOME", c.home);
    Result<fs::path> located = LocateWorkstation();
    if (c.found.empty()) {
      EXPECT_EQ(located.message(),
                "cannot find the workstation: set DRIVEMAP_WORKSTATION to its file, or HOME");
    } else {
      ASSERT_TRUE(located.ok());
      EXPECT_EQ(located.value(), c.found);
    }
  }
}

TEST(LocateTest, LockWaitComesFromTheEnvironment) {
  // Whole seconds, so "3" gives 3000 ms, and 0 is a real value that means not to wait. A negative
  // number, a unit behind the number or a value as large as 99999 falls back to the default wait.
  const std::pair<const char*, std::chrono::milliseconds> cases[] = {
      {nullptr, kDefaultLockWait},
      {"0", std::chrono::milliseconds(0)},
      {"3", std::chrono::milliseconds(3000)},
      {"-1", kDefaultLockWait},
      {"2s", kDefaultLockWait},
      {"99999", kDefaultLockWait},
  };
  for (const auto& [text, wait] : cases) {
    SCOPED_TRACE(text == nullptr ? "unset" : text);
    ScopedEnvironment environment;
    environment.Set("DRIVEMAP_LOCK_WAIT", text);
    EXPECT_EQ(LockWaitFromEnvironment(), wait);
  }
}

}  // namespace
}  // namespace ws::file

namespace ws::file {
namespace {

// The program files of a fresh default, by their path below the base folder.
std::map<std::string, std::string> FilesBelow(const fs::path& base) {
  // Maps each path to its content, or to "-> " and the target for a link, so that two trees can be
  // compared in one step. Folders themselves are not listed. The iterator does not descend into
  // links to folders.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    if (entry.is_regular_file() || entry.is_symlink()) {
      files[entry.path().lexically_relative(base).string()] =
          entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                             : ReadFile(entry.path());
    }
  }
  return files;
}

TEST(DefaultFilesTest, AreMadeWholeKeptWhenThereAndNeverMadeThroughALink) {
  TempFolder reference;
  ASSERT_TRUE(CreateDefaultFolders(reference.path()).ok());
  // What a run in an empty folder makes serves as the model, so the test does not have to list the
  // program files itself.
  std::map<std::string, std::string> expected = FilesBelow(reference.path());
  // Indexing a map adds a missing key with an empty text, so this fails for a missing file as well
  // as for an empty one.
  ASSERT_FALSE(expected["drives/c/COMMAND.COM"].empty());

  TempFolder base;
  fs::create_directories(base / "drives/c/DOS");
  // Left empty by a run that could not finish it: mended.
  WriteFile(base / "drives/c/COMMAND.COM", "");
  // The user's own: kept, and so is a link to a file.
  WriteFile(base / "drives/c/AUTOEXEC.BAT", "@ECHO OFF\r\n");
  WriteFile(base / "mine", "mine");
  fs::create_symlink(base / "mine", base / "drives/c/DOS/MEM.EXE");
  ASSERT_TRUE(CreateDefaultFolders(base.path()).ok());
  // The model differs only in what the user had put there. COMMAND.COM is not among the changes:
  // the empty one must have been filled.
  expected["drives/c/AUTOEXEC.BAT"] = "@ECHO OFF\r\n";
  expected["drives/c/DOS/MEM.EXE"] = "-> " + (base / "mine").string();
  expected["mine"] = "mine";
  EXPECT_EQ(FilesBelow(base.path()), expected) << "no file short, and nothing else left";

  // A link to nothing in place of a program file is refused by name; its
  // target is not made.
  const fs::path edit = base / "drives/c/DOS/EDIT.COM";
  // The earlier run made this file; a link to a target that does not exist now takes its place.
  fs::remove(edit);
  fs::create_symlink(base / "outside", edit);
  EXPECT_EQ(CreateDefaultFolders(base.path()).message(),
            "cannot create " + edit.string() +
                ": it is a symbolic link to nothing, which is not followed; remove it");
  EXPECT_FALSE(fs::exists(base / "outside"));
}

}  // namespace
}  // namespace ws::file
