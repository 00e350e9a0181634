#include "wsfile/history.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/change.h"
#include "support/temp_folder.h"
#include "wsfile/default.h"
#include "wsfile/history_record.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::file {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Each distinct value gives a state that differs from the default in the environment alone, which
// is why the summaries of these saves read "environment changed".
State Marked(const std::string& value) {
  State state = DefaultState();
  state.environment.push_back("MARK=" + value);
  return state;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateWorkstation(file, false).ok()); }
  // The run set by SetHistoryRun belongs to the process, not to the fixture; without this reset
  // one test's program and arguments would turn up in the records of the next.
  void TearDown() override { SetHistoryRun({}, {}); }

  // Every call opens the file anew and closes it on return, so each save lists the folder afresh
  // and no lock outlives the call. Pass ops to replace the file operations of this one save; it
  // has to live only until the call returns.
  Status Save(const State& state, FileOps* ops = nullptr) {
    Result<WorkstationFile> opened =
        WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, ops});
    return opened.ok() ? opened.value().Save(state) : opened.status();
  }
  std::vector<HistoryEntry> History() {
    Result<std::vector<HistoryEntry>> history = ReadHistory(file);
    EXPECT_TRUE(history.ok()) << history.message();
    // A failed read gives an empty list as well as a test failure, so callers must assert the size
    // before they index into it.
    return history.ok() ? history.value() : std::vector<HistoryEntry>{};
  }
  // The names of the history's files, without the prefix they share.
  std::vector<std::string> Folder() {
    const std::string prefix = HistoryPrefixOf(file);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) {
        names.push_back(name.substr(prefix.size()));
      }
    }
    // Directory order is unspecified; sorting lets the tests compare whole lists. Digits sort
    // before letters, so "records" and "notes.json" come after the numbered names.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path Entry(const std::string& name) { return folder / (HistoryPrefixOf(file) + name); }

  // Must stay declared before file, whose initialiser uses it: members are initialised in the
  // order of their declaration.
  TempFolder folder;
  fs::path file = folder / "ws.json";
};

TEST_F(HistoryStoreTest, NoEntryUntilAFileIsReplaced) {
  EXPECT_TRUE(Folder().empty());
  EXPECT_TRUE(History().empty());
  const std::string first = ReadFile(file);
  ASSERT_TRUE(Save(Marked("1")).ok());
  EXPECT_EQ(Folder(), std::vector<std::string>({"00000001.json", "records"}));
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].summary, "environment changed");
  // Entry 1 holds the text that the save replaced, not the text it wrote. Comparing inside
  // EXPECT_TRUE keeps a failure from printing two whole files.
  EXPECT_TRUE(ReadFile(History()[0].state) == first);
}

TEST_F(HistoryStoreTest, SavesOfOneOpeningNumberOn) {
  // The first save uses what the opening's listing of the folder found; the
  // next, after it, may not.
  Result<WorkstationFile> opened =
      WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, nullptr});
  ASSERT_TRUE(opened.ok());
  for (const char* mark : {"1", "2", "3"}) {
    ASSERT_TRUE(opened.value().Save(Marked(mark)).ok()) << mark;
  }
  EXPECT_EQ(Folder(), std::vector<std::string>(
                          {"00000001.json", "00000002.json", "00000003.json", "records"}));
  ASSERT_EQ(History().size(), 3u);
  EXPECT_EQ(History()[0].number, 3u);
}

TEST_F(HistoryStoreTest, ARecordKeepsAnyBytesOfTheRun) {
  // Awkward cases for a text record: a space, a backslash followed by x41 that must not come back
  // as "A", control and non-ASCII bytes with a newline among them, and an empty argument. The
  // explicit length 4 fixes how many bytes the third one has.
  const std::vector<std::string> arguments = {"a b", "\\x41", std::string("\x01\n\x7f\xff", 4), "",
                                              "end"};
  SetHistoryRun("pro\\gram\n", arguments);
  Result<WorkstationFile> opened =
      WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, nullptr});
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(opened.value().Save(Marked("1"), "two\nlines \\ and \r").ok());
  // The writer is still open here, so reading the history must not wait for the lock it holds.
  ASSERT_EQ(History().size(), 1u);
  const HistoryEntry entry = History()[0];
  EXPECT_EQ(entry.program, "pro\\gram\n");
  EXPECT_EQ(entry.arguments, arguments);
  EXPECT_EQ(entry.summary, "two\nlines \\ and \r");
  const std::string record = ReadFile(Entry("records"));
  // Newlines inside values must be escaped, or the count would be higher. The twelve lines are one
  // for each of the five arguments plus seven others: the heading, change, when, program,
  // replaces, summary and end.
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 12) << record;
}

