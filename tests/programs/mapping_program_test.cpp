// The built drivemap mapping drives on temporary workstations: the console
// bytes, the exit status and the workstation file afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "state/state.h"
#include "support/program_run.h"
#include "wsfile/default.h"
#include "wsfile/wsfile.h"

namespace {

namespace fs = std::filesystem;

// Keeps standard output and the exit status; standard error is dropped, so the messages compared
// in these tests are those drivemap prints on standard output.
struct Outcome {
  std::string out;
  // -1 matches neither of the statuses the tests expect, 0 and 1.
  int status = -1;
};

// The lines drivemap prints before it acts, numbered from 1 and ended by \n\r in that order.
// Numbering starts again for each line of a parameter file, so tests of such files call this once
// per line and join the results.
std::string Echo(const std::vector<std::string>& args) {
  std::string text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    text += "Argument #" + std::to_string(i + 1) + ": " + args[i] + "\n\r";
  }
  return text;
}

using testing_support::ReadFile;

// Each test gets a fresh object and so its own folder. A test changes state, calls Save to put it
// on disk, calls Run, and reads the result with Load; a change to state without Save never reaches
// the program.
class MappingProgramTest : public ::testing::Test {
 protected:
  MappingProgramTest() {
    // mkdtemp needs the six X at the end and overwrites them in place, so afterwards pattern holds
    // the name of the folder it made.
    std::string pattern = (fs::temp_directory_path() / "drivemap-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      // ADD_FAILURE because the ASSERT macros return from the function, which a constructor does
      // not allow.
      ADD_FAILURE() << "cannot make a temporary folder";
    }
    home = pattern;
    file = home / "workstation.json";
    state = ws::file::DefaultState();
    EXPECT_TRUE(ws::file::CreateDefaultFolders(home).ok());
  }
  ~MappingProgramTest() override {
    // The overloads taking an error code do not throw; an exception leaving a destructor would end
    // the whole test program.
    std::error_code ignored;
    fs::remove_all(home, ignored);
    // The captured output stands beside home and not in it, so remove_all does not reach these two
    // files.
    fs::remove(home.string() + ".out.stdout", ignored);
    fs::remove(home.string() + ".out.stderr", ignored);
  }

  // Writes state as the workstation file.
  void Save() {
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the next line reads them.
    std::ofstream(file, std::ios::binary) << ws::file::FormatWorkstation(state);
    // Reads the file back to prove that the state a test put together is one the parser accepts.
    // Otherwise drivemap would refuse the file and the test would fail for a reason far from its
    // subject.
    ASSERT_TRUE(ws::file::ParseWorkstation(ReadFile(file), home).ok());
  }

  // The workstation file as it stands now.
  ws::State Load() const {
    ws::Result<ws::State> loaded = ws::file::ParseWorkstation(ReadFile(file), home);
    EXPECT_TRUE(loaded.ok()) << loaded.message();
    // The failure is already recorded, so an empty state is returned instead of asking a failed
    // result for its value.
    return loaded.ok() ? loaded.value() : ws::State{};
  }

  // Runs drivemap with the arguments, each passed as one word.
  Outcome Run(const std::vector<std::string>& args) const {
    testing_support::ProgramOptions options;
    options.args = args;
    options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}};
    options.folder = home;
    // Beside home, so that capturing the output adds nothing to the folder the program works in.
    // The destructor removes both files by this name.
    options.out = fs::path(home.string() + ".out");
    const testing_support::ProgramOutcome run =
        testing_support::RunProgram(testing_support::ProgramPath("DRIVEMAP_BIN"), options);
    return Outcome{run.out, run.status};
  }

  static std::string PathOf(const ws::State& s) {
    for (const std::string& entry : s.environment) {
      // rfind with position 0 can only match at the start, so this asks whether the entry begins
      // with PATH=.
      if (entry.rfind("PATH=", 0) == 0) {
        return entry.substr(5);
      }
    }
    return "<none>";
  }
  // Turns the drive numbers, which count from 0 for A, into letters: 6, 7, 8 reads as "GHI".
  static std::string VectorOf(const ws::State& s) {
    std::string letters;
    for (std::uint8_t number : s.searchDriveVector) {
      letters.push_back(static_cast<char>('A' + number));
    }
    return letters;
  }
  // The directory of the drive's handle, "" when it has none.
  static std::string DirectoryOf(const ws::State& s, char letter) {
    // The letter has to be an upper-case A to Z, since it is used as an index: 'G' gives 6.
    const ws::Drive& drive = s.drives[letter - 'A'];
    for (const ws::Connection& c : s.connections) {
      for (const ws::Handle& h : c.handles) {
        // Handles are listed per connection, so the number identifies one only together with the
        // slot.
        if (c.slot == drive.connection && h.number == drive.handle) {
          return h.directory;
        }
      }
    }
    return "";
  }

  fs::path home;
  fs::path file;
  // What Save writes. Run does not update it; the state after a run comes from Load.
  ws::State state;
};

