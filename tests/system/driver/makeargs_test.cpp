/*
 * Checks how MakeArgs cuts a command line into tokens and what it leaves alone in memory. Each
 * case passes it an array of canary-filled buffers, then compares the count, the stored tokens and
 * the buffers that should be untouched. Tokens are numbered from 1, so buffer 0 must keep its
 * canaries, as must the buffer after the last token. Lines with too many or too long tokens return
 * FALSE but are still counted to their end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/driver/driver.h"

namespace drivemap {
namespace {

constexpr int kBufferSize = 255;
constexpr char kCanary = '#';

// 22 token buffers, one more than MakeArgs may use, all full of canaries.
class TokenBuffers {
 public:
  // All strings exist before their addresses are taken and are not resized later, so the pointers
  // stay valid. A copied object would still point into the original's storage.
  TokenBuffers() : storage_(22, std::string(kBufferSize, kCanary)) {
    for (std::string& s : storage_) {
      pointers_.push_back(s.data());
    }
  }
  char** array() { return pointers_.data(); }
  const std::string& raw(int i) const { return storage_[i]; }
  std::string token(int i) const { return std::string(storage_[i].c_str()); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

std::vector<std::string> WordList(int count) {
  std::vector<std::string> words;
  for (int i = 1; i <= count; ++i) {
    words.push_back("W" + std::to_string(i));
  }
  return words;
}

std::string Words(int count) {
  std::string line;
  for (const std::string& word : WordList(count)) {
    line += word + " ";
  }
  return line;
}

TEST(MakeArgs, SplitsAtSpacesOnly) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"runs of spaces", "  F:=VOL1:APPS   ROOT  \n", {"F:=VOL1:APPS", "ROOT"}},
      {"tab is a token character", "ROOT\tINS\n", {"ROOT\tINS"}},
      {"quotes do not group", "\"A B\"", {"\"A", "B\""}},
      {"line feed ends the line", "A B\nC D", {"A", "B"}},
      {"no line feed", "SEARCH2", {"SEARCH2"}},
      {"case kept", "f:=vol1:apps", {"f:=vol1:apps"}},
      {"empty", "", {}},
      {"spaces only", "    \n", {}},
      {"line feed only", "\n", {}},
      {"twenty tokens", Words(20), WordList(20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenBuffers buffers;
    // Starts at a value no line can give, so a count of 0 proves that MakeArgs wrote it.
    std::int16_t count = -1;
    EXPECT_EQ(MakeArgs(c.line.c_str(), &count, buffers.array()), TRUE);
    ASSERT_EQ(count, static_cast<std::int16_t>(c.tokens.size()));
    for (int i = 1; i <= count; ++i) {
      EXPECT_EQ(buffers.token(i), c.tokens[i - 1]);
    }
    EXPECT_EQ(buffers.raw(0), std::string(kBufferSize, kCanary));
    EXPECT_EQ(buffers.raw(count + 1), std::string(kBufferSize, kCanary));
  }
}

TEST(MakeArgs, MoreThanTwentyTokensAreCountedButNotStored) {
  TokenBuffers buffers;
  std::int16_t count = 0;
  EXPECT_EQ(MakeArgs(Words(25).c_str(), &count, buffers.array()), FALSE);
  EXPECT_EQ(count, 25);
  EXPECT_EQ(buffers.token(20), "W20");
  // Buffer 21 is the last one here and would show a store of the twenty-first token.
  EXPECT_EQ(buffers.raw(21), std::string(kBufferSize, kCanary));
}

TEST(MakeArgs, TokenLengthIsBoundedByItsBuffer) {
  for (const int length : {253, 254, 400}) {
    SCOPED_TRACE(length);
    TokenBuffers buffers;
    std::int16_t count = 0;
    const std::string line = "A " + std::string(length, 'x') + " B";
    // 253 characters and their NUL take 254 of the 255 bytes. A longer token makes the result
    // FALSE, yet the "B" after it is still stored as token 3.
    EXPECT_EQ(MakeArgs(line.c_str(), &count, buffers.array()), length <= 253 ? TRUE : FALSE);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(buffers.token(3), "B");
    // Nothing is written behind the 253 characters and their NUL.
    EXPECT_EQ(buffers.raw(2).substr(254), std::string(1, kCanary));
  }
}

}  // namespace
}  // namespace drivemap
