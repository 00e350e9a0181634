// The strict JSON reader alone: what it refuses beyond the library's own
// parser, and the tree it gives for what it accepts.
#include "wsfile/wsfile_json.h"

#include <gtest/gtest.h>

#include <string>

#include "wsfile/wsfile_key.h"

namespace ws::wsfile {
namespace {

// The refusal's message, or "(accepted)".
std::string RefusalOf(const std::string& text) {
  try {
    ReadJson(text);
    return "(accepted)";
  } catch (const Refusal& refusal) {
    return refusal.message;
  }
}

TEST(StrictJsonTest, GivesTheLibrarysTreeInTheOrderOfTheText) {
  const std::string text =
      R"({ "b": 1, "a": [true, null, "x", -2, 2.5, { "z": {}, "y": [] }], "c": { "k": "v" } })";
  const Json tree = ReadJson(text);
  EXPECT_EQ(tree, Json::parse(text));
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree.begin().key(), "b");
  EXPECT_EQ(tree["a"][5].begin().key(), "z");
  EXPECT_TRUE(tree["a"][3].is_number_integer() && !tree["a"][3].is_number_unsigned());
}

TEST(StrictJsonTest, RefusesAKeyGivenTwiceInOneObjectNamingIt) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({ "a": 1, "a": 1 })", "a: given twice"},
      {R"({ "a": 1, "b": { "c": 1, "d": 2, "c": 3 } })", "b.c: given twice"},
      {R"({ "l": [0, {}, { "k": 1, "k": 2 }] })", "l[2].k: given twice"},
      {R"({ "l": [[], [{ "m": [{}, { "k": 1 }, { "k": 1, "k": 2 }] }]] })",
       "l[1][0].m[2].k: given twice"},
      {"{ \"\\u0001\": 1, \"\\u0001\": 2 }", "\\x01: given twice"},
      // The same key in different objects, or inside and outside, is no fault.
      {R"({ "a": { "k": 1 }, "b": { "k": 2 }, "k": { "k": { "k": 3 } } })", "(accepted)"},
      {R"([{ "k": 1 }, { "k": 2 }])", "(accepted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RefusalOf(c.text), c.message);
  }
}

TEST(StrictJsonTest, RefusesNestingPastSixteenLevelsWhereItBegins) {
  EXPECT_EQ(RefusalOf("[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]"), "(accepted)");
  EXPECT_EQ(RefusalOf("{\n \"a\": [[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]] }"),
            "line 2, column 22: nested more than 16 levels deep");
  // Brackets inside strings do not count.
  EXPECT_EQ(RefusalOf(R"([[[[[[[[[[[[[[["[[[[\"{{{"]]]]]]]]]]]]]]])"), "(accepted)");
}

TEST(StrictJsonTest, RefusesANulByteWhereverItStands) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {std::string("{}\0", 3),
       "line 1, column 3: the text cannot hold character U+0000 (a NUL byte)"},
      {std::string("{\n\"\xC3\xA9\0\": 1}", 9),
       "line 2, column 3: the text cannot hold character U+0000 (a NUL byte)"},
      {std::string("\0{", 2),
       "line 1, column 1: the text cannot hold character U+0000 (a NUL byte)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(RefusalOf(c.text), c.message);
  }
}

TEST(StrictJsonTest, KeepsWholeNumbersPast64BitsAsTheirDigits) {
  const Json tree = ReadJson(
      R"([18446744073709551615, 18446744073709551616, -9223372036854775808,
          -9223372036854775809, 1e19, 18446744073709551616.0])");
  EXPECT_TRUE(tree[0].is_number_unsigned());
  ASSERT_TRUE(tree[1].is_binary());
  EXPECT_EQ(std::string(tree[1].get_binary().begin(), tree[1].get_binary().end()),
            "18446744073709551616");
  EXPECT_TRUE(tree[2].is_number_integer());
  ASSERT_TRUE(tree[3].is_binary());
  EXPECT_EQ(std::string(tree[3].get_binary().begin(), tree[3].get_binary().end()),
            "-9223372036854775809");
  EXPECT_TRUE(tree[4].is_number_float());
  EXPECT_TRUE(tree[5].is_number_float());
}

TEST(StrictJsonTest, NamesTheKeyOfANumberNoReadingHolds) {
  EXPECT_EQ(RefusalOf(R"({ "a": [{ "b": 1 }, { "c": [0, 1e400] }] })"),
            "a[1].c[1]: number overflow parsing '1e400'");
  EXPECT_EQ(RefusalOf("-1e999"), "top level: number overflow parsing '-1e999'");
  // A whole number past any reading, even as a fraction, is refused the same way.
  const std::string huge = "1" + std::string(400, '0');
  EXPECT_EQ(RefusalOf("[" + huge + "]"), "[0]: number overflow parsing '" + huge + "'");
}

}  // namespace
}  // namespace ws::wsfile
