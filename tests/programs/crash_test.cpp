// A long parameter-file run killed with SIGKILL at random points, over and
// over: after every kill the workstation file loads and is either the file
// from before the run or the one the whole run writes, never anything else.
// And a first run killed while it makes the default workstation: each file
// it leaves is whole, and the next run makes the rest.
// Short saving runs, one after another, killed likewise: the history is
// always the one from before the run or the one the run leaves. After every
// kill, a seal left on the lock file vouches only for the folder as it is.
//
// DRIVEMAP_KILL_ROUNDS sets the number of kills (200 when unset).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/history.h"
#include "wsfile/seal.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FilesBelow;
using testing_support::ProgramOptions;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

int Kills() {
  const char* text = std::getenv("DRIVEMAP_KILL_ROUNDS");
  const int kills = text == nullptr ? 0 : std::atoi(text);
  return kills > 0 ? kills : 200;
}

// A parameter file that maps, remaps and moves drives D: to Z: between
// servers, as fake roots and search drives, many times.
std::string LongRun() {
  static const char* const kDirectories[] = {"SRV/VOL1:APPS", "SRV/SYS:PUBLIC/UTIL",
                                             "SRV2/SYS:DATA", "SRV/VOL1:HOME", "SRV2/SYS:PUBLIC"};
  static const char* const kOptions[] = {"", "SEARCH1", "ROOT", "SEARCH3 INS",
                                         "ROOT SEARCH2 NODOT"};
  std::string text;
  for (int line = 0; line < 50; ++line) {
    const char letter = static_cast<char>('D' + line % 23);
    text += std::string(1, letter == 'F' ? 'Z' : letter) + ":=" + kDirectories[line % 5] + " " +
            kOptions[(line / 5) % 5] + "\n";
  }
  return text;
}

// Whether a seal that vouches for file's folder as it stands (none: true)
// tells the truth: no temporary file of a save there, and the history's
// files by name.
bool SealHolds(const fs::path& file, int& sealed) {
  const int lock = ::open(ws::file::LockFileOf(file).c_str(), O_RDONLY | O_CLOEXEC);
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  ws::file::Seal seal;
  if (lock >= 0 && folder >= 0 && ::fstat(folder, &info) == 0) {
    seal = ws::file::ReadSeal(ws::host::RealFileOps(), lock, info, ws::file::HistoryPrefixOf(file));
  }
  ::close(lock);
  ::close(folder);
  if (!seal.sound) {
    return true;
  }
  ++sealed;
  std::vector<std::string> names = seal.history.names;
  std::vector<std::string> there =
      testing_support::EntriesStartingWith(file.parent_path(), ws::file::HistoryPrefixOf(file));
  std::sort(names.begin(), names.end());
  std::sort(there.begin(), there.end());
  struct stat now {};
  return names == there && ::stat(file.c_str(), &now) == 0 && now.st_ino == seal.file &&
         testing_support::EntriesStartingWith(file.parent_path(), ws::file::TempPrefixOf(file))
             .empty();
}

void Pause(std::chrono::microseconds length) {
  const timespec wait{static_cast<time_t>(length.count() / 1000000),
                      static_cast<long>(length.count() % 1000000) * 1000};
  ::nanosleep(&wait, nullptr);
}

TEST(CrashTest, AKilledRunLeavesTheOldFileOrTheNewOne) {
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  ASSERT_FALSE(drivemap.empty());
  TempFolder folder;
  const fs::path file = folder / "ws.json";
  ASSERT_TRUE(ws::file::CreateWorkstation(file, false).ok());
  const fs::path commands = folder / "commands";
  WriteFile(commands, LongRun());
  ProgramOptions options;
  options.folder = folder.path();
  options.out = folder / "run";
  options.args = {"@" + commands.string()};
  options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}, {"DRIVEMAP_LOCK_WAIT", "60"}};

  // The whole run, once, for the file it leaves and how long it takes.
  const std::string before = ReadFile(file);
  const auto start = std::chrono::steady_clock::now();
  const testing_support::ProgramOutcome whole = testing_support::RunProgram(drivemap, options);
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  const std::string after = ReadFile(file);
  ASSERT_NE(after, before);

  std::mt19937 random(20261222);
  std::uniform_int_distribution<long> when(0, length.count() * 6 / 5);
  int old = 0;
  int fresh = 0;
  int midSave = 0;
  int finished = 0;
  int sealed = 0;
  std::set<std::string> temporaries;  // left by killed runs, each counted once
  for (int kill = 0; kill < Kills(); ++kill) {
    WriteFile(file, before);
    const pid_t pid = testing_support::StartProgram(drivemap, options);
    Pause(std::chrono::microseconds(when(random)));
    ::kill(pid, SIGKILL);
    const testing_support::ProgramOutcome run = testing_support::FinishProgram(pid, options);
    finished += run.signal == 0 ? 1 : 0;
    const std::string now = ReadFile(file);
    ASSERT_TRUE(now == before || now == after) << "kill " << kill << " left a third file";
    ASSERT_TRUE(SealHolds(file, sealed))
        << "kill " << kill << ": the seal vouches for another folder";
    ws::Result<ws::file::WorkstationFile> opened = ws::file::WorkstationFile::Open(
        file, {ws::file::Access::kRead, ws::file::kDefaultLockWait, false, nullptr});
    ASSERT_TRUE(opened.ok()) << opened.message();
    (now == before ? old : fresh)++;
    for (const std::string& name :
         testing_support::EntriesStartingWith(folder.path(), "ws.json.saving-")) {
      midSave += temporaries.insert(name).second ? 1 : 0;
    }
  }
  // The next run that may write clears what the killed runs left behind.
  WriteFile(file, before);
  ASSERT_EQ(testing_support::RunProgram(drivemap, options).status, 0);
  EXPECT_EQ(ReadFile(file), after);
  EXPECT_TRUE(testing_support::EntriesStartingWith(folder.path(), "ws.json.saving-").empty());
  std::cout << Kills() << " kills of a " << length.count() / 1000 << " ms run: " << old
            << " left the old file, " << fresh << " the new one (" << finished
            << " of them had ended before the kill); " << midSave
            << " left a temporary file behind; " << sealed << " a seal\n";
}

