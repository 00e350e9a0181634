// drivemap and wsctl as processes started in a poor state or left by their
// reader: a standard output that fails (a reader that has gone, a full disk,
// an I/O error), descriptors 0 to 2 closed, a file size limit with SIGXFSZ
// at its default action, a folder that a reader may not write; and the
// notices on the standard error that a run gives while it works.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/store.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOptions;
using testing_support::ProgramOutcome;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempFolder;
using testing_support::WriteFile;

// The probe runs once per process and its answer is kept in the static. A missing strace makes the
// shell exit with a nonzero status, so the cases that need it are skipped, not failed.
bool HaveStrace() {
  static const bool have = std::system("strace -V >/dev/null 2>&1") == 0;
  return have;
}

// A workstation in a folder of its own, and the options of a run on it.
struct Bench {
  // A constructor cannot hold an ASSERT, which returns from its function, so a workstation that
  // cannot be made is recorded as a failure here and the test carries on without the file.
  Bench() {
    EXPECT_TRUE(ws::file::CreateWorkstation(file, false).ok());
    options.folder = top.path();
    options.out = top / "run";
    // Tests that need other settings assign a whole new list, which drops both entries: the long
    // wait below gives 60 in place of 0.
    options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}, {"DRIVEMAP_LOCK_WAIT", "0"}};
  }
  // The folder must stay the first member: the initializer of file reads it, and members are built
  // in the order they are declared and destroyed in reverse.
  TempFolder top;
  fs::path file = top / "ws.json";
  ProgramOptions options;
};

// The ways a standard output fails, each set up on a run's options.
struct OutputFault {
  const char* name;
  // The system's text for the error, expected word for word at the end of the run's message.
  // Usable() also tells the strace fault by it, so a change to that text has to be made in both
  // places.
  const char* reason;
  // Call this once options.out is set: the I/O error builds the path it watches from it, so a run
  // with out at top/run has the writes to top/run.stdout fail.
  void (*apply)(ProgramOptions&);
};

// The tests compare standard error exactly, so strace is kept quiet with -qq and its trace goes to
// /dev/null; otherwise its own lines would mix with the program's message.
const OutputFault kOutputFaults[] = {
    {"a reader that has gone", "Broken pipe", [](ProgramOptions& o) { o.brokenPipe = true; }},
    {"a full disk", "No space left on device", [](ProgramOptions& o) { o.stdoutTo = "/dev/full"; }},
    {"an I/O error", "Input/output error",
     [](ProgramOptions& o) {
       // Only the writes to the file that is the standard output fail.
       o.front = {"strace",
                  "-f",
                  "-qq",
                  "-o",
                  "/dev/null",
                  "-P",
                  o.out.string() + ".stdout",
                  "-e",
                  "trace=write",
                  "-e",
                  "inject=write:error=EIO"};
     }},
};

// A fault that cannot be set up is reported on the console and passed over by the caller's loop.
// GTEST_SKIP would end the whole test and lose the other faults with it.
bool Usable(const OutputFault& fault) {
  // One side is made a std::string so that the texts are compared; two const char pointers would
  // be compared as addresses.
  if (fault.reason == std::string("Input/output error") && !HaveStrace()) {
    std::cout << "skipped: " << fault.name << " (needs strace)\n";
    return false;
  }
  return true;
}

