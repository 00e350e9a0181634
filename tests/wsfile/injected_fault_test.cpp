// Faults of the host's calls injected through the store's seam, so that
// every way a save, the history's step or a read of the history can fail is
// tried without root, mounts or a tracer. The real-file-system faults are
// tried too, where the machine allows, by tests/programs/save_fault_test.cpp.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_ops.h"
#include "state/change.h"
#include "support/temp_folder.h"
#include "wsfile/default.h"
#include "wsfile/history.h"
#include "wsfile/store.h"

namespace ws::file {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempFolder;

// One value for each host call that InjectedOps overrides. A call tests its own value in Fails
// before it runs, so a new override needs a value here as well.
enum class Call {
  kOpen,
  kMakeTemporary,
  kRead,
  kWrite,
  kReadFolder,
  kStatOf,
  kLock,
  kChmod,
  kLink,
  kRenameAt,
  kRename,
  kSyncFile,
  kSyncFolder,
  kClose,
  kReadAttribute,
  kWriteAttribute,
};

// One call that fails with error: the first (or every, when always is set)
// whose name ends with name. A call on a descriptor goes by the name the
// descriptor was opened under ("." for a temporary file made without one);
// a link by the name it makes.
struct Fault {
  Call call;
  const char* name;  // nullptr: any
  // The errno value that the failing call sets. Zero marks a fault as used up: Fails writes it
  // after the first match and skips such entries from then on.
  int error;
  // For a call that one run may make more than once on the same name: a fault that fires only once
  // would let the second try through, and the case would then test something else.
  bool always = false;
};

// Each override first asks Fails whether a fault applies and otherwise passes the call on to the
// real FileOps. Open and MakeTemporary note the name of each descriptor they hand out, and the
// calls that take only a descriptor look it up there, so a fault can be aimed at one file among
// those a save touches.
class InjectedOps : public FileOps {
 public:
  // The faults are taken by value because Fails uses them up. The const tables of the tests stay
  // as written, and each InjectedOps starts with its faults unspent.
  explicit InjectedOps(std::vector<Fault> faults) : faults_(std::move(faults)) {}