TEST_F(HistoryStoreTest, AWriterKilledBeforeItsRenameLeavesNoEntry) {
  ASSERT_TRUE(Save(Marked("1")).ok());
  // A rename that kills the process: the history step before it is done.
  class KillAtRename : public FileOps {
    int Rename(const char*, const char*) override { return ::raise(SIGKILL); }
  };
  const std::string before = ReadFile(file);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves by the signal, or by _exit if the rename is never reached. Either way it
    // does not return into the test framework, where it would run the rest of the test a second
    // time.
    KillAtRename ops;
    ::_exit(Save(Marked("2"), &ops).ok() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(ReadFile(file) == before);
  // The three names are entry 1, the records file and the state stored by the killed save. That
  // state is a copy of a file that was never replaced, so ReadHistory must leave it out.
  EXPECT_EQ(Folder().size(), 3u) << "the killed save's entry is there";
  ASSERT_EQ(History().size(), 1u) << "but does not count";
  EXPECT_EQ(History()[0].number, 1u);

  // The next save removes it and keeps its own.
  ASSERT_TRUE(Save(Marked("3")).ok());
  // Number 2 is not used again: the new entry numbers past the leftover even though the same save
  // removes it.
  EXPECT_EQ(Folder(), std::vector<std::string>({"00000001.json", "00000003.json", "records"}));
  ASSERT_EQ(History().size(), 2u);
  EXPECT_TRUE(ReadFile(History()[0].state) == before);
}

// A file system that makes no hard links: kept states are copies.
class NoLinks : public FileOps {
  int Link(int from, const char* name, int to, const char* made, int flags) override {
    if (std::string_view(made).ends_with(".json")) {
      errno = EPERM;
      return -1;
    }
    return FileOps::Link(from, name, to, made, flags);
  }
};

// Replaces the workstation file as an editor does (a new file renamed over
// it) with text.
void EditByHand(const fs::path& file, const std::string& text) {
  const fs::path edited = file.parent_path() / "edited.tmp";
  WriteFile(edited, text);
  fs::rename(edited, file);
}

TEST_F(HistoryStoreTest, AKeptCopyStaysWhenTheFilesInodeNumberComesBack) {
  // Copied states (as for a file of root's saved by its user): the record
  // names the replaced file's inode, which the file system frees at the
  // rename and gives to the next file made, here a hand edit. Both ways the
  // number comes back are tried: made so by rewriting the record, and by
  // hand edits until ext4 or tmpfs hands the number out again.
  NoLinks copies;
  for (const bool real : {false, true}) {
    SCOPED_TRACE(real ? "the number handed out again" : "the record rewritten");
    fs::remove_all(folder.path());
    fs::create_directories(folder.path());
    ASSERT_TRUE(CreateWorkstation(file, false).ok());
    struct stat replaced {};
    ASSERT_EQ(::stat(file.c_str(), &replaced), 0);
    ASSERT_TRUE(Save(Marked("1"), &copies).ok());
    const std::string kept = ReadFile(Entry("00000001.json"));
    struct stat now {};
    if (real) {
      for (int i = 0; i < 200 && now.st_ino != replaced.st_ino; ++i) {
        EditByHand(file, ReadFile(file) + " ");
        ASSERT_EQ(::stat(file.c_str(), &now), 0);
      }
      if (now.st_ino != replaced.st_ino) {
        std::cout << "skipped: the file system gave no inode number back\n";
        continue;
      }
    } else {
      EditByHand(file, ReadFile(file) + " ");
      ASSERT_EQ(::stat(file.c_str(), &now), 0);
      std::string records = ReadFile(Entry("records"));
      const std::string named = "replaces " + std::to_string(replaced.st_dev) + " " +
                                std::to_string(replaced.st_ino) + "\n";
      ASSERT_NE(records.find(named), std::string::npos) << records;
      records.replace(
          records.find(named), named.size(),
          "replaces " + std::to_string(now.st_dev) + " " + std::to_string(now.st_ino) + "\n");
      WriteFile(Entry("records"), records);
    }
    ASSERT_EQ(History().size(), 1u) << "the kept state is taken for a killed run's";
    ASSERT_TRUE(Save(Marked("2"), &copies).ok());
    ASSERT_EQ(History().size(), 2u);
    EXPECT_TRUE(ReadFile(History()[1].state) == kept);
  }
}

TEST_F(HistoryStoreTest, AFileReplacedDuringARunIsNeverKeptUnderAnothersRecord) {
  // A hand edit renamed over the file after the run read it and before its
  // save: the run's save would link the hand edit under a record naming the
  // file it read, whose number its own new file may get. It is refused; the
  // hand edit stays the file, and the next save keeps it.
  ASSERT_TRUE(Save(Marked("1")).ok());
  const std::string edit = ReadFile(file) + "\n";
  class EditDuringTheRun : public FileOps {
   public:
    explicit EditDuringTheRun(fs::path file, std::string text)
        : file_(std::move(file)), text_(std::move(text)) {}
    int Open(int folder, const char* name, int flags, mode_t mode) override {
      if ((flags & O_TMPFILE) == O_TMPFILE && !text_.empty()) {
        EditByHand(file_, std::exchange(text_, {}));
      }
      return FileOps::Open(folder, name, flags, mode);
    }

   private:
    fs::path file_;
    std::string text_;
  };
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "links" : "copies");
    EditByHand(file, ReadFile(History()[0].state));  // any state but the edit
    class Both : public EditDuringTheRun {
     public:
      Both(fs::path file, std::string text, bool link)
          : EditDuringTheRun(std::move(file), std::move(text)), link_(link) {}
      int Link(int from, const char* name, int to, const char* made, int flags) override {
        if (!link_ && std::string_view(made).ends_with(".json")) {
          errno = EPERM;
          return -1;
        }
        return FileOps::Link(from, name, to, made, flags);
      }

     private:
      bool link_;
    } ops(file, edit, link);
    const std::size_t before = History().size();
    EXPECT_EQ(Save(Marked("2"), &ops).message(),
              "cannot save " + file.string() +
                  ": cannot keep the state it replaces: another program replaced the file since "
                  "this run read it; the file is left as it was");
    EXPECT_TRUE(ReadFile(file) == edit);
    ASSERT_EQ(History().size(), before);
    ASSERT_TRUE(Save(Marked("3")).ok());
    ASSERT_EQ(History().size(), before + 1);
    EXPECT_TRUE(ReadFile(History()[0].state) == edit);
  }
}

