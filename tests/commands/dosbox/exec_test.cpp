// What wsctl dosbox --exec reads back from DOS, and the lines it refuses
// before DOSBox starts.
#include "commands/dosbox/exec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// LEVEL.TXT as the batch file's ECHO leaves it: a number from 0 to 255 and
// DOS's line end; anything else (ECHO's own words when the variable is not
// set, a number out of range) is no level.
TEST(DosboxExecTest, ReadsTheErrorlevelThatTheBatchFileWrote) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"0\r\n", 0},
      {"7\r\n", 7},
      {"255\r\n", 255},
      {"42", 42},
      {"256\r\n", {}},
      {"-1\r\n", {}},
      {"", {}},
      {"\r\n", {}},
      {" 3\r\n", {}},
      {"12x\r\n", {}},
      {"ECHO is off.\r\n", {}},
  };
  for (const auto& [text, level] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ws::cmd::dosbox::LevelOf(text), level);
  }
}

// Only a CR that ends a line goes.
TEST(DosboxExecTest, TakesDosLineEndsAsUnixOnes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {"a\rb\n", "a\rb\n"},
      {"\r\r\n", "\r\n"},
      {"end\r", "end\r"},
      {"", ""},
  };
  for (const auto& [dos, lf] : cases) {
    SCOPED_TRACE(dos);
    EXPECT_EQ(ws::cmd::dosbox::UnixLineEnds(dos), lf);
  }
}

// A line is refused when it is blank, holds a control byte, or does not
// fit DOSBox's batch line (4094 bytes before its CR LF) once @CALL and the
// doubled % signs are added.
TEST(DosboxExecTest, RefusesLinesThatDosboxWouldTakeApart) {
  const std::string empty;
  const std::string blank = "give a DOS command line";
  const std::string control = "a DOS command line holds no control byte";
  const std::string longer = "longer than the 4088 bytes DOSBox's shell reads";
  const std::string percents =
      "longer than the 4088 bytes DOSBox's shell reads, each % counting twice";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DIR", empty},
      {"ECHO 50%", empty},
      {"", blank},
      {"   ", blank},
      {"DIR\tC:", control},
      {"DIR\x7F", control},
      {std::string(4088, 'X'), empty},
      {std::string(4089, 'X'), longer},
      {std::string(4090, 'X'), longer},
      {std::string(2044, '%'), empty},
      {std::string(2045, '%'), percents},
      {"ECHO %" + std::string(4081, 'X'), empty},
      {"ECHO %" + std::string(4082, 'X'), percents},
  };
  for (const auto& [line, refusal] : cases) {
    SCOPED_TRACE(line.substr(0, 20));
    EXPECT_EQ(ws::cmd::dosbox::ExecLineRefusal(line), refusal);
  }
}

}  // namespace
