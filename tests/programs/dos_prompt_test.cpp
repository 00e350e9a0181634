// DRIVEMAP at the prompt of the DOS that wsctl boots in the real DOSBox
// (headless; skipped without it): a login batch file that maps and then
// runs from what it mapped, fake roots and directories as DOS sees them,
// parameter files named by their DOS paths, failures and their
// ERRORLEVEL, and a session driven by -c lines.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/default.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DosboxOnPath;
using testing_support::ProgramOptions;
using testing_support::ProgramOutcome;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

using Environment = std::vector<std::pair<std::string, std::string>>;

// A DOS batch file of lines, CR LF each, echo off.
std::string Batch(const std::vector<std::string>& lines) {
  std::string text = "@ECHO OFF\r\n";
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

class DosPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (dosbox.empty()) {
      GTEST_SKIP() << "no dosbox on PATH: install the Debian package dosbox to run this test";
    }
    fs::create_directories(scratch / "tmp");
    ASSERT_EQ(Wsctl({"init", file.string()}).status, 0);
    WriteFile(apps / "ONLYG.COM", ws::file::DosLineProgram("ONLYG, from G:'s directory alone", 5));
  }

  ProgramOutcome Wsctl(const std::vector<std::string>& args, const Environment& more = {}) {
    ProgramOptions options;
    options.args = args;
    options.environment = {{"SDL_VIDEODRIVER", "dummy"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"DOSBOX", dosbox},
                           {"TMPDIR", (scratch / "tmp").string()},
                           {"DRIVEMAP_WORKSTATION", file.string()},
                           {"DRIVEMAP_LOCK_WAIT", "0"}};
    options.environment.insert(options.environment.end(), more.begin(), more.end());
    options.folder = folder.path();
    options.out = scratch / "run";
    ProgramOutcome outcome =
        testing_support::RunProgram(testing_support::ProgramPath("WSCTL_BIN"), options);
    EXPECT_TRUE(fs::is_empty(scratch / "tmp")) << "the session's folder was left behind";
    return outcome;
  }

  // wsctl dosbox --exec of the batch file lines, as C:\RUN.BAT.
  ProgramOutcome RunBatch(const std::vector<std::string>& lines) {
    WriteFile(c / "RUN.BAT", Batch(lines));
    return Wsctl({"dosbox", "--exec", "RUN"});
  }

  // The history's lines without their times.
  std::string History() {
    static const std::regex stamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
    return std::regex_replace(Wsctl({"history"}).out, stamp, "TIME");
  }

  std::string dosbox = DosboxOnPath();
  TempFolder folder;
  fs::path scratch = folder / ".scratch";
  fs::path base = folder / "office";
  fs::path file = base / "ws.json";
  fs::path c = base / "drives/c";
  fs::path apps = base / "servers/srv/vol1/APPS";
};

// The report of a mapping, as drivemap prints it in DOS: LF CR line ends.
const std::string kMapG =
    "Argument #1: G:=SRV/VOL1:APPS\n\rArgument #2: SEARCH2\n\rSEARCH2 = G: [SRV\\VOL1:  "
    "\\APPS]\n\r";

// (A redirection in the batch file sends the rest of its output to the
// console instead of --exec's capture: the files are written last.)