// Files whose names end with one of the given ones belong to user 4242, as
// files made by another user in a shared folder do.
class Foreign : public FileOps {
 public:
  explicit Foreign(std::vector<std::string> names) : names_(std::move(names)) {}
  int Open(int folder, const char* name, int flags, mode_t mode) override {
    const int fd = FileOps::Open(folder, name, flags, mode);
    if (fd >= 0) {
      opened_[fd] = name;
    }
    return fd;
  }
  int Stat(int folder, const char* name, struct stat& info, int flags) override {
    return Mark(FileOps::Stat(folder, name, info, flags), name, info);
  }
  int StatOf(int fd, struct stat& info) override {
    return Mark(FileOps::StatOf(fd, info), opened_[fd], info);
  }

 private:
  int Mark(int result, std::string_view name, struct stat& info) {
    for (const std::string& foreign : names_) {
      if (result == 0 && name.ends_with(foreign)) {
        info.st_uid = 4242;
      }
    }
    return result;
  }
  std::vector<std::string> names_;
  std::map<int, std::string> opened_;
};

std::vector<std::string>& Notices() {
  static std::vector<std::string> notices;
  return notices;
}

TEST_F(HistoryStoreTest, FilesOfAnotherUserAreNeitherWrittenCountedNorRestored) {
  SetNoticeHandler([](const std::string& notice) { Notices().push_back(notice); });
  ASSERT_TRUE(Save(Marked("1")).ok());
  // Another user's: a state planted as the newest entry, and the records.
  WriteFile(Entry("00000009.json"), FormatWorkstation(Marked("planted")));
  const std::string records = ReadFile(Entry("records"));
  Foreign ops({".history-00000009.json", ".history-records"});
  const std::string belongs =
      ": it belongs to user 4242, not to the workstation file's owner or "
      "this run's user";
  Notices().clear();
  Result<std::vector<HistoryEntry>> listed = ReadHistory(file, ops);
  ASSERT_TRUE(listed.ok()) << listed.message();
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0].number, 1u);
  EXPECT_EQ(listed.value()[0].program, "?") << "the records were read";
  // A save goes on: it keeps its state, writes no record there, and leaves
  // the other user's files as they are; each is told of once.
  SetHistoryRun("wsctl", {"env", "set", "SECRET=1"});
  ASSERT_TRUE(Save(Marked("2"), &ops).ok());
  EXPECT_EQ(ReadFile(Entry("records")), records);
  EXPECT_EQ(ReadFile(Entry("00000009.json")), FormatWorkstation(Marked("planted")));
  listed = ReadHistory(file, ops);
  ASSERT_TRUE(listed.ok()) << listed.message();
  ASSERT_EQ(listed.value().size(), 2u);
  EXPECT_EQ(listed.value()[0].number, 2u);
  EXPECT_EQ(Notices(), std::vector<std::string>(
                           {"left " + Entry("records").string() + " alone" + belongs,
                            "left " + Entry("00000009.json").string() + " alone" + belongs}));
  // A lock file of another user's: a writer is refused, a reader reads
  // without it.
  Foreign lock({".json.lock"});
  EXPECT_EQ(WorkstationFile::Open(file, {Access::kWrite, kDefaultLockWait, false, &lock}).message(),
            "cannot use the lock file " + LockFileOf(file).string() + belongs + "; remove it");
  Notices().clear();
  EXPECT_TRUE(WorkstationFile::Open(file, {Access::kRead, kDefaultLockWait, false, &lock}).ok());
  EXPECT_EQ(Notices(), std::vector<std::string>(
                           {"cannot use the lock file " + LockFileOf(file).string() + belongs +
                            "; remove it; reading " + file.string() + " without the lock"}));
  SetNoticeHandler(nullptr);
}

