// wsctl and drivemap's start-up, run as built on temporary workstations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/default.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

using Outcome = testing_support::ProgramOutcome;
using Environment = std::vector<std::pair<std::string, std::string>>;

// Each test gets a new temporary folder holding a default workstation that the built wsctl made
// itself, then runs the programs as separate processes and compares exit status, output and the
// files left behind. Expected file contents come from the linked ws::file library, so the tests
// also hold the programs to what that library writes.
class ProgramTest : public ::testing::Test {
 protected:
  // Runs the program that the variable binVariable names, in the temporary
  // folder, with HOME there, none of the workstation variables but those in
  // environment, and a lock wait of 0.
  Outcome Run(const char* binVariable, const std::vector<std::string>& args,
              const Environment& environment = {}) {
    testing_support::ProgramOptions options;
    options.args = args;
    options.folder = folder.path();
    options.out = scratch / "run";
    // With a wait of 0 a run that meets a locked file gives up at once, so the tests that hold the
    // lock themselves do not stall; the busy message then says "after 0 seconds".
    options.environment = {{"DRIVEMAP_LOCK_WAIT", "0"}};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return testing_support::RunProgram(testing_support::ProgramPath(binVariable), options);
  }

  Outcome Wsctl(const std::vector<std::string>& args, const Environment& environment = {}) {
    return Run("WSCTL_BIN", args, environment);
  }

  void SetUp() override {
    // The folder has to be there before the first run, since Run points options.out into it. The
    // ASSERT below is fatal: if init fails here, googletest skips the test's body rather than run
    // it without a workstation.
    fs::create_directories(scratch);
    ASSERT_EQ(Wsctl({"init", file.string()}).status, 0);
  }

  // Keep this member first: scratch and file are initialised from it, and members are initialised
  // in the order of their declaration.
  TempFolder folder;
  // What belongs to running the programs stays apart from the workstation's own files here, so a
  // test that lists the temporary folder can leave it out.
  fs::path scratch = folder / ".scratch";
  fs::path file = folder / "workstation.json";
};

TEST_F(ProgramTest, InitWritesTheDefaultAndReplacesItOnlyWithForce) {
  EXPECT_EQ(ReadFile(file), ws::file::FormatWorkstation(ws::file::DefaultState()));
  EXPECT_TRUE(fs::is_regular_file(folder / "drives/c/DOS/EDIT.COM"));
  EXPECT_TRUE(fs::is_directory(folder / "servers/srv2/sys/PUBLIC"));

  // The text is no workstation at all, so this also shows that init refuses because the file
  // exists, whatever is in it, and that --force below replaces even a file that could not be read
  // as a workstation.
  WriteFile(file, "kept");
  Outcome again = Wsctl({"init", file.string()});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "wsctl: " + file.string() + " exists; --force replaces it\n");
  EXPECT_EQ(ReadFile(file), "kept");

  Outcome forced = Wsctl({"init", file.string(), "--force"});
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.out, "Created the default workstation " + file.string() + "\n");
  EXPECT_EQ(ReadFile(file), ws::file::FormatWorkstation(ws::file::DefaultState()));

  // Without a FILE the place comes from XDG_STATE_HOME, with drivemap/workstation.json below it.
  // The state folder does not exist yet, so init has to make the folders on the way too.
  Outcome located = Wsctl({"init"}, {{"XDG_STATE_HOME", (folder / "state").string()}});
  EXPECT_EQ(located.status, 0) << located.err;
  EXPECT_TRUE(fs::is_regular_file(folder / "state/drivemap/workstation.json"));
}