// A login batch file maps G: as search drive 2 and runs a program that lies
// in G:'s directory alone, by its name: DOS sees the mapping before the next
// line. The workstation file holds it as a run of drivemap would, the
// history naming the run as one from DOS; DOS's PATH is the workstation's
// with DOSBox's Z:\ and DRIVEMAP's drive after it.
TEST_F(DosPromptTest, ALoginBatchFileMapsAndRunsFromTheNewSearchDrive) {
  const ProgramOutcome ran = RunBatch({
      "DRIVEMAP G:=SRV/VOL1:APPS SEARCH2",
      "IF ERRORLEVEL 1 ECHO the mapping failed",
      "ONLYG",
      "SET > C:\\SET.TXT",
      "ONLYG",
  });
  EXPECT_EQ(ran.status, 5) << ran.err;
  EXPECT_EQ(ran.out, kMapG + "ONLYG, from G:'s directory alone\n");
  EXPECT_EQ(ran.err, "");
  EXPECT_NE(ReadFile(c / "SET.TXT").find("PATH=C:\\DOS;G:.;Z:\\;Y:\\\r\n"), std::string::npos)
      << ReadFile(c / "SET.TXT");

  const std::string shown = Wsctl({"show"}).out;
  EXPECT_NE(shown.find("  G:     01h network  1           SRV     VOL1:APPS"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("  2  G:.      search drive G:\n"), std::string::npos) << shown;
  EXPECT_EQ(History(), "Changes of " + file.string() +
                           ", newest first (wsctl undo N undoes the first N):\n"
                           "  1  TIME  drivemap (in DOS) G:=SRV/VOL1:APPS SEARCH2  "
                           "G:=SRV/VOL1:APPS; PATH changed; search drives G:\n");
}

// A fake root is DOS's root of the drive; a regular drive is its volume,
// DOS's current directory of it at the directory; a drive mapped again
// shows its new folder; drive-relative names use DOS's current directory.
TEST_F(DosPromptTest, DosSeesFakeRootsDirectoriesAndRemappedDrives) {
  WriteFile(apps / "UTIL/README.TXT", "at UTIL's root\r\n");
  WriteFile(base / "servers/srv/vol1/HOME/NOTE.TXT", "in HOME\r\n");
  const ProgramOutcome ran = RunBatch({
      "DRIVEMAP H:=SRV/VOL1:APPS/UTIL ROOT",
      "TYPE H:\\README.TXT",
      "DRIVEMAP I:=SRV/VOL1:HOME",
      "I:",
      "CD",
      "TYPE NOTE.TXT",
      "C:",
      "CD I:\\APPS",
      "DRIVEMAP J:=I:UTIL",
      "TYPE J:README.TXT",
      "DRIVEMAP F:=SRV/VOL1:HOME",
      "TYPE F:NOTE.TXT",
  });
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "Argument #1: H:=SRV/VOL1:APPS/UTIL\n\rArgument #2: ROOT\n\r"
            "H: [SRV\\VOL1:APPS\\UTIL  \\]\n\r"
            "at UTIL's root\n"
            "Argument #1: I:=SRV/VOL1:HOME\n\rI: [SRV\\VOL1:  \\HOME]\n\r"
            "I:\\HOME\n"
            "in HOME\n"
            "Argument #1: J:=I:UTIL\n\rJ: [SRV\\VOL1:  \\APPS\\UTIL]\n\r"
            "at UTIL's root\n"
            "Argument #1: F:=SRV/VOL1:HOME\n\rF: [SRV\\VOL1:  \\HOME]\n\r"
            "in HOME\n");
}

// A parameter file is named by its DOS path, absolute or in DOS's current
// directory, and found through the workstation's drives; one that is not
// there gets drivemap's own message and ERRORLEVEL 1.
TEST_F(DosPromptTest, AParameterFileIsNamedByItsDosPath) {
  WriteFile(c / "LOGIN.TXT", "G:=SRV/VOL1:APPS SEARCH2\r\n");
  fs::create_directories(c / "SCRIPTS");
  WriteFile(c / "SCRIPTS/MORE.TXT", "H:=SRV/SYS:PUBLIC\r\n");
  const ProgramOutcome ran = RunBatch({
      "DRIVEMAP @C:\\LOGIN.TXT",
      "CD \\SCRIPTS",
      "DRIVEMAP @more.txt",
      "IF ERRORLEVEL 1 ECHO more failed",
      "DRIVEMAP @NOSUCH.TXT",
      "IF ERRORLEVEL 1 ECHO nosuch failed",
      "CD \\",
      "ONLYG",
  });
  EXPECT_EQ(ran.status, 5) << ran.err;
  EXPECT_EQ(ran.out, kMapG +
                         "Argument #1: H:=SRV/SYS:PUBLIC\n\rH: [SRV\\SYS:  \\PUBLIC]\n\r"
                         "Could not open parameter file NOSUCH.TXT.\n\rnosuch failed\n"
                         "ONLYG, from G:'s directory alone\n");
}