TEST_F(HistoryStoreTest, LostAndSpoiltRecordsAreSaidSoAndStrayFilesGo) {
  ASSERT_TRUE(Save(Marked("1")).ok());
  ASSERT_TRUE(Save(Marked("2")).ok());
  // Record 5 cut short, as by a crash, at the end of the records; a state
  // without a record (8); a record of its own without a state (9); and
  // names that are not the history's.
  const std::string records = ReadFile(Entry("records"));
  std::string five = records.substr(records.find("drivemap history record\nchange 2\n"));
  // Both strings are eight characters long, so only the number changes and the rest of record 2
  // stands in for a record 5.
  five.replace(five.find("change 2"), 8, "change 5");
  // Dropping the last ten bytes takes the closing "end" line with it, so the record is incomplete
  // and no newline separates it from whatever is appended next.
  WriteFile(Entry("records"), records + five.substr(0, five.size() - 10));
  WriteFile(Entry("00000005.json"), ReadFile(Entry("00000002.json")));
  WriteFile(Entry("00000008.json"), ReadFile(file));
  WriteFile(Entry("00000009.change"), five);
  WriteFile(Entry("notes.json"), "mine");
  WriteFile(Entry("0000000x.json"), "mine");
  WriteFile(folder / "00000007.json", "not the history's");
  const std::vector<HistoryEntry> listed = History();
  // Listed are 8, 5, 2 and 1. Number 9 has no state to go back to, and the other three names lack
  // either the prefix or a number of digits only.
  ASSERT_EQ(listed.size(), 4u);
  for (std::size_t i : {0u, 1u}) {
    EXPECT_EQ(listed[i].number, i == 0 ? 8u : 5u);
    EXPECT_EQ(listed[i].program, "?");
    EXPECT_EQ(listed[i].summary, "(the record of this change cannot be read)");
    // A time is still given when the record cannot be read, so an entry without a record does not
    // show the epoch.
    EXPECT_NE(listed[i].when, 0);
  }
  EXPECT_EQ(listed[2].number, 2u);
  EXPECT_EQ(listed[2].summary, "environment changed");
  EXPECT_EQ(listed[3].number, 1u);

  // The next save numbers past every name, and its record, written after
  // the one cut short, reads whole.
  SetHistoryRun("test", {"three"});
  ASSERT_TRUE(Save(Marked("3")).ok());
  // The new entry is 10 because the stray 00000009.change counts for numbering, although it was
  // never listed. That file is then gone, while the two names that are not of the history's form
  // stay.
  EXPECT_EQ(Folder(), std::vector<std::string>({"00000001.json", "00000002.json", "00000005.json",
                                                "00000008.json", "0000000x.json", "00000010.json",
                                                "notes.json", "records"}));
  ASSERT_EQ(History().size(), 5u);
  EXPECT_EQ(History()[0].number, 10u);
  EXPECT_EQ(History()[0].arguments, std::vector<std::string>({"three"}));
  EXPECT_EQ(ReadFile(folder / "00000007.json"), "not the history's");
}