  // The fault is tested before the real open, so a failing open creates nothing. The name is kept
  // just as the caller gave it, relative or with its folder, which is why faults match on the end
  // of it.
  int Open(int folder, const char* name, int flags, mode_t mode) override {
    if (Fails(Call::kOpen, name)) {
      return -1;
    }
    return Named(FileOps::Open(folder, name, flags, mode), name);
  }
  // The test sees the pattern before it is filled in, still ending in XXXXXX, and that is how the
  // case with no temporary file of either kind names it. Named then reads the same buffer after
  // the call, so the descriptor goes by the name the file was really given.
  int MakeTemporary(char* pattern, int flags) override {
    if (Fails(Call::kMakeTemporary, pattern)) {
      return -1;
    }
    return Named(FileOps::MakeTemporary(pattern, flags), pattern);
  }
  ssize_t Read(int fd, void* data, std::size_t size) override {
    return Fails(Call::kRead, NameOf(fd)) ? -1 : FileOps::Read(fd, data, size);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    return Fails(Call::kWrite, NameOf(fd)) ? -1 : FileOps::Write(fd, data, size);
  }
  ssize_t ReadFolder(int fd, void* buffer, std::size_t size) override {
    return Fails(Call::kReadFolder, NameOf(fd)) ? -1 : FileOps::ReadFolder(fd, buffer, size);
  }
  int StatOf(int fd, struct stat& info) override {
    return Fails(Call::kStatOf, NameOf(fd)) ? -1 : FileOps::StatOf(fd, info);
  }
  int Lock(int fd, int operation) override {
    return Fails(Call::kLock, NameOf(fd)) ? -1 : FileOps::Lock(fd, operation);
  }
  int Chmod(int fd, mode_t mode) override {
    return Fails(Call::kChmod, NameOf(fd)) ? -1 : FileOps::Chmod(fd, mode);
  }
  // Matching on the new name separates the links of one save: the one that names a file made
  // without a name, and the one that keeps the replaced state under a name ending in .json.
  int Link(int fromFolder, const char* from, int toFolder, const char* to, int flags) override {
    return Fails(Call::kLink, to) ? -1 : FileOps::Link(fromFolder, from, toFolder, to, flags);
  }
  int RenameAt(int fromFolder, const char* from, int toFolder, const char* to,
               unsigned flags) override {
    return Fails(Call::kRenameAt, to) ? -1
                                      : FileOps::RenameAt(fromFolder, from, toFolder, to, flags);
  }
  int Rename(const char* from, const char* to) override {
    return Fails(Call::kRename, to) ? -1 : FileOps::Rename(from, to);
  }
  int SyncFile(int fd) override {
    return Fails(Call::kSyncFile, NameOf(fd)) ? -1 : FileOps::SyncFile(fd);
  }
  int SyncFolder(int fd) override {
    return Fails(Call::kSyncFolder, NameOf(fd)) ? -1 : FileOps::SyncFolder(fd);
  }
  ssize_t ReadAttribute(int fd, const char* name, void* data, std::size_t size) override {
    return Fails(Call::kReadAttribute, NameOf(fd)) ? -1
                                                   : FileOps::ReadAttribute(fd, name, data, size);
  }
  int WriteAttribute(int fd, const char* name, const void* data, std::size_t size) override {
    return Fails(Call::kWriteAttribute, NameOf(fd)) ? -1
                                                    : FileOps::WriteAttribute(fd, name, data, size);
  }
  int Close(int fd) override {
    // The descriptor is closed all the same, as close(2) does on an error.
    const bool fails = Fails(Call::kClose, NameOf(fd));
    // The real close below may set errno itself, so the injected value is put aside here and
    // restored after it. Without this the message under test could name another error.
    const int error = errno;
    FileOps::Close(fd);
    errno = error;
    return fails ? -1 : 0;
  }

 private:
  // Passes the descriptor through, so the overrides can return its result directly. A failed open
  // is not entered. Close leaves its entry behind, which does no harm: when the system hands out
  // the same number again, the new name overwrites the old one here.
  int Named(int fd, std::string_view name) {
    if (fd >= 0) {
      names_[fd] = std::string(name);
    }
    return fd;
  }
  // A descriptor that was not opened through this object has the empty name, which only a fault
  // with a null or empty name can match.
  std::string NameOf(int fd) const {
    const auto found = names_.find(fd);
    return found == names_.end() ? std::string() : found->second;
  }
  // Finds the first unspent fault for this call whose name is the end of the given one, sets errno
  // from it and returns true. For example, "records" matches ".ws.json.history-records", while
  // ".json" does not. The order of faults_ decides when two entries fit.
  bool Fails(Call call, std::string_view name) {
    for (Fault& fault : faults_) {
      // A null name becomes the empty ending, which every name has.
      const std::string_view end = fault.name == nullptr ? "" : fault.name;
      // The sizes are compared before the subtraction, which is unsigned: for the name "." and the
      // ending "ws.json", 1 - 7 would wrap round and substr would throw.
      if (fault.call == call && fault.error != 0 && name.size() >= end.size() &&
          name.substr(name.size() - end.size()) == end) {
        errno = fault.error;
        if (!fault.always) {
          // Used up, so a retry or a fallback in the same save reaches the real call.
          fault.error = 0;
        }
        return true;
      }
    }
    return false;
  }