// A mapping that fails prints the system's message, sets ERRORLEVEL 1 and
// leaves the file as it was: an unknown directory, a server without a
// connection.
TEST_F(DosPromptTest, AFailedMappingSetsErrorlevelAndChangesNothing) {
  const std::string before = ReadFile(file);
  const ProgramOutcome ran = RunBatch({
      "DRIVEMAP G:=SRV/VOL1:NOSUCH",
      "IF ERRORLEVEL 1 ECHO one failed",
      "DRIVEMAP G:=FAR/SYS:PUBLIC",
      "IF ERRORLEVEL 1 ECHO two failed",
  });
  EXPECT_EQ(ran.status, 1) << ran.err;
  const std::string& out = ran.out;
  EXPECT_EQ(out.rfind("Argument #1: G:=SRV/VOL1:NOSUCH\n\r", 0), 0u) << out;
  EXPECT_NE(out.find("one failed\nArgument #1: G:=FAR/SYS:PUBLIC\n\r"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 11), "two failed\n") << out;
  EXPECT_EQ(ReadFile(file), before);
}

// The guide's own network in five commands, ending with the old login
// script as a batch file on C:, run inside DOS: it maps the drives, then
// starts the accounting program through the search drive it just made.
TEST_F(DosPromptTest, TheGuidesLoginBatchFileRunsInsideDos) {
  const fs::path home = folder / "books";
  const fs::path office = folder / "office2";
  fs::create_directories(office / "sys/PUBLIC");
  fs::create_directories(office / "acct/LEDGER");
  fs::create_directories(home / "drives/c");
  WriteFile(office / "acct/LEDGER/LEDGER.EXE",
            ws::file::DosLineProgram("LEDGER 2.1: 12 accounts, balanced"));
  WriteFile(office / "sys/PUBLIC/START.BAT", "@ECHO OFF\r\nECHO Books of 1994\r\nLEDGER\r\n");
  WriteFile(home / "drives/c/LOGIN.BAT",
            Batch({"DRIVEMAP F:=SYS:PUBLIC", "DRIVEMAP S:=ACCT:LEDGER SEARCH2", "F:", "START"}));
  const Environment own{{"DRIVEMAP_WORKSTATION", (home / "ws.json").string()}};
  ASSERT_EQ(Wsctl({"init", "--empty"}, own).status, 0);
  ASSERT_EQ(Wsctl({"server", "add", "OFFICE", "--volume", "SYS=" + (office / "sys").string(),
                   "--volume", "ACCT=" + (office / "acct").string()},
                  own)
                .status,
            0);
  ASSERT_EQ(Wsctl({"attach", "OFFICE"}, own).status, 0);
  const ProgramOutcome ran = Wsctl({"dosbox", "--exec", "LOGIN"}, own);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "Argument #1: F:=SYS:PUBLIC\n\rF: [OFFICE\\SYS:  \\PUBLIC]\n\r"
            "Argument #1: S:=ACCT:LEDGER\n\rArgument #2: SEARCH2\n\r"
            "SEARCH2 = S: [OFFICE\\ACCT:  \\LEDGER]\n\r"
            "Books of 1994\nLEDGER 2.1: 12 accounts, balanced\n");
  EXPECT_EQ(ran.err, "");
}

