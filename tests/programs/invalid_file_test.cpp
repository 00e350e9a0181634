// Workstation files that must be refused: drivemap and wsctl name the key
// (or the line and column) that is wrong, exit with 1, and leave the file
// byte for byte as it was, with nothing written beside it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/default.h"
#include "wsfile/wsfile.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing_support::ProgramOptions;
using testing_support::ProgramPath;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempFolder;
using testing_support::WriteFile;

// The default workstation's text with one string replaced.
std::string Replaced(const std::string& from, const std::string& to) {
  // Starts from text the writer itself produces, so the string replacement is the only difference
  // from a file in the usual layout. Working on raw text allows contents that a JSON value cannot
  // hold, such as a key given twice, 1e400 or a stray \xff byte.
  std::string text = ws::file::FormatWorkstation(ws::file::DefaultState());
  // find returns the first match and only that one is replaced, so the string passed in has to be
  // specific enough to hit the intended place. When it is missing, EXPECT_NE records a failure but
  // execution goes on, and the check on the next line keeps replace from throwing on npos.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The default workstation with one edit of its JSON.
std::string Edited(const std::function<void(Json&)>& edit) {
  // Parsing into ordered_json keeps the keys in file order. The result is well-formed JSON again,
  // so these cases get past the syntax and fail on what a value means.
  Json json = Json::parse(ws::file::FormatWorkstation(ws::file::DefaultState()));
  // operator[] on a mutable Json creates a missing key instead of failing, so the path used in an
  // edit has to match the default file exactly; a misspelt one would add a new key and leave the
  // intended value alone.
  edit(json);
  return json.dump(1);
}

// One refused file. The name labels failures, the text is written as it stands, and the message is
// compared in full, so a change of wording in either program's output shows up here.
struct Case {
  const char* name;
  // A std::string with its own length, because some cases hold NUL bytes in the middle.
  std::string text;
  std::string message;  // after "<file>: "
};

// Builds the cases at run time, since most derive from the default workstation. Each is meant to
// break one rule, so that the one expected message is the first and only complaint.
std::vector<Case> InvalidFiles() {
  // The brackets balance, so depth is the only thing wrong. With 16 levels allowed, the
  // seventeenth bracket is the one reported, hence column 17.
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  const std::string defaultText = ws::file::FormatWorkstation(ws::file::DefaultState());
  // Built once out here and captured by reference in its case; the edit runs inside Edited, while
  // this array still exists.
  Json manyVariables = Json::array();
  for (int i = 0; i < 100000; ++i) {
    // Each entry takes its characters and a closing NUL: V0=1 needs 5 bytes, V99999=1 needs 9. The
    // digits of 0 to 99999 add up to 488890, the other four bytes of each entry to 400000, and one
    // more NUL ends the block, which gives the 888891 in the expected message.
    manyVariables.push_back("V" + std::to_string(i) + "=1");
  }
  return {
      // Text that is not JSON.
      {"empty", "",
       "line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
       "'[', '{', or a literal"},
      {"cut short", ws::file::FormatWorkstation(ws::file::DefaultState()).substr(0, 200),
       "line 10, column 35: syntax error while parsing value - invalid string: missing closing "
       "quote; last read: '\"COMSPEC=C:\\\\COM'"},
      {"trailing comma", Replaced("\"localDrives\": 3\n", "\"localDrives\": 3,\n"),
       "line 7, column 3: syntax error while parsing object key - unexpected '}'; expected string "
       "literal"},
      {"comment", "// my workstation\n{}",
       "line 1, column 1: syntax error while parsing value - invalid literal; last read: '/'"},
      {"two documents", "{}{}",
       "line 1, column 3: syntax error while parsing value - unexpected '{'; expected end of "
       "input"},
      {"nested without end", nested, "line 1, column 17: nested more than 16 levels deep"},
      // Values of the wrong type.
      {"top level array", "[]", "top level: expected an object, got an array"},
      {"format as a number", Edited([](Json& j) { j["format"] = 1; }),
       "format: expected \"drivemap-workstation/1\", got 1"},
      {"status as a string", Edited([](Json& j) { j["drives"]["F"]["status"] = "1"; }),
       "drives.F.status: expected a whole number from 0 to 255, got a string"},
      {"bindery lock as a string",
       Edited([](Json& j) { j["servers"][0]["binderyLocked"] = "yes"; }),
       "servers[0].binderyLocked: expected true or false, got a string"},
      {"slot as a fraction", Edited([](Json& j) { j["connections"][0]["slot"] = 1.5; }),
       "connections[0].slot: expected a whole number from 1 to 8, got a number with a fraction or "
       "exponent"},
      // Numbers out of range.
      {"status 256", Edited([](Json& j) { j["drives"]["F"]["status"] = 256; }),
       "drives.F.status: expected a whole number from 0 to 255, got 256"},
      {"status that means nothing", Edited([](Json& j) { j["drives"]["F"]["status"] = 3; }),
       "drives.F.status: 3 is no drive status (0, 1, 2, 128, 129 or 130)"},
      {"block of 4096 paragraphs", Edited([](Json& j) { j["environment"]["paragraphs"] = 4096; }),
       "environment.paragraphs: expected a whole number from 1 to 4095, got 4096"},
      {"number too large to read", Replaced("\"paragraphs\": 32", "\"paragraphs\": 1e400"),
       "environment.paragraphs: number overflow parsing '1e400'"},
      {"integer past 64 bits",
       Replaced("\"paragraphs\": 32", "\"paragraphs\": 123456789012345678901234567890"),
       "environment.paragraphs: expected a whole number from 1 to 4095, got "
       "123456789012345678901234567890"},
      {"negative connection", Edited([](Json& j) { j["primaryConnection"] = -1; }),
       "primaryConnection: expected a whole number from 0 to 8, got -1"},
      {"handle 0", Edited([](Json& j) { j["connections"][0]["handles"][0]["number"] = 0; }),
       "connections[0].handles[0].number: expected a whole number from 1 to 255, got 0"},
      // Contradictions.
      {"drive on a missing handle", Edited([](Json& j) { j["drives"]["F"]["handle"] = 3; }),
       "drives.F.handle: no handle 3 on connection 1"},
      {"slot given twice", Edited([](Json& j) { j["connections"][1]["slot"] = 1; }),
       "connections[1].slot: slot 1 is given twice"},
      {"key given twice", Replaced("\"localDrives\": 3", "\"localDrives\": 3, \"localDrives\": 4"),
       "dos.localDrives: given twice"},
      {"local drive past the local drives", Edited([](Json& j) { j["dos"]["localDrives"] = 2; }),
       "drives.C.status: C: is not a local drive (dos.localDrives is 2): its status is 0, 1 or 2"},
      {"variables that overflow their block",
       Edited([](Json& j) { j["environment"]["paragraphs"] = 2; }),
       "environment.variables: the entries need 48 bytes, but a block of 2 paragraphs holds 32"},
      {"fake root outside the drive's directory",
       Edited([](Json& j) { j["drives"]["F"]["fakeRoot"] = "SYS:PUBLIC"; }),
       "drives.F.fakeRoot: the drive's directory SYS:LOGIN lies outside the fake root SYS:PUBLIC"},
      {"temporary handle on a permanent drive",
       Edited([](Json& j) { j["connections"][0]["handles"][0]["kind"] = "temporary"; }),
       "drives.F.status: handle 1 on connection 1 is temporary: the status is 2 or 130"},
      {"directory leaving its volume",
       Edited([](Json& j) { j["connections"][0]["handles"][0]["directory"] = "SYS:../.."; }),
       "connections[0].handles[0].directory: \"SYS:../..\" is not in the servers' form "
       "VOLUME:DIR/SUB"},
      {"connection to an unknown server",
       Edited([](Json& j) { j["connections"][1]["server"] = "NOPE"; }),
       "connections[1].server: no server NOPE in servers"},
      {"server given twice", Edited([](Json& j) { j["servers"][1]["name"] = "SRV"; }),
       "servers[1].name: server SRV is given twice"},
      // Bytes at the edges of 8 bits.
      {"character above U+00FF", Replaced("PROMPT=$P$G", "PROMPT=\\u0100"),
       "environment.variables[2]: has a character above U+00FF; strings are 8-bit (U+0000 to "
       "U+00FF)"},
      {"byte that is not UTF-8", Replaced("PROMPT=$P$G", "PROMPT=\xff"),
       "line 10, column 70: syntax error while parsing value - invalid string: ill-formed UTF-8 "
       "byte; last read: '\"PROMPT=\\xFF'"},
      {"NUL written the long way", Replaced("PROMPT=$P$G", "PROMPT=\xc0\x80"),
       "line 10, column 70: syntax error while parsing value - invalid string: ill-formed UTF-8 "
       "byte; last read: '\"PROMPT=\\xC0'"},
      {"NUL byte in a string", Replaced("PROMPT=$P$G", std::string("PROMPT=\0$P$G", 12)),
       "line 10, column 70: the text cannot hold character U+0000 (a NUL byte)"},
      {"NUL byte after the text", defaultText + std::string("\0{}", 3),
       "line " + std::to_string(std::count(defaultText.begin(), defaultText.end(), '\n') + 1) +
           ", column 1: the text cannot hold character U+0000 (a NUL byte)"},
      {"NUL in an entry", Replaced("PROMPT=$P$G", "PROMPT=\\u0000"),
       "environment.variables[2]: an entry cannot hold character U+0000"},
      {"control byte unescaped", Replaced("PROMPT=$P$G", "PROMPT=\x01"),
       "line 10, column 70: syntax error while parsing value - invalid string: control character "
       "U+0001 (SOH) must be escaped to \\u0001; last read: '\"PROMPT=<U+0001>'"},
      {"half a surrogate pair", Replaced("PROMPT=$P$G", "PROMPT=\\ud800"),
       "line 10, column 76: syntax error while parsing value - invalid string: surrogate "
       "U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"PROMPT=\\ud800\"'"},
      {"8-bit drive letter", Replaced("\"F\": {", "\"\xc3\x89\": {"),
       "drives.\xc3\x89: not a drive letter from A to Z"},
      {"control byte in a directory", Edited([](Json& j) {
         // The literal is split because B is a hex digit: written in one piece, \x01B would be
         // read as the single character 0x1B and the directory would hold neither the 0x01 nor the
         // B.
         j["drives"]["C"]["currentDirectory"] =
             "A\x01"
             "B";
       }),
       "drives.C.currentDirectory: character '\\x01' cannot be part of a directory name"},
      // Sizes past any use.
      {"file over 16 MiB", std::string(ws::file::kMaxFileSize + 1, ' '),
       "the file is larger than 16 MiB"},
      {"variable of a million bytes",
       Edited([](Json& j) { j["environment"]["variables"][0] = "X=" + std::string(1000000, 'a'); }),
       "environment.variables: the entries need 1000028 bytes, but a block of 32 paragraphs holds "
       "512"},
      {"a hundred thousand variables",
       Edited([&](Json& j) { j["environment"]["variables"] = manyVariables; }),
       "environment.variables: the entries need 888891 bytes, but a block of 32 paragraphs holds "
       "512"},
      {"folder name of 5000 bytes",
       Edited([](Json& j) { j["drives"]["C"]["folder"] = std::string(5000, 'x'); }),
       "drives.C.folder: longer than 4095 characters"},
      {"seventeen search drives",
       Edited([](Json& j) { j["searchDriveVector"] = Json(std::vector<std::string>(17, "F")); }),
       "searchDriveVector: more than 16 drives"},
      {"sixty-five servers", Edited([](Json& j) {
         // Sixty-five new entries pass the limit of 64 by themselves, whatever the default file
         // already lists. Their names S0 to S64 differ, so the rule against a server given twice
         // does not come into play.
         for (int i = 0; i < 65; ++i) {
           // Braces holding only pairs that start with a string become a JSON object, so each push
           // adds one server with these four keys.
           j["servers"].push_back({{"name", "S" + std::to_string(i)},
                                   {"address", "00000000000000000001"},
                                   {"volumes", Json::array()},
                                   {"bindery", Json::array()}});
         }
       }),
       "servers: more than 64 servers"},
  };
}

// Runs both programs on each bad file in turn and only then looks at the folder, so the last two
// checks cover what either of them may have done.
TEST(InvalidFileTest, EveryToolRefusesTheFileAndLeavesItAlone) {
  TempFolder folder;
  ASSERT_TRUE(ws::file::CreateDefaultFolders(folder.path()).ok());
  const fs::path file = folder / "ws.json";
  ProgramOptions options;
  options.folder = folder.path();
  // The captured output lands in the same folder as the workstation file, but under names starting
  // with "run", which the search for leftovers below does not match.
  options.out = folder / "run";
  // drivemap learns the file from DRIVEMAP_WORKSTATION, as its arguments never name it; wsctl is
  // given the path as an argument.
  options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}, {"DRIVEMAP_LOCK_WAIT", "0"}};
  const std::string drivemap = ProgramPath("DRIVEMAP_BIN");
  const std::string wsctl = ProgramPath("WSCTL_BIN");
  // Both paths have to be set; one missing program is enough to stop the test.
  ASSERT_FALSE(drivemap.empty() || wsctl.empty());
  for (const Case& c : InvalidFiles()) {
    SCOPED_TRACE(c.name);
    // Overwrites the previous case's file, so each case starts from its own bytes.
    WriteFile(file, c.text);
    const std::string why = file.string() + ": " + c.message + "\n";

    // This mapping works on the default workstation, so a failure here comes from the file and not
    // from the request.
    options.args = {"G:=SRV/VOL1:APPS"};
    const testing_support::ProgramOutcome mapped = RunProgram(drivemap, options);
    EXPECT_EQ(mapped.status, 1);
    // The argument is still echoed on standard output; the reason for the refusal goes to standard
    // error alone.
    EXPECT_EQ(mapped.out, "Argument #1: G:=SRV/VOL1:APPS\n\r");
    EXPECT_EQ(mapped.err, "drivemap: " + why);

    options.args = {"show", file.string()};
    const testing_support::ProgramOutcome shown = RunProgram(wsctl, options);
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.err, "wsctl: " + why);

    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, and one
    // of them is over 16 MiB.
    EXPECT_TRUE(ReadFile(file) == c.text) << "the file was changed";
    EXPECT_TRUE(testing_support::EntriesStartingWith(folder.path(), "ws.json.saving-").empty());
  }
}