TEST(ProcessFaultTest, ARunWhoseOutputFailsIsCarriedOutSavedAndFails) {
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  ASSERT_FALSE(drivemap.empty());
  for (const OutputFault& fault : kOutputFaults) {
    SCOPED_TRACE(fault.name);
    if (!Usable(fault)) {
      continue;
    }
    // Each fault gets a new workstation, because the run before it has already saved the mappings
    // looked for below.
    Bench bench;
    // Every command of a parameter file is carried out and kept, as when
    // `drivemap @login.txt | head -n1` is run.
    WriteFile(bench.top / "login.txt",
              "G:=SRV/VOL1:APPS\nI:=SRV/SYS:PUBLIC SEARCH1\nH:=SRV2/SYS:DATA\n");
    bench.options.args = {"@" + (bench.top / "login.txt").string()};
    fault.apply(bench.options);
    const ProgramOutcome run = RunProgram(drivemap, bench.options);
    // A write to a pipe without a reader raises SIGPIPE, which kills a process by default. Signal
    // 0 with status 1 shows that the run lived to report the error itself.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared, so the failure has to be reported once and with
    // nothing around it. For the full disk it reads "drivemap: cannot write to standard output: No
    // space left on device".
    EXPECT_EQ(run.err,
              std::string("drivemap: cannot write to standard output: ") + fault.reason + "\n");
    const std::string saved = ReadFile(bench.file);
    // Text from each of the three lines of login.txt is looked for, the last included, so a run
    // that gave up after its first command would be caught.
    for (const char* kept : {"VOL1:APPS", "SYS:PUBLIC", "I:.", "SYS:DATA"}) {
      EXPECT_NE(saved.find(kept), std::string::npos) << kept << " was not saved";
    }
    // A save writes a temporary file beside the workstation under this prefix; one still there
    // would mean a save that was not finished or not cleaned up.
    EXPECT_TRUE(testing_support::EntriesStartingWith(bench.top.path(), "ws.json.saving-").empty());
  }
}

// A run of each wsctl command that writes to its standard output, by the
// command's name in the command table; "FILE" is the workstation file, "MADE"
// a file that the run makes. A command added to the table without a run here
// fails the test below.
const std::map<std::string, std::vector<std::vector<std::string>>, std::less<>> kCommandRuns = {
    {"init", {{"init", "MADE"}}},
    {"show", {{"show", "FILE"}, {"show", "--json", "FILE"}}},
    {"which", {{"which", "COMMAND", "--file", "FILE"}}},
    {"check", {{"check", "FILE"}}},
    {"unmap", {{"unmap", "--all", "--file", "FILE"}}},
    {"server add", {{"server", "add", "SRV8", "--volume", "SYS=d", "--file", "FILE"}}},
    {"server remove", {{"server", "remove", "SRV9", "--file", "FILE"}}},
    {"volume add", {{"volume", "add", "SRV", "VOL9", "d", "--file", "FILE"}}},
    {"volume remove", {{"volume", "remove", "SRV", "VOL1", "--file", "FILE"}}},
    {"attach", {{"attach", "SRV9", "--file", "FILE"}}},
    {"detach", {{"detach", "2", "--file", "FILE"}}},
    {"set preferred", {{"set", "preferred", "2", "--file", "FILE"}}},
    {"set primary", {{"set", "primary", "2", "--file", "FILE"}}},
    {"set default-drive", {{"set", "default-drive", "A", "--file", "FILE"}}},
    {"env set", {{"env", "set", "A=B", "--file", "FILE"}}},
    {"env unset", {{"env", "unset", "COMSPEC", "--file", "FILE"}}},
    {"local-drive", {{"local-drive", "A", "d", "--file", "FILE"}}},
    {"export dosbox", {{"export", "dosbox", "FILE"}}},
    {"dosbox", {{"dosbox", "--exec", "VER", "FILE"}}},
    {"try", {{"try", "--file", "FILE", "G:=SRV/VOL1:APPS"}}},
    {"history", {{"history", "--file", "FILE"}}},
    {"undo", {{"undo", "--file", "FILE"}}},
    {"help", {{"help", "show"}}},
    {"complete", {{"complete", "--", "wsctl", ""}}},
};

