// wsctl and drivemap's start-up, run as built on temporary workstations.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"
#include "wsfile/default.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

class ProgramTest : public ::testing::Test {
 protected:
  // Runs the program that the variable binVariable names, in the temporary
  // folder, with HOME there, none of the workstation variables but those in
  // environment, and a lock wait of 0.
  Outcome Run(const char* binVariable, const std::vector<std::string>& args,
              const Environment& environment = {}) {
    const char* bin = std::getenv(binVariable);
    Outcome outcome;
    if (bin == nullptr) {
      ADD_FAILURE() << binVariable << " is not set";
      return outcome;
    }
    fs::path out = scratch / "stdout";
    fs::path err = scratch / "stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::unsetenv("DRIVEMAP_WORKSTATION");
      ::unsetenv("XDG_STATE_HOME");
      ::setenv("HOME", folder.path().c_str(), 1);
      ::setenv("DRIVEMAP_LOCK_WAIT", "0", 1);
      for (const auto& [name, value] : environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
      int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(outFd, 1);
      ::dup2(errFd, 2);
      if (::chdir(folder.path().c_str()) != 0) {
        ::_exit(127);
      }
      std::vector<char*> argv{const_cast<char*>(bin)};
      for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(bin, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    return outcome;
  }

  Outcome Wsctl(const std::vector<std::string>& args, const Environment& environment = {}) {
    return Run("WSCTL_BIN", args, environment);
  }

  void SetUp() override {
    fs::create_directories(scratch);
    ASSERT_EQ(Wsctl({"init", file.string()}).status, 0);
  }

  TempFolder folder;
  fs::path scratch = folder / ".scratch";
  fs::path file = folder / "workstation.json";
};

TEST_F(ProgramTest, InitWritesTheDefaultAndReplacesItOnlyWithForce) {
  EXPECT_EQ(ReadFile(file), ws::FormatWorkstation(ws::DefaultState()));
  EXPECT_TRUE(fs::is_regular_file(folder / "drives/c/DOS/EDIT.COM"));
  EXPECT_TRUE(fs::is_directory(folder / "servers/srv2/sys/PUBLIC"));

  WriteFile(file, "kept");
  Outcome again = Wsctl({"init", file.string()});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "wsctl: " + file.string() + " exists; --force replaces it\n");
  EXPECT_EQ(ReadFile(file), "kept");

  Outcome forced = Wsctl({"init", file.string(), "--force"});
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.out, "Created the default workstation " + file.string() + "\n");
  EXPECT_EQ(ReadFile(file), ws::FormatWorkstation(ws::DefaultState()));

  Outcome located = Wsctl({"init"}, {{"XDG_STATE_HOME", (folder / "state").string()}});
  EXPECT_EQ(located.status, 0) << located.err;
  EXPECT_TRUE(fs::is_regular_file(folder / "state/drivemap/workstation.json"));
}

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
  ws::State state = ws::DefaultState();
  state.environment[1] = "PATH=C:\\DOS;G:.;;f:\\";
  state.drives['G' - 'A'] = {0x01, "", "", 1, 2, "SYS:PUBLIC"};
  state.connections[0].handles.push_back({2, "SYS:PUBLIC/UTIL", ws::HandleKind::kPermanent, 'G'});
  state.searchDriveVector = {'G' - 'A', 'F' - 'A'};
  state.preferredConnection = 2;
  WriteFile(file, ws::FormatWorkstation(state));

  Outcome shown = Wsctl({"show", file.string()});
  ASSERT_EQ(shown.status, 0) << shown.err;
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
  EXPECT_EQ(report["environment"]["used"], 57);
  EXPECT_EQ(report["environment"]["free"], 512 - 57);
  EXPECT_EQ(report["path"][1]["searchDrive"], "G");
  EXPECT_TRUE(report["path"][0]["searchDrive"].is_null());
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
  fs::create_directories(volume / "apps");
  WriteFile(volume / "APPS/RUN.BAT", "@ECHO APPS\r\n");
  WriteFile(volume / "APPS/run.bat", "@ECHO apps run\r\n");
  WriteFile(volume / "apps/RUN.BAT", "@ECHO apps\r\n");
  ASSERT_EQ(Run("DRIVEMAP_BIN", {"G:=SRV/VOL1:APPS", "SEARCH1", "INS"},
                {{"DRIVEMAP_WORKSTATION", file.string()}})
                .status,
            0);
  const std::string apps =
      volume.string() + "/APPS and " + volume.string() +
      "/apps differ only in case; DOS takes the first, DOSBox may take either\n";
  const std::string run = volume.string() + "/APPS/RUN.BAT and " + volume.string() +
                          "/APPS/run.bat differ only in case; DOS takes the first, DOSBox may take "
                          "either\n";

  const Outcome found = Wsctl({"which", "RUN", "--file", file.string()});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, "RUN: PATH element 1 (G:.), drive G:, host file " + volume.string() +
                           "/APPS/RUN.BAT\nRUN: " + apps + "RUN: " + run);

  const Outcome shown = Wsctl({"show", file.string()});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("\n  G: " + apps), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\n  PATH element 1: " + apps), std::string::npos) << shown.out;
  const nlohmann::json report = nlohmann::json::parse(Wsctl({"show", file.string(), "--json"}).out);
  const nlohmann::json twin = {{"entry", volume.string() + "/APPS"},
                               {"twin", volume.string() + "/apps"}};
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
  Environment environment{{"DRIVEMAP_WORKSTATION", named.string()}};
  Outcome shown = Wsctl({"show"}, environment);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')), "Workstation " + named.string());
  EXPECT_EQ(Wsctl({"which", "MEM"}, environment).status, 0);
  EXPECT_EQ(Wsctl({"show"}).status, 0);
  EXPECT_TRUE(fs::is_regular_file(folder / ".local/state/drivemap/workstation.json"));
}

TEST_F(ProgramTest, AnUnusableWorkstationIsReportedAndLeftAlone) {
  std::string broken = ReadFile(file);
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Outcome run = Run(c.bin, c.args, c.environment);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(ReadFile(file) == broken);
  }
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ProgramTest, ARunWaitsForTheLockOnlySoLong) {
  ws::Result<ws::WorkstationFile> held =
      ws::WorkstationFile::Open(file, {ws::Access::kWrite, ws::kDefaultLockWait, false, nullptr});
  ASSERT_TRUE(held.ok()) << held.message();
  const std::string busy = "the workstation " + file.string() +
                           " is in use by another run; gave up waiting for it after 0 seconds\n";
  Outcome shown = Wsctl({"show", file.string()});
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.err, "wsctl: " + busy);
  Outcome mapped =
      Run("DRIVEMAP_BIN", {"G:=SRV/VOL1:APPS"}, {{"DRIVEMAP_WORKSTATION", file.string()}});
  EXPECT_EQ(mapped.status, 1);
  EXPECT_EQ(mapped.err, "drivemap: " + busy);
}

TEST_F(ProgramTest, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"which"}, {"show", "a", "b"}, {"frobnicate"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    Outcome run = Wsctl(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(run.err.empty());
  }
}

}  // namespace