// Both kinds of path exist and have a plausible name, so the refusal has to come from the type of
// the file. The program is started and polled instead of simply run, which turns a hang into a
// test failure.
TEST(InvalidFileTest, AWorkstationThatIsNoRegularFileIsRefusedAtOnce) {
  const std::string drivemap = ProgramPath("DRIVEMAP_BIN");
  ASSERT_FALSE(drivemap.empty());
  TempFolder folder;
  const fs::path pipe = folder / "pipe.json";
  // Nobody ever opens this pipe for writing, so an ordinary blocking open for reading would wait
  // forever.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const fs::path directory = folder / "folder.json";
  fs::create_directory(directory);
  for (const fs::path& file : {pipe, directory}) {
    SCOPED_TRACE(file.filename().string());
    ProgramOptions options;
    options.folder = folder.path();
    options.out = folder / "run";
    options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}, {"DRIVEMAP_LOCK_WAIT", "0"}};
    options.args = {"G:=SRV/VOL1:APPS"};
    const pid_t pid = testing_support::StartProgram(drivemap, options);
    // A run that waits for someone to write to the pipe would never end.
    for (int waited = 0;; ++waited) {
      // Zeroed on every round: with WNOHANG, waitid also returns 0 while the child is still
      // running, and si_pid staying 0 is what tells that apart from an exit.
      siginfo_t info{};
      // WNOWAIT leaves the ended child to be collected, so FinishProgram can still get its exit
      // status. An error from waitid ends the loop as well.
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid == pid) {
        break;
      }
      // 300 rounds of 100000 microseconds make the 30 seconds.
      if (waited == 300) {
        ADD_FAILURE() << "still waiting after 30 seconds";
        ::kill(pid, SIGKILL);
        // The killed child is still collected by FinishProgram below, and the loop moves on to the
        // next path.
        break;
      }
      ::usleep(100000);
    }
    const testing_support::ProgramOutcome run = testing_support::FinishProgram(pid, options);
    EXPECT_EQ(run.status, 1);
    // The path is followed directly by the reason, without the colon used for faults inside a
    // file.
    EXPECT_EQ(run.err, "drivemap: " + file.string() + " is not a regular file\n");
  }
}

}  // namespace