// --empty: the default's DOS side alone, C:'s programs included, no server;
// nothing for check or a strict DOSBox export to trip over.
TEST_F(ProgramTest, InitEmptyWritesTheDosSideAlone) {
  // A folder of its own is needed: SetUp already made servers beside workstation.json, and there
  // the check that no servers folder appears would fail whatever --empty did.
  const fs::path own = folder / "own/ws.json";
  Outcome made = Wsctl({"init", "--empty", own.string()});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "Created an empty workstation " + own.string() + "\n");
  EXPECT_EQ(ReadFile(own), ws::file::FormatWorkstation(ws::file::EmptyState()));
  EXPECT_EQ(ReadFile(folder / "own/drives/c/DOS/MEM.EXE"),
            ReadFile(folder / "drives/c/DOS/MEM.EXE"));
  EXPECT_FALSE(fs::exists(folder / "own/servers"));
  EXPECT_EQ(Wsctl({"check", own.string()}).status, 0);
  EXPECT_EQ(Wsctl({"export", "dosbox", "--strict", own.string()}).status, 0);

  // An existing file is kept without --force, as for the default.
  Outcome again = Wsctl({"init", "--empty", file.string()});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(ReadFile(file), ws::file::FormatWorkstation(ws::file::DefaultState()));
  // The two options work together: --force lifts the refusal and --empty still decides what is
  // written, so the default workstation gives way to the empty one.
  EXPECT_EQ(Wsctl({"init", "--empty", "--force", file.string()}).status, 0);
  EXPECT_EQ(ReadFile(file), ws::file::FormatWorkstation(ws::file::EmptyState()));
}

// The whole report is compared, so any change to a heading, a column width or the default
// workstation shows up here.
TEST_F(ProgramTest, ShowDescribesTheWorkstation) {
  Outcome shown = Wsctl({"show", file.string()});
  EXPECT_EQ(shown.status, 0);
  // Host folders as the resolver finds them: the canonical path.
  const std::string host = fs::canonical(folder.path()).string();
  EXPECT_EQ(shown.out, "Workstation " + file.string() + R"(

DOS 5.00, default drive C:

Local drives (3)
  Drive  Status  Folder    Current directory
  A:     80h     -         -
  B:     80h     -         -
  C:     80h     drives/c  \

Drives in use
  Drive  Status       Connection  Server  Directory  Fake root  Current directory  Host folder
  A:     80h local    -           -       -          -          -                  -
  B:     80h local    -           -       -          -          -                  -
  C:     80h local    -           -       drives/c   -          \                  )" +
                           host + R"(/drives/c
  F:     01h network  1           SRV     SYS:LOGIN  -          \LOGIN             )" +
                           host + R"(/servers/srv/sys/LOGIN

Search drive vector: empty

PATH
  #  Element
  1  C:\DOS

Connections (preferred none, default 1, primary 1)
  Slot  Server  Address               Handles
  1     SRV     0000000A000000000001  1        default, primary
  2     SRV2    0000000B000000000001  0

Servers
  Server  Address               Version  Locked  Bindery
  SRV     0000000A000000000001  3.11     no      SRV, SRV2, FAR
  SRV2    0000000B000000000001  3.12     no      SRV, SRV2, FAR

Volumes
  Server  Volume  Host folder
  SRV     SYS     )" + host +
                           R"(/servers/srv/sys
  SRV     VOL1    )" + host +
                           R"(/servers/srv/vol1
  SRV2    SYS     )" + host +
                           R"(/servers/srv2/sys

Environment: 32 paragraphs, 512 bytes, 48 used, 464 free
)");
}

