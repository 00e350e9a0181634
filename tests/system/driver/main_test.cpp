// The program entry: command-line mode and parameter files read from disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/driver/driver_fixture.h"

namespace drivemap {
namespace {

using testing_driver::DriverTest;
using testing_driver::kNotCompleted;
using testing_support::ScriptedMachine;

// DriverTest supplies the scripted workstation, the captured output and the list of dispatched
// requests; this class adds parameter files on disk and a call of main with a built argv.
class MainTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The process id and the test's name both enter the folder's name, so tests run side by side
    // in separate processes do not delete each other's files.
    folder = std::filesystem::temp_directory_path() /
             ("drivemap-main-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown can leave a folder behind, and process ids come round again.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    DriverTest::TearDown();
  }

  // Writes a parameter file byte for byte; returns its "@" argument.
  std::string File(const std::string& bytes) {
    const std::filesystem::path path = folder / ("params" + std::to_string(++files) + ".txt");
    // Binary mode keeps CR, Ctrl-Z and NUL bytes as given. The temporary stream closes at the end
    // of the statement, so the file is complete before main opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return "@" + path.string();
  }

  std::int16_t Main(std::vector<std::string> args) {
    // Must come before any pointer is taken: the insertion moves the strings and would leave
    // earlier pointers dangling.
    args.insert(args.begin(), "drivemap");
    std::vector<char*> argv;
    for (std::string& s : args) {
      argv.push_back(s.data());
    }
    return main(static_cast<int>(argv.size()), argv.data());
  }

  // A workstation that answers every default connection request.
  void AnswerDefaultConnection() {
    m.AllowAx(0xF002, [](seam::Registers& r, ScriptedMachine&) { r.set_al(1); });
  }

