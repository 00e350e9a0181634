// Command interpretation: the options, the drive specification and the
// warnings of the front of ProcessArgs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/driver/driver_fixture.h"

namespace drivemap {
namespace {

using testing_driver::DriverTest;
using testing_driver::kNotCompleted;
using testing_support::ScriptedMachine;
using Bytes = std::vector<std::uint8_t>;

// Where the EF03h answer points ES:SI; SetUp stores the connection entry there.
constexpr seam::FarPtr kConnTable{0x3000, 0x0000};
// Serves both as the property value for SERVER1 and as the address in connection slot 2. The two
// must be equal for the connection to be found.
const Bytes kServer1Address = {0, 0, 0, 0x0B, 0, 0, 0, 0, 0, 0x01};
constexpr WORD kDefaultConnection = 3;
constexpr WORD kServer1Connection = 2;

// A workstation with three local drives, default connection 3 and a
// connection in slot 2 to SERVER1, the only server its bindery knows.
class InterpretTest : public DriverTest {
 protected:
  // The base SetUp comes first, as it resets the request and installs the recorder. The answers
  // here are standing ones, so a test may run many commands.
  void SetUp() override {
    DriverTest::SetUp();
    m.AllowAx(0xF002, [](seam::Registers& r, ScriptedMachine&) { r.set_al(kDefaultConnection); });
    m.AllowAh(0xDB, [](seam::Registers& r, ScriptedMachine&) { r.set_al(localDrives); });
    m.AllowAh(0xE3, [](seam::Registers& r, ScriptedMachine& mm) {
      // The name's length is at offset 5 and the name follows at offset 6, after the length word,
      // function byte and two type bytes.
      const Bytes head = mm.Peek({r.ds, r.si}, 6);
      const Bytes name = mm.Peek({r.ds, static_cast<std::uint16_t>(r.si + 6)}, head[5]);
      if (std::string(name.begin(), name.end()) != "SERVER1") {
        r.set_al(0xFC);
        return;
      }
      // The reply is 128 value bytes, the more-segments byte and the flags. Padding with zeros
      // also says that no segment follows. It is written at DI + 2, behind the length word.
      Bytes value = kServer1Address;
      value.resize(130, 0);
      mm.Poke({r.es, static_cast<std::uint16_t>(r.di + 2)}, value);
      r.set_al(0);
    });
    m.AllowAx(0xEF03, [](seam::Registers& r, ScriptedMachine&) {
      r.es = kConnTable.segment;
      r.si = kConnTable.offset;
      r.set_al(0);
    });
    // Entries are 32 bytes long and slots count from 1, so slot 2 starts at offset 32. The address
    // begins 2 bytes into the entry.
    Bytes slot = {1, 0};
    slot.insert(slot.end(), kServer1Address.begin(), kServer1Address.end());
    m.Poke({kConnTable.segment, 32 * (kServer1Connection - 1)}, slot);
    // localDrives is static and keeps its value from one test to the next, so it is set again
    // here. The DBh answer reads it at the time of the call.
    localDrives = 3;
  }