TEST_F(ProgramTest, ShowMarksSearchDrivesFakeRootsAndThePreferredConnection) {
  // The default state is changed in memory and written with the library's formatter, which reaches
  // combinations that would otherwise take several commands to set up.
  ws::State state = ws::file::DefaultState();
  state.environment[1] = "PATH=C:\\DOS;G:.;;f:\\";
  // G: is a network drive (01h) on connection 1 with handle 2 and a fake root at SYS:PUBLIC. The
  // handle added below stands at SYS:PUBLIC/UTIL, so the current directory is shown as what lies
  // beneath the fake root: \UTIL.
  state.drives['G' - 'A'] = {0x01, "", "", 1, 2, "SYS:PUBLIC"};
  // The number has to match the handle that drive G names; a drive whose handle is not on its
  // connection makes the whole file unusable, and show would fail.
  state.connections[0].handles.push_back({.number = 2,
                                          .directory = "SYS:PUBLIC/UTIL",
                                          .kind = ws::HandleKind::kPermanent,
                                          .drive = 'G'});
  state.searchDriveVector = {'G' - 'A', 'F' - 'A'};
  // Preferring slot 2 moves the default connection there as well, while the primary stays at 1. In
  // the untouched default workstation, with none preferred, the default is 1.
  state.preferredConnection = 2;
  WriteFile(file, ws::file::FormatWorkstation(state));

  Outcome shown = Wsctl({"show", file.string()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // Only the lines that the changes above affect are looked for. The one for G: stops in the
  // padding after the current directory, before the host folder, which differs from run to run.
  for (const char* line : {
           "  G:     01h network  1           SRV     SYS:PUBLIC/UTIL  SYS:PUBLIC  \\UTIL          "
           "   ",
           "Search drive vector: G: F:\n",
           "  2  G:.      search drive G:\n",
           "  3  (empty)\n",
           "  4  f:\\      search drive F:\n",
           "Connections (preferred 2, default 2, primary 1)\n",
           "  2     SRV2    0000000B000000000001  0        preferred, default\n",
       }) {
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
  }

  Outcome json = Wsctl({"show", file.string(), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  nlohmann::json report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["defaultConnection"], 2);
  EXPECT_EQ(report["environment"]["size"], 512);
  // The default environment uses 48 bytes with a PATH entry of 11 characters, PATH=C:\DOS. The new
  // entry has 20, which adds 9 and gives 57.
  EXPECT_EQ(report["environment"]["used"], 57);
  EXPECT_EQ(report["environment"]["free"], 512 - 57);
  // The JSON array counts from 0 where the text report counts from 1, so path[1] is element 2, G:.
  // in PATH. An element that is on no search drive still has the key, with null.
  EXPECT_EQ(report["path"][1]["searchDrive"], "G");
  EXPECT_TRUE(report["path"][0]["searchDrive"].is_null());
  // Only drives in use are listed, in the order A, B, C, F, G, so G is at index 4 and not at its
  // drive number 6.
  const nlohmann::json& g = report["drives"][4];
  EXPECT_EQ(g["drive"], "G");
  EXPECT_EQ(g["server"], "SRV");
  EXPECT_EQ(g["fakeRoot"], "SYS:PUBLIC");
  EXPECT_EQ(g["currentDirectory"], "\\UTIL");
  EXPECT_EQ(report["connections"][1]["preferred"], true);
}

TEST_F(ProgramTest, WhichNamesTheElementAndDrive) {
  struct Case {
    std::string name;
    std::string out;
    int status;
  };
  const std::string c = (folder / "drives/c").string();
  // EDIT is found through PATH without its extension. command.com is in the current directory,
  // which is named instead of a PATH element; the name is repeated as typed and the host file as
  // it is spelled on disk. A name not found is an answer on standard output, with status 1.
  const Case cases[] = {
      {"EDIT", "EDIT: PATH element 1 (C:\\DOS), drive C:, host file " + c + "/DOS/EDIT.COM\n", 0},
      {"command.com",
       "command.com: in the current directory of drive C:, host file " + c + "/COMMAND.COM\n", 0},
      {"NOPE", "NOPE: not found in the current directory of drive C: or in PATH\n", 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Outcome found = Wsctl({"which", test.name, "--file", file.string()});
    EXPECT_EQ(found.out, test.out);
    EXPECT_EQ(found.status, test.status);
  }
}

// A name on the way that the host spells in two cases is said: DOS takes
// the entry named, DOSBox (or any lookup of its own) may take the other.
TEST_F(ProgramTest, WhichAndShowSayWhereTheHostSpellsANameInTwoCases) {
  const fs::path volume = fs::canonical(folder / "servers/srv/vol1");
  // This needs a host file system that tells case apart; on one that does not, apps and APPS would
  // be the same folder and no twin could arise.
  fs::create_directories(volume / "apps");
  WriteFile(volume / "APPS/RUN.BAT", "@ECHO APPS\r\n");
  WriteFile(volume / "APPS/run.bat", "@ECHO apps run\r\n");
  WriteFile(volume / "apps/RUN.BAT", "@ECHO apps\r\n");
  // SEARCH1 with INS puts G:. in front of the existing PATH, so it becomes element 1 and C:\DOS
  // moves to element 2. The checks on path[0] and path[1] below rest on that order.
  ASSERT_EQ(Run("DRIVEMAP_BIN", {"G:=SRV/VOL1:APPS", "SEARCH1", "INS"},
                {{"DRIVEMAP_WORKSTATION", file.string()}})
                .status,
            0);
  // The entry that the mapping went through comes first in the message, its twin second. There is
  // one twin for the folder here and one for the file inside it below.
  const std::string apps =
      volume.string() + "/APPS and " + volume.string() +
      "/apps differ only in case; DOS takes the first, DOSBox may take either\n";
  const std::string run = volume.string() + "/APPS/RUN.BAT and " + volume.string() +
                          "/APPS/run.bat differ only in case; DOS takes the first, DOSBox may take "
                          "either\n";

  // Both twins on the way to the file are reported, the folder before the file, each line led by
  // the name asked for. They are remarks only: the status stays 0.
  const Outcome found = Wsctl({"which", "RUN", "--file", file.string()});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, "RUN: PATH element 1 (G:.), drive G:, host file " + volume.string() +
                           "/APPS/RUN.BAT\nRUN: " + apps + "RUN: " + run);

  const Outcome shown = Wsctl({"show", file.string()});
  EXPECT_EQ(shown.status, 0);
  // show follows drives and PATH elements, not programs, so it names the folder's twin in both
  // places.
  EXPECT_NE(shown.out.find("\n  G: " + apps), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\n  PATH element 1: " + apps), std::string::npos) << shown.out;
  const nlohmann::json report = nlohmann::json::parse(Wsctl({"show", file.string(), "--json"}).out);
  const nlohmann::json twin = {{"entry", volume.string() + "/APPS"},
                               {"twin", volume.string() + "/apps"}};
  // The fallback for a missing key is null, which equals neither array, so each drive has to carry
  // caseTwins even when the list is empty.
  for (const nlohmann::json& drive : report["drives"]) {
    EXPECT_EQ(drive.value("caseTwins", nlohmann::json()),
              drive["drive"] == "G" ? nlohmann::json::array({twin}) : nlohmann::json::array())
        << drive["drive"];
  }
  EXPECT_EQ(report["path"][0].value("caseTwins", nlohmann::json()), nlohmann::json::array({twin}));
  EXPECT_EQ(report["path"][1].value("caseTwins", nlohmann::json()), nlohmann::json::array());

  // Without a twin nothing is said.
  fs::remove_all(volume / "apps");
  fs::remove(volume / "APPS/run.bat");
  EXPECT_EQ(
      Wsctl({"which", "RUN", "--file", file.string()}).out,
      "RUN: PATH element 1 (G:.), drive G:, host file " + volume.string() + "/APPS/RUN.BAT\n");
  EXPECT_EQ(Wsctl({"show", file.string()}).out.find("differ only in case"), std::string::npos);
}

TEST_F(ProgramTest, WithoutAFileTheToolsUseTheOneDrivemapFinds) {
  fs::path named = folder / "named" / "ws.json";
  // Run sets HOME to the temporary folder, so this is where the workstation is looked for when
  // neither an option nor a variable names one.
  const fs::path home = folder / ".local/state/drivemap/workstation.json";
  Environment environment{{"DRIVEMAP_WORKSTATION", named.string()}};
  // A reading command on a file that is not there says so and makes
  // nothing, whether the file is named or the one drivemap would make.
  const std::vector<std::vector<std::string>> readers = {
      {"show"},    {"show", "--json"},     {"which", "MEM"},    {"check"},
      {"history"}, {"try", "G:=SRV/SYS:"}, {"export", "dosbox"}};
  // The three ways to arrive at a missing file: named by DRIVEMAP_WORKSTATION, found by default
  // below HOME, and named with --file. Only the last has an empty environment together with the
  // named path, which is how the loop below knows when to add the option.
  for (const auto& [path, given] : std::vector<std::pair<fs::path, Environment>>{
           {named, environment}, {home, {}}, {named, {}}}) {
    // args is a copy, since --file is inserted into it for the third case. For example, export
    // dosbox becomes export dosbox --file PATH, and which MEM becomes which --file PATH MEM.
    for (std::vector<std::string> args : readers) {
      if (given.empty() && path == named) {
        // After the command's words: export's are two.
        args.insert(args.begin() + (args[0] == "export" ? 2 : 1), {"--file", named.string()});
      }
      SCOPED_TRACE(args[0] + " " + path.string());
      Outcome run = Wsctl(args, given);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err,
                "wsctl: no workstation file " + path.string() + " (wsctl init creates one)\n");
    }
  }
  // Checked after all the runs, and on the parent folders, so a reader that made only a folder on
  // the way would be caught as well.
  EXPECT_FALSE(fs::exists(folder / "named"));
  EXPECT_FALSE(fs::exists(folder / ".local"));
  // drivemap's first run makes it, and the tools then read that one.
  EXPECT_EQ(Run("DRIVEMAP_BIN", {"G:=SRV/SYS:"}, environment).status, 0);
  Outcome shown = Wsctl({"show"}, environment);
  EXPECT_EQ(shown.status, 0) << shown.err;
  // Only the first line is compared: it names the file that was read, which shows that show took
  // the one drivemap had just made.
  EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')), "Workstation " + named.string());
  EXPECT_EQ(Wsctl({"which", "MEM"}, environment).status, 0);
}

TEST_F(ProgramTest, AnUnusableWorkstationIsReportedAndLeftAlone) {
  std::string broken = ReadFile(file);
  // The replaced text, "handle": 1 with its quotes, is 11 characters long. The result is still
  // well-formed JSON; what breaks is the reference from drive F to a handle that connection 1 does
  // not have, so the refusal has to come from checking the contents and not from parsing.
  broken.replace(broken.find("\"handle\": 1"), 11, "\"handle\": 3");
  WriteFile(file, broken);
  const std::string why = file.string() + ": drives.F.handle: no handle 3 on connection 1\n";
  struct Case {
    const char* bin;
    std::vector<std::string> args;
    Environment environment;
    std::string err;
  };
  const Environment named{{"DRIVEMAP_WORKSTATION", file.string()}};
  const fs::path missing = folder / "missing.json";
  const Case cases[] = {
      {"WSCTL_BIN", {"show", file.string()}, {}, "wsctl: " + why},
      {"WSCTL_BIN", {"which", "EDIT", "--file", file.string()}, {}, "wsctl: " + why},
      {"DRIVEMAP_BIN", {"G:=SRV/VOL1:APPS", "SEARCH2"}, named, "drivemap: " + why},
      {"WSCTL_BIN",
       {"show", missing.string()},
       {},
       "wsctl: no workstation file " + missing.string() + " (wsctl init creates one)\n"},
  };
  // Reading and writing commands both stop with status 1 and the same reason after their own
  // program name. The file is compared after each run, so none of them may repair it or write it
  // back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Outcome run = Run(c.bin, c.args, c.environment);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(ReadFile(file) == broken);
  }
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ProgramTest, AFolderOrANameOfAnotherFilesHistoryIsRefusedBeforeAnythingIsMade) {
  // This gives workstation.json a recorded history, which the last lines of the test look up again
  // after all the refused runs.
  ASSERT_EQ(Wsctl({"env", "set", "A=1", "--file", file.string()}).status, 0);  // one change
  fs::create_directories(folder / "dir");
  fs::create_directories(folder / "workstation.json.history");
  // Lists the names of everything below the temporary folder, leaving out scratch, where runs may
  // put files of their own. The names are sorted because a directory iterator gives no fixed
  // order, and two listings have to compare equal.
  auto everything = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      if (entry.path().parent_path() != scratch && entry.path() != scratch) {
        names.push_back(entry.path().lexically_relative(folder.path()).string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string folderWhy = " is not a regular file\n";
  const std::string historyWhy = " as a workstation file: the history of " + file.string() +
                                 " gives its files such names, and its saves would remove it\n";
  struct Case {
    std::string path;  // below the folder
    std::string why;
  };
  // The first five name a folder by a trailing slash, by what is there, or by a dot at the end;
  // new/ does not even exist. The others have names that the history of workstation.json uses,
  // beside it or inside the folder workstation.json.history.
  const Case cases[] = {
      {"dir/", folderWhy},
      {"new/", folderWhy},
      {"dir", folderWhy},
      {"dir/.", folderWhy},
      {"dir/..", folderWhy},
      {".workstation.json.history-00000007.json", historyWhy},
      {".workstation.json.history-00000001.json", historyWhy},
      {".workstation.json.history-records", historyWhy},
      {".workstation.json.history-9.change", historyWhy},
      {"workstation.json.history/00000003.json", historyWhy},
  };
  const std::vector<std::string> before = everything();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = folder.path().string() + "/" + c.path;
    // The two refusals are worded differently: a folder's message begins with the path itself, a
    // history name's with "cannot use". The path is made absolute but not shortened, so dir/. is
    // reported with its dot.
    const std::string why =
        (c.why == folderWhy ? "" : "cannot use ") + fs::absolute(path).string() + c.why;
    const Environment named{{"DRIVEMAP_WORKSTATION", path}};
    // Each path is tried with commands that would create or change a file, --force included. The
    // wsctl commands take it as an argument and drivemap through the variable, so one environment
    // serves them all.
    for (const auto& [bin, args] : std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"WSCTL_BIN", {"init", "--force", path}},
             {"WSCTL_BIN", {"init", "--empty", path}},
             {"WSCTL_BIN", {"env", "set", "B=2", "--file", path}},
             {"DRIVEMAP_BIN", {"G:=SRV/VOL1:APPS"}}}) {
      Outcome run = Run(bin, args, named);
      EXPECT_EQ(run.status, 1) << args[0];
      EXPECT_EQ(run.err, (bin[0] == 'W' ? "wsctl: " : "drivemap: ") + why) << args[0];
      // Comparing after every single run ties a stray file or folder to the command that made it,
      // rather than to the end of the loop.
      EXPECT_EQ(everything(), before) << args[0];
    }
  }
  Outcome listed = Wsctl({"history", "--file", file.string()});
  EXPECT_NE(listed.out.find("env set A=1"), std::string::npos) << listed.out << listed.err;
}

TEST_F(ProgramTest, ARunWaitsForTheLockOnlySoLong) {
  // The test itself holds the file open for writing until held goes out of scope at the end of the
  // test. The programs are other processes, so they meet the lock as they would meet another
  // run's.
  ws::Result<ws::file::WorkstationFile> held = ws::file::WorkstationFile::Open(
      file, {ws::file::Access::kWrite, ws::file::kDefaultLockWait, false, nullptr});
  ASSERT_TRUE(held.ok()) << held.message();
  const std::string busy = "the workstation " + file.string() +
                           " is in use by another run; gave up waiting for it after 0 seconds\n";
  // Even a command that only reads has to wait while a writer holds the file, and it fails in the
  // same words as drivemap, which would change it.
  Outcome shown = Wsctl({"show", file.string()});
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.err, "wsctl: " + busy);
  Outcome mapped =
      Run("DRIVEMAP_BIN", {"G:=SRV/VOL1:APPS"}, {{"DRIVEMAP_WORKSTATION", file.string()}});
  EXPECT_EQ(mapped.status, 1);
  EXPECT_EQ(mapped.err, "drivemap: " + busy);
}