  std::vector<Fault> faults_;
  std::map<int, std::string> names_;
};

// Two calls with the same value give equal states, so a test can build a saved state again to
// compare with it instead of keeping it.
State Marked(const std::string& value) {
  State state = DefaultState();
  state.environment.push_back("MARK=" + value);
  return state;
}

std::vector<std::string> Temporaries(const fs::path& file) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    // A search that may only start at position 0 is a test for the prefix.
    if (name.rfind(TempPrefixOf(file), 0) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

// A workstation of its own for each case, saved once, so that it has a
// history of one change and the next save keeps change 2.
class InjectedFaultTest : public ::testing::Test {
 protected:
  // Called once for each case and not from SetUp, which runs once for a whole test. Replacing
  // place destroys the folder of the case before, so no spent history or leftover file reaches the
  // next one.
  void Prepare() {
    place.emplace();
    file = *place / "ws.json";
    ASSERT_TRUE(CreateWorkstation(file, false).ok());
    ASSERT_TRUE(Save(Marked("1")).ok());
  }
  // Opens and saves in one go, and gives up the lock on return, so the next Save or ReadHistory of
  // the test finds the file free. A failure to open comes back in the same way as a failure to
  // save. Without ops no fault is injected.
  Status Save(const State& state, FileOps* ops = nullptr) {
    Result<WorkstationFile> opened =
        WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, ops});
    return opened.ok() ? opened.value().Save(state) : opened.status();
  }
  // text with FILE and FOLDER standing for the workstation's.
  std::string Expanded(std::string text) const {
    // The search goes on behind the inserted path. Starting again at the same place would never
    // end if the path itself held the word.
    for (const auto& [word, value] : {std::pair<std::string, std::string>{"FILE", file.string()},
                                      {"FOLDER", place->path().string()}}) {
      for (std::size_t at = text.find(word); at != std::string::npos;
           at = text.find(word, at + value.size())) {
        text.replace(at, word.size(), value);
      }
    }
    return text;
  }

  // Optional so that Prepare can put a new folder in its place; it is empty until Prepare has run.
  std::optional<TempFolder> place;
  fs::path file;
};

TEST_F(InjectedFaultTest, AFailedSaveIsReportedAndLeavesTheFileAndItsHistory) {
  // Fault keeps only a pointer to its name, so these strings must outlive the table and every
  // InjectedOps made from it.
  const std::string records = ".ws.json.history-records";
  // Prepare has made change 1, so the save under test is the one that keeps a state as number 2.
  const std::string kept = ".ws.json.history-00000002.json";
  // A save that cannot keep the state it is about to replace gives up, since going on would lose
  // that state. The cases of the history's step share this beginning of the reason.
  const std::string keep = "cannot keep the state it replaces: ";
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::string why;  // between "cannot save FILE: " and "; the file is left as it was"
  };
  // Where a case has two faults, the first closes the usual way and the second the way round it: a
  // link refused with EPERM leads to a copy, and the copy then fails in its open or its fsync. The
  // message carries the error of the last way tried.
  const Case cases[] = {
      {"full disk", {{Call::kWrite, ".", ENOSPC}}, "write failed: No space left on device"},
      {"file size limit", {{Call::kWrite, ".", EFBIG}}, "write failed: File too large"},
      {"folder it may not write",
       {{Call::kOpen, ".", EACCES}},
       "cannot create a temporary file: Permission denied"},
      {"read-only file system",
       {{Call::kOpen, ".", EROFS}},
       "cannot create a temporary file: Read-only file system"},
      {"no name for a file made without one",
       {{Call::kLink, "", EIO}},
       "cannot create a temporary file: Input/output error"},
      {"no temporary file of either kind",
       {{Call::kOpen, ".", EOPNOTSUPP}, {Call::kMakeTemporary, "XXXXXX", ENOSPC}},
       "cannot create a temporary file: No space left on device"},
      {"failing fsync", {{Call::kSyncFile, ".", EIO}}, "fsync failed: Input/output error"},
      {"failing close", {{Call::kClose, ".", EIO}}, "close failed: Input/output error"},
      {"file that cannot be replaced",
       {{Call::kRename, "ws.json", EBUSY}},
       "rename failed: Device or resource busy"},
      // The seal the earlier save left unread, so that the folder is listed.
      {"folder that cannot be listed",
       {{Call::kReadAttribute, ".lock", EIO, true}, {Call::kReadFolder, nullptr, EIO, true}},
       keep + "cannot list FOLDER: Input/output error"},
      {"no inode left for the history's records",
       // The survey's read of the records fails as well as the append.
       {{Call::kOpen, records.c_str(), ENOSPC, true}},
       keep + "cannot open " + records + ": No space left on device"},
      {"no room left for a record",
       {{Call::kWrite, records.c_str(), ENOSPC}},
       keep + "cannot write " + records + ": No space left on device"},
      {"a state neither linked nor copied",
       {{Call::kLink, kept.c_str(), EPERM}, {Call::kOpen, kept.c_str(), EACCES}},
       keep + "cannot link or copy the file as " + kept + ": Permission denied"},
      {"a copy that does not reach the disk",
       {{Call::kLink, kept.c_str(), EPERM}, {Call::kSyncFile, kept.c_str(), EIO}},
       keep + "cannot link or copy the file as " + kept + ": Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare();
    const std::string before = ReadFile(file);
    // Read through the real calls, before the faults exist, as the count to compare with after the
    // failed save.
    const Result<std::vector<HistoryEntry>> history = ReadHistory(file);
    ASSERT_TRUE(history.ok()) << history.message();
    InjectedOps ops(c.faults);
    // The whole message is compared, so the step, the system's reason and the promise about the
    // file are all checked.
    EXPECT_EQ(Save(Marked("2"), &ops).message(),
              Expanded("cannot save FILE: " + c.why + "; the file is left as it was"));
    EXPECT_TRUE(ReadFile(file) == before) << "the file was changed";
    EXPECT_TRUE(Temporaries(file).empty());
    const Result<std::vector<HistoryEntry>> after = ReadHistory(file);
    ASSERT_TRUE(after.ok()) << after.message();
    // Whatever the save had already done for the history when it failed, a change that did not
    // take place must not be counted.
    ASSERT_EQ(after.value().size(), history.value().size()) << "the history counts a change";
    // And the next save, with nothing broken, goes through.
    ASSERT_TRUE(Save(Marked(c.name)).ok());
  }
}

