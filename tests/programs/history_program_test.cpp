// wsctl history and wsctl undo as built, over changes made by drivemap and
// by wsctl's edits: the history lists them newest first, undo puts back the
// state from before the last N and is a change of its own (so undoing it
// redoes), refusals leave the file and the history as they were, and the
// history keeps the last 20 changes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "programs/workstation_test.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/history.h"
#include "wsfile/store.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOutcome;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
using Args = std::vector<std::string>;

class HistoryTest : public testing_support::WorkstationTest {
 protected:
  // A run that must succeed; the file it leaves.
  std::string Change(const char* variable, const Args& args) {
    ProgramOutcome run = Run(variable, args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return ReadFile(file);
  }
  // wsctl history with every time stamp as TIME.
  std::string History() {
    ProgramOutcome listed = Wsctl({"history"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    static const std::regex stamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
    return std::regex_replace(listed.out, stamp, "TIME");
  }
};

TEST_F(HistoryTest, UndoPutsBackEarlierStatesAndCanItselfBeUndone) {
  EXPECT_EQ(History(), "No changes of " + file.string() + " are in its history\n");
  const std::string s0 = ReadFile(file);
  const std::string s1 = Change("DRIVEMAP_BIN", {"G:=SRV/VOL1:APPS", "SEARCH1"});
  // A file that a program wrote on a volume is not part of the state.
  const fs::path note = folder / "servers/srv/vol1/APPS/NOTE.TXT";
  WriteFile(note, "kept");
  const std::string s2 = Change("WSCTL_BIN", {"env", "set", "LOGIN=yes"});
  const std::string s3 = Change("WSCTL_BIN", {"unmap", "F"});
  EXPECT_EQ(History(),
            "Changes of " + file.string() +
                ", newest first (wsctl undo N undoes the first N):\n"
                "  1  TIME  wsctl unmap F                      F: deleted\n"
                "  2  TIME  wsctl env set LOGIN=yes            Set LOGIN=yes\n"
                "  3  TIME  drivemap G:=SRV/VOL1:APPS SEARCH1  G:=SRV/VOL1:APPS; PATH changed; "
                "search drives G:\n");

  ProgramOutcome undone = Wsctl({"undo"});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(std::regex_replace(undone.out, std::regex("\\d{4}-\\S+ \\S+"), "TIME"),
            "Undid 1 change; the workstation is as it was before\n"
            "  TIME  wsctl unmap F  (F: deleted)\n"
            "Files in the drives' and volumes' host folders are not part of the workstation: "
            "undo left them as they are\n"
            "The undo is a change in the history too: wsctl undo takes it back\n");
  EXPECT_TRUE(ReadFile(file) == s2);
  // Undoing the undo redoes the change, byte for byte.
  ASSERT_EQ(Wsctl({"undo"}).status, 0);
  EXPECT_TRUE(ReadFile(file) == s3);
  // Newest first: the two undos, then the three changes; undo 5 goes back
  // to before all of them, and the volume's file stays.
  EXPECT_EQ(History(),
            "Changes of " + file.string() +
                ", newest first (wsctl undo N undoes the first N):\n"
                "  1  TIME  wsctl undo                         undid 1 change, back to before "
                "TIME wsctl undo\n"
                "  2  TIME  wsctl undo                         undid 1 change, back to before "
                "TIME wsctl unmap F\n"
                "  3  TIME  wsctl unmap F                      F: deleted\n"
                "  4  TIME  wsctl env set LOGIN=yes            Set LOGIN=yes\n"
                "  5  TIME  drivemap G:=SRV/VOL1:APPS SEARCH1  G:=SRV/VOL1:APPS; PATH changed; "
                "search drives G:\n");
  ASSERT_EQ(Wsctl({"undo", "5"}).status, 0);
  EXPECT_TRUE(ReadFile(file) == s0);
  EXPECT_EQ(ReadFile(note), "kept");
  ASSERT_EQ(Wsctl({"undo", "--file", file.string()}).status, 0);
  EXPECT_TRUE(ReadFile(file) == s3);
  ASSERT_EQ(Wsctl({"undo", "6"}).status, 0);
  EXPECT_TRUE(ReadFile(file) == s1);
}

TEST_F(HistoryTest, RefusedUndosLeaveTheFileAndTheHistory) {
  Change("DRIVEMAP_BIN", {"G:=SRV/VOL1:APPS"});
  const std::string before = ReadFile(file);
  const std::string listed = History();
  const std::string left = "; the file is left as it was\n";
  struct Case {
    Args args;
    int status;
    std::string err;  // "" for CLI11's own message
  };
  const Case cases[] = {
      {{"undo", "2"}, 1, "wsctl: undo: the history of " + file.string() + " holds 1 change" + left},
      {{"undo", "0"}, 1, "wsctl: undo: the number of changes to undo must be 1 or more" + left},
      {{"undo", "-3"}, 1, "wsctl: undo: the number of changes to undo must be 1 or more" + left},
      {{"undo", "two"}, 2, ""},
      {{"undo", "1", "2"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    ProgramOutcome refused = Wsctl(c.args);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(refused.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(refused.err, c.err);
    }
    EXPECT_TRUE(ReadFile(file) == before);
    EXPECT_EQ(History(), listed);
  }

  // A kept state that no longer loads is refused by name.
  ws::Result<std::vector<ws::file::HistoryEntry>> history = ws::file::ReadHistory(file);
  ASSERT_TRUE(history.ok() && history.value().size() == 1) << history.message();
  fs::remove(history.value()[0].state);
  WriteFile(history.value()[0].state, "{}");
  ProgramOutcome broken = Wsctl({"undo"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err.rfind("wsctl: undo: the state kept in " + history.value()[0].state.string() +
                                 " does not load: ",
                             0),
            0u)
      << broken.err;
  EXPECT_TRUE(ReadFile(file) == before);
}

TEST_F(HistoryTest, KeepsTheLastTwentyChanges) {
  std::vector<std::string> states{ReadFile(file)};
  for (int i = 1; i <= 25; ++i) {
    states.push_back(Change("WSCTL_BIN", {"env", "set", "STEP=" + std::to_string(i)}));
  }
  ws::Result<std::vector<ws::file::HistoryEntry>> history = ws::file::ReadHistory(file);
  ASSERT_TRUE(history.ok()) << history.message();
  ASSERT_EQ(history.value().size(), ws::file::kHistoryLength);
  for (std::size_t i = 0; i < history.value().size(); ++i) {
    const ws::file::HistoryEntry& entry = history.value()[i];
    EXPECT_EQ(entry.arguments, Args({"env", "set", "STEP=" + std::to_string(25 - i)}));
    EXPECT_TRUE(ReadFile(entry.state) == states[24 - i]) << i;
  }
  // Beside the records, the folder holds the twenty and fewer than a batch
  // past them, which a later save removes together.
  const std::size_t files =
      testing_support::EntriesStartingWith(file.parent_path(), ws::file::HistoryPrefixOf(file))
          .size();
  EXPECT_LT(files, ws::file::kHistoryLength + ws::file::kHistoryPruneBatch + 1);
  EXPECT_GT(files, ws::file::kHistoryLength + 1);  // 25 changes: 5 past, not yet removed
  EXPECT_EQ(Wsctl({"undo", "21"}).status, 1);
  ASSERT_EQ(Wsctl({"undo", "20"}).status, 0);
  EXPECT_TRUE(ReadFile(file) == states[5]);
}

TEST_F(HistoryTest, AHandEditGoneWrongIsOneUndoAway) {
  Change("WSCTL_BIN", {"env", "set", "A=1"});
  struct Case {
    const char* name;
    std::string text;
    std::string why;  // after "wsctl: FILE: "
  };
  const Case cases[] = {
      {"not JSON", "{ \"dos\": ", "line 1, column 10: "},
      {"a wrong key", "{}\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = ReadFile(file);
    Change("WSCTL_BIN", {"env", "set", std::string("CASE=") + c.name});
    const std::string listed = History();
    WriteFile(file, c.text);
    const std::string notice = "; wsctl undo puts back the state before the newest change\n";
    ProgramOutcome shown = Wsctl({"history"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(std::regex_replace(shown.out, std::regex("\\d{4}-\\S+ \\S+"), "TIME"), listed);
    EXPECT_EQ(shown.err.rfind("wsctl: " + file.string() + ": " + c.why, 0), 0u) << shown.err;
    EXPECT_EQ(shown.err.substr(shown.err.size() - notice.size()), notice);
    // undo puts back the newest kept state, and keeps the broken file first.
    ProgramOutcome undone = Wsctl({"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_TRUE(ReadFile(file) == before);
    ws::Result<std::vector<ws::file::HistoryEntry>> history = ws::file::ReadHistory(file);
    ASSERT_TRUE(history.ok()) << history.message();
    EXPECT_EQ(ReadFile(history.value().front().state), c.text);
  }
}

TEST_F(HistoryTest, AnotherUsersFilesBesideTheWorkstationAreLeftAlone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to make files of user nobody";
  }
  // As in a shared folder: user nobody made the records file before the
  // first save, a state as the newest entry, and, in a second case, the lock.
  const std::string prefix = ws::file::HistoryPrefixOf(file);
  const fs::path records = folder / (prefix + "records");
  const fs::path planted = folder / (prefix + "00000009.json");
  const std::string before = ReadFile(file);
  std::string theirs = before;
  theirs.replace(theirs.find("\"variables\": ["), 14, "\"variables\": [\"THEIRS=1\", ");
  for (const auto& [path, text] : {std::pair{records, std::string()}, std::pair{planted, theirs}}) {
    WriteFile(path, text);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    fs::permissions(path, fs::perms(0666));
  }
  const std::string belongs =
      " alone: it belongs to user 65534, not to the workstation file's owner or this run's user\n";
  const std::string notices =
      "wsctl: left " + records.string() + belongs + "wsctl: left " + planted.string() + belongs;
  ProgramOutcome set = Wsctl({"env", "set", "SECRET=x"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.err, notices);
  EXPECT_EQ(ReadFile(records), "") << "the other user's file got the command line";
  ProgramOutcome listed = Wsctl({"history"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, notices);
  EXPECT_NE(listed.out.find("  1  "), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("  2  "), std::string::npos) << listed.out;
  ASSERT_EQ(Wsctl({"undo"}).status, 0);
  EXPECT_TRUE(ReadFile(file) == before);
  EXPECT_EQ(ReadFile(planted), theirs);

  // A lock file of nobody's: writers refuse it, readers go without it.
  const fs::path lock = ws::file::LockFileOf(file);
  fs::remove(lock);
  WriteFile(lock, "");
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  const std::string refused = "wsctl: cannot use the lock file " + lock.string() +
                              ": it belongs to user 65534, not to the workstation file's owner "
                              "or this run's user; remove it";
  ProgramOutcome edit = Wsctl({"env", "set", "B=2"});
  EXPECT_EQ(edit.status, 1);
  EXPECT_EQ(edit.err, refused + "\n");
  EXPECT_TRUE(ReadFile(file) == before);
  ProgramOutcome shown = Wsctl({"show"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, refused + "; reading " + file.string() + " without the lock\n");
}

TEST_F(HistoryTest, InitForceIsAChangeToo) {
  const std::string mapped = Change("DRIVEMAP_BIN", {"G:=SRV/VOL1:APPS"});
  Change("WSCTL_BIN", {"init", "--force"});
  const std::string listed = History();
  EXPECT_NE(
      listed.find("  1  TIME  wsctl init --force         replaced by the default workstation\n"),
      std::string::npos)
      << listed;
  ASSERT_EQ(Wsctl({"undo"}).status, 0);
  EXPECT_TRUE(ReadFile(file) == mapped);
}

}  // namespace
