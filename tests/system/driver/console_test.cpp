#include "system/driver/console.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace drivemap {
namespace {

// Every message comes out as printf would write it, through the plain
// conversions and through the C library's formatter alike.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { SetConsoleCapture(&out); }
  void TearDown() override { SetConsoleCapture(nullptr); }

// The formats come through a variable on purpose, some with no arguments,
// which -Wformat-security (an error in Debian's build flags) refuses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  template <typename... Args>
  void Expect(const char* format, Args... args) {
    out.clear();
    ConsolePrintf(format, args...);
    char expected[2048];
    const int length = std::snprintf(expected, sizeof expected, format, args...);
    ASSERT_GE(length, 0);
    EXPECT_EQ(out, std::string(expected, static_cast<std::size_t>(length))) << format;
  }
#pragma GCC diagnostic pop

  std::string out;
};

TEST_F(ConsoleTest, WritesWhatPrintfWrites) {
  Expect("No parameters were specified.\n\r");
  Expect("Argument #%d: %s\n\r", 12, "G:=SRV/VOL1:APPS");
  Expect("SEARCH%i = %s [%s\\%s]\n\r", 16, "G:", "SRV\\VOL1:", "\\APPS");
  Expect("Line %lu of the parameter file %s\n\r", 4294967296UL, "is too long");
  Expect("%d %i %u %ld %li %lu", -2147483647 - 1, 0, 4294967295U, -9L, 7L, 0UL);
  Expect("%c%c|100%%|%s|", 'A', '\xE9', "");
  // Flags, widths, precisions and other conversions: the C library's own.
  Expect("[%5d] [%-4s] [%.2s] [%x] [%05lu]", 42, "ab", "abcdef", 255U, 7UL);
}

TEST_F(ConsoleTest, MessagesLongerThanTheBufferComeOutWhole) {
  const std::string text(3000, 'x');
  out.clear();
  ConsolePrintf("<%s> #%d", text.c_str(), 1);
  EXPECT_EQ(out, "<" + text + "> #1");
  // Past the buffer within the format's own text.
  const std::string format = std::string(600, 'z') + "%s%d";
  out.clear();
  ConsolePrintf(format.c_str(), "s", 2);
  EXPECT_EQ(out, std::string(600, 'z') + "s2");
  out.clear();
  ConsolePrintf("<%-3000s>", "y");
  EXPECT_EQ(out, "<y" + std::string(2999, ' ') + ">");
}

}  // namespace
}  // namespace drivemap