// Each row gives the arguments and everything that should follow: the report, PATH, the search
// vector, and the drive's connection, directory and fake root.
TEST_F(MappingProgramTest, EveryReportForm) {
  const struct {
    std::vector<std::string> args;
    // The drive to look at afterwards. It is spelled out because arguments may give it in lower
    // case or by position, as *2: does for E.
    char letter;
    std::string report;
    // A search drive stands in PATH as G:. or, with NODOT, as G:\. INS puts it in front of the
    // element at its position.
    std::string path;
    std::string vector;
    int connection;
    // Stored with forward slashes, although the report shows backslashes.
    std::string directory;
    std::string fakeRoot;
  } cases[] = {
      {{"G:=SRV/VOL1:APPS"}, 'G', "G: [SRV\\VOL1:  \\APPS]\n\r", "C:\\DOS", "", 1, "VOL1:APPS", ""},
      {{"G:=SRV/VOL1:APPS", "SEARCH2"},
       'G',
       "SEARCH2 = G: [SRV\\VOL1:  \\APPS]\n\r",
       "C:\\DOS;G:.",
       "G",
       1,
       "VOL1:APPS",
       ""},
      {{"h:=srv\\sys:public", "search1", "ins"},
       'H',
       "SEARCH1 = H: [SRV\\SYS:  \\PUBLIC]\n\r",
       "H:.;C:\\DOS",
       "H",
       1,
       "SYS:PUBLIC",
       ""},
      {{"G:=SRV/VOL1:APPS\\UTIL", "ROOT"},
       'G',
       "G: [SRV\\VOL1:APPS\\UTIL  \\]\n\r",
       "C:\\DOS",
       "",
       1,
       "VOL1:APPS/UTIL",
       "VOL1:APPS/UTIL"},
      {{"G:=SRV/VOL1:APPS", "ROOT", "SEARCH2", "NODOT"},
       'G',
       "SEARCH2 = G: [SRV\\VOL1:APPS  \\]\n\r",
       "C:\\DOS;G:\\",
       "G",
       1,
       "VOL1:APPS",
       "VOL1:APPS"},
      {{"*2:=SRV/VOL1:HOME"},
       'E',
       "E: [SRV\\VOL1:  \\HOME]\n\r",
       "C:\\DOS",
       "",
       1,
       "VOL1:HOME",
       ""},
      {{"G:=SRV2/SYS:DATA"}, 'G', "G: [SRV2\\SYS:  \\DATA]\n\r", "C:\\DOS", "", 2, "SYS:DATA", ""},
      {{"F:=SYS:PUBLIC"}, 'F', "F: [SRV\\SYS:  \\PUBLIC]\n\r", "C:\\DOS", "", 1, "SYS:PUBLIC", ""},
  };
  Save();
  const std::string before = ReadFile(file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    // Puts the same bytes back before each row, so no mapping carries over into the next one.
    std::ofstream(file, std::ios::binary) << before;
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.out, Echo(c.args) + c.report);
    EXPECT_EQ(run.status, 0);
    const ws::State after = Load();
    EXPECT_EQ(PathOf(after), c.path);
    EXPECT_EQ(VectorOf(after), c.vector);
    EXPECT_EQ(after.drives[c.letter - 'A'].connection, c.connection);
    EXPECT_EQ(DirectoryOf(after, c.letter), c.directory);
    EXPECT_EQ(after.drives[c.letter - 'A'].fakeRoot, c.fakeRoot);
    // Holds for the SRV2 row too: using connection 2 for a mapping leaves no preferred connection
    // behind in the file.
    EXPECT_EQ(after.preferredConnection, 0);
  }
}

