// Parsing the path variable into elements and the lookups by number and by
// drive letter.
#include <gtest/gtest.h>

#include <string>

#include "system/misc/_fndpve.h"
#include "system/misc/gdlfso.h"
#include "system/misc/gmaxso.h"
#include "system/misc/gsofdl.h"
#include "system/misc/iswhites.h"

namespace drivemap {
namespace {

TEST(IsWhiteSpace, OnlyTabLineFeedAndSpace) {
  for (int c = 0; c < 256; ++c) {
    const bool white = c == 9 || c == 10 || c == 32;
    EXPECT_EQ(IsWhiteSpace(static_cast<char>(c)), white ? 1 : 0) << "character " << c;
  }
}

TEST(FindPathVariableElement, LocatesElementsPastLeadingWhiteSpace) {
  constexpr int kNone = -1;
  struct Case {
    const char* value;
    std::int16_t order;
    int offset;  // of the element found, kNone for none
  } const cases[] = {
      {"", 1, kNone},
      {"A:.;B:.", 1, 0},
      {"A:.;B:.", 0, 0},  // 1 or less is the first element
      {"A:.;B:.", -5, 0},
      {"A:.;B:.", 2, 4},
      {"A:.;B:.", 3, kNone},
      {"A:.;B:.;", 3, 8},  // the empty element after a trailing ';' is the end
      {"A:.;B:.;", 4, kNone},
      {"A:.; B:.", 2, 5},
      {"A:.;\t\n B:.", 2, 7},
      {"A:.;\rB:.", 2, 4},  // carriage return is no white space
      {"A:.;  ", 2, 6},     // white space only: the end of the value
      {" \tA:.", 1, 2},
      {"A:.;;C:.", 2, 4},  // the empty middle element begins at its ';'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\" element " + std::to_string(c.order));
    std::string value = c.value;
    char* found = _FindPathVariableElement(value.data(), c.order);
    if (c.offset == kNone) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_EQ(found, value.data() + c.offset);
    }
  }
}

TEST(GetMaxSearchOrder, CountsElements) {
  struct Case {
    const char* value;
    std::int16_t count;
  } const cases[] = {
      {"", 0},         {"A:.", 1}, {"A:.;B:.", 2}, {"A:.;B:.;", 2},
      {"A:.;;B:.", 3}, {";", 1},   {";;", 2},      {"  ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    EXPECT_EQ(GetMaxSearchOrder(c.value), c.count);
  }
}

TEST(GetSearchOrderFromDriveLetter, FirstElementThatNamesTheDrive) {
  struct Case {
    const char* value;
    char letter;
    std::int16_t order;
  } const cases[] = {
      {"A:.;F:.", 'F', 2},
      {"A:.;F:.", 'f', 2},   // the letter asked for is folded
      {"A:.; F:.", 'F', 0},  // white space is not skipped
      {"A:.;f:.", 'F', 0},   // the stored letter is not folded
      {"A:.;f:.", 'f', 0},
      {"C:\\DOS;F:\\PUBLIC", 'F', 2},  // any drive element, not only search drives
      {"F:.;G:.;F:.", 'F', 1},
      {"A:.;;F:.", 'F', 3},  // empty elements count
      {"A:.;F", 'F', 0},     // no ':'
      {"F;:", 'F', 0},
      {";:", ';', 0},  // ';' ends an element, it never begins one
      {"", 'F', 0},
      {"A:.;B:.", 'C', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\" letter " + c.letter);
    EXPECT_EQ(GetSearchOrderFromDriveLetter(c.value, c.letter), c.order);
  }
  EXPECT_EQ(GetSearchOrderFromDriveLetter(nullptr, 'F'), 0);
}

TEST(GetDriveLetterFromSearchOrder, UpperCaseLetterOfADriveElement) {
  struct Case {
    const char* value;
    std::int16_t order;
    char letter;
  } const cases[] = {
      {"A:.;f:.", 2, 'F'}, {"A:.; f:.", 2, 'F'},                   // white space skipped here
      {"C:\\DOS", 1, 'C'}, {"A:.;\\UTIL", 2, 0}, {"A:.;B", 2, 0},  // one character only
      {"A:.;B:.", 3, 0},                                           // no such element
      {"A:.;B:.;", 3, 0},                                          // the empty element at the end
      {"A:.;;:X", 2, 0},    // an empty element is no drive element
      {"A:.;1:\\X", 2, 0},  // a drive element starts with a letter
      {"", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\" element " + std::to_string(c.order));
    std::string value = c.value;
    EXPECT_EQ(GetDriveLetterFromSearchOrder(value.data(), c.order), c.letter);
  }
}

}  // namespace
}  // namespace drivemap
