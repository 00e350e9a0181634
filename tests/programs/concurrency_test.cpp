// Many drivemap runs at once on one workstation file, with wsctl reading it
// all the while: every run waits its turn, no update is lost, and no reader
// ever sees a file that is not whole.
//
// DRIVEMAP_STRESS_ROUNDS sets how many parameter-file runs each process
// makes (3 when unset); raise it for a longer run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOptions;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

constexpr int kProcesses = 16;
constexpr int kLinesPerRun = 12;
constexpr int kReaders = 2;
constexpr int kReadsPerReader = 15;
// One drive letter per process; F: is the default workstation's own.
constexpr char kLetters[] = "DEGHIJKLMNOPQRST";
static_assert(sizeof kLetters - 1 == kProcesses);

struct Directory {
  const char* named;  // as a command names it
  std::uint8_t slot;
  const char* kept;  // as the server keeps it
};
constexpr Directory kDirectories[] = {
    {"SRV/VOL1:APPS", 1, "VOL1:APPS"},
    {"SRV/SYS:PUBLIC", 1, "SYS:PUBLIC"},
    {"SRV/VOL1:HOME", 1, "VOL1:HOME"},
    {"SRV2/SYS:DATA", 2, "SYS:DATA"},
    {"SRV/SYS:PUBLIC/UTIL", 1, "SYS:PUBLIC/UTIL"},
    {"srv2\\sys:public", 2, "SYS:PUBLIC"},
    {"SRV/VOL1:APPS/UTIL", 1, "VOL1:APPS/UTIL"},
};

struct Options {
  const char* words;
  bool root;
  bool search;
  bool nodot;
};
// Search drives are always added at the end (SEARCH16 is clamped to the
// number of elements plus one), so no process's search drive replaces
// another's; only the first half of the processes use them, which keeps
// PATH below 16 elements.
constexpr Options kRegularOptions[] = {{"", false, false, false}, {"ROOT", true, false, false}};
constexpr Options kSearchOptions[] = {{"SEARCH16", false, true, false},
                                      {"", false, false, false},
                                      {"ROOT SEARCH16 NODOT", true, true, true},
                                      {"SEARCH16 INS", false, true, false},
                                      {"ROOT SEARCH16", true, true, false}};

struct Mapping {
  const Directory* directory;
  const Options* options;
};

Mapping MappingOf(int process, int round, int line) {
  const std::size_t d = static_cast<std::size_t>(process + 5 * round + line);
  const std::size_t o = static_cast<std::size_t>(process + round + line);
  const bool searching = process < kProcesses / 2;
  return {&kDirectories[d % std::size(kDirectories)],
          searching ? &kSearchOptions[o % std::size(kSearchOptions)]
                    : &kRegularOptions[o % std::size(kRegularOptions)]};
}

int Rounds() {
  const char* text = std::getenv("DRIVEMAP_STRESS_ROUNDS");
  const int rounds = text == nullptr ? 0 : std::atoi(text);
  return rounds > 0 ? rounds : 3;
}

// Forks a worker that runs body and exits with its result.
template <typename Body>
pid_t Worker(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body());
  }
  return pid;
}