// The inodes of the folder's files but the lock file's.
std::set<ino_t> Inodes(const fs::path& folder) {
  std::set<ino_t> inodes;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat info {};
    if (entry.path().extension() != ".lock" && ::lstat(entry.path().c_str(), &info) == 0 &&
        S_ISREG(info.st_mode)) {
      inodes.insert(info.st_ino);
    }
  }
  return inodes;
}

ino_t InodeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(HistoryStoreTest, PastItsLengthASaveMakesAndFreesNoFile) {
  fs::permissions(file, fs::perms(0644));  // whatever the umask: readable by all, as is usual
  for (std::size_t save = 0; save < kHistoryLength + 2; ++save) {
    ASSERT_TRUE(Save(Marked(std::to_string(save))).ok());
  }
  const fs::path spare = folder / HistorySpareOf(file);
  for (int save = 0; save < 3; ++save) {
    SCOPED_TRACE(save);
    const std::set<ino_t> before = Inodes(folder.path());
    const ino_t taken = InodeOf(spare);
    ASSERT_NE(taken, 0u);
    const std::string replaced = ReadFile(file);
    ASSERT_TRUE(Save(Marked("again " + std::to_string(save))).ok());
    EXPECT_EQ(Inodes(folder.path()), before);
    EXPECT_EQ(InodeOf(file), taken) << "the new file is the spare";
    EXPECT_EQ(ReadFile(file), FormatWorkstation(Marked("again " + std::to_string(save))));
    const std::vector<HistoryEntry> history = History();
    ASSERT_EQ(history.size(), kHistoryLength);
    EXPECT_TRUE(ReadFile(history.front().state) == replaced);
  }
}