// The same in a session driven by -c lines: DRIVEMAP in each, the program
// run from the new drive, a failure's ERRORLEVEL seen by the next line.
TEST_F(DosPromptTest, ASessionOfCommandLinesMapsToo) {
  const std::string before = ReadFile(file);
  const ProgramOutcome failed =
      Wsctl({"dosbox", "--", "-noconsole", "-c", "DRIVEMAP G:=SRV/VOL1:NOSUCH > C:\\FAIL.TXT", "-c",
             "IF ERRORLEVEL 1 ECHO failed > C:\\LEVEL.TXT", "-c", "EXIT"});
  EXPECT_EQ(failed.status, 0) << failed.err;
  EXPECT_EQ(ReadFile(c / "LEVEL.TXT"), "failed\r\n");
  EXPECT_EQ(ReadFile(file), before);

  // Without a display the run goes headless on its own, and says so.
  const Environment noDisplay{{"SDL_VIDEODRIVER", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  const ProgramOutcome ran =
      Wsctl({"dosbox", "--", "-noconsole", "-c", "DRIVEMAP G:=SRV/VOL1:APPS SEARCH2 > C:\\MAP.TXT",
             "-c", "ONLYG > C:\\ONLYG.TXT", "-c", "EXIT"},
            noDisplay);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err,
            "wsctl: no display: DISPLAY and WAYLAND_DISPLAY are not set, nor SDL_VIDEODRIVER: "
            "DOSBox runs headless, on SDL's dummy drivers\n");
  EXPECT_EQ(ReadFile(c / "MAP.TXT"), kMapG);
  EXPECT_EQ(ReadFile(c / "ONLYG.TXT"), "ONLYG, from G:'s directory alone\r\n");
  EXPECT_NE(History().find("drivemap (in DOS) G:=SRV/VOL1:APPS SEARCH2"), std::string::npos);

  // An interactive run without a display is refused before DOSBox starts.
  const ProgramOutcome refused = Wsctl({"dosbox"}, noDisplay);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "wsctl: dosbox: no display: DISPLAY and WAYLAND_DISPLAY are not set, nor "
            "SDL_VIDEODRIVER: DOSBox's window cannot open. Run it on a desktop, set "
            "SDL_VIDEODRIVER (dummy runs it unseen), or give DOS a command line with --exec "
            "LINE\n");
}

}  // namespace