TEST(CrashTest, AFirstRunKilledWhileMakingTheDefaultLeavesNoFileHalfWritten) {
  // drivemap's first run makes the default; a mapping that fails changes
  // nothing in it (a reading command of wsctl makes nothing).
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  ASSERT_FALSE(drivemap.empty());
  TempFolder folder;
  const fs::path made = folder / "ws";
  ProgramOptions options;
  options.folder = folder.path();
  options.out = folder / "run";
  options.args = {"F:"};
  options.environment = {{"DRIVEMAP_WORKSTATION", (made / "ws.json").string()}};

  const auto start = std::chrono::steady_clock::now();
  const int status = testing_support::RunProgram(drivemap, options).status;
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::map<std::string, std::string> whole = FilesBelow(made);
  ASSERT_TRUE(fs::exists(made / "ws.json"));

  std::mt19937 random(20261225);
  std::uniform_int_distribution<long> when(0, length.count());
  int partial = 0;  // kills that left some of the files, all whole
  for (int kill = 0; kill < Kills(); ++kill) {
    fs::remove_all(made);
    const pid_t pid = testing_support::StartProgram(drivemap, options);
    Pause(std::chrono::microseconds(when(random)));
    ::kill(pid, SIGKILL);
    testing_support::FinishProgram(pid, options);
    const std::map<std::string, std::string> left = FilesBelow(made);
    for (const auto& [name, text] : left) {
      if (name.rfind("ws.json.saving-", 0) == 0) {
        continue;  // the file's own save, which the next writer clears
      }
      ASSERT_TRUE(whole.count(name) != 0 && whole.at(name) == text)
          << "kill " << kill << " left " << name << " not whole";
    }
    partial += !left.empty() && left.size() < whole.size() ? 1 : 0;
    ASSERT_EQ(testing_support::RunProgram(drivemap, options).status, status);
    ASSERT_TRUE(FilesBelow(made) == whole) << "kill " << kill << ": the next run kept a short file";
  }
  std::cout << Kills() << " kills of a " << length.count() / 1000 << " ms first run: " << partial
            << " left part of the default's files\n";
}

// A history as a test compares it: each entry's number, run and state.
struct KeptChange {
  std::uint64_t number;
  std::vector<std::string> run;
  std::string state;
  bool operator==(const KeptChange&) const = default;
};

std::vector<KeptChange> Kept(const fs::path& file) {
  ws::Result<std::vector<ws::file::HistoryEntry>> history = ws::file::ReadHistory(file);
  EXPECT_TRUE(history.ok()) << history.message();
  std::vector<KeptChange> kept;
  if (!history.ok()) {
    return kept;
  }
  for (const ws::file::HistoryEntry& entry : history.value()) {
    std::vector<std::string> run{entry.program};
    run.insert(run.end(), entry.arguments.begin(), entry.arguments.end());
    kept.push_back({entry.number, std::move(run), ReadFile(entry.state)});
  }
  return kept;
}

// The kept states among the history's files beside file, and the highest
// number among them.
std::size_t States(const fs::path& file, std::uint64_t* newest = nullptr) {
  const std::string prefix = ws::file::HistoryPrefixOf(file);
  std::size_t states = 0;
  for (const std::string& name : testing_support::EntriesStartingWith(file.parent_path(), prefix)) {
    if (name.size() > prefix.size() + 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
      ++states;
      if (newest != nullptr) {
        *newest = std::max<std::uint64_t>(
            *newest, std::stoull(name.substr(prefix.size(), name.size() - prefix.size() - 5)));
      }
    }
  }
  return states;
}

