// wsctl dosbox and wsctl export dosbox, run as built: the workstation booted
// in the real DOSBox (headless), tiny programs on its drives run by name and
// found where wsctl which says they are; what the export leaves out; how
// DOSBox is started and what comes back from it.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "state/model.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/default.h"
#include "wsfile/store.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DosboxOnPath;
using testing_support::Ends;
using testing_support::ProgramOptions;
using testing_support::ProgramOutcome;
using testing_support::ReadFile;
using testing_support::Recorded;
using testing_support::TempFolder;
using testing_support::WriteFile;

using Environment = std::vector<std::pair<std::string, std::string>>;

// A .COM program that prints text and a line end (INT 21h AH=09h), then
// ends (INT 20h).
// Starts wsctl with options and waits, at most timeout, until marker is
// there (the stand-in DOSBox writes it once it runs); its process.
pid_t StartWsctlUntil(const ProgramOptions& options, const fs::path& marker,
                      std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const pid_t started =
      testing_support::StartProgram(testing_support::ProgramPath("WSCTL_BIN"), options);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return started;
}

std::string ComProgram(const std::string& text) {
  return std::string("\xB4\x09\xBA\x09\x01\xCD\x21\xCD\x20", 9) + text + "\r\n$";
}

// The dosbox program on PATH, "" when there is none.
// text with each '%' doubled, as the batch reader of [autoexec] needs it.
std::string Percents(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c == '%' ? std::string("%%") : std::string(1, c);
  }
  return out;
}

class DosboxProgramTest : public ::testing::Test {
 protected:
  // The workstation lies in a folder whose name DOSBox's mount must quote
  // and whose percent signs its batch reader must not expand.
  void SetUp() override {
    fs::create_directories(base);
    fs::create_directories(scratch);
    ASSERT_EQ(Wsctl({"init", file.string()}).status, 0);
  }

  ProgramOutcome Run(const char* variable, const std::vector<std::string>& args,
                     const Environment& environment = {}) {
    ProgramOptions options;
    options.args = args;
    // A display of SDL's own, unless the test gives another.
    options.environment = {{"SDL_VIDEODRIVER", "dummy"}};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.environment.emplace_back("DRIVEMAP_WORKSTATION", file.string());
    options.environment.emplace_back("DRIVEMAP_LOCK_WAIT", "0");
    options.folder = folder.path();
    options.out = scratch / "run";
    return testing_support::RunProgram(testing_support::ProgramPath(variable), options);
  }
  ProgramOutcome Wsctl(const std::vector<std::string>& args, const Environment& environment = {}) {
    return Run("WSCTL_BIN", args, environment);
  }
  ProgramOutcome Drivemap(const std::vector<std::string>& args) {
    return Run("DRIVEMAP_BIN", args);
  }

  // Changes the saved workstation, as DOS or its user would have.
  template <typename Change>
  void Edit(Change change) {
    ws::Result<ws::file::WorkstationFile> opened = ws::file::WorkstationFile::Open(
        file, {ws::file::Access::kWrite, std::chrono::milliseconds(0), false, nullptr});
    ASSERT_TRUE(opened.ok()) << opened.message();
    ws::State state = opened.value().state();
    change(state);
    const ws::Status saved = opened.value().Save(std::move(state));
    ASSERT_TRUE(saved.ok()) << saved.message();
  }

  // wsctl which's host file for name, "" when it finds none.
  std::string Which(const std::string& name) {
    const ProgramOutcome found = Wsctl({"which", name, "--file", file.string()});
    const std::string marker = ", host file ";
    const std::size_t at = found.out.find(marker);
    if (found.status != 0 || at == std::string::npos) {
      return "";
    }
    return found.out.substr(at + marker.size(), found.out.size() - at - marker.size() - 1);
  }