TEST_F(HistoryStoreTest, ASpareThatAnotherNameOrUserReachesIsNotWritten) {
  fs::permissions(file, fs::perms(0644));  // whatever the umask: readable by all, as is usual
  for (std::size_t save = 0; save < kHistoryLength + 2; ++save) {
    ASSERT_TRUE(Save(Marked(std::to_string(save))).ok());
  }
  const fs::path spare = folder / HistorySpareOf(file);
  const fs::path other = folder / "other";
  struct Case {
    const char* name;
    std::function<void()> make;  // what stands at the spare's name
    bool taken;
  };
  const Case cases[] = {
      {"a file of one link", [] {}, true},
      {"a file with another name", [&] { fs::create_hard_link(spare, other); }, false},
      {"a file the group may write", [&] { fs::permissions(spare, fs::perms(0664)); }, false},
      {"the spare of a file others may not read", [&] { fs::permissions(file, fs::perms(0600)); },
       false},
      {"a link to a file",
       [&] {
         fs::rename(spare, other);
         fs::create_symlink(other, spare);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fs::exists(spare));
    c.make();
    const std::string left = ReadFile(spare);
    const ino_t at = InodeOf(fs::exists(other) ? other : spare);
    ASSERT_TRUE(Save(Marked(c.name)).ok());
    EXPECT_EQ(ReadFile(file), FormatWorkstation(Marked(c.name)));
    EXPECT_EQ(InodeOf(file) == at, c.taken);
    if (fs::exists(other)) {
      EXPECT_EQ(ReadFile(other), left) << "another name's file was written";
    }
    // Back to a spare of one link for the next case.
    fs::remove(other);
    if (fs::is_symlink(spare)) {
      fs::remove(spare);
    }
    if (fs::exists(spare)) {
      fs::permissions(spare, fs::perms(0644));
    }
    fs::permissions(file, fs::perms(0644));
    ASSERT_TRUE(Save(Marked(std::string(c.name) + " again")).ok());
    EXPECT_EQ(History().size(), kHistoryLength);
  }
}

TEST_F(HistoryStoreTest, TheHistoryIsNoMoreOpenThanTheFileIsNow) {
  auto mode = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  // Saved while the file is open to all; each mode is then given to the file
  // by hand before a save, and the history follows it down, never up.
  fs::permissions(file, fs::perms(0666));
  ASSERT_TRUE(Save(Marked("1")).ok());
  ASSERT_TRUE(Save(Marked("2")).ok());
  for (const mode_t now : {0644, 0640, 0600, 0664, 0660, 0600}) {
    SCOPED_TRACE(now);
    fs::permissions(file, static_cast<fs::perms>(now));
    ASSERT_TRUE(Save(Marked(std::to_string(now))).ok());
    for (const std::string& name : Folder()) {
      EXPECT_EQ(mode(Entry(name)) & ~now, 0u) << name;
    }
  }
}

TEST_F(HistoryStoreTest, NoStrayFileStopsSavesOrWrapsTheNumbering) {
  ASSERT_TRUE(Save(Marked("1")).ok());
  const std::string kept = ReadFile(Entry("00000001.json"));
  // Strays: states under the highest numbers a name may hold, with no
  // record; and a record of its own at the highest.
  const std::vector<std::string> strays = {"18446744073709551615.json", "10000000000000000.json",
                                           "18446744073709551615.change"};
  for (const std::string& name : strays) {
    WriteFile(Entry(name), kept);
  }
  for (int i = 2; i <= 4; ++i) {
    ASSERT_TRUE(Save(Marked(std::to_string(i))).ok()) << i;
  }
  const std::vector<HistoryEntry> listed = History();
  ASSERT_EQ(listed.size(), 4u);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].number, 4 - i);
    EXPECT_EQ(listed[i].summary, "environment changed");
  }
  for (const std::string& name : strays) {
    EXPECT_EQ(ReadFile(Entry(name)), kept) << name;
  }

  // A save whose state cannot be kept fails, and its record stands for
  // nothing, even once a file comes to hold its state's name.
  class NoState : public FileOps {
    int Link(int from, const char* name, int to, const char* made, int flags) override {
      errno = EEXIST;
      return std::string_view(made).ends_with("00000005.json")
                 ? -1
                 : FileOps::Link(from, name, to, made, flags);
    }
    int Open(int folder, const char* name, int flags, mode_t mode) override {
      errno = EEXIST;
      return std::string_view(name).ends_with("00000005.json")
                 ? -1
                 : FileOps::Open(folder, name, flags, mode);
    }
  } ops;
  SetHistoryRun("failed", {});
  EXPECT_FALSE(Save(Marked("5"), &ops).ok());
  WriteFile(Entry("00000005.json"), kept);
  ASSERT_EQ(History().size(), 5u);
  EXPECT_EQ(History()[0].number, 5u);
  EXPECT_EQ(History()[0].program, "?");
  SetHistoryRun("next", {});
  ASSERT_TRUE(Save(Marked("6")).ok());
  EXPECT_EQ(History()[0].number, 6u);
  EXPECT_EQ(History()[0].program, "next");
}

TEST_F(HistoryStoreTest, AFifoInTheRecordsPlaceRefusesTheSaveWithoutWaiting) {
  // Opening a FIFO for writing blocks until a reader comes, unless the open is non-blocking; then
  // it fails at once with ENXIO, the "No such device or address" expected below. A save that
  // blocked here would hang the test.
  ASSERT_EQ(::mkfifo(Entry("records").c_str(), 0600), 0);
  const std::string before = ReadFile(file);
  EXPECT_EQ(Save(Marked("1")).message(),
            "cannot save " + file.string() + ": cannot keep the state it replaces: cannot open " +
                HistoryPrefixOf(file) + "records: No such device or address; the file is left " +
                "as it was");
  EXPECT_TRUE(ReadFile(file) == before);
}