namespace {

// What wsctl serves, seen from a stand-in for DOSBox that plays DOS's side
// of DRIVEMAP: it writes requests into the folder wsctl mounted for it, as
// DRIVEMAP.COM does, and keeps the replies.
class DosPromptServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp);
    fs::create_directories(record);
    ASSERT_EQ(Wsctl({"init", file.string()}).status, 0);
  }

  ProgramOutcome Wsctl(const std::vector<std::string>& args, const Environment& more = {}) {
    ProgramOptions options;
    options.args = args;
    options.environment = {{"TMPDIR", tmp.string()},
                           {"DRIVEMAP_WORKSTATION", file.string()},
                           {"DRIVEMAP_LOCK_WAIT", "0"},
                           {"RECORD", record.string()}};
    options.environment.insert(options.environment.end(), more.begin(), more.end());
    options.folder = folder.path();
    options.out = folder / "run";
    return testing_support::RunProgram(testing_support::ProgramPath("WSCTL_BIN"), options);
  }

  // wsctl dosbox --exec with the stand-in, which runs play (sh) with dos
  // set to the DOS side's folder and the helpers: send N (request file
  // $RECORD/request.N, its reply kept as $RECORD/reply.N), plant (waits
  // until wsctl took what lies in REQUEST.TXT).
  ProgramOutcome Play(const std::string& play) {
    const fs::path fake = folder / "fake";
    WriteFile(fake,
              "#!/bin/sh\n"
              "for a in \"$@\"; do case $a in 'mount '*) dos=${a#mount ? \\\"}; "
              "dos=${dos%\\\"};; esac; done\n"
              "gone() { i=0; while [ -e \"$1\" ] || [ -L \"$1\" ]; do i=$((i+1)); "
              "[ $i -gt 400 ] && return 1; sleep 0.05; done; }\n"
              "plant() { gone \"$dos/REQUEST.TXT\" && echo taken >> \"$RECORD/taken\"; }\n"
              "send() { cp \"$RECORD/request.$1\" \"$dos/REQUEST.TMP\" && "
              "mv \"$dos/REQUEST.TMP\" \"$dos/REQUEST.TXT\"; i=0; "
              "while [ ! -e \"$dos/REPLY.TXT\" ]; do i=$((i+1)); [ $i -gt 400 ] && return 1; "
              "sleep 0.05; done; mv \"$dos/REPLY.TXT\" \"$RECORD/reply.$1\"; }\n" +
                  play + "\nprintf '' > \"$dos/OUT.TXT\"; printf '0\\r\\n' > \"$dos/LEVEL.TXT\"\n");
    fs::permissions(fake, fs::perms::owner_all);
    ProgramOutcome outcome = Wsctl({"dosbox", "--exec", "REM"}, {{"DOSBOX", fake.string()}});
    EXPECT_TRUE(fs::is_empty(tmp)) << "the session's folder was left behind";
    return outcome;
  }

  // A request as DRIVEMAP.COM writes it, number n, from C: at its root,
  // F: at current.
  void Request(int n, const std::string& tail, const std::string& current = "LOGIN") {
    std::string bytes = "DMRQ";
    bytes += static_cast<char>(n);
    bytes += '\0';
    bytes += static_cast<char>(2);  // C:
    bytes += static_cast<char>(tail.size());
    bytes += tail + std::string(128 - tail.size(), '\0');
    for (int drive = 0; drive < 26; ++drive) {
      std::string entry(65, '\0');
      if (drive == 2 || drive == 5) {
        entry[0] = 1;
        if (drive == 5) {
          entry.replace(1, current.size(), current);  // F:'s
        }
      }
      bytes += entry;
    }
    WriteFile(record / ("request." + std::to_string(n)), bytes);
  }

  struct Reply {
    int number = -1;
    int status = -1;
    std::string console;
    std::string actions;
  };
  Reply ReplyOf(int n) {
    const std::string bytes = ReadFile(record / ("reply." + std::to_string(n)));
    Reply reply;
    if (bytes.size() < 11 || bytes.substr(0, 4) != "DMRP") {
      ADD_FAILURE() << "no reply " << n;
      return reply;
    }
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    reply.number = byte(4) | byte(5) << 8;
    reply.status = byte(6);
    const std::size_t size = byte(7) | byte(8) << 8 | byte(9) << 16 | byte(10) << 24;
    reply.console = bytes.substr(11, size);
    reply.actions = bytes.substr(11 + size);
    return reply;
  }

  TempFolder folder;
  fs::path tmp = folder / "tmp";
  fs::path record = folder / "record";
  fs::path file = folder / "ws.json";
};

// A descriptor path in a reply, /proc/PID/fd/N, as "/proc/P/fd/N".
std::string Descriptors(std::string text) {
  static const std::regex held("/proc/[0-9]+/fd/[0-9]+");
  std::string out;
  std::map<std::string, int> seen;
  for (std::sregex_iterator it(text.begin(), text.end(), held), end; it != end; ++it) {
    seen.emplace(it->str(), static_cast<int>(seen.size()));
  }
  for (const auto& [path, number] : seen) {
    for (std::size_t at = 0; (at = text.find(path, at)) != std::string::npos;) {
      text.replace(at, path.size(),
                   "/proc/P/fd/" + std::string(1, static_cast<char>('a' + number)));
    }
  }
  return text;
}

