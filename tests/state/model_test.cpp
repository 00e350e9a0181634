/*
 * Checks the lookups on a state, namely the elements of a path, the PATH variable and a server by
 * name, and the writing of a byte as two hex digits. The tables of cases print the tried value
 * when one fails.
 */
#include "state/model.h"

#include <gtest/gtest.h>

#include "state/hex.h"

namespace ws {
namespace {

TEST(PathSplitTest, ElementsAreWhatTheSearchListReads) {
  struct Case {
    std::string_view value;
    std::vector<std::string_view> elements;
  };
  // Each ';' closes an element, and text after the last one counts if it is not empty: ";;" gives
  // two empty elements, "" gives none.
  const Case cases[] = {
      {"", {}},
      {"C:\\DOS", {"C:\\DOS"}},
      {"C:\\DOS;", {"C:\\DOS"}},  // none after a final ';'
      {"C:\\DOS;;Z:.", {"C:\\DOS", "", "Z:."}},
      {";", {""}},
      {";;", {"", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitPath(c.value), c.elements) << '"' << c.value << '"';
  }
}

TEST(PathSplitTest, TheFirstPathVariableCounts) {
  State state;
  EXPECT_FALSE(PathVariable(state).has_value());
  // PATHS must not match as a prefix, and the empty PATH= wins over the later one: the result is
  // present but empty.
  state.environment = {"PATHS=X", "PATH=", "PATH=C:\\DOS"};
  ASSERT_TRUE(PathVariable(state).has_value());
  EXPECT_EQ(*PathVariable(state), "");
}

TEST(FindServerTest, ANameMatchesInAnyCase) {
  State state;
  state.servers = {Server{.name = "SRV"}, Server{.name = "SRV2"}};
  const State& shown = state;
  struct Case {
    std::string_view name;
    const Server* found;
  };
  // The cases point into state.servers, so the vector must not change from here on.
  const Case cases[] = {
      {"SRV", &state.servers[0]},  {"srv", &state.servers[0]},
      {"sRv2", &state.servers[1]}, {"SR", nullptr},
      {"SRV3", nullptr},           {"", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindServer(shown, c.name), c.found) << '"' << c.name << '"';
    EXPECT_EQ(FindServer(state, c.name), c.found) << '"' << c.name << '"';
  }
}

TEST(HexDigitsTest, HighDigitFirstInEitherCase) {
  EXPECT_EQ(HexDigits(0x00), (std::array<char, 2>{'0', '0'}));
  EXPECT_EQ(HexDigits(0x9F), (std::array<char, 2>{'9', 'F'}));
  EXPECT_EQ(HexDigits(0xA5, true), (std::array<char, 2>{'a', '5'}));
}

}  // namespace
}  // namespace ws