// The list of runs is built first from the program's own command table, then every fault is tried
// on every run in it. Taking the names from the table is what makes a new command without a run
// show up as a failure.
TEST(ProcessFaultTest, EveryWsctlCommandFailsWhenItsOutputFails) {
  const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
  ASSERT_FALSE(wsctl.empty());
  // Every run of the table, and wsctl's own --help, which the table does not hold.
  std::vector<std::pair<std::string, std::vector<std::string>>> runs = {{"--help", {"--help"}}};
  for (const ws::cmd::CommandSpec& command : ws::cmd::Commands()) {
    if (command.handler == nullptr) {
      continue;  // a group: its commands have entries of their own
    }
    const auto found = kCommandRuns.find(command.name);
    if (found == kCommandRuns.end()) {
      // The gap fails the test but does not end it, so the remaining commands are still tried and
      // several gaps are reported together.
      ADD_FAILURE() << "no run of wsctl " << command.name << " in kCommandRuns";
      continue;
    }
    for (const std::vector<std::string>& words : found->second) {
      // A command with several runs gets several entries under one name: "show" adds two, one
      // plain and one with --json.
      runs.emplace_back(command.name, words);
    }
  }
  const bool haveDosbox = std::system("command -v dosbox >/dev/null 2>&1") == 0;
  for (const OutputFault& fault : kOutputFaults) {
    SCOPED_TRACE(fault.name);
    if (!Usable(fault)) {
      continue;
    }
    for (const auto& [name, words] : runs) {
      SCOPED_TRACE("wsctl " + name);
      // The name is compared whole, so "export dosbox", which is expected to work without DOSBox,
      // still runs.
      if (name == "dosbox" && !haveDosbox) {
        std::cout << "skipped: wsctl dosbox (needs DOSBox)\n";
        continue;
      }
      // Each pair of fault and command starts from a new workstation, since many of these commands
      // change the file and would alter what the next one finds.
      Bench bench;
      // An undo needs a change to take back; the edits need what they edit.
      fs::create_directories(bench.top / "d");
      // The two runs leave changes for "undo" to take back and the server SRV9 that "server
      // remove" and "attach" name. They come before the fault is applied, so they have a working
      // output.
      for (std::vector<std::string> setup :
           {std::vector<std::string>{"env", "set", "X=1"},
            std::vector<std::string>{"server", "add", "SRV9", "--volume", "SYS=d"}}) {
        // The setup works on a copy, which leaves bench.options.args empty for the words of the
        // command under test.
        ProgramOptions options = bench.options;
        options.args = std::move(setup);
        options.args.insert(options.args.end(), {"--file", bench.file.string()});
        ASSERT_EQ(RunProgram(wsctl, options).status, 0);
      }
      // The folder "made" does not exist yet, so init has to create it as well as the file.
      const fs::path made = bench.top / "made" / "ws.json";
      for (const std::string& arg : words) {
        // A placeholder counts only as a whole argument: "FILE" becomes the path, while "--file"
        // and "SYS=d" pass through unchanged.
        bench.options.args.push_back(arg == "FILE"   ? bench.file.string()
                                     : arg == "MADE" ? made.string()
                                                     : arg);
      }
      fault.apply(bench.options);
      const ProgramOutcome run = RunProgram(wsctl, bench.options);
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.status, 1);
      // Notices (the export's, say) may come before the failure.
      const std::string failure =
          std::string("wsctl: cannot write to standard output: ") + fault.reason + "\n";
      // Just the end is compared, unlike in the drivemap test above, where the message must be the
      // whole of standard error.
      EXPECT_TRUE(run.err.ends_with(failure)) << run.err;
      if (name == "init") {
        EXPECT_TRUE(fs::is_regular_file(made)) << "init did its work all the same";
      }
    }
  }
}