// No search position is given, so the value of PATH stays the same, yet its entry moves from
// between COMSPEC and PROMPT to the end.
TEST_F(MappingProgramTest, SuccessfulMappingStoresPathBehindTheOtherVariables) {
  Save();
  ASSERT_EQ(Run({"G:=SRV/VOL1:APPS"}).status, 0);
  // Compares the whole list in order; PathOf would not notice where the entry stands.
  EXPECT_EQ(Load().environment,
            (std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G", "PATH=C:\\DOS"}));
}

// Every case fails before anything is stored, so the file has to match byte for byte. Some cases
// need a changed workstation, while for the others the arguments alone are enough.
TEST_F(MappingProgramTest, FailuresLeaveTheWorkstationFileAsItWas) {
  const std::string notCompleted = "Drive mapping could not be completed\n\r";
  const struct {
    const char* name;
    std::vector<std::string> args;
    // The general line comes first, followed by the reason, except for a server that is not
    // attached, where the order is reversed.
    std::string message;
  } cases[] = {
      {"not attached",
       {"G:=FAR/SYS:PUBLIC"},
       "You are not attached to server FAR\n\r" + notCompleted},
      {"known server without connection",
       {"G:=SRV2/SYS:DATA", "SEARCH1"},
       notCompleted + "No current connection to file server\n\r"},
      {"unknown server",
       {"G:=SRV2/SYS:DATA"},
       notCompleted + "Unknown file server was specified\n\r"},
      {"locked bindery", {"G:=VOL1:APPS", "SEARCH1"}, notCompleted + "The bindery is locked\n\r"},
      {"path not there",
       {"G:=SRV/VOL1:NOWHERE", "SEARCH1"},
       notCompleted + "The path is not locatable\n\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts over, because the case before may have changed a bindery or the lock. The two
    // references below are taken again each time for the same reason.
    state = ws::file::DefaultState();
    ws::Server& srv = state.servers[0];
    ws::Server& srv2 = state.servers[1];
    ASSERT_EQ(srv2.name, "SRV2");
    const std::string name = c.name;
    // What SRV2 answers about itself is what a mapping on it relies on.
    for (auto it = srv2.bindery.begin(); it != srv2.bindery.end(); ++it) {
      // Removes SRV2's entry about itself, while the server stays in the workstation. erase
      // invalidates the iterator, so the loop has to stop here.
      if (it->name == "SRV2" && name == "unknown server") {
        srv2.bindery.erase(it);
        break;
      }
      if (it->name == "SRV2" && name == "known server without connection") {
        *it = ws::BinderyObject{.name = "SRV2", .address = srv.bindery.back().address};
        // The address is copied from one of SRV's objects, and XOR with a non-zero value always
        // changes the byte, so the result differs from the address it came from.
        it->address[9] ^= 0x5A;
        break;
      }
    }
    // Assigned in every case, true for just one of them.
    srv.binderyLocked = name == "locked bindery";
    Save();
    const std::string before = ReadFile(file);
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.out, Echo(c.args) + c.message);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(file), before);
  }
}

TEST_F(MappingProgramTest, FullEnvironmentFailsButKeepsTheNewMapping) {
  // COMSPEC, PATH and PROMPT fill three paragraphs to the last byte.
  state.environmentParagraphs = 3;
  Save();
  // INS would add "G:.;" in front of C:\DOS, four bytes more than the 48 that three paragraphs of
  // 16 hold.
  const std::vector<std::string> args = {"G:=SRV/VOL1:APPS", "SEARCH1", "INS"};
  const Outcome run = Run(args);
  EXPECT_EQ(run.out, Echo(args) +
                         "Drive mapping could not be completed\n\r"
                         "There is no room for PATH in the environment; the drive is mapped but "
                         "the search list is unchanged\n\r");
  // Status 1 does not mean an unchanged file here: the mapping of G: is kept, while PATH and the
  // search vector stay as they were.
  EXPECT_EQ(run.status, 1);
  const ws::State after = Load();
  EXPECT_EQ(PathOf(after), "C:\\DOS");
  EXPECT_EQ(VectorOf(after), "");
  EXPECT_EQ(DirectoryOf(after, 'G'), "VOL1:APPS");
}

// Three lines run in one go, of which the second fails. The first and third still take effect, and
// their results build on each other.
TEST_F(MappingProgramTest, ParameterFileGoesOnAfterAFailingLine) {
  Save();
  const fs::path commands = home / "commands.txt";
  // The first two lines end in \r\n and the last in \n alone; the echo expected below shows no
  // trace of the \r. ROOT may also stand before the drive.
  std::ofstream(commands, std::ios::binary) << "G:=SRV/VOL1:APPS SEARCH2\r\n"
                                               "H:=SRV/VOL1:NOWHERE\r\n"
                                               "ROOT I:=SRV2/SYS:DATA SEARCH1 INS\n";
  const Outcome run = Run({"@" + commands.string()});
  EXPECT_EQ(run.out, Echo({"G:=SRV/VOL1:APPS", "SEARCH2"}) +
                         "SEARCH2 = G: [SRV\\VOL1:  \\APPS]\n\r" + Echo({"H:=SRV/VOL1:NOWHERE"}) +
                         "Drive mapping could not be completed\n\r"
                         "The path is not locatable\n\r" +
                         Echo({"ROOT", "I:=SRV2/SYS:DATA", "SEARCH1", "INS"}) +
                         "SEARCH1 = I: [SRV2\\SYS:DATA  \\]\n\r");
  // One failing line sets the status, even though the last line succeeds.
  EXPECT_EQ(run.status, 1);
  const ws::State after = Load();
  // The first line appends G:. behind C:\DOS, and the third then inserts I:. in front of both. The
  // vector follows the same order, IG.
  EXPECT_EQ(PathOf(after), "I:.;C:\\DOS;G:.");
  EXPECT_EQ(VectorOf(after), "IG");
  EXPECT_EQ(after.drives['H' - 'A'].status, 0);
  EXPECT_EQ(DirectoryOf(after, 'I'), "SYS:DATA");
}

// A login script that maps its search drives where they already stand, run
// again and again, keeps every element of PATH, the user's after them too.
TEST_F(MappingProgramTest, ALoginScriptRunAgainKeepsPathWhole) {
  const std::string whole = "C:\\DOS;G:.;H:\\;I:.;C:\\UTIL;C:\\BIN";
  for (std::string& entry : state.environment) {
    if (entry.rfind("PATH=", 0) == 0) {
      entry = "PATH=" + whole;
    }
  }
  // The same drives in the order PATH names them, so file and script agree from the start.
  state.searchDriveVector = {'G' - 'A', 'H' - 'A', 'I' - 'A'};
  Save();
  const fs::path script = home / "login.txt";
  {
    // The inner block closes the stream, so the script is complete on disk before drivemap reads
    // it.
    std::ofstream out(script, std::ios::binary);
    // Forty rounds of three lines make 120 mappings in a single run. An element added or dropped
    // per round would pile up and show in PATH.
    for (int run = 0; run < 40; ++run) {
      out << "G:=SRV/VOL1:APPS SEARCH2\n"
             "H:=SRV2/SYS:DATA ROOT SEARCH3 NODOT\n"
             "I:=SRV/SYS:PUBLIC SEARCH4\n";
    }
  }
  ASSERT_EQ(Run({"@" + script.string()}).status, 0);
  const ws::State after = Load();
  EXPECT_EQ(PathOf(after), whole);
  EXPECT_EQ(VectorOf(after), "GHI");
  EXPECT_EQ(DirectoryOf(after, 'G'), "VOL1:APPS");
  EXPECT_EQ(after.drives['H' - 'A'].fakeRoot, "SYS:DATA");
  EXPECT_EQ(DirectoryOf(after, 'I'), "SYS:PUBLIC");
}

// A path given through G: is resolved from G:'s root and cannot climb above it. The new drive does
// not inherit that root: its report shows PUBLIC after the two spaces.
TEST_F(MappingProgramTest, NamesOnAFakeRootDriveStayBelowItsRoot) {
  const std::string failed =
      "Drive mapping could not be completed\n\rThe path is not locatable\n\r";
  const struct {
    const char* name;
    const char* currentDirectory;  // G:'s, below its root; null: G: is mapped by the first line
    // Each inner list is one line of the parameter file, split into words.
    std::vector<std::vector<std::string>> lines;
    std::string printed;
    std::vector<std::pair<char, std::string>> directories;  // "" when not mapped
  } cases[] = {
      {"mapped by the first line",
       nullptr,
       {{"G:=SRV/SYS:PUBLIC", "ROOT"}, {"H:=G:\\LOGIN"}, {"H:=G:\\UTIL"}, {"I:=G:"}, {"J:=G:UTIL"}},
       Echo({"G:=SRV/SYS:PUBLIC", "ROOT"}) + "G: [SRV\\SYS:PUBLIC  \\]\n\r" +
           Echo({"H:=G:\\LOGIN"}) + failed + Echo({"H:=G:\\UTIL"}) +
           "H: [SRV\\SYS:  \\PUBLIC\\UTIL]\n\r" + Echo({"I:=G:"}) + "I: [SRV\\SYS:  \\PUBLIC]\n\r" +
           Echo({"J:=G:UTIL"}) + "J: [SRV\\SYS:  \\PUBLIC\\UTIL]\n\r",
       {{'G', "SYS:PUBLIC"},
        {'H', "SYS:PUBLIC/UTIL"},
        {'I', "SYS:PUBLIC"},
        {'J', "SYS:PUBLIC/UTIL"}}},
      {"in the file, current directory UTIL",
       "UTIL",
       {{"H:=G:.."}, {"I:=G:..\\..\\LOGIN"}, {"J:=G:"}},
       Echo({"H:=G:.."}) + "H: [SRV\\SYS:  \\PUBLIC]\n\r" + Echo({"I:=G:..\\..\\LOGIN"}) + failed +
           Echo({"J:=G:"}) + "J: [SRV\\SYS:  \\PUBLIC\\UTIL]\n\r",
       {{'G', "SYS:PUBLIC/UTIL"}, {'H', "SYS:PUBLIC"}, {'I', ""}, {'J', "SYS:PUBLIC/UTIL"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = ws::file::DefaultState();
    if (c.currentDirectory != nullptr) {
      const std::string below = c.currentDirectory;
      // This handle and the drive entry below have to agree, or Save rejects the file: number 9 on
      // connection 1, a permanent handle for status 1, and a directory that lies within the fake
      // root. With UTIL as current directory it becomes SYS:PUBLIC/UTIL.
      state.connections[0].handles.push_back(
          {.number = 9,
           .directory = "SYS:PUBLIC" + (below.empty() ? "" : "/" + below),
           .kind = ws::HandleKind::kPermanent,
           .drive = 'G'});
      ws::Drive& g = state.drives['G' - 'A'];
      g.status = 0x01;
      g.connection = 1;
      g.handle = 9;
      g.fakeRoot = "SYS:PUBLIC";
    }
    Save();
    const fs::path commands = home / "commands.txt";
    std::ofstream lines(commands, std::ios::binary);
    for (const std::vector<std::string>& line : c.lines) {
      for (std::size_t i = 0; i < line.size(); ++i) {
        lines << (i == 0 ? "" : " ") << line[i];
      }
      lines << "\n";
    }
    // The stream has a name and would stay open until the end of the round, so it is closed by
    // hand before the program reads the file.
    lines.close();
    const Outcome run = Run({"@" + commands.string()});
    EXPECT_EQ(run.out, c.printed);
    // Each case has one line that would leave the root and fails, so the status is 1 although the
    // other lines succeed.
    EXPECT_EQ(run.status, 1);
    const ws::State after = Load();
    for (const auto& [letter, directory] : c.directories) {
      EXPECT_EQ(DirectoryOf(after, letter), directory) << letter;
    }
    // Using G: as a source leaves its own root as it was.
    EXPECT_EQ(after.drives['G' - 'A'].fakeRoot, "SYS:PUBLIC");
    EXPECT_EQ(after.preferredConnection, 0);
  }
}

}  // namespace
