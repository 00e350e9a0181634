// wsctl try as built: for the same arguments it prints what drivemap prints
// on a copy of the workstation, byte for byte, and exits as drivemap does;
// then what the run would change. It writes nothing, whether the run maps,
// fails, or try itself is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "programs/workstation_test.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/store.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOutcome;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
using Args = std::vector<std::string>;

// Runs the built wsctl try and drivemap as separate programs and compares their exit status, error
// text and output. SetUp, inherited from the fixture, makes a fresh ws.json for each test, and Try
// runs on that file, so its bytes and the names beside it show whether try left a trace. One test
// takes its expected output from drivemap itself, run on a copy; the others spell out the change
// report and the refusals literally. Nothing here may write ws.json between taking the reference
// bytes and comparing them, unless it puts them back.
class TryTest : public testing_support::WorkstationTest {
 protected:
  ProgramOutcome Try(const Args& args) {
    Args words{"try"};
    words.insert(words.end(), args.begin(), args.end());
    return Run("WSCTL_BIN", file, words);
  }

  // The files beside the workstation file, for seeing that nothing was made.
  std::vector<std::string> Beside() {
    // The prefix also catches longer names, such as ws.json with a suffix, while copy.json and the
    // command files stay out of the list. Sorting makes two listings comparable as vectors.
    std::vector<std::string> names = testing_support::EntriesStartingWith(folder.path(), "ws.json");
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TryTest, PrintsWhatDrivemapPrintsOnACopyAndSavesNothing) {
  WriteFile(folder / "login.txt",
            "F:=SRV/SYS:PUBLIC\r\nG:=SRV2/SYS:DATA ROOT\n\nH:=NOWHERE/SYS:\nS1:=SRV/VOL1:APPS\n");
  WriteFile(folder / "search.txt", "*1:=SRV/VOL1:APPS SEARCH1\nG:=SRV/SYS:PUBLIC SEARCH2 INS\n");
  const Args cases[] = {
      {"G:=SRV/VOL1:APPS", "SEARCH1"},
      {"F:=SRV2/SYS:DATA", "ROOT", "nodot"},
      {"-x", "K:=srv/vol1:apps/util"},
      {"X:=NOSUCH/SYS:"},
      {"F:=SRV/SYS:NOTHERE"},
      {},
      {"@login.txt"},
      {"@search.txt"},
      {"@missing.txt"},
      {"--", "--file", "G:=SRV/SYS:"},
      {"--", "--version"},
      {"--", "--help"},
      {"--", "--help", "G:=SRV/SYS:"},
  };
  // Whatever the previous case did, try leaves this file.
  const std::string kept = ReadFile(file);
  const auto beside = Beside();
  for (const Args& args : cases) {
    SCOPED_TRACE(args.empty() ? "(no arguments)" : args[0]);
    const fs::path copy = folder / "copy.json";
    // drivemap may have changed the copy in the previous case, so each case starts again from the
    // kept bytes.
    WriteFile(copy, kept);
    Args drivemapArgs = args;
    // A leading "--" is a word for try alone, so drivemap is run without it: {"--", "--help"}
    // compares try -- --help with drivemap --help.
    if (!args.empty() && args[0] == "--") {
      drivemapArgs.erase(drivemapArgs.begin());
    }
    const ProgramOutcome mapped = Run("DRIVEMAP_BIN", copy, drivemapArgs);
    const ProgramOutcome tried = Try(args);
    EXPECT_EQ(tried.status, mapped.status);
    EXPECT_EQ(tried.err, mapped.err);
    // This must end the test on failure: substr below throws when its start lies past the end of a
    // shorter output.
    ASSERT_GE(tried.out.size(), mapped.out.size()) << tried.out;
    EXPECT_EQ(tried.out.substr(0, mapped.out.size()), mapped.out);
    const std::string report = tried.out.substr(mapped.out.size());
    // What drivemap did to the copy decides which report try owes, so the table needs no expected
    // report of its own.
    if (ReadFile(copy) == kept) {
      EXPECT_EQ(report, "\nThe run would change nothing (nothing was saved)\n");
    } else {
      // rfind from position 0 is a prefix test. The two spaces at the end demand that at least one
      // indented entry follows the heading.
      EXPECT_EQ(report.rfind("\nWhat the run would change (nothing was saved):\n  ", 0), 0u)
          << report;
    }
    EXPECT_TRUE(ReadFile(file) == kept) << "try wrote the file";
    EXPECT_EQ(Beside(), beside) << "try made a file beside it";
  }
}

TEST_F(TryTest, TellsEachChangeBeforeAndAfter) {
  // The report gives host folders with symbolic links resolved, so the expected text starts from
  // the canonical path.
  const std::string host = fs::canonical(folder.path()).string();
  const ProgramOutcome search = Try({"G:=SRV/VOL1:APPS", "SEARCH1"});
  EXPECT_EQ(search.status, 0) << search.err;
  // SEARCH1 takes the place of C:\DOS, the first element, which leaves PATH as G:. alone. The new
  // handle is number 2 because F: already holds handle 1 on connection 1.
  EXPECT_EQ(search.out,
            "Argument #1: G:=SRV/VOL1:APPS\n\rArgument #2: SEARCH1\n\r"
            "SEARCH1 = G: [SRV\\VOL1:  \\APPS]\n\r\n"
            "What the run would change (nothing was saved):\n"
            "  Drive G:\n"
            "    before  free           -\n"
            "    after   SRV/VOL1:APPS  " +
                host +
                "/servers/srv/vol1/APPS\n"
                "  PATH\n"
                "    before  C:\\DOS\n"
                "    after   G:.\n"
                "  Search drive vector\n"
                "    before  empty\n"
                "    after   G:\n"
                "  Directory handles\n"
                "    allocated  2 on connection 1 (SRV): VOL1:APPS, permanent, for G:\n");

  // A drive moved to another server's directory as a fake root: its handle
  // on the first connection is freed, one on the second allocated.
  const ProgramOutcome moved = Try({"F:=SRV2/SYS:DATA", "ROOT"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  // drivemap ends its lines with "\n\r", so the first "\n\r\n" is its last line end followed by
  // the newline that opens the report. Adding 3 steps over all of it. F: is no search drive, hence
  // no PATH or vector section.
  const std::string report = moved.out.substr(moved.out.find("\n\r\n") + 3);
  EXPECT_EQ(report,
            "What the run would change (nothing was saved):\n"
            "  Drive F:\n"
            "    before  SRV/SYS:LOGIN                       " +
                host +
                "/servers/srv/sys/LOGIN\n"
                "    after   SRV2/SYS:DATA (fake root SYS:DATA)  " +
                host +
                "/servers/srv2/sys/DATA\n"
                "  Directory handles\n"
                "    allocated  1 on connection 2 (SRV2): SYS:DATA, permanent, for F:\n"
                "    freed      1 on connection 1 (SRV): SYS:LOGIN, permanent, for F:\n");
}

TEST_F(TryTest, RefusalsLeaveEverythingAsItWas) {
  const std::string before = ReadFile(file);
  const auto beside = Beside();
  struct Case {
    const char* name;
    Args args;
    std::string err;  // "" for any message that names the file
  };
  const fs::path missing = folder / "none.json";
  const Case cases[] = {
      {"a file named that does not exist",
       {"--file", missing.string(), "G:=SRV/SYS:"},
       "wsctl: no workstation file " + missing.string() + " (wsctl init creates one)\n"},
      {"--file without its value", {"--file"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramOutcome refused = Try(c.args);
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(refused.err, c.err);
    }
  }
  EXPECT_FALSE(fs::exists(missing));

  // A workstation that does not load, and one locked by a run that may write.
  WriteFile(file, "{}");
  ProgramOutcome invalid = Try({"G:=SRV/SYS:"});
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.out, "");
  EXPECT_EQ(ReadFile(file), "{}");
  // The valid bytes go back first, since the writer below has to load the file and the last
  // comparison expects them.
  WriteFile(file, before);
  {
    // The inner block keeps the writer open while try runs and destroys it before the final
    // comparisons. The fixture sets the lock wait to 0, so try fails at once instead of waiting
    // for the writer.
    ws::Result<ws::file::WorkstationFile> writer = ws::file::WorkstationFile::Open(
        file, {ws::file::Access::kWrite, ws::file::kDefaultLockWait, false, nullptr});
    ASSERT_TRUE(writer.ok()) << writer.message();
    ProgramOutcome locked = Try({"G:=SRV/SYS:"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("is in use by another run"), std::string::npos) << locked.err;
  }
  EXPECT_TRUE(ReadFile(file) == before);
  EXPECT_EQ(Beside(), beside);
}

}  // namespace