// The other half of the table above: here the new file does get into place in every case. Only the
// failed folder flush is told to the caller; for the rest the save finds another way and reports
// success.
TEST_F(InjectedFaultTest, WhatASaveSurvivesItSaysOrGoesAround) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::string error;  // "" when the save succeeds; FILE stands for the file
    bool copied;        // the replaced state is kept as a copy, not a link
  };
  const Case cases[] = {
      {"a folder flush that fails",
       {{Call::kSyncFolder, nullptr, EIO}},
       "saved FILE, but cannot flush its folder: Input/output error",
       false},
      {"a file system without files made nameless", {{Call::kOpen, ".", EOPNOTSUPP}}, "", false},
      {"a file system without links", {{Call::kLink, ".json", EPERM}}, "", true},
      {"a records file that cannot be read", {{Call::kOpen, "records", EACCES}}, "", false},
      {"a seal that cannot be read", {{Call::kReadAttribute, ".lock", EIO}}, "", false},
      {"a lock file that takes no seal", {{Call::kWriteAttribute, ".lock", ENOTSUP}}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare();
    // Taken before the save, because the rename then puts another file, with another inode, under
    // this name.
    struct stat replaced {};
    ASSERT_EQ(::stat(file.c_str(), &replaced), 0);
    const std::string before = ReadFile(file);
    InjectedOps ops(c.faults);
    EXPECT_EQ(Save(Marked(c.name), &ops).message(), Expanded(c.error));
    // The case's name is the value of MARK in the saved state, so finding it in the text shows
    // that this save's state is there.
    EXPECT_NE(ReadFile(file).find(c.name), std::string::npos) << "the new file is not in place";
    EXPECT_TRUE(Temporaries(file).empty());
    const Result<std::vector<HistoryEntry>> history = ReadHistory(file);
    ASSERT_TRUE(history.ok()) << history.message();
    ASSERT_FALSE(history.value().empty());
    // The history lists the newest change first.
    const HistoryEntry& newest = history.value().front();
    EXPECT_EQ(newest.summary, ChangeSummary(Marked("1"), Marked(c.name)));
    EXPECT_TRUE(ReadFile(newest.state) == before);
    struct stat state {};
    ASSERT_EQ(::stat(newest.state.c_str(), &state), 0);
    // A hard link has the inode of the file that was replaced, and a copy has one of its own. So
    // the two numbers differ exactly when the fault on the link forced a copy.
    EXPECT_EQ(state.st_ino != replaced.st_ino, c.copied);
  }
}