  std::filesystem::path folder;
  int files = 0;
};

TEST_F(MainTest, RefusalsBeforeAnyCommandTouchNoWorkstation) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // A lone "@" still asks for a file, one with an empty name, so the mapping after it is not
  // carried out.
  const Case cases[] = {
      {{}, "No parameters were specified.\n\r"},
      {{"@nofile"}, "Could not open parameter file nofile.\n\r"},
      {{"@", "F:=VOL1:APPS"}, "Could not open parameter file .\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    out.clear();
    EXPECT_EQ(Main(c.args), 1);
    EXPECT_EQ(out, c.out);
  }
  // Neither list is cleared between the cases, so one check after the loop covers them all.
  EXPECT_TRUE(m.calls().empty());
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(MainTest, CommandLineIsOneCommand) {
  AnswerDefaultConnection();
  // One status for each dispatch in turn: the first command succeeds, the second fails, and main
  // returns the same values.
  results = {0, 1};
  EXPECT_EQ(Main({"f:=vol1:apps", "ROOT"}), 0);
  EXPECT_EQ(Main({"G:=VOL1:APPS"}), 1);
  EXPECT_EQ(out, "Argument #1: f:=vol1:apps\n\rArgument #2: ROOT\n\rArgument #1: G:=VOL1:APPS\n\r");
  ASSERT_EQ(dispatched.size(), 2u);
  EXPECT_EQ(dispatched[0].root, 1);
}

TEST_F(MainTest, TooManyCommandLineArgumentsAreRefused) {
  std::string word = "ROOT";
  // 32768 pointers to one shared word. The first stands for the program's name, which leaves 32767
  // arguments, one more than the message allows.
  std::vector<char*> argv(static_cast<std::size_t>(INT16_MAX) + 1, word.data());
  EXPECT_EQ(main(static_cast<int>(argv.size()), argv.data()), 1);
  EXPECT_EQ(out, std::string("More than 32766 arguments were given\n\r") + kNotCompleted);
  EXPECT_TRUE(m.calls().empty());
}

TEST_F(MainTest, EveryLineIsProcessedAndAFailureSetsTheStatus) {
  AnswerDefaultConnection();
  const std::string file = File("F:=VOL1:A\nSEARCH0 G:=VOL1:B\nH:=VOL1:C\n");
  EXPECT_EQ(Main({file, "ROOT"}), 1);
  EXPECT_EQ(out,
            "Argument #1: F:=VOL1:A\n\r"
            "Argument #1: SEARCH0\n\rArgument #2: G:=VOL1:B\n\r" +
                std::string(kNotCompleted) + "Argument #1: H:=VOL1:C\n\r");
  // Three lines but two dispatches: the SEARCH0 line is refused before it gets that far, and the
  // line after it still runs.
  ASSERT_EQ(dispatched.size(), 2u);
  EXPECT_EQ(dispatched[0].letter, "F");
  // The arguments after the file's are not part of any command.
  EXPECT_EQ(dispatched[0].root, 0);
  EXPECT_EQ(dispatched[1].letter, "H");

  // A failed mapping on a middle line counts too.
  out.clear();
  dispatched.clear();
  // The failure is followed by a success, so a status taken from the last line alone would wrongly
  // come out as 0.
  results = {0, 1, 0};
  EXPECT_EQ(Main({File("F:=VOL1:A\nG:=VOL1:B\nH:=VOL1:C")}), 1);
  EXPECT_EQ(dispatched.size(), 3u);
}

TEST_F(MainTest, TextModeReading) {
  AnswerDefaultConnection();
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> letters;  // of the commands dispatched
  };
  // In "\x1AH" the escape ends at H because H is no hex digit; a letter from A to F there would be
  // taken into the escape and change the byte.
  const Case cases[] = {
      {"empty file", "", {}},
      {"Ctrl-Z alone", "\x1A", {}},
      {"Ctrl-Z ends the file", "F:=VOL1:A\nG:=V\x1AH:=VOL1:C\n", {"F", "G"}},
      {"CR LF lines", "F:=VOL1:A\r\nG:=VOL1:B\r\n", {"F", "G"}},
      {"last line without line feed", "F:=VOL1:A\nG:=VOL1:B", {"F", "G"}},
      {"empty and all-space lines", "\n   \n\r\nF:=VOL1:A\n \r\n", {"F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out.clear();
    dispatched.clear();
    EXPECT_EQ(Main({File(c.bytes)}), 0);
    std::vector<std::string> letters;
    for (const auto& request : dispatched) {
      letters.push_back(request.letter);
    }
    EXPECT_EQ(letters, c.letters);
  }
}

// The file is read by blocks of 4 KiB; a line, its CR, its line feed or a
// NUL may fall on either side of a block's end, at every place.
TEST_F(MainTest, LinesAcrossTheFilesBlocksAreReadWhole) {
  AnswerDefaultConnection();
  // A mapping line takes 11 + pad bytes, so each pad shifts where the block ends fall: with pad 0,
  // byte 4096 comes 4 bytes into a line; with pad 5, the 16-byte lines end exactly on it.
  for (std::size_t pad = 0; pad < 16; ++pad) {
    SCOPED_TRACE(pad);
    std::string bytes;
    std::size_t lines = 0;
    auto add = [&](const std::string& text) {
      bytes += text;
      ++lines;
    };
    while (bytes.size() < 9000) {
      add("F:=VOL1:A" + std::string(pad, ' ') + "\r\n");
    }
    const std::size_t commands = lines;
    // A line too long across the third block's end, a NUL as the fourth's
    // last byte.
    while (bytes.size() < 3 * 4096 - 150) {
      // Empty lines add one byte each, so the filler stops at exactly 12138 and the 300 characters
      // put 150 on either side of 12288. They dispatch nothing but still count as lines.
      add("\n");
    }
    add(std::string(300, 'B') + "\r\n");
    const std::size_t tooLong = lines;
    while (bytes.size() < 4 * 4096 - 3) {
      add("\n");
    }
    // Starts at offset 16381, which puts the NUL at 16383. The explicit length is needed because a
    // plain C string would end at the NUL and lose the line feed.
    add(std::string("G:\0X\r\n", 6));
    const std::size_t withNul = lines;
    add("H:=VOL1:C");
    out.clear();
    dispatched.clear();
    EXPECT_EQ(Main({File(bytes)}), 1);
    ASSERT_EQ(dispatched.size(), commands + 1);
    for (std::size_t i = 0; i < commands; ++i) {
      EXPECT_EQ(dispatched[i].path, "VOL1:A") << i;
    }
    EXPECT_EQ(dispatched.back().letter, "H");
    EXPECT_NE(out.find("Line " + std::to_string(tooLong) +
                       " of the parameter file is longer than 253 characters"),
              std::string::npos);
    EXPECT_NE(out.find("Line " + std::to_string(withNul) +
                       " of the parameter file holds a NUL character"),
              std::string::npos);
  }
}

TEST_F(MainTest, CarriageReturnsAreDroppedBeforeTokenising) {
  AnswerDefaultConnection();
  EXPECT_EQ(Main({File("F:=VOL1:APPS ROOT\n")}), 0);
  const std::string unix = out;
  out.clear();
  // A CR inside the line and a doubled one at its end must both vanish. Spaces alone separate
  // tokens, so a CR left in place would become part of the path.
  EXPECT_EQ(Main({File("F:=VOL1:APPS\r ROOT\r\r\n")}), 0);
  EXPECT_EQ(out, unix);
  EXPECT_EQ(out, "Argument #1: F:=VOL1:APPS\n\rArgument #2: ROOT\n\r");
}

TEST_F(MainTest, LinesThatCannotBeCommandsAreRefusedAndTheRestGoOn) {
  AnswerDefaultConnection();
  // 8 characters and 245 more make 253, the longest line accepted; its CR LF is not counted.
  const std::string longest = "F:=VOL1:" + std::string(245, 'A');
  std::string twentyOne;
  // 21 words of 5 characters are 105 in all, so this line breaks the argument limit and not the
  // length limit.
  for (int i = 0; i < 21; ++i) {
    twentyOne += "ROOT ";
  }
  const std::string file = File(longest + "\r\n" +              // line 1: 253 characters
                                "\n" +                          // line 2: empty
                                std::string(300, 'B') + "\n" +  // line 3
                                "G:=VOL1:B\n" +                 // line 4
                                twentyOne + "\n" +              // line 5
                                std::string("H:=V\0L\n", 7) +   // line 6
                                longest + "X" + "\x1A");        // line 7
  EXPECT_EQ(Main({file}), 1);
  EXPECT_EQ(out,
            "Argument #1: " + longest + "\n\r" +
                "Line 3 of the parameter file is longer than 253 characters\n\r" + kNotCompleted +
                "Argument #1: G:=VOL1:B\n\r" +
                "Line 5 of the parameter file holds more than 20 arguments\n\r" + kNotCompleted +
                "Line 6 of the parameter file holds a NUL character\n\r" + kNotCompleted +
                "Line 7 of the parameter file is longer than 253 characters\n\r" + kNotCompleted);
  ASSERT_EQ(dispatched.size(), 2u);
  // Without "F:=" the whole remainder must arrive, which shows that a line at the limit is not cut
  // short.
  EXPECT_EQ(dispatched[0].path, longest.substr(3));
  EXPECT_EQ(dispatched[1].letter, "G");
}

TEST_F(MainTest, ALineNeverMapsTheTargetAnEarlierLineLeft) {
  AnswerDefaultConnection();
  EXPECT_EQ(Main({File("F:=VOL1:APPS\nROOT\n")}), 1);
  EXPECT_EQ(out, "Argument #1: F:=VOL1:APPS\n\rArgument #1: ROOT\n\rNo drive was specified\n\r" +
                     std::string(kNotCompleted));
  EXPECT_EQ(dispatched.size(), 1u);
}

TEST_F(MainTest, AFolderIsNoParameterFile) {
  EXPECT_EQ(Main({"@" + folder.string()}), 1);
  // On POSIX systems a folder can often be opened for reading and fails only at the read, hence a
  // message other than the one for a missing file.
  EXPECT_EQ(out, "Could not read parameter file " + folder.string() + ".\n\r");
  EXPECT_TRUE(m.calls().empty());
}

}  // namespace
}  // namespace drivemap
