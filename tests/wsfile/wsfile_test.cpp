/*
 * Puts the workstation file through ParseWorkstation, FormatWorkstation and ValidateState and
 * compares whole states, whole texts and exact messages. The tests start from one of two sources:
 * kFixture, edited as a tree through Fixture() or as plain text, or a State built in code from
 * DefaultState() or State{}. Refusals are checked to the letter, so a change of wording, key path,
 * line or column shows up here. Some expected positions count lines and columns in kFixture or in
 * the text written for DefaultState(), and move when either is laid out anew.
 */
#include "wsfile/wsfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"
#include "wsfile/default.h"

namespace ws::file {
namespace {

using Json = nlohmann::ordered_json;

// A workstation that uses every kind of entry: local drives with and without
// folders, permanent and temporary handles on two connections, a fake root,
// bindery entries by name (one naming a later server) and by object.
constexpr const char* kFixture = R"({
  "format": "drivemap-workstation/1",
  "dos": { "version": [5, 0], "defaultDrive": "C", "localDrives": 3 },
  "environment": { "paragraphs": 4,
                   "variables": ["COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS;G:."] },
  "drives": {
    "A": { "status": 128 },
    "B": { "status": 128 },
    "C": { "status": 128, "folder": "drives/c", "currentDirectory": "DOS" },
    "F": { "status": 1, "connection": 1, "handle": 1 },
    "G": { "status": 1, "connection": 1, "handle": 2, "fakeRoot": "SYS:PUBLIC" },
    "H": { "status": 2, "connection": 2, "handle": 1 }
  },
  "searchDriveVector": ["G"],
  "connections": [
    { "slot": 2, "server": "SRV2",
      "handles": [ { "number": 1, "directory": "DATA:", "kind": "temporary", "drive": "H" } ] },
    { "slot": 1, "server": "SRV",
      "handles": [
        { "number": 1, "directory": "SYS:LOGIN", "kind": "permanent", "drive": "F" },
        { "number": 2, "directory": "SYS:PUBLIC/UTIL", "kind": "permanent", "drive": "G" } ] }
  ],
  "preferredConnection": 0,
  "primaryConnection": 1,
  "servers": [
    { "name": "SRV", "address": "0000000A0000000000AB", "version": [3, 11],
      "volumes": [ { "name": "SYS", "folder": "servers/srv/sys" } ],
      "bindery": ["SRV", "SRV2", { "name": "FAR", "address": "0000000c000000000001" }],
      "binderyLocked": false },
    { "name": "SRV2", "address": "0000000B000000000001",
      "volumes": [ { "name": "DATA", "folder": "/srv/data" } ] }
  ]
})";

// A parsed state carries this folder in baseFolder. A state built in code must be given it too
// before it is compared with a parsed one: the round-trip test sets the field by hand, and the
// layout test passes the folder to ToLoadedForm.
const std::filesystem::path kBase = "/base";

// Each call parses a new tree, so one case's edit does not reach the next. Indexes into it follow
// the text, not the slots: connections[0] is slot 2 and connections[1] is slot 1, and the key
// paths in the expected messages count the same way.
Json Fixture() {
  return Json::parse(kFixture);
}

// Gives a fixed word for a text that parses, so a case that should have been refused fails as an
// ordinary string mismatch and message() is not asked of a good result.
std::string MessageOf(std::string_view text) {
  Result<State> parsed = ParseWorkstation(text, kBase);
  return parsed.ok() ? "(accepted)" : parsed.message();
}

