// Reading, looking up, changing and writing back the environment block.
#include "system/misc/environ.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system/misc/environ_internal.h"
#include "system/misc/environment_fixture.h"

namespace drivemap {
namespace {

using namespace std::string_literals;

TEST_F(EnvironmentTest, BlockIsSizedFromItsArenaHeader) {
  struct Case {
    WORD paragraphs;
    BYTE major;
    WORD size;
  } const cases[] = {
      {2, 5, 32},
      {2, 2, 16},  // DOS 2: one paragraph less
      {1, 2, 0},
      {0, 2, 0},  // not wrapped round to a huge block
      {0x0FFF, 5, 0xFFF0},
      {0x1000, 5, 0xFFF0},  // more than a WORD of bytes: only what a WORD holds
      {0xFFFF, 2, 0xFFF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("paragraphs " + std::to_string(c.paragraphs) + " DOS " + std::to_string(c.major));
    dosMajor = c.major;
    SetBlock(c.paragraphs, "A=1\0\0"s);
    BYTE* copy = _ReadEnvironment();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy, environmentCopy);
    EXPECT_EQ(environmentSegment, kSegment);
    EXPECT_EQ(environmentSize, c.size);
    EXPECT_EQ(std::string(copy, copy + c.size), Bytes(0, c.size));
    delete[] copy;
    environmentCopy = nullptr;
  }
}

TEST_F(EnvironmentTest, LookupMatchesWholeNamesExactlyWithinTheList) {
  struct Case {
    std::string list;
    const char* name;
    CCODE length;
    const char* value;  // when found
  } const cases[] = {
      {"COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS\0\0"s, "PATH", 6, "C:\\DOS"},
      {"path=a\0\0"s, "PATH", -1, nullptr},   // exact case
      {"PATHX=a\0\0"s, "PATH", -1, nullptr},  // whole name
      {" PATH=a\0\0"s, "PATH", -1, nullptr},  // no trimming
      {"PATH\0PATH=v\0\0"s, "PATH", 1, "v"},  // an entry without '=' is skipped
      {"A=\0\0"s, "A", 0, ""},
      {"A=b=c\0\0"s, "A", 3, "b=c"},
      {"\0"s, "PATH", -1, nullptr},                   // empty block
      {"X=1\0\0PATH=old\0\0"s, "PATH", -1, nullptr},  // nothing after the list's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    SetBlock(4, c.list);
    EXPECT_EQ(GetEnvironmentVariableLength(c.name), c.length);
    char value[32] = "untouched";
    EXPECT_EQ(GetEnvironmentVariable(c.name, value), 0);
    EXPECT_STREQ(value, c.value != nullptr ? c.value : "untouched");
    EXPECT_EQ(environmentCopy, nullptr);  // released by every operation
  }
}

TEST_F(EnvironmentTest, ValueIsCopiedWithItsNulAndNothingMore) {
  SetBlock(2, "PATH=C:\\DOS\0\0"s);
  char value[16];
  std::memset(value, '#', sizeof value);
  EXPECT_EQ(GetEnvironmentVariable("PATH", value), 0);
  EXPECT_EQ(std::string(value, sizeof value), "C:\\DOS\0#########"s);
}

TEST_F(EnvironmentTest, BlockWithoutItsFinalNulsIsNotReadPast) {
  SetBlock(1, "PATH=AAAAAAAAAAA"s);  // 16 bytes, no NUL; the guard follows
  EXPECT_EQ(GetEnvironmentVariableLength("PATH"), 11);
  char value[32] = {};
  EXPECT_EQ(GetEnvironmentVariable("PATH", value), 0);
  EXPECT_STREQ(value, "AAAAAAAAAAA");
  EXPECT_EQ(GetEnvironmentVariableLength("B"), -1);
  EXPECT_EQ(PutEnvironmentVariable("B", "1"), -1);  // the list has no end to add at
  EXPECT_EQ(PutEnvironmentVariable("PATH", nullptr), 0);
  EXPECT_EQ(Bytes(0, 1), "\0"s);
  EXPECT_EQ(Bytes(16, kBeyondSize), std::string(kBeyondSize, kBeyond));
}

TEST_F(EnvironmentTest, PutRemovesTheOldEntryAndAppendsTheNewOne) {
  const std::string twentyOne(21, 'v');
  const std::string twentyTwo(22, 'v');
  struct Case {
    const char* what;
    WORD paragraphs;
    BYTE major;
    std::string list;
    const char* name;
    const char* value;
    CCODE ccode;
    std::string result;  // the list afterwards, final NUL included
  } const cases[] = {
      {"empty block", 1, 5, "\0"s, "PATH", "X", 0, "PATH=X\0\0"s},
      {"moves to the end", 2, 5, "A=1\0PATH=X\0B=2\0\0"s, "PATH", "Y", 0, "A=1\0B=2\0PATH=Y\0\0"s},
      {"empty value removes", 2, 5, "A=1\0PATH=X\0B=2\0\0"s, "PATH", "", 0, "A=1\0B=2\0\0"s},
      {"null value removes", 2, 5, "A=1\0PATH=X\0B=2\0\0"s, "PATH", nullptr, 0, "A=1\0B=2\0\0"s},
      {"last entry removed", 2, 5, "A=1\0PATH=X\0\0"s, "PATH", nullptr, 0, "A=1\0\0"s},
      {"absent removed", 2, 5, "A=1\0\0"s, "PATH", nullptr, 0, "A=1\0\0"s},
      {"only exact names replaced", 3, 5, "path=a\0PATHX=b\0PATH\0\0"s, "PATH", "c", 0,
       "path=a\0PATHX=b\0PATH\0PATH=c\0\0"s},
      // "A=1\0" and the entry fill 32 bytes only with the old entry's room.
      {"freed room counts", 2, 5, "PATH=x\0A=1\0\0"s, "PATH", twentyOne.c_str(), 0,
       "A=1\0PATH="s + twentyOne + "\0\0"s},
      {"one byte short", 2, 5, "PATH=x\0A=1\0\0"s, "PATH", twentyTwo.c_str(), -1,
       "PATH=x\0A=1\0\0"s},
      {"full to the last byte", 1, 5, "\0"s, "PATH", "123456789", 0, "PATH=123456789\0\0"s},
      {"a byte too many", 1, 5, "\0"s, "PATH", "1234567890", -1, "\0"s},
      {"DOS 2 one paragraph less", 2, 2, "\0"s, "PATH", "1234567890", -1, "\0"s},
      {"DOS 2 fits", 2, 2, "\0"s, "PATH", "123456789", 0, "PATH=123456789\0\0"s},
      {"DOS 2 empty header", 0, 2, "\0"s, "PATH", "X", -1, "\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dosMajor = c.major;
    SetBlock(c.paragraphs, c.list);
    const int before = SegmentRequests();
    EXPECT_EQ(PutEnvironmentVariable(c.name, c.value), c.ccode);
    EXPECT_EQ(Bytes(0, c.result.size()), c.result);
    // A refused entry writes nothing back; every other call writes the block.
    EXPECT_EQ(SegmentRequests() - before, c.ccode == 0 ? 2 : 1);
    EXPECT_EQ(environmentCopy, nullptr);
  }
}

// The walks take the block a word at a time: entries of every length, so
// that each NUL falls at each place of a word, with 8-bit bytes (top bit
// set, and 01h) next to the NULs, where a word-wide test could misread a
// byte as NUL or a NUL as a byte.
TEST_F(EnvironmentTest, WalksFindEveryEntryWhereverItsNulFalls) {
  for (std::size_t length = 0; length < 20; ++length) {
    SCOPED_TRACE("filler of " + std::to_string(length));
    const std::string filler = "F=" + std::string(length, '\x80') + "\x01\xff";
    // An entry may begin with 01h right after the NUL before it: "\x01PATH"
    // is no PATH, and "\x01" alone does not end the list.
    const std::string list =
        filler + "\0\x81\xfe=\x01\0\x01PATH=bad\0\x01\0PATH=v\x80\0\x01=2\0\0Z=9\0"s;
    SetBlock(8, list);  // 128 bytes: the list, then filler bytes
    EXPECT_EQ(GetEnvironmentVariableLength("PATH"), 2);
    EXPECT_EQ(GetEnvironmentVariableLength("\x81\xfe"), 1);
    EXPECT_EQ(GetEnvironmentVariableLength("\x01"), 1);
    EXPECT_EQ(GetEnvironmentVariableLength("v"), -1);  // inside an entry, not one
    EXPECT_EQ(GetEnvironmentVariableLength("Z"), -1);  // past the list's end
    char value[8] = {};
    EXPECT_EQ(GetEnvironmentVariable("PATH", value), 0);
    EXPECT_STREQ(value, "v\x80");
    EXPECT_EQ(PutEnvironmentVariable("PATH", "w"), 0);
    const std::string moved = filler + "\0\x81\xfe=\x01\0\x01PATH=bad\0\x01\0\x01=2\0PATH=w\0\0"s;
    EXPECT_EQ(Bytes(0, moved.size()), moved);
  }
}

TEST_F(EnvironmentTest, WriteCoversTheBlockAndNothingPastIt) {
  dosMajor = 2;
  SetBlock(3, "A=1\0\0"s);  // 32 bytes under DOS 2, then the header's last paragraph
  m.Poke({kSegment, 32}, std::vector<std::uint8_t>(16, kBeyond));
  EXPECT_EQ(PutEnvironmentVariable("B", "2"), 0);
  EXPECT_EQ(Bytes(0, 32), "A=1\0B=2\0\0"s + std::string(23, kFiller));
  EXPECT_EQ(Bytes(32, 16), std::string(16, kBeyond));
}

TEST_F(EnvironmentTest, WriteNeverExceedsTheCopyWhenTheBlockGrewMeanwhile) {
  SetBlock(2, "A=1\0\0"s);
  m.ExpectAh(0xBA, [](seam::Registers& r, testing_support::ScriptedMachine&) { r.dx = kSegment; });
  // The write sizes the block afresh and finds it a paragraph larger.
  m.ExpectAh(0xBA, [](seam::Registers& r, testing_support::ScriptedMachine& mm) {
    mm.Poke({kSegment - 1, 3}, {3, 0});
    r.dx = kSegment;
  });
  EXPECT_EQ(PutEnvironmentVariable("B", "2"), 0);
  EXPECT_EQ(environmentSize, 48);
  EXPECT_EQ(Bytes(0, 9), "A=1\0B=2\0\0"s);
  EXPECT_EQ(Bytes(32, 16), std::string(16, kBeyond));
}

TEST_F(EnvironmentTest, TheSegmentIsAskedForByEveryOperation) {
  constexpr WORD kOther = 0x2000;
  SetBlock(2, "PATH=one\0\0"s);
  SetBlock(2, "PATH=second\0\0"s, kOther);
  EXPECT_EQ(GetEnvironmentVariableLength("PATH"), 3);
  segment = kOther;
  EXPECT_EQ(GetEnvironmentVariableLength("PATH"), 6);
  EXPECT_EQ(environmentSegment, kOther);
  EXPECT_EQ(PutEnvironmentVariable("PATH", "2"), 0);
  EXPECT_EQ(Bytes(0, 8, kOther), "PATH=2\0\0"s);
  EXPECT_EQ(Bytes(0, 10), "PATH=one\0\0"s);
}

TEST_F(EnvironmentTest, ACopyThatCannotBeAllocatedFailsEveryOperation) {
  SetBlock(2, "PATH=X\0\0"s);
  environmentAllocationGate = [](std::size_t) { return false; };
  char value[8] = "keep";
  EXPECT_EQ(GetEnvironmentVariable("PATH", value), -2);
  EXPECT_STREQ(value, "keep");
  EXPECT_EQ(GetEnvironmentVariableLength("PATH"), -2);
  const int before = SegmentRequests();
  EXPECT_EQ(PutEnvironmentVariable("PATH", "Y"), -2);
  EXPECT_EQ(SegmentRequests() - before, 1);  // read only, nothing written
  EXPECT_EQ(Bytes(0, 8), "PATH=X\0\0"s);
  EXPECT_EQ(environmentCopy, nullptr);
}

TEST_F(EnvironmentTest, LengthBeyondTheSignedResultIsNotReportedAsALength) {
  SetBlock(0x0FFF, "PATH=" + std::string(40000, 'p') + "\0\0"s);
  EXPECT_EQ(GetEnvironmentVariableLength("PATH"), -2);
}

}  // namespace
}  // namespace drivemap
