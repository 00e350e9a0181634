// The layout writer alone: where a container of scalars stays on one line.
#include "wsfile/wsfile_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace ws::file::detail {
namespace {

// A list of one word of size letters, at column, laid out as the file does.
std::string ListAt(std::size_t column, std::size_t size) {
  std::string out;
  Writer w(out);
  Flat(w, false, 2, column, [&](Members& m) {
    m.Next();
    w.Word(std::string(size, 'x'));
  });
  return out;
}

TEST(LayoutTest, AListStaysOnOneLineWhenItFitsWithACommaAfterIt) {
  // ["xxx"] is size + 4 characters; at column 10 it ends in column
  // 10 + size + 4, and the comma after it must fit in 100.
  EXPECT_EQ(ListAt(10, 85), "[\"" + std::string(85, 'x') + "\"]");
  EXPECT_EQ(ListAt(10, 86), "[\n    \"" + std::string(86, 'x') + "\"\n  ]");
}

TEST(LayoutTest, EmptyContainersStayAsTheyAreInsideABlock) {
  std::string out;
  Writer w(out);
  Members block(w, true, 0, false);
  block.Empty("list", false);
  block.Next("word");
  w.Bytes("a\"b\x01\xE9");
  block.End();
  EXPECT_EQ(out, "{\n  \"list\": [],\n  \"word\": \"a\\\"b\\u0001\xC3\xA9\"\n}");
}

}  // namespace
}  // namespace ws::file::detail
