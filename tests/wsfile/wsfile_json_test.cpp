// The strict JSON reader alone: what it refuses beyond the library's own
// parser, and the tree it gives for what it accepts.
#include "wsfile/wsfile_json.h"

#include <gtest/gtest.h>

#include <string>

#include "wsfile/wsfile_key.h"

namespace ws::file::detail {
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

// Equal as trees and in every value's type (the library compares 1 and 1u
// as equal).
void ExpectSameTree(const Json& got, const Json& want) {
  ASSERT_EQ(got.type(), want.type()) << got.dump() << " against " << want.dump();
  ASSERT_EQ(got.size(), want.size()) << got.dump() << " against " << want.dump();
  if (got.is_object()) {
    for (auto g = got.begin(), w = want.begin(); g != got.end(); ++g, ++w) {
      ASSERT_EQ(g.key(), w.key());
      ExpectSameTree(g.value(), w.value());
    }
  } else if (got.is_array()) {
    for (std::size_t i = 0; i < got.size(); ++i) {
      ExpectSameTree(got[i], want[i]);
    }
  } else {
    EXPECT_EQ(got, want);
  }
}

// The files drivemap writes are read by a quick reader of their own; any
// text it does not take is read by the library's parser. Either way the tree
// is the library's, to the type of every number.
TEST(StrictJsonTest, EveryTextGivesTheTreeOfTheLibrarysParser) {
  const char* const texts[] = {
      "0",
      "-0",
      "7",
      "-7",
      "123456789012345678",
      "-123456789012345678",
      "1234567890123456789",
      "18446744073709551615",
      "-9223372036854775808",
      "1.5",
      "-2e3",
      "1E2",
      "true",
      "false",
      "null",
      R"("")",
      R"("a\"b\\c\/d\b\f\n\r\t")",
      R"("\u0041\u00e9\ud83d\ude00")",
      "\"caf\xc3\xa9\"",
      "\"\x7f\"",
      "[]",
      "{}",
      " \t\r\n[ 1 , [ ] , { } , \"x\" ]\n",
      R"({"a":{"b":[{"c":null}]},"d":[-1,0,1]})",
      "\xef\xbb\xbf{\"bom\": 1}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ExpectSameTree(ReadJson(text), Json::parse(text));
  }
  // What the library refuses is refused.
  const char* const refused[] = {
      "",    "[1,]", "{\"a\" 1}", "01",         "-",        "[1 2]",   "tru",
      "nul", "\"a",  "[1]x",      "{\"a\":1,}", "\"\x01\"", "\"\\x\"",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Json::parse(text), Json::parse_error);
    EXPECT_NE(RefusalOf(text), "(accepted)");
  }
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

// Objects past a few keys look their keys up in a set: the first repeat is
// still the one refused, wherever the earlier key stands.
TEST(StrictJsonTest, RefusesTheFirstRepeatedKeyOfALargeObject) {
  auto object = [](int keys, int repeatAt, int repeated) {
    std::string text = "{";
    for (int i = 0; i < keys; ++i) {
      text += (i == 0 ? " \"" : ", \"") + std::to_string(i == repeatAt ? repeated : i) + "\": 0";
    }
    return text + " }";
  };
  struct Case {
    int keys;
    int repeatAt;  // -1 for none
    int repeated;
    const char* message;
  };
  const Case cases[] = {
      {2000, -1, 0, "(accepted)"},
      {2000, 15, 0, "0: given twice"},    // among the keys scanned one by one
      {2000, 16, 3, "3: given twice"},    // the first key looked up in the set
      {2000, 1999, 0, "0: given twice"},  // the last key, the first one's twin
      {2000, 1500, 1200, "1200: given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeatAt);
    EXPECT_EQ(RefusalOf(object(c.keys, c.repeatAt, c.repeated)), c.message);
  }
  // Two repeats: the earlier one in the text; and a large object's keys do
  // not follow it into the next object at the same depth.
  std::string two = object(100, 90, 7);
  two.replace(two.find("\"50\""), 4, "\"60\"");
  EXPECT_EQ(RefusalOf(two), "60: given twice");
  EXPECT_EQ(RefusalOf("[" + object(100, -1, 0) + ", " + object(100, -1, 0) + "]"), "(accepted)");
  EXPECT_EQ(RefusalOf("[" + object(100, -1, 0) + ", " + object(100, 99, 98) + "]"),
            "[1].98: given twice");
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
}  // namespace ws::file::detail