// Each reply brings DOS in line with the saved workstation: a new drive
// mounted through a descriptor wsctl holds, with its current directory; a
// drive mapped again remounted (the folder held once for both drives on
// it); one deleted meanwhile unmounted; DOS's current directories used
// for drive-relative names; PATH with Z:\ and DRIVEMAP's drive after it.
// A failure (the file locked by another writer too), and a run that
// changes nothing, ask DOS for nothing.
TEST_F(DosPromptServerTest, RepliesMountWhatTheMappingMade) {
  Request(1, " G:=SRV/VOL1:APPS SEARCH2");
  Request(2, " H:=SRV/VOL1:HOME");
  Request(3, " K:=F:SUB");
  Request(4, " F:=SRV/VOL1:APPS");
  Request(5, " G:=SRV/VOL1:NOSUCH");
  Request(6, " F:=SRV/VOL1:APPS", "APPS");
  Request(7, " G:=SRV/VOL1:APPS");
  fs::create_directories(folder / "servers/srv/sys/LOGIN/SUB");
  const ProgramOutcome ran = Play(
      "send 1\n\"$WSCTL_BIN\" unmap G > /dev/null\nsend 2\nsend 3\nsend 4\nsend 5\nsend 6\n"
      // Another writer holds the lock past the store's wait.
      "exec 9> \"$DRIVEMAP_WORKSTATION.lock\"; flock -x 9; send 7; exec 9>&-\n");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");

  struct Case {
    int status;
    std::string console;  // its beginning
    std::string actions;
  };
  const std::vector<Case> cases = {
      {0, "Argument #1: G:=SRV/VOL1:APPS\n\r",
       "M G \"/proc/P/fd/a\"\r\nC G:\\APPS\r\nP C:\\DOS;G:.;Z:\\;Y:\\\r\n"},
      {0, "Argument #1: H:=SRV/VOL1:HOME\n\r",
       "M -u G\r\nM H \"/proc/P/fd/a\"\r\nC H:\\HOME\r\nP C:\\DOS;Z:\\;Y:\\\r\n"},
      {0, "Argument #1: K:=F:SUB\n\rK: [SRV\\SYS:  \\LOGIN\\SUB]",
       "M K \"/proc/P/fd/a\"\r\nC K:\\LOGIN\\SUB\r\nP C:\\DOS;Z:\\;Y:\\\r\n"},
      {0, "Argument #1: F:=SRV/VOL1:APPS\n\r",
       "M -u F\r\nM F \"/proc/P/fd/a\"\r\nC F:\\APPS\r\nP C:\\DOS;Z:\\;Y:\\\r\n"},
      {1, "Argument #1: G:=SRV/VOL1:NOSUCH\n\r", ""},
      {0, "Argument #1: F:=SRV/VOL1:APPS\n\r", ""},
      {1, "drivemap: ", ""},
  };
  std::string twoMounts;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const Reply reply = ReplyOf(static_cast<int>(i + 1));
    EXPECT_EQ(reply.number, static_cast<int>(i + 1));
    EXPECT_EQ(reply.status, cases[i].status);
    EXPECT_EQ(reply.console.rfind(cases[i].console, 0), 0u) << reply.console;
    EXPECT_EQ(Descriptors(reply.actions), cases[i].actions);
    if (i == 1 || i == 3) {
      twoMounts += reply.actions.substr(reply.actions.find("\"/proc/"));
    }
  }
  // H: and F: are both on VOL1's folder: one descriptor for both.
  EXPECT_NE(Descriptors(twoMounts).find("/proc/P/fd/a"), std::string::npos);
  EXPECT_EQ(Descriptors(twoMounts).find("/proc/P/fd/b"), std::string::npos) << twoMounts;
}

// Nothing another user could have put in the folder is acted on: a
// symbolic link, a FIFO, a file too large, one others may write, another
// user's (when root can make one); each is refused, said on standard
// error, and the workstation stays as it was, while a good request after
// them is served.
TEST_F(DosPromptServerTest, HostileRequestsAreRefused) {
  Request(1, " G:=SRV/VOL1:APPS");
  Request(2, " H:=SRV/VOL1:HOME");
  const std::string before = ReadFile(file);
  struct Case {
    std::string plant;
    std::string said;
  };
  std::vector<Case> cases = {
      {"ln -s \"$RECORD/request.1\" \"$p\"", "it is a symbolic link"},
      {"mkfifo \"$p\"", "it is a FIFO"},
      {"head -c 5000 /dev/zero > \"$p\"", "it holds 5000 bytes, not the 1826 of a request"},
      {"cp \"$RECORD/request.1\" \"$p\"; chmod 666 \"$p\"", "others may write it"},
  };
  if (::geteuid() == 0) {
    cases.push_back({"cp \"$RECORD/request.1\" \"$p\"; chown 65534 \"$p\"",
                     "it belongs to user 65534, not to this user"});
  } else {
    std::cout << "[ NOTE     ] not root: another user's request is not tried\n";
  }
  // Each made whole under another name, then given the request's.
  std::string play = "p=\"$dos/PLANTED\"\n";
  std::string said;
  for (const Case& c : cases) {
    play += c.plant + "\nmv \"$p\" \"$dos/REQUEST.TXT\"\nplant\n";
    said += ": " + c.said + "\n";
  }
  const ProgramOutcome ran = Play(play + "send 2\n");
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::string taken;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    taken += "taken\n";
  }
  EXPECT_EQ(ReadFile(record / "taken"), taken);
  std::string refusals;
  std::istringstream lines(ran.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("wsctl: dosbox: refused a request in ", 0), 0u) << line;
    refusals += line.substr(line.find("/dos: ") + 4) + "\n";
  }
  EXPECT_EQ(refusals, said);
  EXPECT_EQ(ReplyOf(2).status, 0);
  const std::string shown = Wsctl({"show"}).out;
  EXPECT_EQ(shown.find("  G:  "), std::string::npos) << shown;
  EXPECT_NE(shown.find("  H:  "), std::string::npos) << shown;
  EXPECT_NE(before, ReadFile(file));
}