  inline static std::uint8_t localDrives = 3;
};

TEST_F(InterpretTest, OptionsAreReconciledWithTheirWarnings) {
  struct Case {
    std::vector<std::string> args;
    std::int16_t searchOrder;
    BYTE searchFlag;
    boolean root;
    boolean nodot;
    std::string warnings;
  };
  // INS needs a search order and turns the flag from 1 into 2; NODOT needs both ROOT and a search
  // order. The NODOT warning is spelled one way without ROOT and another with ROOT but no search
  // order, and the comparison is exact. The number after SEARCH may have a leading blank or plus
  // and ends at the first other character, and the last SEARCH wins.
  const Case cases[] = {
      {{"F:=VOL1:APPS"}, 0, 0, 0, 0, ""},
      {{"F:=VOL1:APPS", "SEARCH3"}, 3, 1, 0, 0, ""},
      {{"SEARCH3", "INS", "F:=VOL1:APPS"}, 3, 2, 0, 0, ""},
      {{"INS", "F:=VOL1:APPS"}, 0, 0, 0, 0, "'INS' parameter ingored\n\r"},
      {{"F:=VOL1:APPS", "ROOT"}, 0, 0, 1, 0, ""},
      {{"ROOT", "SEARCH2", "NODOT", "F:=VOL1:APPS"}, 2, 1, 1, 1, ""},
      {{"NODOT", "F:=VOL1:APPS"}, 0, 0, 0, 0, "'NODOT' parameter ignored\n\r"},
      {{"F:=VOL1:APPS", "SEARCH2", "NODOT"}, 2, 1, 0, 0, "'NODOT' parameter ignored\n\r"},
      {{"ROOT", "NODOT", "F:=VOL1:APPS"}, 0, 0, 1, 0, "'NODOT' parameter ingored\n\r"},
      {{"ROOT", "NODOT", "INS", "F:=VOL1:APPS"},
       0,
       0,
       1,
       0,
       "'NODOT' parameter ingored\n\r'INS' parameter ingored\n\r"},
      {{"NODOT", "INS", "F:=VOL1:APPS"},
       0,
       0,
       0,
       0,
       "'NODOT' parameter ignored\n\r'INS' parameter ingored\n\r"},
      {{"search2", "F:=VOL1:APPS"}, 2, 1, 0, 0, ""},
      {{"SEARCH3X", "F:=VOL1:APPS"}, 3, 1, 0, 0, ""},
      {{"SEARCH 16", "F:=VOL1:APPS"}, 16, 1, 0, 0, ""},
      {{"SEARCH+1", "F:=VOL1:APPS"}, 1, 1, 0, 0, ""},
      {{"SEARCH2", "F:=VOL1:APPS", "SEARCH5", "root", "ROOT"}, 5, 1, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    out.clear();
    dispatched.clear();
    EXPECT_EQ(Process(c.args), 0);
    // All arguments are echoed before the first warning appears.
    EXPECT_EQ(out, Echo(c.args) + c.warnings);
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].searchOrder, c.searchOrder);
    EXPECT_EQ(dispatched[0].searchFlag, c.searchFlag);
    EXPECT_EQ(dispatched[0].root, c.root);
    EXPECT_EQ(dispatched[0].nodot, c.nodot);
    EXPECT_EQ(dispatched[0].baseDrive, 255);
  }
}

TEST_F(InterpretTest, EachCommandStartsWithItsOptionsReset) {
  // Sets every option so that the second command, run without a new SetUp, would show any that
  // ProcessArgs carried over.
  EXPECT_EQ(Process({"ROOT", "SEARCH4", "INS", "NODOT", "F:=VOL1:APPS"}), 0);
  EXPECT_EQ(Process({"G:=VOL1:APPS"}), 0);
  ASSERT_EQ(dispatched.size(), 2u);
  EXPECT_EQ(dispatched[1].root, 0);
  EXPECT_EQ(dispatched[1].nodot, 0);
  EXPECT_EQ(dispatched[1].searchFlag, 0);
  EXPECT_EQ(dispatched[1].searchOrder, 0);
}

TEST_F(InterpretTest, UnknownArgumentsAreIgnoredWithAMessage) {
  // Option names must match whole, so "roots" is unknown. The messages show arguments in upper
  // case, while the echo keeps them as typed.
  const std::vector<std::string> args = {"x",    "roots", "*12:=VOL1:APPS", "",
                                         "AB:Q", "F",     "F:=VOL1:APPS"};
  EXPECT_EQ(Process(args), 0);
  // AB:Q is a drive specification (colon third); the F after it is one
  // character, whatever the argument before it held.
  EXPECT_EQ(out, Echo(args) +
                     "Parameter X misunderstood and ingnored\n\r"
                     "Parameter ROOTS misunderstood and ingnored\n\r"
                     "Parameter *12:=VOL1:APPS misunderstood and ingnored\n\r"
                     "Parameter  misunderstood and ingnored\n\r"
                     "Parameter F misunderstood and ingnored\n\r");
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(dispatched[0].letter, "F");
}

TEST_F(InterpretTest, RefusedCommandsAreNotDispatched) {
  // The prefix has 8 characters, so this argument has exactly 253, the longest accepted; one more
  // is refused.
  const std::string longest = "F:=VOL1:" + std::string(245, 'A');
  // One character more than the 47 an object name can have. Cut to fit, it would be looked up as a
  // different server.
  const std::string longServer = "F:=" + std::string(48, 'S') + "/VOL1:APPS";
  struct Case {
    std::vector<std::string> args;
    std::string messages;  // between the echo and the closing message
  };
  // Search orders run from 1 to 16. A missing number, a negative one and one too large for an
  // integer are refused as well, without a message of their own. Of these cases only SERVER2 leads
  // to a bindery lookup.
  const Case cases[] = {
      {{"F:=VOL1:APPS", "SEARCH0"}, ""},
      {{"F:=VOL1:APPS", "SEARCH17"}, ""},
      {{"F:=VOL1:APPS", "SEARCH"}, ""},
      {{"F:=VOL1:APPS", "SEARCHING"}, ""},
      {{"F:=VOL1:APPS", "SEARCH-2"}, ""},
      {{"F:=VOL1:APPS", "SEARCH99999999999999999999"}, ""},
      // The rest of the arguments is not read: BOGUS draws no message.
      {{"SEARCH0", "BOGUS"}, ""},
      {{"1:=VOL1:APPS"}, ""},
      {{"@:=VOL1:APPS"}, ""},
      {{"G:=SERVER2/VOL1:APPS"}, "You are not attached to server SERVER2\n\r"},
      {{longServer}, "You are not attached to server " + std::string(48, 'S') + "\n\r"},
      {{"ROOT", "SEARCH2"}, "No drive was specified\n\r"},
      {{"BOGUS"}, "Parameter BOGUS misunderstood and ingnored\n\rNo drive was specified\n\r"},
      {{"ROOT", longest + "X"}, "Argument #2 is longer than 253 characters\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    out.clear();
    EXPECT_EQ(Process(c.args), 1);
    EXPECT_EQ(out, Echo(c.args) + c.messages + kNotCompleted);
    EXPECT_TRUE(dispatched.empty());
  }
  // A name no server can have is never looked up.
  EXPECT_EQ(CallsWithAh(0xE3), 1);

  // The longest argument passes whole: its path is the 250 characters after "F:=".
  EXPECT_EQ(Process({longest}), 0);
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(dispatched[0].path, longest.substr(3));
}

TEST_F(InterpretTest, DriveSpecificationGrammar) {
  struct Case {
    std::string arg;
    std::string letter;
    std::string path;
    std::string server;
    WORD connection;
  };
  // The path starts at the fourth character whatever the third one is, so "F:VOL1:APPS" loses its
  // V. *n counts on from the three local drives: *1 is the 4th letter, D, and *9 the 12th, L. A
  // server is recognised only when a slash comes before a colon, and its name stays in the path.
  const Case cases[] = {
      {"F:=VOL1:APPS", "F", "VOL1:APPS", "", kDefaultConnection},
      {"f:=vol1:apps\\util", "F", "VOL1:APPS/UTIL", "", kDefaultConnection},
      {"F:VOL1:APPS", "F", "OL1:APPS", "", kDefaultConnection},
      {"*1:=VOL1:APPS", "D", "VOL1:APPS", "", kDefaultConnection},
      {"*9:=VOL1:APPS", "L", "VOL1:APPS", "", kDefaultConnection},
      {"G:=SERVER1/VOL1:APPS", "G", "SERVER1/VOL1:APPS", "SERVER1", kServer1Connection},
      {"g:=server1\\vol1:apps", "G", "SERVER1/VOL1:APPS", "SERVER1", kServer1Connection},
      {"H:=VOL1:APPS/SUB", "H", "VOL1:APPS/SUB", "", kDefaultConnection},
      {"H:=SERVER1/APPS", "H", "SERVER1/APPS", "", kDefaultConnection},
      {"H:=\\APPS", "H", "/APPS", "", kDefaultConnection},
      {"I:=", "I", "", "", kDefaultConnection},
      {"Z:", "Z", "", "", kDefaultConnection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    out.clear();
    dispatched.clear();
    // The machine keeps the calls of all earlier cases, so only the difference belongs to this
    // one.
    const int lookups = CallsWithAh(0xE3);
    EXPECT_EQ(Process({c.arg}), 0);
    EXPECT_EQ(out, Echo({c.arg}));
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].letter, c.letter);
    EXPECT_EQ(dispatched[0].path, c.path);
    // SetUp leaves "STALE" in serverName, and earlier cases leave SERVER1, so an empty name shows
    // that it was cleared.
    EXPECT_EQ(dispatched[0].server, c.server);
    EXPECT_EQ(dispatched[0].connection, c.connection);
    EXPECT_EQ(CallsWithAh(0xE3) - lookups, c.server.empty() ? 0 : 1);
  }
}

TEST_F(InterpretTest, NumberFormBeyondZIsRefused) {
  // With 20 local drives *6 is the 26th letter, Z, and *7 would be the 27th.
  localDrives = 20;
  EXPECT_EQ(Process({"*6:=VOL1:APPS"}), 0);
  EXPECT_EQ(Process({"*7:=VOL1:APPS"}), 1);
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(dispatched[0].letter, "Z");
}

TEST_F(InterpretTest, ALaterDriveSpecificationReplacesTheTarget) {
  // The first specification selects SERVER1 and connection 2; the second names no server and must
  // bring back the empty name and the default connection.
  EXPECT_EQ(Process({"G:=SERVER1/VOL1:APPS", "H:=VOL1:HOME"}), 0);
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(dispatched[0].letter, "H");
  EXPECT_EQ(dispatched[0].path, "VOL1:HOME");
  EXPECT_EQ(dispatched[0].server, "");
  EXPECT_EQ(dispatched[0].connection, kDefaultConnection);
}

}  // namespace
}  // namespace drivemap