TEST(WorkstationFileTest, ReadsEveryKindOfEntry) {
  Result<State> parsed = ParseWorkstation(kFixture, kBase);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  const State& s = parsed.value();
  EXPECT_EQ(s.baseFolder, kBase);
  EXPECT_EQ(s.dosMajor, 5);
  EXPECT_EQ(s.defaultDrive, 'C');
  // kFixture is a raw string, so its doubled backslashes are JSON escapes; the parsed entry has
  // one backslash where the file has two.
  EXPECT_EQ(s.environment.at(1), "PATH=C:\\DOS;G:.");
  EXPECT_EQ(s.drives['C' - 'A'].folder, "drives/c");
  EXPECT_EQ(s.drives['C' - 'A'].currentDirectory, "DOS");
  EXPECT_EQ(s.drives['G' - 'A'].fakeRoot, "SYS:PUBLIC");
  // The file has no D entry, and with localDrives at 3 only A, B and C must be listed. A letter
  // left out is a free drive with status 0.
  EXPECT_EQ(s.drives['D' - 'A'].status, 0);
  // The file gives letters, the state holds zero-based drive numbers: "G" becomes 6, the same
  // index that the drives array uses.
  EXPECT_EQ(s.searchDriveVector, std::vector<std::uint8_t>{'G' - 'A'});
  ASSERT_EQ(s.connections.size(), 2u);
  EXPECT_EQ(s.connections[0].slot, 1) << "connections are kept in slot order";
  // The file lists slot 2 first. After sorting, slot 2 is connections[1], and its one handle is
  // the temporary one that belongs to H.
  EXPECT_EQ(s.connections[1].handles.at(0).kind, HandleKind::kTemporary);
  const std::vector<BinderyObject>& bindery = s.servers.at(0).bindery;
  ASSERT_EQ(bindery.size(), 3u);
  EXPECT_TRUE(bindery[1].byName);
  // SRV's bindery names SRV2, which stands later in the servers list, so a name can only be given
  // its address once the later servers are known too.
  EXPECT_EQ(bindery[1].address, s.servers.at(1).address) << "a name takes its server's address";
  EXPECT_FALSE(bindery[2].byName);
  // Twenty hexadecimal digits make ten bytes, two digits each, and this entry's address has a
  // lower-case c: "0000000c000000000001" gives 0x0C in the fourth byte and 1 in the last.
  EXPECT_EQ(bindery[2].address, (NetAddress{0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(s.servers.at(1).versionMajor, 3) << "version defaults to 3.11";
  EXPECT_EQ(s.servers.at(1).versionMinor, 11);
}

// The smallest file these keys allow: A must be listed because localDrives is 1, and one
// paragraph, 16 bytes, is enough for an empty environment. The lists and connection numbers that
// are left out come back empty or 0.
TEST(WorkstationFileTest, OptionalKeysTakeTheirDefaults) {
  Result<State> parsed = ParseWorkstation(R"({
    "format": "drivemap-workstation/1",
    "dos": { "version": [3, 30], "defaultDrive": "A", "localDrives": 1 },
    "environment": { "paragraphs": 1 },
    "drives": { "A": { "status": 128 } } })",
                                          kBase);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_TRUE(parsed.value().environment.empty());
  EXPECT_TRUE(parsed.value().connections.empty());
  EXPECT_TRUE(parsed.value().servers.empty());
  EXPECT_EQ(parsed.value().primaryConnection, 0);
}

TEST(WorkstationFileTest, FormatRoundTripsAndIsStable) {
  Result<State> fixture = ParseWorkstation(kFixture, kBase);
  ASSERT_TRUE(fixture.ok()) << fixture.message();
  State withBytes = DefaultState();
  // Parsing sets baseFolder to kBase, so the state built in code gets the same value; otherwise it
  // could not equal what is read back.
  withBytes.baseFolder = kBase;
  std::string every;
  // The counter is an int because an 8-bit one could not reach 256 and the loop would not end. It
  // starts at 1, since an environment entry cannot hold a NUL.
  for (int c = 1; c < 256; ++c) {
    every += static_cast<char>(c);
  }
  // The BYTES entry alone takes 6 + 255 characters and a closing NUL, 262 bytes. A block of 64
  // paragraphs has 64 * 16 = 1024, so the entry fits beside the default ones.
  withBytes.environmentParagraphs = 64;
  withBytes.environment.push_back("BYTES=" + every);
  for (const State& state : {fixture.value(), withBytes}) {
    std::string text = FormatWorkstation(state);
    Result<State> again = ParseWorkstation(text, kBase);
    ASSERT_TRUE(again.ok()) << again.message() << "\n" << text;
    EXPECT_EQ(again.value(), state);
    // Formatting what was just read must give the same bytes again, so that loading and saving an
    // unchanged state does not alter its file. The equality above would not notice a change in
    // spacing or key order.
    EXPECT_EQ(FormatWorkstation(again.value()), text);
  }
}

TEST(WorkstationFileTest, FormatWritesSlotOrderAndLeavesFreeDrivesOut) {
  State state = DefaultState();
  // Puts slot 2 ahead of slot 1 in memory, so the order found in the text can only come from the
  // writer sorting by slot.
  std::swap(state.connections[0], state.connections[1]);
  state.drives['Q' - 'A'] = Drive{};
  std::string text = FormatWorkstation(state);
  // Connections are written before servers, so the first match of each name is the one in its
  // connection. The quotes are part of the search, which keeps "SRV" from matching the start of
  // "SRV2".
  EXPECT_LT(text.find("\"SRV\""), text.find("\"SRV2\""));
  EXPECT_EQ(text.find("\"Q\""), std::string::npos);
  EXPECT_NE(text.find("\"version\": [5, 0]"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

// A state whose lines are too long for one line wherever a list or an entry
// can be: it takes every way the text is laid out.
State LongLines() {
  State state = DefaultState();
  state.environmentParagraphs = 64;
  // With their quotes these six entries come to 123 characters before any comma or space, more
  // than the 100 columns of a line, so the variables list has to go one entry to a line.
  for (const char* name : {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT"}) {
    state.environment.push_back(std::string(name) + "=" + std::string(12, 'v'));
  }
  // A string is not split. The drive's object is spread over several lines, but the folder's own
  // line still runs past column 100, as the expected text shows.
  state.drives['C' - 'A'].folder = "drives/" + std::string(90, 'c');
  state.drives['C' - 'A'].currentDirectory = "DOS";
  // The layout test parses this text back, so the state has to be valid as well as long. G's
  // status 2 goes with the temporary handle added below, which has the same number and slot and
  // names G in return, and that handle's directory lies under the fake root SYS:PUBLIC.
  Drive& g = state.drives['G' - 'A'];
  g.status = 0x02;
  g.connection = 2;
  g.handle = 1;
  g.fakeRoot = "SYS:PUBLIC";
  state.connections[1].handles.push_back({.number = 1,
                                          .directory = "SYS:PUBLIC/" + std::string(90, 'D'),
                                          .kind = HandleKind::kTemporary,
                                          .drive = 'G'});
  // Forty letters stay under the limit of 47 for a server's name, yet two such names are enough to
  // break a bindery list: it starts at column 17 and takes 95 characters more, which ends at 112.
  const std::string far(40, 'F');
  const std::string near(40, 'N');
  for (const std::string& name : {far, near}) {
    Server server;
    server.name = name;
    // Two servers may not share an address, so the name's first letter goes into the fourth byte:
    // 'F' gives 0x46 and 'N' gives 0x4E, seen in the expected text as 00000046... and 0000004E....
    server.address = {0, 0, 0, static_cast<std::uint8_t>(name[0]), 0, 0, 0, 0, 0, 1};
    server.versionMajor = 4;
    server.versionMinor = 0;
    state.servers.push_back(server);
  }
  // Set only after both new servers are in the list, because the entries copy the addresses of
  // servers[2] and servers[3]. An entry by name is written as the name alone and gets its server's
  // address on reading, so the address here must be that server's or the state would not come back
  // equal.
  state.servers[1].bindery = {
      {.name = "SRV", .address = state.servers[0].address, .byName = true},
      {.name = far, .address = state.servers[2].address, .byName = true},
      {.name = near, .address = state.servers[3].address, .byName = true},
  };
  state.servers[1].volumes.push_back(
      {.name = "ARCHIVE", .folder = "servers/srv2/" + std::string(80, 'a')});
  state.servers[1].binderyLocked = true;
  // Sixteen is the most drives the vector may hold and just enough to break its line: 16 letters
  // in quotes take 48 characters, separators 30 and brackets 2, which from column 23 ends at 103.
  // With fifteen the list would end at 98 and stay on one line.
  for (std::uint8_t drive = 0; drive < 16; ++drive) {
    state.searchDriveVector.push_back(drive);
  }
  state.preferredConnection = 2;
  return state;
}

// A state with nothing in any list.
State Bare() {
  // With localDrives at 0 no drive has to be listed, which lets "drives" be written as {}. The DOS
  // version is not set here, so the [5, 0] in the expected text is State's own default.
  State state;
  state.localDrives = 0;
  state.environmentParagraphs = 1;
  state.defaultDrive = 'A';
  return state;
}

// The text of a state stays byte for byte what it has been: a file written
// before reads the same, and an unchanged state writes the same bytes.
TEST(WorkstationFileTest, FormatLaysTheTextOutAsItAlwaysHas) {
  struct Case {
    const char* name;
    State state;
    const char* text;
  };
  // The expected texts fix two rules besides the width. A list with objects in it goes one item to
  // a line even where it would fit: SRV's bindery would end at column 86. An empty list or object
  // stays [] or {} on its key's line.
  const Case cases[] = {
      {"long lines", LongLines(), R"({
  "format": "drivemap-workstation/1",
  "dos": {
    "version": [5, 0],
    "defaultDrive": "C",
    "localDrives": 3
  },
  "environment": {
    "paragraphs": 64,
    "variables": [
      "COMSPEC=C:\\COMMAND.COM",
      "PATH=C:\\DOS",
      "PROMPT=$P$G",
      "ALPHA=vvvvvvvvvvvv",
      "BRAVO=vvvvvvvvvvvv",
      "CHARLIE=vvvvvvvvvvvv",
      "DELTA=vvvvvvvvvvvv",
      "ECHO=vvvvvvvvvvvv",
      "FOXTROT=vvvvvvvvvvvv"
    ]
  },
  "drives": {
    "A": { "status": 128 },
    "B": { "status": 128 },
    "C": {
      "status": 128,
      "folder": "drives/cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
      "currentDirectory": "DOS"
    },
    "F": { "status": 1, "connection": 1, "handle": 1 },
    "G": { "status": 2, "connection": 2, "handle": 1, "fakeRoot": "SYS:PUBLIC" }
  },
  "searchDriveVector": [
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P"
  ],
  "connections": [
    {
      "slot": 1,
      "server": "SRV",
      "handles": [
        { "number": 1, "directory": "SYS:LOGIN", "kind": "permanent", "drive": "F" }
      ]
    },
    {
      "slot": 2,
      "server": "SRV2",
      "handles": [
        {
          "number": 1,
          "directory": "SYS:PUBLIC/DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
          "kind": "temporary",
          "drive": "G"
        }
      ]
    }
  ],
  "preferredConnection": 2,
  "primaryConnection": 1,
  "servers": [
    {
      "name": "SRV",
      "address": "0000000A000000000001",
      "version": [3, 11],
      "volumes": [
        { "name": "SYS", "folder": "servers/srv/sys" },
        { "name": "VOL1", "folder": "servers/srv/vol1" }
      ],
      "bindery": [
        "SRV",
        "SRV2",
        { "name": "FAR", "address": "0000000C000000000001" }
      ],
      "binderyLocked": false
    },
    {
      "name": "SRV2",
      "address": "0000000B000000000001",
      "version": [3, 12],
      "volumes": [
        { "name": "SYS", "folder": "servers/srv2/sys" },
        {
          "name": "ARCHIVE",
          "folder": "servers/srv2/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
        }
      ],
      "bindery": [
        "SRV",
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
        "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"
      ],
      "binderyLocked": true
    },
    {
      "name": "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
      "address": "00000046000000000001",
      "version": [4, 0],
      "volumes": [],
      "bindery": [],
      "binderyLocked": false
    },
    {
      "name": "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
      "address": "0000004E000000000001",
      "version": [4, 0],
      "volumes": [],
      "bindery": [],
      "binderyLocked": false
    }
  ]
}
)"},
      {"bare", Bare(), R"({
  "format": "drivemap-workstation/1",
  "dos": {
    "version": [5, 0],
    "defaultDrive": "A",
    "localDrives": 0
  },
  "environment": { "paragraphs": 1, "variables": [] },
  "drives": {},
  "searchDriveVector": [],
  "connections": [],
  "preferredConnection": 0,
  "primaryConnection": 0,
  "servers": []
}
)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatWorkstation(c.state), c.text);
    // Parses the expected text, not the writer's output, so the second half of the test still
    // checks the reader on a text that is known in full.
    Result<State> loaded = ParseWorkstation(c.text, kBase);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    State expected = c.state;
    // These states were built in code, so the copy is first brought to the form that loading
    // gives, with kBase as its base folder. The case itself stays as it was.
    ToLoadedForm(expected, kBase);
    EXPECT_EQ(loaded.value(), expected);
  }
}

TEST(WorkstationFileTest, FormatEscapesStringsAsJsonDoes) {
  State state = DefaultState();
  state.environmentParagraphs = 64;
  state.environment.push_back("X=\x01\x08\t\n\x0c\r\x1f\"\\/\x7f\x80\xe9\xff");
  const std::string text = FormatWorkstation(state);
  // Control characters have the short escapes where JSON has them, else
  // \u00xx; DEL and the 8-bit characters are written as they are, in UTF-8.
  EXPECT_NE(text.find(R"("X=\u0001\b\t\n\f\r\u001f\"\\/)"
                      "\x7f\xc2\x80\xc3\xa9\xc3\xbf\""),
            std::string::npos)
      << text;
}

TEST(WorkstationFileTest, StringsAreEightBit) {
  struct Case {
    const char* value;  // JSON string literal, quotes included
    std::string bytes;  // what the state holds, or "" when refused
  };
  const Case cases[] = {
      {R"("X=\u00e9")", "X=\xE9"},
      {"\"X=\xC3\xA9\"", "X=\xE9"},  // the same character written as UTF-8
      {R"("X=\u0001\u007f\u0080\u00ff")", "X=\x01\x7F\x80\xFF"},
      {R"("X=\u0100")", ""},
      {"\"X=\xE2\x82\xAC\"", ""},  // U+20AC
      {R"("X=\ud83d\ude00")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Json file = Fixture();
    // The literal is parsed into the tree and then dumped, and dump leaves characters past ASCII
    // as UTF-8. ParseWorkstation therefore sees é as C3 A9 whether the case spells it as an escape
    // or as bytes, while a control character such as U+0001 reaches it as an escape.
    file["environment"]["variables"][0] = Json::parse(c.value);
    Result<State> parsed = ParseWorkstation(file.dump(), kBase);
    if (c.bytes.empty()) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.message(),
                "environment.variables[0]: has a character above U+00FF; strings are 8-bit "
                "(U+0000 to U+00FF)");
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed.value().environment[0], c.bytes);
  }
  std::string text = "x\xE9";
  EXPECT_EQ(BytesToUtf8(text), "x\xC3\xA9");
  // As messages show them: control bytes of both ranges escaped, 8-bit
  // characters in UTF-8.
  EXPECT_EQ(Shown(std::string("A\x01\x1F\x7F\x80\x9B\x9F\xA0\xE9 \0", 11)),
            "A\\x01\\x1F\\x7F\\x80\\x9B\\x9F\xC2\xA0\xC3\xA9 \\x00");
}

// Every case makes its edit on a new fixture tree and expects the whole message, key path first.
// Some edits leave a second fault behind, and there the expected message also fixes which one is
// reported.
TEST(WorkstationFileTest, RefusesBadValuesNamingTheKey) {
  struct Case {
    const char* name;
    // Gets the whole tree by reference, so an edit can change one value, remove a key or replace
    // the top level itself, as the last case does.
    std::function<void(Json&)> edit;
    std::string message;
  };
  // One character more than the 47 a server's name may have. The edit that uses it captures it by
  // reference, so it has to be declared before the table and live as long.
  const std::string longName(48, 'N');
  const Case cases[] = {
      {"format missing", [](Json& j) { j.erase("format"); },
       "format: missing; a workstation file begins with \"format\": \"drivemap-workstation/1\""},
      {"other format", [](Json& j) { j["format"] = "drivemap-workstation/2"; },
       "format: expected \"drivemap-workstation/1\", got \"drivemap-workstation/2\""},
      {"unknown key", [](Json& j) { j["extra"] = 1; }, "extra: unknown key"},
      {"misspelt key", [](Json& j) { j["dos"]["verison"] = j["dos"]["version"]; },
       "dos.verison: unknown key"},
      {"missing object", [](Json& j) { j.erase("dos"); }, "dos: missing"},
      {"object of the wrong type", [](Json& j) { j["drives"] = Json::array(); },
       "drives: expected an object, got an array"},
      {"number as string", [](Json& j) { j["dos"]["localDrives"] = "3"; },
       "dos.localDrives: expected a whole number from 0 to 26, got a string"},
      {"number out of range", [](Json& j) { j["dos"]["localDrives"] = 27; },
       "dos.localDrives: expected a whole number from 0 to 26, got 27"},
      {"negative number", [](Json& j) { j["environment"]["paragraphs"] = -1; },
       "environment.paragraphs: expected a whole number from 1 to 4095, got -1"},
      {"huge number", [](Json& j) { j["environment"]["paragraphs"] = 18446744073709551615u; },
       "environment.paragraphs: expected a whole number from 1 to 4095, got "
       "18446744073709551615"},
      {"fraction", [](Json& j) { j["drives"]["F"]["handle"] = 1.0; },
       "drives.F.handle: expected a whole number from 1 to 255, got a number with a fraction or "
       "exponent"},
      {"DOS 1",
       [](Json& j) {
         j["dos"]["version"] = {1, 25};
       },
       "dos.version: DOS before version 2 keeps no environment block; use 2 or later"},
      {"version of one number", [](Json& j) { j["dos"]["version"] = {5}; },
       "dos.version: expected [major, minor]"},
      {"lower-case drive", [](Json& j) { j["dos"]["defaultDrive"] = "c"; },
       "dos.defaultDrive: expected a drive letter from A to Z, got \"c\""},
      {"drive key not a letter",
       [](Json& j) {
         // nlohmann takes a braced list as an array unless each item is a pair that begins with a
         // string. {1, 25} above becomes the array [1, 25], while this one becomes the object {
         // "status": 0 }.
         j["drives"]["AA"] = {{"status", 0}};
       },
       "drives.AA: not a drive letter from A to Z"},
      {"drive naming an unknown handle", [](Json& j) { j["drives"]["F"]["handle"] = 3; },
       "drives.F.handle: no handle 3 on connection 1"},
      {"drive naming a free slot", [](Json& j) { j["drives"]["F"]["connection"] = 4; },
       "drives.F.connection: no connection in slot 4"},
      {"network drive without handle", [](Json& j) { j["drives"]["F"].erase("handle"); },
       "drives.F.handle: missing"},
      {"no such status", [](Json& j) { j["drives"]["F"]["status"] = 3; },
       "drives.F.status: 3 is no drive status (0, 1, 2, 128, 129 or 130)"},
      {"status disagrees with handle", [](Json& j) { j["drives"]["F"]["status"] = 2; },
       "drives.F.status: handle 1 on connection 1 is permanent: the status is 1 or 129"},
      {"local drive above the local ones",
       [](Json& j) {
         // localDrives is 3, so A, B and C are the local drives and D is the first letter for
         // which status 128 is refused.
         j["drives"]["D"] = {{"status", 128}};
       },
       "drives.D.status: D: is not a local drive (dos.localDrives is 3): its status is 0, 1 or "
       "2"},
      {"local drive left out", [](Json& j) { j["drives"].erase("B"); },
       "drives.B: B: is a local drive (dos.localDrives is 3): its status is 128, 129 or 130"},
      {"folder on a network drive", [](Json& j) { j["drives"]["F"]["folder"] = "x"; },
       "drives.F.folder: only a local drive has a folder"},
      {"connection on a local drive", [](Json& j) { j["drives"]["C"]["connection"] = 1; },
       "drives.C.connection: only a network drive has a connection"},
      {"current directory without folder",
       [](Json& j) { j["drives"]["A"]["currentDirectory"] = "X"; },
       "drives.A.currentDirectory: the drive has no folder"},
      {"current directory leaving the folder",
       [](Json& j) { j["drives"]["C"]["currentDirectory"] = "..\\X"; },
       "drives.C.currentDirectory: expected DIR\\SUB relative to the folder (\"\" at its root), "
       "got \"..\\X\""},
      {"fake root beside the directory",
       [](Json& j) { j["drives"]["G"]["fakeRoot"] = "SYS:LOGIN"; },
       "drives.G.fakeRoot: the drive's directory SYS:PUBLIC/UTIL lies outside the fake root "
       "SYS:LOGIN"},
      {"fake root of a prefix name", [](Json& j) { j["drives"]["G"]["fakeRoot"] = "SYS:PUB"; },
       "drives.G.fakeRoot: the drive's directory SYS:PUBLIC/UTIL lies outside the fake root "
       "SYS:PUB"},
      {"fake root without volume", [](Json& j) { j["drives"]["G"]["fakeRoot"] = "PUBLIC"; },
       "drives.G.fakeRoot: expected VOLUME:DIRECTORY, got \"PUBLIC\""},
      {"slot twice", [](Json& j) { j["connections"][1]["slot"] = 2; },
       "connections[1].slot: slot 2 is given twice"},
      {"slot out of range", [](Json& j) { j["connections"][0]["slot"] = 9; },
       "connections[0].slot: expected a whole number from 1 to 8, got 9"},
      {"connection to an unknown server", [](Json& j) { j["connections"][0]["server"] = "NOPE"; },
       "connections[0].server: no server NOPE in servers"},
      {"server named in another case", [](Json& j) { j["connections"][0]["server"] = "Srv2"; },
       "connections[0].server: no server Srv2 in servers"},
      {"8-bit name shown as the file has it",
       [](Json& j) { j["connections"][0]["server"] = "CAF\xC3\x89"; },
       "connections[0].server: no server CAF\xC3\x89 in servers"},
      {"handle number twice", [](Json& j) { j["connections"][1]["handles"][1]["number"] = 1; },
       "connections[1].handles[1].number: handle 1 is given twice"},
      {"handle on an unknown volume",
       [](Json& j) { j["connections"][1]["handles"][0]["directory"] = "VOL9:X"; },
       "connections[1].handles[0].directory: server SRV has no volume VOL9"},
      {"lower-case directory",
       [](Json& j) { j["connections"][1]["handles"][1]["directory"] = "SYS:public"; },
       "connections[1].handles[1].directory: directories are upper case: SYS:public"},
      {"empty directory component",
       [](Json& j) { j["connections"][1]["handles"][1]["directory"] = "SYS:A//B"; },
       "connections[1].handles[1].directory: \"SYS:A//B\" is not in the servers' form "
       "VOLUME:DIR/SUB"},
      {"dot-dot in a directory",
       [](Json& j) { j["connections"][1]["handles"][1]["directory"] = "SYS:../X"; },
       "connections[1].handles[1].directory: \"SYS:../X\" is not in the servers' form "
       "VOLUME:DIR/SUB"},
      {"unknown handle kind", [](Json& j) { j["connections"][1]["handles"][0]["kind"] = "fixed"; },
       "connections[1].handles[0].kind: expected \"permanent\" or \"temporary\", got \"fixed\""},
      {"two permanent handles for one letter",
       [](Json& j) {
         // Number 3 is free and "SYS:" is a volume's root, so the only thing wrong is a second
         // permanent handle for F. In the message connections[1] is the place in the file, and
         // "connection 1" is the slot.
         j["connections"][1]["handles"].push_back(
             {{"number", 3}, {"directory", "SYS:"}, {"kind", "permanent"}, {"drive", "F"}});
       },
       "connections[1].handles[2].drive: connection 1 already keeps permanent handle 1 for drive "
       "F"},
      {"server name too long",
       [&](Json& j) {
         j["servers"][0]["name"] = longName;
         // The connection is renamed along with the server and still finds it. SRV's own bindery
         // goes on naming "SRV", which no server now has, and the expected message is still the
         // one about length.
         j["connections"][1]["server"] = longName;
       },
       "servers[0].name: longer than 47 characters"},
      {"volume name too long",
       [](Json& j) { j["servers"][1]["volumes"][0]["name"] = "VOLUMENAMEOF16CH"; },
       "servers[1].volumes[0].name: longer than 15 characters"},
      {"separator in a server name", [](Json& j) { j["servers"][1]["name"] = "A/B"; },
       "servers[1].name: character '/' cannot be part of a name"},
      {"control byte in a volume name",
       [](Json& j) { j["servers"][1]["volumes"][0]["name"] = "D\u0001"; },
       "servers[1].volumes[0].name: character '\\x01' cannot be part of a name"},
      {"lower-case server name", [](Json& j) { j["servers"][1]["name"] = "srv"; },
       "servers[1].name: names are upper case: srv"},
      {"server twice by name",
       [](Json& j) {
         j["servers"][1]["name"] = "SRV";
         // Removes the bindery's "SRV2", which would otherwise name a server that is gone.
         // connections[0] still names SRV2, yet the repeated server name is what must be reported.
         j["servers"][0]["bindery"].erase(1);
       },
       "servers[1].name: server SRV is given twice"},
      {"two servers at one address",
       [](Json& j) { j["servers"][1]["address"] = "0000000A0000000000AB"; },
       "servers[1].address: server SRV has the same address"},
      {"short address", [](Json& j) { j["servers"][1]["address"] = "0A"; },
       "servers[1].address: expected 20 hexadecimal digits (10 bytes), got \"0A\""},
      {"bindery name of no server", [](Json& j) { j["servers"][0]["bindery"][0] = "NOPE"; },
       "servers[0].bindery[0]: no server NOPE in servers; give { \"name\": ..., \"address\": ... "
       "} for it"},
      {"bindery name in another case", [](Json& j) { j["servers"][0]["bindery"][1] = "srv2"; },
       "servers[0].bindery[1]: no server srv2 in servers; give { \"name\": ..., \"address\": ... "
       "} for it"},
      {"bindery entry of the wrong type", [](Json& j) { j["servers"][0]["bindery"][0] = 5; },
       "servers[0].bindery[0]: expected a server's name or an object with name and address, got "
       "a number"},
      {"bindery object twice", [](Json& j) { j["servers"][0]["bindery"][2]["name"] = "SRV2"; },
       "servers[0].bindery[2]: SRV2 is listed twice"},
      {"bindery lock not a flag", [](Json& j) { j["servers"][0]["binderyLocked"] = "no"; },
       "servers[0].binderyLocked: expected true or false, got a string"},
      {"search drive of no letter", [](Json& j) { j["searchDriveVector"][0] = "["; },
       "searchDriveVector[0]: expected a drive letter from A to Z, got \"[\""},
      // Each list refuses its first item too many before reading it.
      {"too many connections",
       [](Json& j) { j["connections"] = Json(std::vector<Json>(9, j["connections"][0])); },
       "connections[8]: more than 8 connections"},
      {"too many handles",
       [](Json& j) {
         Json& handles = j["connections"][1]["handles"];
         // The copies are made into a new vector before the old list is replaced, so handles[0] is
         // still there to copy. There are 256, one past the limit, and they share one number and
         // one drive letter; the message expected is about the count, not the repeats.
         handles = Json(std::vector<Json>(256, handles[0]));
       },
       "connections[1].handles: more than 255 handles"},
      {"too many volumes",
       [](Json& j) {
         Json& volumes = j["servers"][0]["volumes"];
         volumes = Json(std::vector<Json>(65, volumes[0]));
       },
       "servers[0].volumes: more than 64 volumes"},
      {"too many bindery objects",
       [](Json& j) { j["servers"][1]["bindery"] = Json(std::vector<std::string>(257, "SRV")); },
       "servers[1].bindery: more than 256 objects"},
      {"too many search drives",
       [](Json& j) { j["searchDriveVector"] = Json(std::vector<std::string>(17, "G")); },
       "searchDriveVector: more than 16 drives"},
      {"preferred connection out of range", [](Json& j) { j["preferredConnection"] = 9; },
       "preferredConnection: expected a whole number from 0 to 8, got 9"},
      {"block too small", [](Json& j) { j["environment"]["paragraphs"] = 2; },
       "environment.variables: the entries need 40 bytes, but a block of 2 paragraphs holds 32"},
      {"block too small under DOS 2",
       [](Json& j) {
         // The two entries need 22 + 1 and 15 + 1 bytes, and one more NUL ends the list: 40 in
         // all. Three paragraphs are 48 bytes and would do, but under DOS 2 one paragraph fewer
         // counts, which leaves 32.
         j["dos"]["version"] = {2, 11};
         j["environment"]["paragraphs"] = 3;
       },
       "environment.variables: the entries need 40 bytes, but a block of 3 paragraphs holds 32 "
       "under DOS 2"},
      {"empty variable", [](Json& j) { j["environment"]["variables"].push_back(""); },
       "environment.variables[2]: empty; an empty entry would end the list"},
      {"NUL in a variable",
       [](Json& j) { j["environment"]["variables"][1] = std::string("A=\0B", 4); },
       "environment.variables[1]: an entry cannot hold character U+0000"},
      {"top level not an object", [](Json& j) { j = Json::array(); },
       "top level: expected an object, got an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json file = Fixture();
    c.edit(file);
    EXPECT_EQ(MessageOf(file.dump()), c.message);
  }
}

// The parser reads a whole number past 64 bits as a fraction; the file says
// it as it is written, as for any number out of range.
TEST(WorkstationFileTest, WholeNumbersPast64BitsAreShownAsWritten) {
  struct Case {
    const char* from;
    const char* to;
    std::string message;
  };
  // These cases edit the text, because a tree could not carry such numbers as they are written:
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds. Each "from" must
  // match kFixture's spelling and spacing, and its first occurrence is the one replaced.
  const Case cases[] = {
      {"\"paragraphs\": 4", "\"paragraphs\": 18446744073709551616",
       "environment.paragraphs: expected a whole number from 1 to 4095, got 18446744073709551616"},
      {"\"paragraphs\": 4", "\"paragraphs\": -9223372036854775809",
       "environment.paragraphs: expected a whole number from 1 to 4095, got -9223372036854775809"},
      {"\"version\": [5, 0]", "\"version\": [5, 123456789012345678901234567890]",
       "dos.version[1]: expected a whole number from 0 to 255, got "
       "123456789012345678901234567890"},
      {"\"format\": \"drivemap-workstation/1\"", "\"format\": 18446744073709551616",
       "format: expected \"drivemap-workstation/1\", got 18446744073709551616"},
      {"\"name\": \"SRV2\"", "\"name\": 18446744073709551616",
       "servers[1].name: expected a string, got a number"},
      // Written with a fraction or an exponent, it is one.
      {"\"paragraphs\": 4", "\"paragraphs\": 18446744073709551616.0",
       "environment.paragraphs: expected a whole number from 1 to 4095, got a number with a "
       "fraction or exponent"},
      {"\"paragraphs\": 4", "\"paragraphs\": 2E64",
       "environment.paragraphs: expected a whole number from 1 to 4095, got a number with a "
       "fraction or exponent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = kFixture;
    const std::size_t at = text.find(c.from);
    // If kFixture is reworded and the piece is no longer found, the test stops here; replace would
    // otherwise throw on the missing position.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string_view(c.from).size(), c.to);
    EXPECT_EQ(MessageOf(text), c.message);
  }
}

TEST(WorkstationFileTest, RefusesBadTextNamingLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Forty brackets go well past the limit of 16, and the message has to point to the first one too
  // many, the 17th character, not to the innermost.
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  const Case cases[] = {
      {"unfinished", "{",
       "line 1, column 2: syntax error while parsing object key - unexpected "
       "end of input; expected string literal"},
      {"missing comma", "{\n  \"format\": \"x\"\n  \"dos\": 1\n}",
       "line 3, column 7: syntax error while parsing object - unexpected string literal; "
       "expected '}'"},
      {"counted in characters", "{ \"\xC3\xA9\": 1 ]",
       "line 1, column 10: syntax error while parsing object - unexpected ']'; expected '}'"},
      {"not UTF-8", "{ \"a\xFF\": 1 }",
       "line 1, column 5: syntax error while parsing object key - invalid string: ill-formed "
       "UTF-8 byte; last read: '\"a\\xFF'; expected string literal"},
      {"key given twice", "{ \"drives\": { \"F\": {}, \"F\": {} } }", "drives.F: given twice"},
      {"key twice inside a list",
       R"({ "connections": [ { "slot": 1 }, { "slot": 2, "slot": 3 } ] })",
       "connections[1].slot: given twice"},
      {"nested too deep", deep, "line 1, column 17: nested more than 16 levels deep"},
      // The parser would take a NUL byte for the end of the text.
      {"NUL byte after the text", std::string(kFixture) + std::string("\0{ \"more\": 1 }", 15),
       "line 33, column 2: the text cannot hold character U+0000 (a NUL byte)"},
      {"NUL byte before deep nesting", std::string("1\0", 2) + deep,
       "line 1, column 2: the text cannot hold character U+0000 (a NUL byte)"},
      {"NUL byte in a string", std::string("{ \"a\xC3\xA9\0\": 1 }", 12),
       "line 1, column 6: the text cannot hold character U+0000 (a NUL byte)"},
      {"number too large to read", R"({ "environment": { "paragraphs": 1e400 } })",
       "environment.paragraphs: number overflow parsing '1e400'"},
      {"number too large inside a list", R"({ "dos": { "version": [5, 1e999] } })",
       "dos.version[1]: number overflow parsing '1e999'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf(c.text), c.message);
  }
}

TEST(WorkstationFileTest, ValidatesStatesThatDidNotComeFromAFile) {
  EXPECT_TRUE(ValidateState(DefaultState()).ok()) << ValidateState(DefaultState()).message();
  State badVector = DefaultState();
  // Drive numbers start at 0, so 5 is F and 30 lies beyond Z at 25. A file could not say this, as
  // it gives letters, and the message has no text of the file to quote.
  badVector.searchDriveVector = {5, 30};
  EXPECT_EQ(ValidateState(badVector).message(),
            "searchDriveVector[1]: expected a drive letter from A to Z");
  State badDrive = DefaultState();
  // F is a network drive in the default state. Slots run from 1 to 8, so 0 means that no
  // connection is given.
  badDrive.drives['F' - 'A'].connection = 0;
  EXPECT_EQ(ValidateState(badDrive).message(),
            "drives.F.connection: a network drive needs its connection's slot");
}

// Host paths are the host's bytes: UTF-8 as it is in the file, any other
// byte as a lone surrogate of its value, and each comes back as it went.
TEST(WorkstationFileTest, HostPathsAreTheHostsBytes) {
  struct Case {
    std::string bytes;
    std::string written;  // the folder's JSON string in the file
  };
  const Case cases[] = {
      {"/srv/d\xC3\xA9", "\"/srv/d\xC3\xA9\""},
      {"/srv/\xF0\x9F\x98\x80", "\"/srv/\xF0\x9F\x98\x80\""},
      {"/srv/x\xE9y", R"("/srv/x\udce9y")"},
      {"/srv/\x9B\xC2\x9B", "\"/srv/\\udc9b\xC2\x9B\""},
      {"/srv/\xED\xB2\x80", R"("/srv/\udced\udcb2\udc80")"},
      {"/srv/\"\\\x01\x7F", "\"/srv/\\\"\\\\\\u0001\x7F\""},
      // UTF-8 that reads as the earlier form is escaped byte by byte.
      {"/srv/d\xC3\x83\xC2\xA9", R"("/srv/d\udcc3\udc83\udcc2\udca9")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    State state = DefaultState();
    // A drive's folder and a volume's folder are the two host paths set here, and both must come
    // back byte for byte. Index 2 is drive C.
    state.drives[2].folder = c.bytes;
    state.servers[0].volumes[0].folder = c.bytes;
    const std::string text = FormatWorkstation(state);
    // The comma ties the match to the drive's entry, where another key follows the folder. In a
    // volume's object the folder comes last.
    EXPECT_NE(text.find("\"folder\": " + c.written + ","), std::string::npos) << text;
    Result<State> parsed = ParseWorkstation(text, kBase);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed.value().drives[2].folder, c.bytes);
    EXPECT_EQ(parsed.value().servers[0].volumes[0].folder, c.bytes);
    // The library's parser, which the strict reader falls back on, reads
    // what the writer wrote as the quick reader does but for the escapes.
    EXPECT_EQ(text.find("\\udc") == std::string::npos, Json::accept(text));
  }
}

// A folder as today's files hold it (one code point a byte) is read as the
// bytes it was written from when those are UTF-8, or when they name a folder
// and the text's own UTF-8 does not; DOS's strings stay 8-bit.
TEST(WorkstationFileTest, FoldersInTheEarlierFormStillName) {
  testing_support::TempFolder base;
  // The directories have to exist because the reader looks at the disk when a name can be read two
  // ways. The names are raw bytes, so the host's file system must take names that are not UTF-8,
  // as the usual Linux ones do.
  std::filesystem::create_directories(base / "both\xE9");
  std::filesystem::create_directories(base / "both\xC3\xA9");
  std::filesystem::create_directories(base / "latin\xE9");
  struct Case {
    std::string text;  // the folder's JSON string, as UTF-8
    std::string bytes;
  };
  // In the first case the characters U+00C3 U+00A9 stand for the bytes C3 A9, which are UTF-8, so
  // the earlier form is taken though no such folder was made. In the next three the character
  // U+00E9 would stand for the lone byte E9, which is not UTF-8, so what exists on disk decides.
  const Case cases[] = {
      {"d\xC3\x83\xC2\xA9", "d\xC3\xA9"},  // today's form of the UTF-8 name "dé"
      {"latin\xC3\xA9", "latin\xE9"},      // only the Latin-1 name exists
      {"both\xC3\xA9", "both\xC3\xA9"},    // both exist: UTF-8
      {"none\xC3\xA9", "none\xC3\xA9"},    // neither exists: UTF-8
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},    // past U+00FF: never the earlier form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Json file = Fixture();
    file["drives"]["C"]["folder"] = c.text;
    // The folders in the cases are relative, so the temporary folder is passed as the base, and
    // the names are looked for under it.
    Result<State> parsed = ParseWorkstation(file.dump(), base.path());
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed.value().drives[2].folder, c.bytes);
  }
}

// The byte escapes belong to host paths: anywhere else, and any other lone
// surrogate, are refused; a file broken elsewhere is refused for that.
TEST(WorkstationFileTest, ByteEscapesOnlyInHostPaths) {
  struct Case {
    std::function<void(std::string&)> edit;
    std::string message;
  };
  // Expects the piece to be in the text: if the default state no longer writes it, find gives npos
  // and replace throws, which fails the test instead of leaving the text unedited.
  auto replace = [](std::string& text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  const Case cases[] = {
      {[&](std::string& t) { replace(t, "\"PATH=C:\\\\DOS\"", R"("PATH=\udce9")"); },
       "environment.variables[1]: has a character above U+00FF; strings are 8-bit (U+0000 to "
       "U+00FF)"},
      {[&](std::string& t) { replace(t, "\"drives/c\"", R"("drives/\udc7f")"); },
       "line 15, column 50: syntax error while parsing value - invalid string: surrogate "
       "U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: '\"drives/\\udc7f'"},
      {[&](std::string& t) {
         // This escape is a valid one in a folder, so the fraction put into paragraphs is the only
         // fault left, and it must be reported as such even though the library's parser would stop
         // at the escape.
         replace(t, "\"drives/c\"", R"("drives/\udce9")");
         replace(t, "\"paragraphs\": 32", "\"paragraphs\": 32.5");
       },
       "environment.paragraphs: expected a whole number from 1 to 4095, got a number with a "
       "fraction or exponent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string text = FormatWorkstation(DefaultState());
    c.edit(text);
    Result<State> parsed = ParseWorkstation(text, kBase);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.message(), c.message);
  }
}

TEST(WorkstationFileTest, HostPathsShownAsUtf8WithControlsEscaped) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // Unlike Shown, which takes each byte as a character, ShownHost reads the path as UTF-8. C2 9B
  // is a valid sequence but encodes a control character, so both of its bytes are escaped, while
  // C2 A0 just past that range is kept. A lone E9, or a C3 with nothing after it, is escaped as a
  // byte.
  const Case cases[] = {
      {"/d\xC3\xA9/\xE2\x82\xAC", "/d\xC3\xA9/\xE2\x82\xAC"},
      {"/\x01\x1F\x7F", "/\\x01\\x1F\\x7F"},
      {"/\xC2\x9B[2J\xC2\x9F\xC2\xA0", "/\\xC2\\x9B[2J\\xC2\\x9F\xC2\xA0"},
      {"/\x9B\xE9\xC3", "/\\x9B\\xE9\\xC3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownHost(c.bytes), c.shown);
  }
}

}  // namespace
}  // namespace ws::file