TEST(ProcessFaultTest, ClosedStandardDescriptorsTakeNoFileOfTheRun) {
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
  ASSERT_FALSE(drivemap.empty());
  ASSERT_FALSE(wsctl.empty());
  // The system hands out the lowest free descriptor. With 1 closed, the first file a run opens
  // could become descriptor 1, and whatever is printed would then be written into that file. The
  // last case leaves all three numbers free at once.
  const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closings) {
    std::string name;
    for (int fd : closed) {
      name += std::to_string(fd) + " ";
    }
    SCOPED_TRACE("closed: " + name);
    // A run that creates the workstation as well, so that its notice on the
    // standard error is written too.
    TempFolder top;
    const fs::path file = top / "new" / "ws.json";
    ProgramOptions options;
    options.folder = top.path();
    options.out = top / "run";
    options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}};
    options.closedFds = closed;
    options.args = {"G:=SRV/VOL1:APPS"};
    const ProgramOutcome run = RunProgram(drivemap, options);
    // An output closed from the start is not a failure, unlike one whose writes fail, which ends
    // in status 1 in the tests above.
    EXPECT_EQ(run.status, 0);
    // The lock file is expected to be empty, so any text in it would be console output that went
    // to a reused descriptor.
    EXPECT_EQ(ReadFile(ws::file::LockFileOf(file)), "") << "the console went into the lock file";
    EXPECT_NE(ReadFile(file).find("VOL1:APPS"), std::string::npos);
    // The same closed descriptors are now tried on a reader, with the workstation already there
    // from the first run.
    options.args = {"show", "--json", file.string()};
    EXPECT_EQ(RunProgram(wsctl, options).status, 0);
    EXPECT_EQ(ReadFile(ws::file::LockFileOf(file)), "");
  }
}