TEST_F(InjectedFaultTest, AFailedLockOrReadOfTheHistoryIsReported) {
  Prepare();
  // A second change, so that the reads below have two entries to lose or keep.
  ASSERT_TRUE(Save(Marked("2")).ok());
  const std::string lock = LockFileOf(file).string();
  const std::string folderPath = place->path().string();
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::string why;
  };
  // These faults strike while the file is being opened, before there is anything to save. Each is
  // tried through an Open for writing.
  const Case opening[] = {
      {"a lock the system refuses",
       {{Call::kLock, ".lock", ENOLCK}},
       "cannot lock " + lock + ": No locks available"},
      {"a lock file that cannot be opened",
       {{Call::kOpen, ".lock", EMFILE, true}},
       "cannot open the lock file " + lock + ": Too many open files"},
      {"a file that cannot be read",
       {{Call::kRead, "ws.json", EIO}},
       "cannot read " + file.string() + ": Input/output error"},
      {"a file whose status cannot be read",
       {{Call::kStatOf, "ws.json", EIO}},
       "cannot read " + file.string() + ": Input/output error"},
  };
  for (const Case& c : opening) {
    SCOPED_TRACE(c.name);
    InjectedOps ops(c.faults);
    EXPECT_EQ(
        WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, &ops}).message(),
        c.why);
  }
  // Here the folder is at fault, not a single file, so the whole history is refused. The reason
  // names both the workstation and the folder.
  const Case history[] = {
      {"a folder that cannot be opened",
       {{Call::kOpen, folderPath.c_str(), EACCES}},
       "cannot read the history of " + file.string() + ": cannot open " + folderPath +
           ": Permission denied"},
      {"a folder that cannot be listed",
       {{Call::kReadFolder, nullptr, EIO}},
       "cannot read the history of " + file.string() + ": cannot list " + folderPath +
           ": Input/output error"},
  };
  for (const Case& c : history) {
    SCOPED_TRACE(c.name);
    InjectedOps ops(c.faults);
    EXPECT_EQ(ReadHistory(file, ops).message(), c.why);
  }
  const Result<std::vector<HistoryEntry>> entries = ReadHistory(file);
  ASSERT_TRUE(entries.ok()) << entries.message();
  ASSERT_EQ(entries.value().size(), 2u);
  // Listing the history and reading one kept state are separate steps: the entries come from the
  // real calls above, and the fault strikes only when the text of a state is read.
  InjectedOps ops({{Call::kRead, ".json", EIO}});
  EXPECT_EQ(ReadHistoryState(entries.value()[0], ops).message(),
            "cannot read " + entries.value()[0].state.string() + ": Input/output error");
  // A record that cannot be read leaves its change counted, and says so.
  InjectedOps records({{Call::kOpen, "records", EACCES}});
  const Result<std::vector<HistoryEntry>> unread = ReadHistory(file, records);
  ASSERT_TRUE(unread.ok()) << unread.message();
  ASSERT_EQ(unread.value().size(), 2u);
  EXPECT_EQ(unread.value()[0].program, "?");
  EXPECT_EQ(unread.value()[0].summary, "(the record of this change cannot be read)");
}

}  // namespace
}  // namespace ws::file