TEST_F(HistoryStoreTest, TheEarlierVersionsFolderIsReadAndEmptiedAsItAges) {
  // Entries 1 and 2 as earlier versions kept them, in a folder of their
  // own, each with a record of its own.
  ASSERT_TRUE(Save(Marked("1")).ok());
  ASSERT_TRUE(Save(Marked("2")).ok());
  const fs::path old = OldHistoryFolderOf(file);
  fs::create_directory(old);
  for (const std::string number : {"00000001", "00000002"}) {
    fs::rename(Entry(number + std::string(".json")), old / (number + std::string(".json")));
    WriteFile(old / (number + std::string(".change")),
              "drivemap history record\nwhen 1\nprogram old\nreplaces 0 0\nsummary old " +
                  std::string(number) + "\nend\n");
  }
  // The records file would still describe changes 1 and 2; with it gone, their summaries can come
  // only from the .change files written above.
  fs::remove(Entry("records"));
  ASSERT_TRUE(Folder().empty());
  const std::vector<HistoryEntry> before = History();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].state, old / "00000002.json");
  EXPECT_EQ(before[0].summary, "old 00000002");

  // New entries go beside the file and number on; the old ones count until
  // they pass the last twenty, and then the emptied folder goes.
  ASSERT_TRUE(Save(Marked("3")).ok());
  ASSERT_EQ(History().size(), 3u);
  EXPECT_EQ(History()[0].number, 3u);
  EXPECT_EQ(History()[0].state, Entry("00000003.json"));
  EXPECT_EQ(History()[2].state, old / "00000001.json");
  EXPECT_EQ(History()[2].summary, "old 00000001");
  // With twenty entries kept, the old entry 2 drops out when number 22 is saved. The bound of 40
  // only stops the loop if the folder never goes.
  for (int i = 4; i <= 40 && fs::exists(old); ++i) {
    ASSERT_TRUE(Save(Marked(std::to_string(i))).ok());
  }
  EXPECT_FALSE(fs::exists(old));
  ASSERT_EQ(History().size(), kHistoryLength);
  for (const HistoryEntry& entry : History()) {
    EXPECT_EQ(entry.summary, "environment changed") << entry.number;
  }
}

// The numbers in the names of the history's files: eight digits at least,
// and only one way to write each number, so that no two names are one entry.
TEST(HistoryNumberTest, NamesWriteEachNumberOneWay) {
  const std::pair<std::uint64_t, const char*> written[] = {
      {0, "00000000"},
      {42, "00000042"},
      {99999999, "99999999"},
      {100000000, "100000000"},
      {18446744073709551615ull, "18446744073709551615"},
  };
  for (const auto& [number, text] : written) {
    EXPECT_EQ(PaddedNumber(number), text);
    EXPECT_TRUE(IsPaddedNumber(text)) << text;
  }
  for (const char* text : {"", "0000042", "000000042", "0000004x", "-0000042", " 00000042",
                           "18446744073709551616", "012345678"}) {
    EXPECT_FALSE(IsPaddedNumber(text)) << text;
  }
}

TEST(ChangeSummaryTest, SaysWhatDiffers) {
  const State base = DefaultState();
  struct Case {
    const char* name;
    // A plain function pointer is enough, since none of the lambdas below captures anything.
    void (*change)(State&);
    std::string summary;
  };
  // At most three drives are named and the rest counted: G to K are five, so "2 more". Drives are
  // indexed from A as 0, so the search vector {6, 7} reads G: H:. Parts are joined by semicolons
  // in a fixed order, and clearing the handles in the first case adds nothing to the text.
  const Case cases[] = {
      {"nothing", [](State&) {}, "no change"},
      {"a drive deleted",
       [](State& s) {
         s.drives['F' - 'A'] = Drive{};
         s.connections[0].handles.clear();
       },
       "F: deleted"},
      {"a fake root", [](State& s) { s.drives['F' - 'A'].fakeRoot = "SYS:LOGIN"; },
       "F:=SRV/SYS:LOGIN (fake root SYS:LOGIN)"},
      {"many drives and PATH",
       [](State& s) {
         for (char letter : std::string("GHIJK")) {
           s.drives[letter - 'A'] = s.drives['F' - 'A'];
         }
         s.environment[1] = "PATH=G:.";
         s.searchDriveVector = {6, 7};
       },
       "G:=SRV/SYS:LOGIN, H:=SRV/SYS:LOGIN, I:=SRV/SYS:LOGIN, and 2 more drives; PATH changed; "
       "search drives G: H:"},
      {"connections and the default drive",
       [](State& s) {
         s.connections.pop_back();
         s.primaryConnection = 0;
         s.defaultDrive = 'A';
       },
       "connection 2 ended; primary connection 0; default drive A:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State after = base;
    c.change(after);
    EXPECT_EQ(ChangeSummary(base, after), c.summary);
  }
}

}  // namespace
}  // namespace ws::file