TEST(ProcessFaultTest, AFileSizeLimitRefusesTheSaveWhole) {
  // SIGXFSZ is at its default action here, which would kill the process in
  // the middle of its write.
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
  ASSERT_FALSE(drivemap.empty());
  ASSERT_FALSE(wsctl.empty());
  struct Case {
    const char* name;
    // A reference to one of the two paths above, which outlive the table.
    const std::string& program;
    std::vector<std::string> args;  // "FILE": the workstation file
    // Says both whether the file is made before the run and whether it must be there afterwards,
    // since a refused save may neither create nor remove it.
    bool exists;
  };
  const Case cases[] = {
      {"drivemap on a file", drivemap, {"G:=SRV/VOL1:APPS"}, true},
      {"drivemap creating the default", drivemap, {"G:=SRV/VOL1:APPS"}, false},
      {"wsctl init", wsctl, {"init", "FILE"}, false},
      {"wsctl init --force", wsctl, {"init", "--force", "FILE"}, true},
      {"wsctl env set creating the default", wsctl, {"env", "set", "A=1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder top;
    const fs::path file = top / "ws.json";
    // The test process makes this file itself and is not under the limit, so the file is whole
    // before the run starts.
    if (c.exists) {
      ASSERT_TRUE(ws::file::CreateWorkstation(file, false).ok());
    }
    const std::string before = ReadFile(file);
    ProgramOptions options;
    options.folder = top.path();
    options.out = top / "run";
    options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}, {"DRIVEMAP_LOCK_WAIT", "0"}};
    // A write past the limit raises SIGXFSZ; a process that ignores or handles the signal gets the
    // error "File too large" from the write instead, which is the text expected below.
    options.fileSizeLimit = 512;  // the default's program files fit, its workstation file not
    for (const std::string& arg : c.args) {
      options.args.push_back(arg == "FILE" ? file.string() : arg);
    }
    const ProgramOutcome run = RunProgram(c.program, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    // The messages begin with the program's file name, so a path ending in /wsctl gives "wsctl".
    const std::string program = fs::path(c.program).filename().string();
    EXPECT_EQ(run.err, program + ": cannot save " + file.string() +
                           ": write failed: File too large; the file is left as it was\n");
    EXPECT_EQ(ReadFile(file), before);
    // Comparing contents alone might not tell an absent file from an empty one, so existence is
    // checked separately.
    EXPECT_EQ(fs::exists(file), c.exists);
    EXPECT_TRUE(testing_support::EntriesStartingWith(top.path(), "ws.json.saving-").empty());
  }
}

TEST(ProcessFaultTest, AReaderInAFolderItMayNotWriteReadsWithoutTheLock) {
  const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  ASSERT_FALSE(wsctl.empty());
  ASSERT_FALSE(drivemap.empty());
  TempFolder top;
  const fs::path folder = top / "ws";
  const fs::path file = folder / "ws.json";
  ASSERT_TRUE(ws::file::CreateWorkstation(file, false).ok());
  fs::remove(ws::file::LockFileOf(file));
  // Root may write anywhere: the runs are made as nobody then, who may pass
  // through the folders and read the file but not write the folder.
  fs::permissions(top.path(), fs::perms(0755));
  // Mode 0555 lets others list and enter the folder but not create entries in it. As the lock file
  // was removed above, a run would have to create it, and cannot.
  fs::permissions(folder, fs::perms(0555));
  if (!testing_support::NobodyCanReach({wsctl, drivemap, folder.string()})) {
    // Write permission is given back on this way out as well as at the end of the test, so that
    // the folder can be emptied when the temporary folder is removed.
    fs::permissions(folder, fs::perms(0755));
    GTEST_SKIP() << "user nobody cannot reach " << wsctl << ", " << drivemap << " or "
                 << folder.string() << " (a folder above them is closed to other users)";
  }
  ProgramOptions options;
  options.folder = top.path();
  options.out = top / "run";
  options.asNobody = true;
  options.environment = {{"DRIVEMAP_LOCK_WAIT", "0"}};
  const std::string lock = ws::file::LockFileOf(file).string();
  const std::string unlocked = "wsctl: cannot open the lock file " + lock +
                               ": Permission denied; reading " + file.string() +
                               " without the lock\n";
  // These runs name the file in their arguments; the environment variable for it is added later,
  // for the writer.
  const std::vector<std::vector<std::string>> readers = {
      {"show", file.string()},
      {"show", "--json", file.string()},
      {"which", "COMMAND", "--file", file.string()},
  };
  for (const std::vector<std::string>& reader : readers) {
    SCOPED_TRACE(reader[0] + " " + reader[1]);
    options.args = reader;
    const ProgramOutcome run = RunProgram(wsctl, options);
    EXPECT_EQ(run.status, 0);
    // The notice must be all there is on standard error, and the run still succeeds with its
    // normal output.
    EXPECT_EQ(run.err, unlocked);
    EXPECT_NE(run.out.find(reader[0] == "which" ? "COMMAND.COM" : "SRV"), std::string::npos)
        << run.out;
  }
  // A run that may change the file still needs the lock.
  options.environment.push_back({"DRIVEMAP_WORKSTATION", file.string()});
  options.args = {"G:=SRV/VOL1:APPS"};
  const ProgramOutcome writer = RunProgram(drivemap, options);
  // The same refusal that is a notice for a reader is an error here: without the lock, two writers
  // could overwrite each other's changes.
  EXPECT_EQ(writer.status, 1);
  EXPECT_EQ(writer.err, "drivemap: cannot open the lock file " + lock + ": Permission denied\n");
  EXPECT_FALSE(fs::exists(lock));
  fs::permissions(folder, fs::perms(0755));
}

TEST(ProcessFaultTest, NoticesGoToTheStandardErrorOnly) {
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
  ASSERT_FALSE(drivemap.empty());
  ASSERT_FALSE(wsctl.empty());
  // The report is compared byte for byte, including its line ends, which are a line feed followed
  // by a carriage return. The doubled backslashes stand for single ones in the output.
  const std::string report = "Argument #1: G:=SRV/VOL1:APPS\n\rG: [SRV\\VOL1:  \\APPS]\n\r";
  {
    SCOPED_TRACE("created implicitly");
    TempFolder top;
    const fs::path file = top / "a" / "ws.json";
    ProgramOptions options;
    options.folder = top.path();
    options.out = top / "run";
    options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}};
    options.args = {"G:=SRV/VOL1:APPS"};
    ProgramOutcome run = RunProgram(drivemap, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, report);
    EXPECT_EQ(run.err, "drivemap: created the default workstation " + file.string() + "\n");
    run = RunProgram(drivemap, options);
    EXPECT_EQ(run.err, "") << "only the run that creates it says so";
    // With the file gone again, wsctl has to create the default in its turn and report it under
    // its own name.
    fs::remove(file);
    options.args = {"env", "set", "A=1"};
    run = RunProgram(wsctl, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "wsctl: created the default workstation " + file.string() + "\n");
    EXPECT_EQ(run.out.find("created"), std::string::npos);
  }
  {
    SCOPED_TRACE("a long wait");
    Bench bench;
    // This replaces the wait of 0 from Bench; the run must be willing to wait, or it would give up
    // while the test still holds the lock.
    bench.options.environment = {{"DRIVEMAP_WORKSTATION", bench.file.string()},
                                 {"DRIVEMAP_LOCK_WAIT", "60"}};
    bench.options.args = {"G:=SRV/VOL1:APPS"};
    // The optional lets the test drop the open file, and with it the lock, at a moment of its
    // choosing while the run is going on.
    std::optional<ws::Result<ws::file::WorkstationFile>> holder;
    holder.emplace(ws::file::WorkstationFile::Open(
        bench.file, {ws::file::Access::kWrite, ws::file::kDefaultLockWait, false, nullptr}));
    ASSERT_TRUE(holder->ok());
    // The run is started without waiting for its end, as it cannot finish until this process lets
    // go of the lock. The same options are passed again to collect its result.
    const pid_t pid = testing_support::StartProgram(drivemap, bench.options);
    // Let go well after the notice is due, well before the run gives up.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    holder.reset();
    const ProgramOutcome run = testing_support::FinishProgram(pid, bench.options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, report);
    // The notice must appear exactly once, however long the wait lasts, and the report on standard
    // output is the same as without a wait.
    EXPECT_EQ(run.err,
              "drivemap: waiting for " + bench.file.string() + ", locked by another run\n");
  }
}