  // wsctl dosbox FILE -- -noconsole ... -c each command, then EXIT, without a
  // display or sound, killed (with DOSBox) after a minute. DOSBox 0.74's
  // -exit ends it only after a program named on its own command line, so
  // an EXIT command ends the run.
  ProgramOutcome RunDosbox(const std::vector<std::string>& commands) {
    std::vector<std::string> args{"dosbox", file.string(), "--verbose",
                                  "--",     "-noconsole",  "-exit"};
    for (const std::string& command : commands) {
      args.push_back("-c");
      args.push_back(command);
    }
    args.push_back("-c");
    args.push_back("EXIT");
    const fs::path tmp = scratch / "tmp";
    fs::create_directories(tmp);
    ProgramOptions options;
    options.args = args;
    options.environment = {{"SDL_VIDEODRIVER", "dummy"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"TMPDIR", tmp.string()},
                           {"DRIVEMAP_LOCK_WAIT", "0"}};
    options.folder = folder.path();
    options.out = scratch / "dosbox";
    const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);  // DOSBox with it, so that a timeout ends both
      ::unsetenv("DOSBOX");
      for (const auto& [name, value] : options.environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
      ::setenv("HOME", folder.path().c_str(), 1);
      const int out =
          ::open((options.out.string() + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err =
          ::open((options.out.string() + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
        ::_exit(127);
      }
      std::vector<char*> argv{const_cast<char*>(wsctl.c_str())};
      for (std::string& arg : args) {
        argv.push_back(arg.data());
      }
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ProgramOutcome outcome;
    if (done == 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "DOSBox did not end within a minute";
      return outcome;
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadFile(options.out.string() + ".stdout");
    outcome.err = ReadFile(options.out.string() + ".stderr");
    EXPECT_TRUE(fs::is_empty(tmp)) << "the configuration was left behind";
    return outcome;
  }

  // wsctl dosbox --exec line on the workstation in real DOSBox, its
  // temporary folder in a folder whose name DOSBox's mount must quote, which
  // is empty again afterwards. Bounded by --exec's own wait.
  ProgramOutcome Exec(const std::string& line, const std::vector<std::string>& more = {}) {
    const fs::path tmp = scratch / "tmp 50%";
    fs::create_directories(tmp);
    std::vector<std::string> args{"dosbox", "--exec", line, file.string()};
    args.insert(args.end(), more.begin(), more.end());
    ProgramOutcome outcome = Wsctl(args, {{"DOSBOX", dosboxPath}, {"TMPDIR", tmp.string()}});
    EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary folder was left behind";
    return outcome;
  }

  void Program(const std::string& relative, const std::string& text) {
    fs::create_directories((base / relative).parent_path());
    WriteFile(base / relative, ComProgram(text));
    messages[fs::canonical(base / relative).string()] = text;
  }

  TempFolder folder;
  fs::path base = folder / "dos box 100% <1>";
  fs::path scratch = folder / ".scratch";
  fs::path file = base / "ws.json";
  std::map<std::string, std::string> messages;  // host file -> what it prints
  std::string dosboxPath = DosboxOnPath();
};

// The notice about COMSPEC that a run on a workstation with it gives with
// --verbose (and export always).
const std::string kComspecNotice =
    "wsctl: COMSPEC=C:\\COMMAND.COM is left out: DOSBox runs its own shell, Z:\\COMMAND.COM\n";

#define SKIP_WITHOUT_DOSBOX()                                                                \
  if (dosboxPath.empty()) {                                                                  \
    GTEST_SKIP() << "no dosbox on PATH: install the Debian package dosbox to run this test"; \
  }

// Every program file of the default workstation is a DOS program that
// prints where it lives and comes back: one batch file runs them all, each
// by its DOS path, on drives a login script maps.
TEST_F(DosboxProgramTest, EveryDefaultProgramRunsAndComesBack) {
  SKIP_WITHOUT_DOSBOX();
  WriteFile(folder / "login.txt", "G:=SRV/SYS:PUBLIC\nH:=SRV/VOL1:APPS\nI:=SRV2/SYS:PUBLIC\n");
  ASSERT_EQ(Drivemap({"@" + (folder / "login.txt").string()}).status, 0);
  WriteFile(base / "drives/c/ALL.BAT",
            "@ECHO OFF\r\nC:\\COMMAND.COM\r\nCALL C:\\AUTOEXEC\r\nC:\\DOS\\EDIT\r\n"
            "C:\\DOS\\FORMAT\r\nC:\\DOS\\MEM\r\nC:\\DOS\\XCOPY\r\nG:MENU\r\n"
            "G:UTIL\\DUMP\r\nH:LEDGER\r\nH:UTIL\\PACK\r\nI:REPORT\r\n");
  const ProgramOutcome ran = Exec("ALL");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "COMMAND.COM on C:\\\n"
            "AUTOEXEC.BAT on C:\\\n"
            "EDIT.COM on C:\\DOS\n"
            "FORMAT.COM on C:\\DOS\n"
            "MEM.EXE on C:\\DOS\n"
            "XCOPY.EXE on C:\\DOS\n"
            "MENU.EXE on SRV\\SYS:PUBLIC\n"
            "DUMP.COM on SRV\\SYS:PUBLIC\\UTIL\n"
            "LEDGER.EXE on SRV\\VOL1:APPS\n"
            "PACK.COM on SRV\\VOL1:APPS\\UTIL\n"
            "REPORT.EXE on SRV2\\SYS:PUBLIC\n");
  EXPECT_EQ(ran.err, "");
}

// --exec runs one DOS command line: its console output on standard output,
// its ERRORLEVEL as the status; a batch file through CALL, so that it comes
// back; the line as typed at the prompt, its % signs kept.
TEST_F(DosboxProgramTest, ExecPrintsTheLinesOutputAndExitsWithItsErrorlevel) {
  SKIP_WITHOUT_DOSBOX();
  WriteFile(base / "drives/c/DOS/THREE.COM", ws::file::DosLineProgram("three, and 3 back", 3));
  WriteFile(base / "drives/c/DOS/ONE.COM", ws::file::DosLineProgram("one", 1));
  WriteFile(base / "drives/c/START.BAT",
            "@ECHO OFF\r\nECHO starting\r\nTHREE\r\nCALL AUTOEXEC\r\nONE\r\n");
  struct Case {
    std::string line;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {"THREE", "three, and 3 back\n", 3},
      {"START", "starting\nthree, and 3 back\nAUTOEXEC.BAT on C:\\\none\n", 1},
      {"ECHO 50% of %PATH%", "50% of %PATH%\n", 0},
      // DOS found no such program: a shell's status for it.
      {"NOSUCH", "Illegal command: NOSUCH.\n", 127},
      {"nosuch /x", "Illegal command: nosuch.\n", 127},
      {"ECHO Illegal command: ECHO.", "Illegal command: ECHO.\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ProgramOutcome ran = Exec(c.line);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.err, "");
  }
  // --verbose says the notice, and what DOSBox printed.
  const ProgramOutcome verbose = Exec("THREE", {"--verbose"});
  EXPECT_EQ(verbose.status, 3);
  EXPECT_EQ(verbose.err.rfind(kComspecNotice + "DOSBox said:\n", 0), 0u) << verbose.err;
  EXPECT_NE(verbose.err.find("\nDOSBox version "), std::string::npos) << verbose.err;
}

// A program that never comes back ends in the bounded wait: DOSBox is
// ended, the reason said, a status of its own; a line DOSBox would take
// apart is refused before DOSBox starts.
TEST_F(DosboxProgramTest, ExecEndsADosboxThatDoesNotComeBack) {
  SKIP_WITHOUT_DOSBOX();
  WriteFile(base / "drives/c/HANG.COM", std::string("\xEB\xFE", 2));  // jmp $
  const ProgramOutcome hung = Exec("HANG", {"--timeout", "1"});
  EXPECT_EQ(hung.status, 124);
  EXPECT_EQ(hung.out, "");
  EXPECT_NE(hung.err.find("wsctl: DOSBox did not come back within 1 second and was ended: HANG "
                          "may wait for a key or never return (--timeout gives it longer)\n"),
            std::string::npos)
      << hung.err;

  const ProgramOutcome exited = Exec("EXIT");
  EXPECT_EQ(exited.status, 125);
  EXPECT_NE(exited.err.find("wsctl: DOSBox ended (status 0) before EXIT came back, so its "
                            "ERRORLEVEL is not known\n"),
            std::string::npos)
      << exited.err;

  const ProgramOutcome two = Exec("ECHO a\r\nDEL *.*");
  EXPECT_EQ(two.status, 2);
  EXPECT_EQ(two.err,
            "wsctl: dosbox: --exec ECHO a\\x0D\\x0ADEL *.*: a DOS command line holds no control "
            "byte\n");
}

// The longest line DOSBox's shell reads whole, with and without % signs
// (each doubled in the batch file) runs, its redirection's file named in
// full; a byte more is refused before DOSBox starts.
TEST_F(DosboxProgramTest, ExecRunsTheLongestLineDosboxReadsWhole) {
  SKIP_WITHOUT_DOSBOX();
  const fs::path made = base / "drives/c/R.TXT";
  for (const std::size_t percents : {0, 40}) {
    // "ECHO ", the signs, the filler and ">C:\R.TXT": 4088 bytes once doubled.
    const std::string signs(percents, '%');
    const std::size_t filler = 4088 - 5 - 2 * percents - 9;
    for (const bool over : {false, true}) {
      SCOPED_TRACE(std::to_string(percents) + (over ? " %, a byte over" : " %, to the byte"));
      const std::string line =
          "ECHO " + signs + std::string(filler + (over ? 1 : 0), 'X') + ">C:\\R.TXT";
      const ProgramOutcome ran = Exec(line);
      EXPECT_EQ(ran.status, over ? 2 : 0) << ran.err;
      if (over) {
        EXPECT_NE(ran.err.find(": longer than the 4088 bytes DOSBox's shell reads" +
                               std::string(percents > 0 ? ", each % counting twice\n" : "\n")),
                  std::string::npos)
            << ran.err;
        EXPECT_FALSE(fs::exists(made));
      } else {
        EXPECT_EQ(ReadFile(made).substr(0, percents + 1), signs + "X");
      }
      for (const char* cut : {"R.TX", "R.T", "R."}) {
        EXPECT_FALSE(fs::exists(made.parent_path() / cut)) << cut;
      }
      fs::remove(made);
    }
  }
}

// One's own network in five commands, from nothing to the accounting
// program's output: an empty workstation, one's own server (whose folders
// hold the program and its start-up batch file), a connection to it, the
// old login script's lines, the batch file run in DOSBox.
TEST_F(DosboxProgramTest, OwnNetworkInFiveCommands) {
  SKIP_WITHOUT_DOSBOX();
  const fs::path home = folder / "books";
  const fs::path own = home / "ws.json";
  const fs::path office = home / "office";
  fs::create_directories(office / "sys/PUBLIC");
  fs::create_directories(office / "acct/LEDGER");
  WriteFile(office / "acct/LEDGER/LEDGER.EXE",
            ws::file::DosLineProgram("LEDGER 2.1: 12 accounts, balanced"));
  WriteFile(office / "sys/PUBLIC/START.BAT", "@ECHO OFF\r\nECHO Books of 1994\r\nLEDGER\r\n");
  WriteFile(folder / "login.txt", "F:=SYS:PUBLIC\r\nS:=ACCT:LEDGER SEARCH2\r\n");

  // The user's own file, found as drivemap finds it.
  auto run = [&](const char* program, const std::vector<std::string>& args) {
    ProgramOptions options;
    options.args = args;
    options.environment = {{"DRIVEMAP_WORKSTATION", own.string()},
                           {"DOSBOX", dosboxPath},
                           {"TMPDIR", folder.path().string()}};
    options.folder = folder.path();
    options.out = scratch / "own";
    return testing_support::RunProgram(testing_support::ProgramPath(program), options);
  };
  auto wsctl = [&](const std::vector<std::string>& args) { return run("WSCTL_BIN", args); };
  const ProgramOutcome made = wsctl({"init", "--empty"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "Created an empty workstation " + own.string() + "\n");
  const ProgramOutcome added =
      wsctl({"server", "add", "OFFICE", "--volume", "SYS=" + (office / "sys").string(), "--volume",
             "ACCT=" + (office / "acct").string()});
  ASSERT_EQ(added.status, 0) << added.err;
  const ProgramOutcome attached = wsctl({"attach", "OFFICE"});
  ASSERT_EQ(attached.status, 0) << attached.err;
  EXPECT_EQ(attached.out, "Attached server OFFICE on connection 1, the primary connection\n");
  const ProgramOutcome mapped = run("DRIVEMAP_BIN", {"@" + (folder / "login.txt").string()});
  ASSERT_EQ(mapped.status, 0) << mapped.out;
  const ProgramOutcome ran = wsctl({"dosbox", "--exec", "F:START"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "Books of 1994\nLEDGER 2.1: 12 accounts, balanced\n");
  EXPECT_EQ(ran.err, "");
}

// A login script maps the drives; each program is then started by its bare
// name from C: in DOSBox, and what it prints tells which file DOSBox ran:
// the one wsctl which names.
TEST_F(DosboxProgramTest, ProgramsRunByNameAreTheFilesWhichNames) {
  const std::string dosbox = DosboxOnPath();
  if (dosbox.empty()) {
    GTEST_SKIP() << "no dosbox on PATH: install the Debian package dosbox to run this test";
  }
  const fs::path srv = base / "servers/srv";
  const fs::path outside = folder / "outside";
  fs::create_directories(outside);
  WriteFile(outside / "OX.COM", ComProgram("OX outside"));
  fs::create_symlink(outside, srv / "vol1/APPS/OUT");
  Program("servers/srv/vol1/APPS/HI.COM", "HI search drive G");
  Program("servers/srv/vol1/APPS/UTIL/FR.COM", "FR fake root J");
  Program("servers/srv/vol1/FR.COM", "FR volume root");
  Program("servers/srv/sys/PUBLIC/ND.COM", "ND fake root K NODOT");
  Program("servers/srv/sys/ND.COM", "ND volume root");
  Program("servers/srv/vol1/HOME/SUB/MV.COM", "MV moved current directory of L");
  Program("servers/srv/vol1/HOME/MV.COM", "MV mapped directory of L");
  Program("drives/c/DOS/LC.COM", "LC local C:\\DOS");
  Program("servers/srv/vol1/APPS/LC.COM", "LC search drive G");
  Program("drives/c/TOOLS/CW.COM", "CW current directory of C");
  Program("drives/c/DOS/CW.COM", "CW local C:\\DOS");
  Program("servers/srv2/sys/DATA/TW.COM", "TW search drive M, first in PATH");
  Program("servers/srv/vol1/APPS/TW.COM", "TW search drive G");

  WriteFile(folder / "login.txt",
            "G:=SRV/VOL1:APPS SEARCH2\n"
            "J:=SRV/VOL1:APPS/UTIL ROOT SEARCH3\n"
            "K:=SRV/SYS:PUBLIC ROOT SEARCH4 NODOT\n"
            "L:=SRV/VOL1:HOME SEARCH5\n"
            "M:=SRV2/SYS:DATA SEARCH1 INS\n");
  const ProgramOutcome mapped = Drivemap({"@" + (folder / "login.txt").string()});
  ASSERT_EQ(mapped.status, 0) << mapped.out;
  // A program's CD on L: and on C: moves their current directories.
  Edit([](ws::State& state) {
    const ws::Drive& l = state.drives['L' - 'A'];
    ws::FindHandle(*ws::FindConnection(state, l.connection), l.handle)->directory = "VOL1:HOME/SUB";
    state.drives['C' - 'A'].currentDirectory = "TOOLS";
    EXPECT_NE(std::find(state.environment.begin(), state.environment.end(),
                        "PATH=M:.;C:\\DOS;G:.;J:.;K:\\;L:."),
              state.environment.end());
  });

  const std::map<std::string, std::string> expected = {
      {"HI", "servers/srv/vol1/APPS/HI.COM"},  {"FR", "servers/srv/vol1/APPS/UTIL/FR.COM"},
      {"ND", "servers/srv/sys/PUBLIC/ND.COM"}, {"MV", "servers/srv/vol1/HOME/SUB/MV.COM"},
      {"LC", "drives/c/DOS/LC.COM"},           {"CW", "drives/c/TOOLS/CW.COM"},
      {"TW", "servers/srv2/sys/DATA/TW.COM"},
  };
  std::vector<std::string> commands;
  for (const auto& [name, relative] : expected) {
    EXPECT_EQ(Which(name), fs::canonical(base / relative).string()) << name;
    commands.push_back(name + " > C:\\" + name + ".TXT");
  }
  // DOSBox follows the link that the workstation does not.
  commands.push_back("G:\\APPS\\OUT\\OX > C:\\OX.TXT");

  const auto started = std::chrono::steady_clock::now();
  const ProgramOutcome ran = RunDosbox(commands);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("dosbox_seconds", std::to_string(seconds));
  EXPECT_EQ(ran.status, 0) << ran.err;
  const std::string root = fs::canonical(base).string();
  EXPECT_NE(ran.err.find("wsctl: COMSPEC=C:\\COMMAND.COM is left out: DOSBox runs its own shell, "
                         "Z:\\COMMAND.COM\n"),
            std::string::npos)
      << ran.err;
  EXPECT_NE(ran.err.find("wsctl: G: link " + root + "/servers/srv/vol1/APPS/OUT leads to " +
                         fs::canonical(outside).string() + ", outside " + root +
                         "/servers/srv/vol1: DOSBox follows it, the workstation does not\n"),
            std::string::npos)
      << ran.err;
  for (const auto& [name, relative] : expected) {
    EXPECT_EQ(ReadFile(base / "drives/c" / (name + ".TXT")),
              messages[fs::canonical(base / relative).string()] + "\r\n")
        << name;
  }
  EXPECT_EQ(ReadFile(base / "drives/c/OX.TXT"), "OX outside\r\n");
}

// What the export cannot give DOSBox: said on standard error one line each,
// a comment in its place; --strict fails on any of it and writes nothing.
TEST_F(DosboxProgramTest, ExportSaysWhatItLeavesOut) {
  const fs::path srv = base / "servers/srv";
  const fs::path odd = base / "say \"cheese\"";
  fs::create_directories(odd / "DATA");
  fs::create_symlink("/", srv / "sys/LOGIN/ROOTFS");
  ASSERT_EQ(Drivemap({"Z:=SRV/SYS:PUBLIC", "SEARCH1", "INS"}).status, 0);
  ASSERT_EQ(Drivemap({"G:=SRV/VOL1:HOME"}).status, 0);
  Edit([&](ws::State& state) {
    state.servers[0].volumes[1].folder = "servers/srv/gone";  // VOL1, G:'s
    state.servers[1].volumes[0].folder = odd.string();        // SRV2's SYS
    state.connections[1].handles.push_back(
        {.number = 1, .directory = "SYS:DATA", .kind = ws::HandleKind::kPermanent, .drive = 'H'});
    state.drives['H' - 'A'] = ws::Drive{.status = 0x01, .connection = 2, .handle = 1};
  });
  const std::string root = fs::canonical(base).string();
  const std::vector<std::string> problems = {
      "F: link " + root + "/servers/srv/sys/LOGIN/ROOTFS leads to /, outside " + root +
          "/servers/srv/sys: DOSBox follows it, the workstation does not",
      "G: folder " + root + "/servers/srv/gone does not exist; left out",
      "H: folder " + root +
          "/say \"cheese\" holds a double quote or a control byte, which "
          "DOSBox's mount cannot take; left out",
      "Z: is DOSBox's own drive; the workstation's Z: is left out",
      "PATH element 1 (Z:.) is on Z:, DOSBox's own drive; left out of PATH",
  };
  const std::string comspec =
      "COMSPEC=C:\\COMMAND.COM is left out: DOSBox runs its own shell, Z:\\COMMAND.COM";
  std::string said;
  for (const std::string& problem : problems) {
    said += "wsctl: " + problem + "\n";
  }
  said += "wsctl: " + comspec + "\n";

  const ProgramOutcome exported = Wsctl({"export", "dosbox", file.string()});
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(exported.err, said);
  for (const std::string& problem : problems) {
    EXPECT_NE(exported.out.find("\n# " + problem + "\n"), std::string::npos) << problem;
  }
  EXPECT_NE(exported.out.find("\n# " + comspec + "\n"), std::string::npos);
  EXPECT_NE(exported.out.find("\nmount F \"" + Percents(root) + "/servers/srv/sys\"\n"),
            std::string::npos)
      << exported.out;
  EXPECT_NE(exported.out.find("\nSET PATH=C:\\DOS;Z:\\\n"), std::string::npos);

  const ProgramOutcome strict = Wsctl({"export", "dosbox", file.string(), "--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, said);
  EXPECT_EQ(strict.out, "");

  // Without anything left out, --strict passes, DOSBox's own shell for
  // COMSPEC said all the same; the drivemap workstation is the default file.
  Edit([&](ws::State& state) {
    state = ws::State{};
    state.baseFolder = base;
    state.localDrives = 3;
    state.drives[0].status = 0x80;
    state.drives[1].status = 0x80;
    state.drives[2] = ws::Drive{.status = 0x80, .folder = "drives/c"};
    state.environment = {"PATH=C:\\DOS", "COMSPEC=C:\\COMMAND.COM"};
  });
  const ProgramOutcome clean = Wsctl({"export", "dosbox", "--strict"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err, "wsctl: " + comspec + "\n");
  EXPECT_NE(clean.out.find("[autoexec]\n# A: local drive without a folder: not mounted\n"
                           "# B: local drive without a folder: not mounted\nmount C \"" +
                           Percents(root) + "/drives/c\"\nSET PATH=C:\\DOS;Z:\\\n# " + comspec +
                           "\nC:\n"),
            std::string::npos)
      << clean.out;

  // An [autoexec] that DOSBox would refuse to start with is never written.
  Edit([&](ws::State& state) {
    state.environmentParagraphs = 4095;
    for (char name = 'A'; name <= 'J'; ++name) {
      state.environment.push_back(std::string(1, name) + "=" + std::string(400, 'x'));
    }
  });
  const ProgramOutcome big = Wsctl({"export", "dosbox", file.string()});
  EXPECT_EQ(big.status, 1);
  EXPECT_EQ(big.out, "");
  EXPECT_EQ(big.err.rfind("wsctl: " + comspec + "\nwsctl: the [autoexec] section is ", 0), 0u)
      << big.err;
  EXPECT_NE(big.err.find(" bytes, more than the 4063 that DOSBox 0.74 runs\n"), std::string::npos);
}

// How wsctl dosbox starts DOSBox, seen from a stand-in that records what it
// got: an argument vector passed as given (no shell between), the
// configuration in a private file that is gone afterwards, DOSBox's exit
// status; and what a missing DOSBox gives.
TEST_F(DosboxProgramTest, DosboxIsStartedWithTheArgumentsAsGiven) {
  const fs::path record = folder / "record";
  const fs::path tmp = folder / "tmp";
  fs::create_directories(record);
  fs::create_directories(tmp);
  const fs::path fake = folder / "fake dosbox";
  WriteFile(fake,
            "#!/bin/sh\n"
            "out='" +
                record.string() +
                "'\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args\"\n"
                "stat -c %a \"$2\" > \"$out/mode\"\n"
                "cp \"$2\" \"$out/conf\"\n"
                "[ \"$3\" = kill ] && kill -TERM $$\n"
                "[ \"$3\" = wait ] && exec sleep 60\n"
                "exit 42\n");
  fs::permissions(fake, fs::perms::owner_all);
  const Environment environment{{"DOSBOX", fake.string()}, {"TMPDIR", tmp.string()}};
  const std::vector<std::string> passed = {"-c", "ECHO a; b > C:\\X.TXT", "$(touch no)", "\"", "*",
                                           ""};
  std::vector<std::string> args{
      "dosbox",
      "--",
  };
  args.insert(args.end(), passed.begin(), passed.end());

  const ProgramOutcome ran = Wsctl(args, environment);
  EXPECT_EQ(ran.status, 42) << ran.err;
  const std::string args_seen = ReadFile(record / "args");
  const std::string conf =
      args_seen.substr(args_seen.find('\n') + 1,
                       args_seen.find('\n', args_seen.find('\n') + 1) - args_seen.find('\n') - 1);
  std::string expected = "-conf\n" + conf + "\n";
  for (const std::string& arg : passed) {
    expected += arg + "\n";
  }
  EXPECT_EQ(args_seen, expected);
  EXPECT_EQ(conf.rfind(tmp.string() + "/", 0), 0u) << conf;
  EXPECT_EQ(ReadFile(record / "mode"), "600\n");
  // The export's configuration, but that each drive is mounted through a
  // descriptor held on its folder, the folder named in a comment.
  std::string exported = Wsctl({"export", "dosbox"}).out;
  const std::string root = fs::canonical(base).string();
  for (const char* drive : {"C", "F"}) {
    const std::string folderOf = drive == std::string("C") ? "/drives/c" : "/servers/srv/sys";
    const std::string mount =
        std::string("mount ") + drive + " \"" + Percents(root) + folderOf + "\"\n";
    const std::size_t at = exported.find(mount);
    ASSERT_NE(at, std::string::npos) << exported;
    exported.replace(at, mount.size(),
                     std::string("# ") + drive + ": is " + root + folderOf +
                         ", held open for DOSBox\nmount " + drive + " \"/proc/self/fd/N\"\n");
  }
  std::string run = ReadFile(record / "conf");
  for (std::size_t at = 0; (at = run.find("/proc/self/fd/", at)) != std::string::npos;) {
    at += 14;
    const std::size_t digits = run.find_first_not_of("0123456789", at);
    EXPECT_GT(digits, at);
    run.replace(at, digits - at, "N");
  }
  // And DRIVEMAP's drive, the spare Y:, the session's private folder held
  // open too, last in PATH.
  const std::string privateFolder = "# Y: is " + tmp.string() + "/wsctl-dosbox-";
  const std::size_t folderAt = run.find(privateFolder);
  ASSERT_NE(folderAt, std::string::npos) << run;
  const std::size_t nameAt = folderAt + privateFolder.size();
  run.replace(nameAt, run.find("/dos, ", nameAt) - nameAt, "RUN");
  const std::string path = "SET PATH=C:\\DOS;Z:\\\n";
  exported.replace(exported.find(path), path.size(), "SET PATH=C:\\DOS;Z:\\;Y:\\\n");
  exported += privateFolder +
              "RUN/dos, held open for DOSBox: DRIVEMAP, which runs drivemap on the "
              "workstation\nmount Y \"/proc/self/fd/N\"\n";
  EXPECT_EQ(run, exported);
  EXPECT_FALSE(fs::exists(conf));
  EXPECT_FALSE(fs::exists(folder / "no"));

  // Ended by a signal: 128 and the signal, the file removed all the same.
  const ProgramOutcome killed = Wsctl({"dosbox", file.string(), "--", "kill"}, environment);
  EXPECT_EQ(killed.status, 128 + SIGTERM);
  EXPECT_TRUE(fs::is_empty(tmp));

  // SIGTERM to wsctl reaches DOSBox, and the file goes all the same.
  fs::remove(record / "mode");
  ProgramOptions options;
  options.args = {"dosbox", file.string(), "--", "wait"};
  options.environment = environment;
  options.folder = folder.path();
  options.out = scratch / "waiting";
  const pid_t waiting = StartWsctlUntil(options, record / "mode");
  ASSERT_TRUE(fs::exists(record / "mode"));
  ::kill(waiting, SIGTERM);
  EXPECT_EQ(testing_support::FinishProgram(waiting, options).status, 128 + SIGTERM);
  EXPECT_TRUE(fs::is_empty(tmp));

  // --strict with something left out: DOSBox is not started.
  ASSERT_EQ(Wsctl({"env", "set", "PATH=Z:\\;C:\\DOS", "--file", file.string()}).status, 0);
  fs::remove(record / "args");
  const ProgramOutcome strict = Wsctl({"dosbox", file.string(), "--strict"}, environment);
  EXPECT_EQ(strict.status, 1);
  EXPECT_FALSE(fs::exists(record / "args"));

  const std::string install =
      "install the Debian package dosbox (apt-get install dosbox), or set DOSBOX to the "
      "program\n";
  const ProgramOutcome named =
      Wsctl({"dosbox"}, {{"DOSBOX", "/nowhere/dosbox"}, {"TMPDIR", tmp.string()}});
  EXPECT_EQ(named.status, 127);
  EXPECT_NE(named.err.find("wsctl: DOSBOX names /nowhere/dosbox, which does not exist: " + install),
            std::string::npos)
      << named.err;
  const ProgramOutcome none =
      Wsctl({"dosbox"},
            {{"DOSBOX", ""}, {"PATH", (folder / "empty").string()}, {"TMPDIR", tmp.string()}});
  EXPECT_EQ(none.status, 127);
  EXPECT_NE(none.err.find("wsctl: no dosbox on PATH: " + install), std::string::npos) << none.err;
  EXPECT_TRUE(fs::is_empty(tmp));
}

// How --exec starts DOSBox, seen from a stand-in that plays DOS: it leaves
// the output and the ERRORLEVEL in the folder mounted for them. SDL's dummy
// drivers unless --window; the user's arguments before the commands of
// --exec; the temporary folder gone after a run, after the wait ran out
// with a DOSBox that ignores SIGTERM, and after a SIGTERM to wsctl.
TEST_F(DosboxProgramTest, ExecStartsDosboxHeadlessAndCleansUp) {
  const fs::path record = folder / "record";
  const fs::path tmp = folder / "tmp";
  fs::create_directories(record);
  fs::create_directories(tmp);
  const fs::path fake = folder / "fake dosbox";
  WriteFile(fake,
            "#!/bin/sh\n"
            "out='" +
                record.string() +
                "'\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args\"\n"
                "printf '%s,%s\\n' \"$SDL_VIDEODRIVER\" \"$SDL_AUDIODRIVER\" > \"$out/sdl\"\n"
                "for a in \"$@\"; do case $a in 'mount '*) dos=${a#mount ? \\\"}; "
                "dos=${dos%\\\"};; esac; done\n"
                "printf 'from DOS\\r\\n' > \"$dos/OUT.TXT\"\n"
                "printf '7\\r\\n' > \"$dos/LEVEL.TXT\"\n"
                "[ \"$3\" = stubborn ] && trap '' TERM && exec sleep 60\n"
                "[ \"$3\" = wait ] && exec sleep 60\n"
                "exit 0\n");
  fs::permissions(fake, fs::perms::owner_all);
  const Environment environment{
      {"DOSBOX", fake.string()}, {"TMPDIR", tmp.string()}, {"SDL_VIDEODRIVER", "x11"}};

  const ProgramOutcome ran =
      Wsctl({"dosbox", "--exec", "LEDGER", file.string(), "--", "-noautoexec"}, environment);
  EXPECT_EQ(ran.status, 7) << ran.err;
  EXPECT_EQ(ran.out, "from DOS\n");
  EXPECT_EQ(ReadFile(record / "sdl"), "dummy,dummy\n");
  const std::string args = ReadFile(record / "args");
  const std::size_t conf = args.find('\n', args.find('\n') + 1) + 1;
  const std::string folderOfRun = args.substr(6, args.find("/dosbox.conf") - 6);
  EXPECT_EQ(args.substr(0, 6), "-conf\n");
  EXPECT_EQ(folderOfRun.rfind(tmp.string() + "/wsctl-dosbox-", 0), 0u) << args;
  EXPECT_EQ(args.substr(conf),
            "-noautoexec\n-c\nmount Y \"" + folderOfRun + "/dos\"\n-c\nCALL Y:\\RUN\n-c\nEXIT\n");
  EXPECT_TRUE(fs::is_empty(tmp));

  ASSERT_EQ(Wsctl({"dosbox", "--exec", "LEDGER", "--window", file.string()}, environment).status,
            7);
  EXPECT_EQ(ReadFile(record / "sdl"), "x11,\n");

  const ProgramOutcome stubborn =
      Wsctl({"dosbox", "--exec", "LEDGER", "--timeout", "1", file.string(), "--", "stubborn"},
            environment);
  EXPECT_EQ(stubborn.status, 124);
  EXPECT_NE(stubborn.err.find("wsctl: DOSBox did not come back within 1 second and was ended"),
            std::string::npos)
      << stubborn.err;
  EXPECT_TRUE(fs::is_empty(tmp));

  fs::remove(record / "args");
  ProgramOptions options;
  options.args = {"dosbox", "--exec", "LEDGER", file.string(), "--", "wait"};
  options.environment = environment;
  options.folder = folder.path();
  options.out = scratch / "waiting";
  const pid_t waiting = StartWsctlUntil(options, record / "args");
  ASSERT_TRUE(fs::exists(record / "args"));
  ::kill(waiting, SIGTERM);
  EXPECT_EQ(testing_support::FinishProgram(waiting, options).status, 128 + SIGTERM);
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace

namespace {

// A stand-in for DOSBox: a shell script of body, made executable.
fs::path FakeDosbox(const fs::path& where, const std::string& body) {
  WriteFile(where, "#!/bin/sh\n" + body);
  fs::permissions(where, fs::perms::owner_all);
  return where;
}

// The bytes of [autoexec] in a configuration as DOSBox counts them.
std::size_t AutoexecBytes(const std::string& configuration) {
  std::istringstream in(configuration);
  std::string line;
  std::size_t bytes = 0;
  bool inside = false;
  while (std::getline(in, line)) {
    if (inside && !line.empty() && line.front() != '#') {
      bytes += line.size() + 1;
    }
    inside = inside || line == "[autoexec]";
  }
  return bytes;
}

// Every argument that adds to DOSBox's autoexec counts, whatever the case of
// its option, with the lines DOSBox adds for it: a run that fits to the
// byte starts DOSBox, one byte more is refused with status 1 and DOSBox is
// not started.
TEST_F(DosboxProgramTest, EveryArgumentThatAddsToTheAutoexecCounts) {
  const fs::path record = folder / "record";
  const fs::path tmp = folder / "tmp";
  fs::create_directories(record);
  fs::create_directories(tmp);
  const fs::path fake =
      FakeDosbox(folder / "fake", "touch '" + (record / "ran").string() + "'\ncp \"$2\" '" +
                                      (record / "conf").string() + "'\nexit 42\n");
  const Environment environment{{"DOSBOX", fake.string()}, {"TMPDIR", tmp.string()}};
  // DOSBox mounts a folder argument as C: (MOUNT C "sub", C:), and a file
  // argument's folder, then runs it (CALL RUN.BAT, and exit after -exit).
  fs::create_directories(folder / "sub");
  WriteFile(folder / "sub/run.bat", "@ECHO OFF\r\n");
  // Another configuration's [autoexec] lines are DOSBox's too (comments,
  // blank lines and the spaces around a line are not).
  WriteFile(folder / "more.conf", "[autoexec]\n  REM " + std::string(96, 'y') + "  \n# no\n\n");
  fs::create_directories(folder / ".dosbox");
  WriteFile(folder / ".dosbox/dosbox-0.74-3.conf",
            "[autoexec]\nREM " + std::string(46, 'u') + "\n");
  // The room the configuration of a run leaves.
  ASSERT_EQ(Wsctl({"dosbox"}, environment).status, 42);
  const std::size_t room = 4063 - AutoexecBytes(ReadFile(record / "conf"));
  auto command = [](std::size_t bytes) { return "ECHO " + std::string(bytes - 5, 'x'); };

  struct Case {
    const char* what;
    std::vector<std::string> args;  // before the -c of the rest of the room
    std::size_t added;              // what DOSBox adds for them
  };
  const std::vector<Case> cases = {
      {"-c alone", {}, 0},
      {"-C", {"-C", "REM"}, 5},
      {"a folder", {"sub"}, 19},
      {"a file, with -EXIT", {"-EXIT", "sub/run.bat"}, 39},
      {"-conf", {"-conf", "more.conf"}, 101},
      {"-USERCONF", {"-USERCONF"}, 51},
      {"-securemode", {"-securemode"}, 27},
  };
  for (const Case& c : cases) {
    for (const bool over : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (over ? ", a byte over" : ", to the byte"));
      fs::remove(record / "ran");
      std::vector<std::string> args{"dosbox", "--"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back(over ? "-C" : "-c");
      args.push_back(command(room - c.added - 2 + (over ? 1 : 0)));
      const ProgramOutcome ran = Wsctl(args, environment);
      EXPECT_EQ(ran.status, over ? 1 : 42) << ran.err;
      EXPECT_EQ(fs::exists(record / "ran"), !over);
      if (over) {
        EXPECT_NE(
            ran.err.find("wsctl: the [autoexec] section and the lines the DOSBox arguments "
                         "add come to 4064 bytes, more than the 4063 that DOSBox 0.74 runs\n"),
            std::string::npos)
            << ran.err;
      }
      EXPECT_TRUE(fs::is_empty(tmp));
    }
  }
}

// DOSBox starts with every signal at its default and none blocked, whatever
// wsctl ignores; a signal that would end wsctl is passed on to DOSBox, and
// wsctl waits for it, removes the configuration and exits as DOSBox did.
TEST_F(DosboxProgramTest, SignalsReachDosboxWhichStartsWithDefaults) {
  const fs::path record = folder / "record";
  const fs::path tmp = folder / "tmp";
  fs::create_directories(record);
  fs::create_directories(tmp);
  const fs::path fake =
      FakeDosbox(folder / "fake", "ulimit -c 0\necho $$ > '" + (record / "pid.tmp").string() +
                                      "'\nmv '" + (record / "pid.tmp").string() + "' '" +
                                      (record / "pid").string() + "'\nexec sleep 20\n");
  // A file of /proc, whose size says nothing.
  auto proc = [](pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The signal lines of a process's status, once it runs sleep (the shell
  // itself may block every signal for a moment while it starts a command).
  auto signalsOf = [&](pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (proc(pid, "comm") != "sleep\n" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::istringstream status(proc(pid, "status"));
    std::string lines;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) {
        lines += line + "\n";
      }
    }
    return lines;
  };
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGRTMIN}) {
    SCOPED_TRACE(signal);
    fs::remove(record / "pid");
    ProgramOptions options;
    options.args = {"dosbox", file.string()};
    options.environment = {
        {"DOSBOX", fake.string()}, {"TMPDIR", tmp.string()}, {"SDL_VIDEODRIVER", "dummy"}};
    options.folder = folder.path();
    options.out = scratch / "signalled";
    const pid_t wsctl = StartWsctlUntil(options, record / "pid", std::chrono::seconds(10));
    ASSERT_TRUE(fs::exists(record / "pid"));
    const pid_t dosbox = std::stoi(ReadFile(record / "pid"));
    EXPECT_EQ(signalsOf(dosbox), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    ::kill(wsctl, signal);
    const ProgramOutcome ended = testing_support::FinishProgram(wsctl, options);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 128 + signal);
    EXPECT_TRUE(fs::is_empty(tmp));
    // Waited for, DOSBox is gone; an orphan would still be sleeping.
    const bool orphan = ::kill(dosbox, 0) == 0;
    EXPECT_FALSE(orphan);
    if (orphan) {
      ::kill(dosbox, SIGKILL);
    }
  }
}

// DOSBox (here a wrapper that runs a child and waits, as a script that
// does not exec would) and what it started end with wsctl: past --timeout,
// and when wsctl is killed with SIGKILL, which leaves its private folder to
// the next run to remove.
TEST_F(DosboxProgramTest, ExecEndsDosboxAndWhatItStartedWithWsctl) {
  const fs::path record = folder / "record";
  const fs::path tmp = folder / "tmp";
  fs::create_directories(record);
  fs::create_directories(tmp);
  const fs::path ids = record / "ids";
  const fs::path fake =
      FakeDosbox(folder / "fake", "sleep 60 &\necho $$ $! > '" + ids.string() + ".tmp'\nmv '" +
                                      ids.string() + ".tmp' '" + ids.string() + "'\nwait\n");
  ProgramOptions options;
  options.args = {"dosbox", "--exec", "LEDGER", file.string()};
  options.environment = {{"DOSBOX", fake.string()}, {"TMPDIR", tmp.string()}};
  options.folder = folder.path();
  options.out = scratch / "killed";
  const pid_t killed = StartWsctlUntil(options, ids);
  const auto started = Recorded(ids);
  ASSERT_EQ(started.size(), 2u);
  ::kill(killed, SIGKILL);
  EXPECT_EQ(testing_support::FinishProgram(killed, options).signal, SIGKILL);
  for (const auto& [pid, start] : started) {
    EXPECT_TRUE(Ends(pid, start)) << pid << " outlived wsctl";
  }
  EXPECT_EQ(
      testing_support::EntriesStartingWith(tmp, "wsctl-dosbox-" + std::to_string(killed) + "-")
          .size(),
      1u);

  fs::remove(ids);
  options.args = {"dosbox", "--exec", "LEDGER", "--timeout", "1", file.string()};
  options.out = scratch / "timed";
  const pid_t timed = StartWsctlUntil(options, ids);
  const auto more = Recorded(ids);
  const ProgramOutcome ended = testing_support::FinishProgram(timed, options);
  EXPECT_EQ(ended.status, 124);
  EXPECT_NE(ended.err.find("wsctl: DOSBox did not come back within 1 second and was ended"),
            std::string::npos)
      << ended.err;
  ASSERT_EQ(more.size(), 2u);
  for (const auto& [pid, start] : more) {
    EXPECT_TRUE(Ends(pid, start)) << pid << " outlived the time limit";
  }
  EXPECT_TRUE(fs::is_empty(tmp)) << "the killed run's folder was left";
}

// DOSBox runs in wsctl's process group, the terminal's, when wsctl runs in
// the foreground of the terminal that is its standard input, so that the
// terminal's keys reach it; in a group of its own otherwise, --exec always.
TEST_F(DosboxProgramTest, AnInteractiveRunKeepsDosboxInTheTerminalsGroup) {
  const fs::path record = folder / "record";
  const fs::path tmp = folder / "tmp";
  fs::create_directories(record);
  fs::create_directories(tmp);
  // The fifth field of /proc/PID/stat is the process group.
  const fs::path fake =
      FakeDosbox(folder / "fake", "cut -d' ' -f5 /proc/$$/stat > '" + (record / "group").string() +
                                      "'\necho $$ >> '" + (record / "group").string() + "'\n");
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    GTEST_SKIP() << "no pseudo-terminal to be had here (" << std::strerror(errno) << ")";
  }
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string other = ::ptsname(terminal);
  struct Case {
    std::vector<std::string> args;
    bool onTerminal;
    bool wsctlsGroup;
  };
  const std::vector<Case> cases = {
      {{"dosbox", file.string()}, true, true},
      {{"dosbox", file.string()}, false, false},
      {{"dosbox", "--exec", "LEDGER", file.string()}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.onTerminal ? " on a terminal" : " without one"));
    fs::remove(record / "group");
    ProgramOptions options;
    options.args = c.args;
    options.environment = {
        {"DOSBOX", fake.string()}, {"TMPDIR", tmp.string()}, {"SDL_VIDEODRIVER", "dummy"}};
    options.folder = folder.path();
    options.out = scratch / "grouped";
    if (c.onTerminal) {
      options.terminal = other;
    } else {
      options.closedFds = {0};
    }
    const pid_t wsctl =
        testing_support::StartProgram(testing_support::ProgramPath("WSCTL_BIN"), options);
    testing_support::FinishProgram(wsctl, options);
    std::istringstream said(ReadFile(record / "group"));
    pid_t group = 0;
    pid_t dosbox = 0;
    said >> group >> dosbox;
    EXPECT_EQ(group, c.wsctlsGroup ? wsctl : dosbox);
    EXPECT_NE(dosbox, 0);
  }
  ::close(terminal);
}

// A run of wsctl dosbox, and of --exec, first removes the private files
// and folders of runs whose wsctl is gone (a later process with the same id
// started at another time), with what they hold and without following a
// link in them; a live run's, a link, another user's and a name of another
// form are kept.
TEST_F(DosboxProgramTest, ARunRemovesThePrivateFoldersOfDeadRuns) {
  const fs::path tmp = folder / "tmp";
  const fs::path outside = folder / "outside";
  fs::create_directories(tmp);
  fs::create_directories(outside);
  WriteFile(outside / "KEEP.TXT", "kept\n");
  const Environment environment{{"DOSBOX", FakeDosbox(folder / "fake", "exit 0\n").string()},
                                {"TMPDIR", tmp.string()}};
  // A process that is gone, and this one, each with its start time.
  const pid_t gone = ::fork();
  if (gone == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string goneStart = testing_support::StateAndStart(gone).second;
  ::kill(gone, SIGKILL);
  ::waitpid(gone, nullptr, 0);
  const std::string ownStart = testing_support::StateAndStart(::getpid()).second;
  ASSERT_FALSE(goneStart.empty());
  ASSERT_FALSE(ownStart.empty());
  const std::string dead = "wsctl-dosbox-" + std::to_string(gone) + "-" + goneStart + "-";
  const std::string own = "wsctl-dosbox-" + std::to_string(::getpid()) + "-";
  const bool root = ::geteuid() == 0;
  if (!root) {
    std::cout << "[  NOTICE  ] not root: another user's folder is not tried\n";
  }

  for (const std::vector<std::string>& run :
       {std::vector<std::string>{"dosbox", file.string()},
        std::vector<std::string>{"dosbox", "--exec", "LEDGER", file.string()}}) {
    SCOPED_TRACE(run[1]);
    fs::create_directories(tmp / (dead + "Folder") / "dos/SUB");
    WriteFile(tmp / (dead + "Folder") / "dos/RUN.BAT", "@ECHO OFF\r\n");
    fs::create_directory_symlink(outside, tmp / (dead + "Folder") / "dos/OUT");
    fs::create_symlink(outside / "KEEP.TXT", tmp / (dead + "Folder") / "KEEP.TXT");
    WriteFile(tmp / (dead + "File00"), "[autoexec]\n");
    fs::create_directories(tmp / (own + std::to_string(std::stoull(ownStart) + 1) + "-Reused"));
    fs::create_directories(tmp / (own + ownStart + "-Living"));
    fs::create_directory_symlink(outside, tmp / (dead + "Linked"));
    fs::create_directories(tmp / "wsctl-dosbox-Before");
    fs::create_directories(tmp / (dead + "Others"));
    if (root) {
      ASSERT_EQ(::chown((tmp / (dead + "Others")).c_str(), 65534, 65534), 0);
    }
    const ProgramOutcome ran = Wsctl(run, environment);
    EXPECT_EQ(ran.status, run.size() == 2 ? 0 : 125) << ran.err;
    std::vector<std::string> left = testing_support::EntriesStartingWith(tmp, "wsctl-dosbox-");
    std::sort(left.begin(), left.end());
    std::vector<std::string> kept{dead + "Linked", own + ownStart + "-Living",
                                  "wsctl-dosbox-Before"};
    if (root) {
      kept.push_back(dead + "Others");
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(ReadFile(outside / "KEEP.TXT"), "kept\n");
    for (const std::string& name : left) {
      fs::remove_all(tmp / name);
    }
  }
}

// DOSBox mounts the folder that was checked: with a fake root's folder
// swapped in a loop for a link to a folder outside, every run that mounts
// the drive reads the file inside through it, never the one outside. A run
// made before the swapping starts sees the folder inside by construction,
// and must mount it: the races that follow are not all refusals by design.
TEST_F(DosboxProgramTest, AFakeRootIsMountedAsChecked) {
  const fs::path volume = base / "servers/srv/vol1";
  const fs::path outside = folder / "outside";
  fs::create_directories(volume / "SUB");
  fs::create_directories(outside);
  WriteFile(volume / "SUB/FILE.TXT", "inside\n");
  WriteFile(outside / "FILE.TXT", "outside\n");
  fs::create_symlink(outside, volume / "LINK");
  ASSERT_EQ(Drivemap({"G:=SRV/VOL1:SUB", "ROOT"}).status, 0);

  const fs::path record = folder / "record";
  const fs::path tmp = folder / "tmp";
  fs::create_directories(record);
  fs::create_directories(tmp);
  // Reads G:'s FILE.TXT through the mount a while after the start, as DOSBox
  // would when a program opens it.
  const fs::path reads = record / "reads";
  const fs::path fake = FakeDosbox(
      folder / "fake",
      "m=$(sed -n 's/^mount G \"\\(.*\\)\"$/\\1/p' \"$2\" | sed 's/%%/%/g')\n"
      "if [ -z \"$m\" ]; then echo unmounted >> '" +
          reads.string() + "'; exit 0; fi\nsleep 0.05\ncat \"$m/FILE.TXT\" >> '" + reads.string() +
          "' 2>/dev/null || echo unreadable >> '" + reads.string() + "'\n");
  const Environment environment{{"DOSBOX", fake.string()}, {"TMPDIR", tmp.string()}};

  const ProgramOutcome still = Wsctl({"dosbox", file.string()}, environment);
  ASSERT_EQ(still.status, 0) << still.err;
  ASSERT_EQ(ReadFile(reads), "inside\n");
  fs::remove(reads);

  const std::string sub = (volume / "SUB").string();
  const std::string link = (volume / "LINK").string();
  const pid_t swapper = ::fork();
  if (swapper == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      ::syscall(SYS_renameat2, AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    }
    ::_exit(0);
  }
  constexpr int kRuns = 40;
  for (int run = 0; run < kRuns; ++run) {
    const ProgramOutcome ran = Wsctl({"dosbox", file.string()}, environment);
    EXPECT_EQ(ran.status, 0) << ran.err;
  }
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);
  EXPECT_TRUE(fs::is_empty(tmp));

  std::map<std::string, int> seen;
  std::istringstream lines(ReadFile(reads));
  for (std::string line; std::getline(lines, line);) {
    ++seen[line];
  }
  // How many races mounted the drive depends on the swapper's timing; it is
  // recorded, not asserted.
  RecordProperty("inside", seen["inside"]);
  RecordProperty("unmounted", seen["unmounted"]);
  EXPECT_EQ(seen["outside"], 0);
  EXPECT_EQ(seen["unreadable"], 0);
  EXPECT_EQ(seen["inside"] + seen["unmounted"], kRuns);
}

}  // namespace