TEST(CrashTest, AKilledSaveLeavesTheHistoryAsItWasOrAsTheRunLeavesIt) {
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
  ASSERT_FALSE(drivemap.empty() || wsctl.empty());
  TempFolder folder;
  const fs::path file = folder / "ws.json";
  ASSERT_TRUE(ws::file::CreateWorkstation(file, false).ok());
  ProgramOptions options;
  options.folder = folder.path();
  options.out = folder / "run";
  options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}, {"DRIVEMAP_LOCK_WAIT", "60"}};
  // Saving runs in turn: mappings that differ from one to the next, an
  // edit, and an undo.
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {drivemap, {"G:=SRV/VOL1:APPS", "SEARCH1"}}, {drivemap, {"G:=SRV/SYS:PUBLIC"}},
      {wsctl, {"env", "set", "ROUND=1"}},          {wsctl, {"undo"}},
      {drivemap, {"H:=SRV2/SYS:DATA", "ROOT"}},
  };
  // How long one run takes, for where the kills fall.
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [program, args] : runs) {
    options.args = args;
    ASSERT_EQ(testing_support::RunProgram(program, options).status, 0);
  }
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start) /
                      runs.size();
  // The history past its length, so that every save writes its file into
  // the spare, the oldest state past the length, and makes another.
  const fs::path spare = folder / ws::file::HistorySpareOf(file);
  while (!fs::exists(spare)) {
    for (const auto& [program, args] : runs) {
      options.args = args;
      ASSERT_EQ(testing_support::RunProgram(program, options).status, 0);
    }
  }

  std::mt19937 random(20261225);
  std::uniform_int_distribution<long> when(0, length.count() * 6 / 5);
  int old = 0;
  int fresh = 0;
  int midSave = 0;
  int sealed = 0;
  int spares = 0;
  for (int kill = 0; kill < Kills(); ++kill) {
    const auto& [program, args] = runs[static_cast<std::size_t>(kill) % runs.size()];
    spares += fs::exists(spare) ? 1 : 0;
    // The file made private, or open again, by hand now and then: a save that
    // ends leaves no file of the history more open than the file.
    const mode_t mode = (kill / 3) % 2 == 0 ? 0644 : 0600;
    fs::permissions(file, static_cast<fs::perms>(mode));
    const std::string before = ReadFile(file);
    const std::vector<KeptChange> history = Kept(file);
    options.args = args;
    const pid_t pid = testing_support::StartProgram(program, options);
    Pause(std::chrono::microseconds(when(random)));
    ::kill(pid, SIGKILL);
    testing_support::FinishProgram(pid, options);
    const std::string now = ReadFile(file);
    ASSERT_TRUE(SealHolds(file, sealed))
        << "kill " << kill << ": the seal vouches for another folder";
    const std::vector<KeptChange> kept = Kept(file);
    // Files of entries that do not count: a save killed in the middle.
    std::uint64_t newest = 0;
    States(file, &newest);
    midSave += !kept.empty() && newest > kept.front().number ? 1 : 0;
    if (now == before) {
      ++old;
      ASSERT_EQ(kept, history) << "kill " << kill << ": the file is old, the history is not";
      continue;
    }
    ++fresh;
    const std::string prefix = ws::file::HistoryPrefixOf(file);
    for (const std::string& name : testing_support::EntriesStartingWith(folder.path(), prefix)) {
      struct stat info {};
      ASSERT_EQ(::lstat((folder / name).c_str(), &info), 0);
      ASSERT_EQ(info.st_mode & 0777 & ~mode, 0u) << "kill " << kill << ": " << name;
    }
    // The new file: its change is the newest entry, holding the file from
    // before; the others are those from before, the oldest past the length
    // no longer counted.
    ASSERT_FALSE(kept.empty());
    std::vector<std::string> run{program == drivemap ? "drivemap" : "wsctl"};
    run.insert(run.end(), args.begin(), args.end());
    EXPECT_EQ(kept.front().run, run) << "kill " << kill;
    ASSERT_TRUE(kept.front().state == before) << "kill " << kill;
    std::vector<KeptChange> rest(kept.begin() + 1, kept.end());
    std::vector<KeptChange> expected = history;
    expected.resize(std::min(history.size(), ws::file::kHistoryLength - 1));
    ASSERT_EQ(rest, expected) << "kill " << kill;
  }
  // Every kept state loads, and the next save leaves only whole entries: two
  // files for each of the twenty, and fewer than a batch past them.
  for (const KeptChange& change : Kept(file)) {
    EXPECT_TRUE(ws::file::ParseWorkstation(change.state, folder.path()).ok()) << change.number;
  }
  options.args = {"K:=SRV/SYS:PUBLIC"};
  ASSERT_EQ(testing_support::RunProgram(drivemap, options).status, 0);
  EXPECT_LT(States(file), ws::file::kHistoryLength + ws::file::kHistoryPruneBatch);
  EXPECT_TRUE(testing_support::EntriesStartingWith(folder.path(), "ws.json.saving-").empty());
  EXPECT_TRUE(SealHolds(file, sealed));
  std::cout << Kills() << " kills of saving runs of about " << length.count() / 1000
            << " ms: " << old << " left the old file and history, " << fresh << " the new ones; "
            << "after " << midSave
            << " the history held the state of an entry that does not count; " << sealed
            << " times a seal stood; " << spares << " runs had a spare to write into\n";
}

}  // namespace