// Status 2 is for a command line that makes no sense, apart from the 1 that the other tests expect
// when a well-formed command fails.
TEST_F(ProgramTest, UsageErrorsSayWhatIsWrongAndExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // after "wsctl: "
  };
  const std::string f = file.string();
  // A near miss brings a suggestion, and SHOW is one because commands are matched by case; a word
  // close to nothing, such as frobnicate, points to the help instead. An option is not taken for
  // the value of the one before it: --slot followed by --file is a missing N, not a slot called
  // --file.
  const Case cases[] = {
      {{}, "missing command; see 'wsctl help'"},
      {{"shwo"}, "unknown command 'shwo'; did you mean 'show'?"},
      {{"SHOW"}, "unknown command 'SHOW'; did you mean 'show'?"},
      {{"detatch", "1"}, "unknown command 'detatch'; did you mean 'detach'?"},
      {{"frobnicate"}, "unknown command 'frobnicate'; see 'wsctl help'"},
      {{"set", "primari", "3"}, "unknown command 'set primari'; did you mean 'set primary'?"},
      {{"help", "shwo"}, "unknown command 'shwo'; did you mean 'show'?"},
      {{"set"}, "set: missing command (preferred, primary or default-drive)"},
      {{"-V"}, "unknown option '-V'; see 'wsctl help'"},
      {{"--verison"}, "unknown option '--verison'; did you mean '--version'?"},
      {{"show", "--jsno"}, "show: unknown option '--jsno'; did you mean '--json'?"},
      {{"server", "add", "NEW", "--volume", "SYS=.", "--isolate"},
       "server add: unknown option '--isolate'; did you mean '--isolated'?"},
      {{"unmap", "--al=1"}, "unmap: unknown option '--al=1'; did you mean '--all'?"},
      {{"server", "-x"}, "server: unknown option '-x'; see 'wsctl help server'"},
      {{"check", "--frob"}, "check: unknown option '--frob'; see 'wsctl help check'"},
      {{"which"}, "which: missing NAME; see 'wsctl help which'"},
      {{"volume", "add", "SRV", "DATA"}, "volume add: missing FOLDER; see 'wsctl help volume add'"},
      {{"server", "add", "NEW"},
       "server add: missing --volume VOL=FOLDER; see 'wsctl help server add'"},
      {{"which", "-x"}, "which: unknown option '-x'; see 'wsctl help which'"},
      {{"which", "EDIT", "--file"}, "which: missing FILE after --file"},
      {{"show", "--file="}, "show: missing FILE after --file"},
      {{"attach", "SRV", "--slot", "--file", f}, "attach: missing N after --slot"},
      {{"show", "a", "b"}, "show: unexpected argument 'b'; see 'wsctl help show'"},
      {{"help", "show", "x"}, "help: unexpected argument 'x'; see 'wsctl help'"},
      {{"show", f, "--file", f},
       "show: the workstation file is given twice, as FILE and with --file"},
      {{"which", "EDIT", "--file", f, "--file", f}, "which: --file is given more than once"},
      {{"attach", "SRV", "--slot", "x", "--file", f}, "attach: --slot x: expected a whole number"},
      {{"unmap", "--file", f}, "unmap: name the drives to delete, or give --all"},
      {{"unmap", "F", "--all", "--file", f}, "unmap: name the drives to delete, or give --all"},
  };
  const std::string before = ReadFile(file);
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) {
      line += " " + arg;
    }
    SCOPED_TRACE("wsctl" + line);
    // The variable names a good workstation, so no case can fail merely for want of one; the only
    // thing wrong is the command line.
    Outcome run = Wsctl(c.args, {{"DRIVEMAP_WORKSTATION", f}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "wsctl: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(ReadFile(file), before);
}

TEST_F(ProgramTest, HelpOfWsctlAndOfEachCommand) {
  Outcome main = Wsctl({"help"});
  EXPECT_EQ(main.status, 0);
  EXPECT_EQ(main.err, "");
  // The inner find gives the end of the first line and the outer one the end of the second, so
  // exactly the first two lines are compared.
  EXPECT_EQ(main.out.substr(0, main.out.find('\n', main.out.find('\n') + 1)),
            "Creates, inspects and edits the emulated workstations that drivemap runs on.\n"
            "Usage: wsctl [OPTIONS] SUBCOMMAND");
  EXPECT_NE(main.out.find("  local-drive "), std::string::npos);
  EXPECT_EQ(main.out.find("complete"), std::string::npos) << "the completion's own command";
  EXPECT_EQ(Wsctl({"--help"}).out, main.out);

  // The same help by either way of asking, with the usage named as typed.
  struct Case {
    std::vector<std::string> command;
    std::string usage;
  };
  const Case cases[] = {
      {{"server", "add"}, "Usage: wsctl server add [OPTIONS] NAME"},
      {{"server"}, "Usage: wsctl server [OPTIONS] SUBCOMMAND"},
      {{"dosbox"}, "Usage: wsctl dosbox [OPTIONS] [FILE]"},
      {{"help"}, "Usage: wsctl help [OPTIONS] [COMMAND...]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usage);
    std::vector<std::string> asked{"help"};
    asked.insert(asked.end(), c.command.begin(), c.command.end());
    Outcome help = Wsctl(asked);
    EXPECT_EQ(help.status, 0);
    // The line feeds on both sides make the usage match as a whole line, so extra words before or
    // after it would fail.
    EXPECT_NE(help.out.find("\n" + c.usage + "\n"), std::string::npos) << help.out;
    std::vector<std::string> flagged = c.command;
    flagged.push_back("--help");
    EXPECT_EQ(Wsctl(flagged).out, help.out);
  }
}

TEST_F(ProgramTest, TheWorkstationFileIsNamedWithFileOrAsTheArgument) {
  // The first element spells out its type because a braced list in a range-based for needs one to
  // deduce from; the others then convert to it.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"show"}, {"show", "--json"}, {"check"}, {"export", "dosbox"}}) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> positional = command;
    positional.push_back(file.string());
    std::vector<std::string> option = command;
    option.insert(option.end(), {"--file", file.string()});
    Outcome byArgument = Wsctl(positional);
    Outcome byOption = Wsctl(option);
    EXPECT_EQ(byOption.status, byArgument.status);
    EXPECT_EQ(byOption.out, byArgument.out);
    // Without this, two runs that both printed nothing would pass as equal.
    EXPECT_NE(byOption.out, "");
  }
  const fs::path made = folder / "made.json";
  EXPECT_EQ(Wsctl({"init", "--file", made.string()}).status, 0);
  EXPECT_EQ(ReadFile(made), ReadFile(file));
}

TEST_F(ProgramTest, DrivemapAnswersHelpAndVersionAloneWithoutTouchingAWorkstation) {
  // wsctl 1.0.0 (drivemap 1.0.0): drivemap names the same version.
  const std::string both = Wsctl({"--version"}).out;
  // The text searched for is 10 characters long, so what remains starts at the version: "1.0.0)"
  // and a line feed. The comparison further down drops those last two characters to leave 1.0.0.
  const std::string version = both.substr(both.find("(drivemap ") + 10);
  ASSERT_EQ(version.back(), '\n');
  // A file that would be created, and one locked by another run.
  const fs::path none = folder / "none" / "ws.json";
  ws::Result<ws::file::WorkstationFile> held = ws::file::WorkstationFile::Open(
      file, {ws::file::Access::kWrite, ws::file::kDefaultLockWait, false, nullptr});
  ASSERT_TRUE(held.ok()) << held.message();
  // Both files would betray a drivemap that opened its workstation: the missing one would be
  // created, and the locked one would end the run with the busy message and status 1.
  for (const fs::path& workstation : {none, file}) {
    SCOPED_TRACE(workstation.string());
    const Environment environment{{"DRIVEMAP_WORKSTATION", workstation.string()}};
    Outcome help = Run("DRIVEMAP_BIN", {"--help"}, environment);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.substr(0, help.out.find('\n')),
              "Usage: drivemap DRIVE:=PATH [ROOT] [SEARCHn] [INS] [NODOT]");
    // The command's own messages end in a line feed and a carriage return, as the checks at the
    // end of this test show; the help has plain line ends.
    EXPECT_EQ(help.out.find('\r'), std::string::npos);
    Outcome shown = Run("DRIVEMAP_BIN", {"--version"}, environment);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, "drivemap " + version.substr(0, version.size() - 2) + "\n");
    EXPECT_EQ(shown.err, "");
  }
  EXPECT_FALSE(fs::exists(folder / "none"));

  // Anything else is a command as always: here one without a drive.
  const Environment named{{"DRIVEMAP_WORKSTATION", none.string()}};
  // Only --help or --version exactly so spelled and alone is answered. In capitals, together with
  // another word, or as -h, it is an ordinary parameter, which the message repeats in upper case.
  const std::pair<std::vector<std::string>, std::string> others[] = {
      {{"--HELP"}, "--HELP"}, {{"--help", "--version"}, "--HELP"}, {{"-h"}, "-H"}};
  for (const auto& [args, upper] : others) {
    SCOPED_TRACE(args[0]);
    Outcome run = Run("DRIVEMAP_BIN", args, named);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Parameter " + upper + " misunderstood and ingnored\n\r"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("No drive was specified\n\r"), std::string::npos);
  }
}

}  // namespace