TEST(ConcurrencyTest, RunsAtOnceLoseNoUpdateAndReadersSeeWholeFiles) {
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
  ASSERT_FALSE(drivemap.empty() || wsctl.empty());
  TempFolder folder;
  const fs::path file = folder / "ws.json";
  ASSERT_TRUE(ws::file::CreateWorkstation(file, false).ok());
  const int rounds = Rounds();
  ProgramOptions base;
  base.folder = folder.path();
  base.environment = {{"DRIVEMAP_WORKSTATION", file.string()}, {"DRIVEMAP_LOCK_WAIT", "600"}};

  std::vector<pid_t> workers;
  for (int p = 0; p < kProcesses; ++p) {
    workers.push_back(Worker([&, p] {
      for (int r = 0; r < rounds; ++r) {
        const fs::path commands = folder / ("p" + std::to_string(p) + "-" + std::to_string(r));
        std::string text;
        for (int line = 0; line < kLinesPerRun; ++line) {
          const Mapping m = MappingOf(p, r, line);
          text += std::string(1, kLetters[p]) + ":=" + m.directory->named + " " + m.options->words +
                  "\n";
        }
        WriteFile(commands, text);
        ProgramOptions options = base;
        options.args = {"@" + commands.string()};
        options.out = commands;
        const testing_support::ProgramOutcome run = testing_support::RunProgram(drivemap, options);
        if (run.status != 0 || run.out.find("could not be completed") != std::string::npos) {
          WriteFile(folder / ("failed-" + std::to_string(p)), run.out + run.err);
          return 1;
        }
      }
      return 0;
    }));
  }
  for (int reader = 0; reader < kReaders; ++reader) {
    workers.push_back(Worker([&, reader] {
      for (int i = 0; i < kReadsPerReader; ++i) {
        ProgramOptions options = base;
        options.args = {"show", "--json", file.string()};
        options.out = folder / ("reader-" + std::to_string(reader));
        const testing_support::ProgramOutcome shown = testing_support::RunProgram(wsctl, options);
        if (shown.status != 0 || !nlohmann::json::accept(shown.out)) {
          WriteFile(folder / ("failed-reader-" + std::to_string(reader)), shown.out + shown.err);
          return 1;
        }
      }
      return 0;
    }));
  }
  for (std::size_t w = 0; w < workers.size(); ++w) {
    int status = 0;
    ASSERT_EQ(::waitpid(workers[w], &status, 0), workers[w]);
    const std::string failure = w < kProcesses ? "failed-" + std::to_string(w)
                                               : "failed-reader-" + std::to_string(w - kProcesses);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(folder / failure);
  }

  // The file is whole, as the store writes it, and holds every process's
  // last mapping.
  ws::Result<ws::file::WorkstationFile> opened = ws::file::WorkstationFile::Open(
      file, {ws::file::Access::kRead, ws::file::kDefaultLockWait, false, nullptr});
  ASSERT_TRUE(opened.ok()) << opened.message();
  const ws::State& state = opened.value().state();
  EXPECT_EQ(ReadFile(file), ws::file::FormatWorkstation(state));
  EXPECT_TRUE(testing_support::EntriesStartingWith(folder.path(), "ws.json.saving-").empty());

  std::string path;
  for (const std::string& variable : state.environment) {
    if (variable.rfind("PATH=", 0) == 0) {
      path = variable.substr(5);
    }
  }
  std::vector<std::string> elements;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find(';', at), path.size());
    elements.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  for (int p = 0; p < kProcesses; ++p) {
    const char letter = kLetters[p];
    SCOPED_TRACE(std::string("drive ") + letter);
    const Mapping last = MappingOf(p, rounds - 1, kLinesPerRun - 1);
    const ws::Drive& drive = state.drives[static_cast<std::size_t>(letter - 'A')];
    EXPECT_EQ(drive.status, 0x01);
    EXPECT_EQ(drive.connection, last.directory->slot);
    EXPECT_EQ(drive.fakeRoot, last.options->root ? last.directory->kept : "");
    const ws::Connection* connection = nullptr;
    for (const ws::Connection& c : state.connections) {
      connection = c.slot == drive.connection ? &c : connection;
    }
    ASSERT_NE(connection, nullptr);
    std::string kept;
    for (const ws::Handle& h : connection->handles) {
      kept = h.number == drive.handle ? h.directory : kept;
    }
    EXPECT_EQ(kept, last.directory->kept);
    const std::string element = std::string(1, letter) + ":" + (last.options->nodot ? "\\" : ".");
    EXPECT_EQ(std::count(elements.begin(), elements.end(), element), last.options->search ? 1 : 0)
        << path;
  }
  // The shell's vector agrees with PATH: its network drive elements, in order.
  std::vector<std::uint8_t> vector;
  for (const std::string& element : elements) {
    if (element.size() >= 2 && element[1] == ':' && element[0] != 'C') {
      vector.push_back(static_cast<std::uint8_t>(element[0] - 'A'));
    }
  }
  EXPECT_EQ(state.searchDriveVector, vector) << path;
}

}  // namespace