TEST(ProcessFaultTest, ANameTooLongToSaveIsRefusedBeforeAnythingIsMade) {
  const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  ASSERT_FALSE(wsctl.empty());
  ASSERT_FALSE(drivemap.empty());
  TempFolder top;
  // A name of 240 bytes is within the usual Linux limit of 255, so the system itself would accept
  // it; it is the longer names derived from it that would not fit.
  const fs::path file = top / "sub" / std::string(240, 'w');
  const std::string why =
      " as a workstation file: its name is 240 bytes long, and at most 218 "
      "leave room for the names of its temporary file and its history\n";
  ProgramOptions options;
  options.folder = top.path();
  options.out = top / "run";
  options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}};
  options.args = {"init", file.string()};
  ProgramOutcome run = RunProgram(wsctl, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "wsctl: cannot use " + file.string() + why);
  options.args = {"G:=SRV/VOL1:APPS"};
  run = RunProgram(drivemap, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "drivemap: cannot use " + file.string() + why);
  // The folder "sub" was never there, so its absence after both runs shows that the name is
  // checked before any folder is created.
  EXPECT_FALSE(fs::exists(top / "sub"));
}

TEST(ProcessFaultTest, ARunThroughALinkSavesTheFileItLeadsTo) {
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  ASSERT_FALSE(drivemap.empty());
  Bench bench;
  const fs::path link = bench.top / "link.json";
  // The target is relative and is resolved from the link's own folder, so it leads to the
  // workstation that Bench made.
  fs::create_symlink("ws.json", link);
  bench.options.environment = {{"DRIVEMAP_WORKSTATION", link.string()}};
  bench.options.args = {"G:=SRV/VOL1:APPS"};
  EXPECT_EQ(RunProgram(drivemap, bench.options).status, 0);
  // A rename onto the link's own path would put a regular file in its place and leave the target
  // unchanged; this check and the next one catch both.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(ReadFile(bench.file).find("VOL1:APPS"), std::string::npos);
  EXPECT_FALSE(fs::exists(ws::file::LockFileOf(link)))
      << "the lock lies beside the file, not the link";
}

}  // namespace
