// The private copy of the path variable with room to grow.
#include "system/misc/gpthevar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system/misc/environment_fixture.h"

namespace drivemap {
namespace {

using namespace std::string_literals;

using PathCopyTest = EnvironmentTest;

TEST_F(PathCopyTest, CopyHoldsTheValueZeroFilledWithRoomToGrow) {
  struct Case {
    std::string list;
    const char* value;
    WORD size;
  } const cases[] = {
      {"A=1\0PATH=C:\\DOS;F:.\0\0"s, "C:\\DOS;F:.", 10 + 256},
      {"PATH=\0\0"s, "", 256},
      {"A=1\0\0"s, "", 255},  // absent: room as for a length of -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    SetBlock(4, c.list);
    char* path = nullptr;
    WORD size = 0;
    EXPECT_EQ(GetPathEnvironmentVariable(&path, &size), 0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(size, c.size);
    EXPECT_STREQ(path, c.value);
    EXPECT_EQ(std::string(path + std::strlen(c.value), path + size),
              std::string(size - std::strlen(c.value), '\0'));
    delete[] path;
  }
}

TEST_F(PathCopyTest, FailuresOfEachAllocation) {
  SetBlock(2, "PATH=C:\\DOS\0\0"s);
  char* path = nullptr;
  WORD size = 0;

  FailAllocation(2);  // the path variable copy itself
  EXPECT_EQ(GetPathEnvironmentVariable(&path, &size), 182);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(size, 0);

  FailAllocation(1);  // the block copy that measures the value
  EXPECT_EQ(GetPathEnvironmentVariable(&path, &size), -2);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(size, 254);  // room as for a length of -2
  EXPECT_STREQ(path, "");
  delete[] path;

  FailAllocation(3);  // the block copy that reads the value
  EXPECT_EQ(GetPathEnvironmentVariable(&path, &size), -2);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(size, 6 + 256);
  EXPECT_STREQ(path, "");
  delete[] path;
}

// PATH into a buffer of the caller's: one read of the block, no copy of
// its own, and nothing but "" unless the value fits with its NUL.
TEST_F(PathCopyTest, ValueIntoABufferTakesOneReadAndFitsOrIsRefused) {
  struct Case {
    std::string list;
    CCODE ccode;
    const char* value;
  } const cases[] = {
      {"PATH=C:\\DOS\0\0"s, 0, "C:\\DOS"},
      {"PATH=1234567\0\0"s, 0, "1234567"},  // seven characters and the NUL
      {"PATH=12345678\0\0"s, kPathTooLong, ""},
      {"A=1\0\0"s, 0, ""},
      {"PATH=\0\0"s, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    SetBlock(2, c.list);
    FailAllocation(2);  // a second copy would fail
    char value[8];
    std::memset(value, '#', sizeof value);
    EXPECT_EQ(GetPathEnvironmentVariableInto(value, sizeof value), c.ccode);
    EXPECT_STREQ(value, c.value);
  }
  SetBlock(2, "PATH=C:\\DOS\0\0"s);
  FailAllocation(1);  // the block copy
  char value[8] = "#######";
  EXPECT_EQ(GetPathEnvironmentVariableInto(value, sizeof value), -2);
  EXPECT_STREQ(value, "");
}

TEST_F(PathCopyTest, ValueWhoseCopyWouldNotFitAWordIsRefused) {
  struct Case {
    std::size_t length;
    CCODE ccode;
  } const cases[] = {{0xFFFF - 256, 0}, {0xFFFF - 255, kPathTooLong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    SetBlock(0x0FFF, "PATH=" + std::string(c.length, 'p') + "\0\0"s);
    char* path = nullptr;
    WORD size = 0;
    EXPECT_EQ(GetPathEnvironmentVariable(&path, &size), c.ccode);
    if (c.ccode == 0) {
      ASSERT_NE(path, nullptr);
      EXPECT_EQ(size, 0xFFFF);
      EXPECT_EQ(std::strlen(path), c.length);
    } else {
      EXPECT_EQ(path, nullptr);
    }
    delete[] path;
  }
}

}  // namespace
}  // namespace drivemap
