#include "system/driver/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "integration/support/mapping_workstation.h"
#include "system/driver/console.h"
#include "system/driver/driver.h"
#include "system/driver/messages.h"
#include "system/driver/request.h"
#include "system/shell/shell.h"

namespace drivemap {
namespace {

using testing_support::MappingWorkstationTest;

class DispatchTest : public MappingWorkstationTest {
 protected:
  void SetUp() override { SetConsoleCapture(&out); }
  void TearDown() override { SetConsoleCapture(nullptr); }

  // Runs one command and returns what it printed after its echo lines.
  std::string Command(const std::vector<std::string>& args, std::int16_t status = 0) {
    std::vector<std::string> storage = {"drivemap"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) {
      argv.push_back(s.data());
    }
    out.clear();
    EXPECT_EQ(ProcessArgs(static_cast<std::int16_t>(argv.size()), argv.data()), status);
    const std::size_t echo = out.rfind("Argument #");
    return echo == std::string::npos ? out : out.substr(out.find('\r', echo) + 1);
  }

  std::string out;
};

TEST_F(DispatchTest, ReportLines) {
  const struct {
    std::vector<std::string> args;
    const char* path;
    const char* report;
    const char* pathAfter;
  } cases[] = {
      {{"g:=srv/vol1:apps\\util"}, "C:\\DOS", "G: [SRV\\VOL1:  \\APPS\\UTIL]\n\r", "C:\\DOS"},
      {{"G:=SRV/VOL1:"}, "C:\\DOS", "G: [SRV\\VOL1:  \\]\n\r", "C:\\DOS"},
      {{"G:=SRV/VOL1:APPS/UTIL", "ROOT"},
       "C:\\DOS",
       "G: [SRV\\VOL1:APPS\\UTIL  \\]\n\r",
       "C:\\DOS"},
      {{"G:=SRV/VOL1:APPS", "SEARCH2"},
       "C:\\DOS",
       "SEARCH2 = G: [SRV\\VOL1:  \\APPS]\n\r",
       "C:\\DOS;G:."},
      {{"G:=SRV/VOL1:APPS", "SEARCH1", "INS"},
       "C:\\DOS",
       "SEARCH1 = G: [SRV\\VOL1:  \\APPS]\n\r",
       "G:.;C:\\DOS"},
      {{"ROOT", "G:=VOL1:APPS", "SEARCH2", "NODOT"},
       "C:\\DOS",
       "SEARCH2 = G: [SRV\\VOL1:APPS  \\]\n\r",
       "C:\\DOS;G:\\"},
      {{"*4:=SRV/VOL1:HOME"}, "C:\\DOS", "G: [SRV\\VOL1:  \\HOME]\n\r", "C:\\DOS"},
      // Counted in elements: the element without a colon is the second.
      {{"G:=SRV/VOL1:APPS", "SEARCH7"},
       "C:\\DOS;\\UTIL",
       "SEARCH3 = G: [SRV\\VOL1:  \\APPS]\n\r",
       "C:\\DOS;\\UTIL;G:."},
      // A local drive listed in PATH is reported at its element.
      {{"C:=SRV/SYS:PUBLIC"},
       "Z:.;C:\\DOS",
       "SEARCH2 = C: [SRV\\SYS:  \\PUBLIC]\n\r",
       "Z:.;C:\\DOS"},
      // The search for the drive's element is case exact.
      {{"G:=SRV/VOL1:APPS"}, "C:\\DOS;g:.", "G: [SRV\\VOL1:  \\APPS]\n\r", "C:\\DOS;g:."},
      // A drive on a second server is reported from that server.
      {{"G:=SRV2/SYS:DATA"}, "C:\\DOS", "G: [SRV2\\SYS:  \\DATA]\n\r", "C:\\DOS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    Reset();
    MapInState('Z', 1, "SYS:LOGIN");
    SetPathInState(c.path);
    state.preferredConnection = 0;
    Start();
    EXPECT_EQ(Command(c.args), c.report);
    EXPECT_EQ(Path(), c.pathAfter);
    EXPECT_EQ(Now().preferredConnection, 0);
  }
}

// The report reads PATH into a buffer of 512 bytes when it fits, and into
// the path variable copy when it does not: either way the element is
// counted in PATH as stored.
TEST_F(DispatchTest, LongSearchListsAreCountedWhole) {
  const std::string report = "SEARCH2 = G: [SRV\\VOL1:  \\APPS]\n\r";
  for (const std::size_t length : {510u, 511u, 512u, 513u, 900u}) {
    SCOPED_TRACE(length);
    Reset();
    state.environmentParagraphs = 80;
    // PATH after the mapping: the first element, ';' and G:.
    const std::string first = "C:\\" + std::string(length - 3 - 4, 'X');
    SetPathInState(first);
    Start();
    EXPECT_EQ(Command({"G:=SRV/VOL1:APPS", "SEARCH9"}), report);
    EXPECT_EQ(Path(), first + ";G:.");
  }
}

TEST_F(DispatchTest, ChosenDriveIsReportedUnderItsLetter) {
  Start();
  rootFlag = 0;
  searchFlag = 0;
  searchOrder = 0;
  baseDriveNumber = 255;
  driveLetter[0] = '\0';
  std::strcpy(dirPath, "SRV/VOL1:APPS");
  connectionID = 1;
  EXPECT_EQ(DispatchAndReport(), 0);
  EXPECT_EQ(out, "Z: [SRV\\VOL1:  \\APPS]\n\r");
  EXPECT_STREQ(driveLetter, "Z:");
}

TEST_F(DispatchTest, FailedMappingPrintsTwoLinesAndChangesNothing) {
  const struct {
    std::vector<std::string> args;
    bool binderyLocked;
    const char* message;
  } cases[] = {
      {{"G:=SRV/VOL1:NOWHERE", "SEARCH1"}, false, "The path is not locatable\n\r"},
      {{"G:=VOL1:APPS", "SEARCH1"}, true, "The bindery is locked\n\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Reset();
    MapInState('G', 1, "SYS:LOGIN");
    SetPathInState("C:\\DOS;G:.");
    state.servers[0].binderyLocked = c.binderyLocked;
    Start();
    const ws::State before = Now();
    EXPECT_EQ(Command(c.args, 1),
              std::string("Drive mapping could not be completed\n\r") + c.message);
    EXPECT_EQ(Now(), before);
  }
}

// G: a fake root of SYS:PUBLIC, F: the fixture's regular drive on SYS:PUBLIC.
// A name relative to G: starts at G:'s root or its current directory, and
// dots do not climb above the root; one relative to F: is taken on the whole
// volume as it always was.
TEST_F(DispatchTest, NamesOnAFakeRootDriveStayBelowItsRoot) {
  const std::string failed =
      "Drive mapping could not be completed\n\rThe path is not locatable\n\r";
  const struct {
    const char* cd;  // a change of directory made first, "" for none
    char defaultDrive;
    std::vector<std::string> args;
    std::string printed;
    char letter;
    const char* directory;  // of the drive afterwards, "" when it is not mapped
  } cases[] = {
      {"", 'C', {"H:=G:\\UTIL"}, "H: [SRV\\SYS:  \\PUBLIC\\UTIL]\n\r", 'H', "SYS:PUBLIC/UTIL"},
      {"", 'C', {"H:=G:\\LOGIN"}, failed, 'H', ""},
      {"", 'C', {"H:=G:"}, "H: [SRV\\SYS:  \\PUBLIC]\n\r", 'H', "SYS:PUBLIC"},
      {"", 'C', {"H:=G:\\"}, "H: [SRV\\SYS:  \\PUBLIC]\n\r", 'H', "SYS:PUBLIC"},
      {"", 'C', {"H:=G:UTIL"}, "H: [SRV\\SYS:  \\PUBLIC\\UTIL]\n\r", 'H', "SYS:PUBLIC/UTIL"},
      {"", 'C', {"H:=G:..\\LOGIN"}, failed, 'H', ""},
      {"", 'C', {"H:=G:\\..\\LOGIN"}, failed, 'H', ""},
      {"G:UTIL", 'C', {"H:=G:"}, "H: [SRV\\SYS:  \\PUBLIC\\UTIL]\n\r", 'H', "SYS:PUBLIC/UTIL"},
      {"G:UTIL", 'C', {"H:=G:.."}, "H: [SRV\\SYS:  \\PUBLIC]\n\r", 'H', "SYS:PUBLIC"},
      {"G:UTIL", 'C', {"H:=G:..\\..\\LOGIN"}, failed, 'H', ""},
      {"G:UTIL",
       'C',
       {"H:=G:\\UTIL"},
       "H: [SRV\\SYS:  \\PUBLIC\\UTIL]\n\r",
       'H',
       "SYS:PUBLIC/UTIL"},
      // The fake-root twin resolves its names alike.
      {"",
       'C',
       {"I:=G:\\UTIL", "ROOT"},
       "I: [SRV\\SYS:PUBLIC\\UTIL  \\]\n\r",
       'I',
       "SYS:PUBLIC/UTIL"},
      // A name without a drive on G: as the default drive.
      {"", 'G', {"H:=UTIL"}, "H: [SRV\\SYS:  \\PUBLIC\\UTIL]\n\r", 'H', "SYS:PUBLIC/UTIL"},
      {"G:UTIL", 'G', {"H:=\\LOGIN"}, failed, 'H', ""},
      // F: mapped through a directory handle: its root is the volume's.
      {"", 'C', {"H:=F:\\LOGIN"}, "H: [SRV\\SYS:  \\LOGIN]\n\r", 'H', "SYS:LOGIN"},
      {"", 'C', {"H:=F:UTIL"}, "H: [SRV\\SYS:  \\PUBLIC\\UTIL]\n\r", 'H', "SYS:PUBLIC/UTIL"},
      {"", 'C', {"H:=F:..\\LOGIN"}, "H: [SRV\\SYS:  \\LOGIN]\n\r", 'H', "SYS:LOGIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " after cd " + c.cd);
    Reset();
    MapInState('G', 1, "SYS:PUBLIC", ws::HandleKind::kPermanent, "SYS:PUBLIC");
    state.defaultDrive = c.defaultDrive;
    Start();
    if (c.cd[0] != '\0') {
      ASSERT_EQ(ChangeDirectory(c.cd), 0);
    }
    const bool ok = c.directory[0] != '\0';
    EXPECT_EQ(Command(c.args, ok ? 0 : 1), c.printed);
    EXPECT_EQ(DirectoryOf(c.letter), c.directory);
    EXPECT_EQ(Drive('G').fakeRoot, "SYS:PUBLIC");
    EXPECT_EQ(Now().preferredConnection, 0);
  }
}

TEST(CompletionMessage, EveryCodeHasItsLine) {
  const std::string unknown = "An unknown error occurred\n\r";
  const struct {
    CCODE ccode;
    std::string message;
  } cases[] = {
      {-2, unknown},
      {-1, unknown},
      {177, unknown},
      {181, unknown},
      {182, unknown},
      {183, unknown},
      {kPathTooLong, "The path is too long\n\r"},
      {kNoRoomForPath,
       "There is no room for PATH in the environment; the drive is mapped but the search list is "
       "unchanged\n\r"},
      {245, unknown},
      {246, "The target and base drives are different\n\r"},
      {247, "The target drive does no exist\n\r"},
      {248, "No current connection to file server\n\r"},
      {249, unknown},
      {250, unknown},
      {251, "Invalid parameters were passed\n\r"},
      {252, "Unknown file server was specified\n\r"},
      {253, unknown},
      {254, "The bindery is locked\n\r"},
      {255, "The path is not locatable\n\r"},
      {256, unknown},
      {502, unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ccode);
    EXPECT_EQ(CompletionMessage(c.ccode), c.message);
  }
}

}  // namespace
}  // namespace drivemap