// DOSBox mounts, during the session too, the folder that was checked: with
// a fake root's folder swapped in a loop for a link to a folder outside,
// every mount a reply asks for reads the file inside through it, never the
// one outside (a mapping made while the link was in place fails, or leaves
// the drive unmounted, as most do while the swapping goes on).
TEST_F(DosPromptServerTest, AFolderMountedDuringTheSessionIsTheOneChecked) {
  const fs::path volume = folder / "servers/srv/vol1";
  const fs::path outside = folder / "outside";
  fs::create_directories(volume / "SUB");
  fs::create_directories(outside);
  WriteFile(volume / "SUB/FILE.TXT", "inside\n");
  WriteFile(outside / "FILE.TXT", "outside\n");
  fs::create_symlink(outside, volume / "LINK");
  Request(1, " G:=SRV/VOL1:SUB ROOT");
  Request(2, " G:=SRV/VOL1:APPS ROOT");
  constexpr int kRuns = 30;
  const fs::path reads = record / "reads";
  const std::string play =
      // The first round before the swapping starts: one mount always shows.
      "run=0\nwhile [ $run -lt " + std::to_string(kRuns) +
      " ]; do run=$((run+1))\n"
      "send 1 || break\n"
      "m=$(grep -a -o 'M G \"[^\"]*\"' \"$RECORD/reply.1\" | sed 's/^M G \"//; s/\"$//')\n"
      "if [ -z \"$m\" ]; then echo unmounted >> '" +
      reads.string() + "'; else sleep 0.02; cat \"$m/FILE.TXT\" >> '" + reads.string() +
      "' 2>/dev/null || echo unreadable >> '" + reads.string() +
      "'; fi\n"
      "send 2 || break\ntouch \"$RECORD/swap\"\ndone\n";

  const std::string sub = (volume / "SUB").string();
  const std::string link = (volume / "LINK").string();
  const pid_t swapper = ::fork();
  if (swapper == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const std::string start = (record / "swap").string();
    while (::access(start.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (std::chrono::steady_clock::now() < deadline) {
      ::syscall(SYS_renameat2, AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    }
    ::_exit(0);
  }
  const ProgramOutcome ran = Play(play);
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);
  EXPECT_EQ(ran.status, 0) << ran.err;

  std::map<std::string, int> seen;
  std::istringstream lines(ReadFile(reads));
  for (std::string line; std::getline(lines, line);) {
    ++seen[line];
  }
  RecordProperty("inside", seen["inside"]);
  RecordProperty("unmounted", seen["unmounted"]);
  EXPECT_EQ(seen["outside"], 0);
  EXPECT_EQ(seen["unreadable"], 0);
  EXPECT_GT(seen["inside"], 0) << "the round before the swapping mounted nothing";
  EXPECT_EQ(seen["inside"] + seen["unmounted"], kRuns);
}

}  // namespace
