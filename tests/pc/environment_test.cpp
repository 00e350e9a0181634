/*
 * Checks that a state's environment is laid out in the workstation's memory as DOS has it, is read
 * back from there, and is refused where it cannot fit. The layout and read-back tests build a
 * Workstation from a state, ask function BAh for the block's segment in DX, and fetch or store raw
 * bytes there. The last test puts bad states to ValidateState and builds a Workstation just for
 * those that fit exactly.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/ws_test_state.h"
#include "wsfile/validate.h"

namespace {

using ws_test::HostTree;

std::vector<std::uint8_t> Bytes(ws::pc::Workstation& pc, std::uint16_t segment,
                                std::uint16_t offset, std::size_t count) {
  std::vector<std::uint8_t> out(count);
  pc.Fetch(segment, offset, out.data(), count);
  return out;
}

TEST(EnvironmentTest, BlockAndArenaHeaderAsDosLaysThemOut) {
  HostTree tree;
  ws::State state = ws_test::StandardState(tree);
  state.environment = {"A=1", "PATH=C:\\DOS"};
  state.environmentParagraphs = 5;
  ws::pc::Workstation pc(state);
  const std::uint16_t segment = ws_test::Call(pc, ws_test::Ax(0xBA00)).dx;
  // The arena header fills the 16-byte paragraph just below the block, hence segment - 1; the cast
  // is needed because the subtraction is done in int.
  const std::vector<std::uint8_t> header =
      Bytes(pc, static_cast<std::uint16_t>(segment - 1), 0, 16);
  EXPECT_TRUE(header[0] == 'M' || header[0] == 'Z');
  // Words in the header are stored low byte first; an owner of zero would mark the block as free.
  EXPECT_NE(header[1] | header[2] << 8, 0) << "the block has an owner";
  EXPECT_EQ(header[3] | header[4] << 8, 5);
  // A=1 and its NUL take 4 bytes, PATH and its NUL 12, and the final NUL makes 17; the 18th is the
  // literal's own terminator, which matches the first byte of the zero padding.
  const std::string expected("A=1\0PATH=C:\\DOS\0\0", 18);
  const std::vector<std::uint8_t> block = Bytes(pc, segment, 0, 80);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 18), expected);
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 18, block.end()),
            std::vector<std::uint8_t>(80 - 18, 0));
  // The block after it continues the arena chain.
  const std::vector<std::uint8_t> next = Bytes(pc, static_cast<std::uint16_t>(segment + 5), 0, 1);
  EXPECT_TRUE(next[0] == 'M' || next[0] == 'Z');
}

TEST(EnvironmentTest, EmptyListIsOneNul) {
  HostTree tree;
  ws::State state = ws_test::StandardState(tree);
  state.environment.clear();
  state.environmentParagraphs = 1;
  ws::pc::Workstation pc(state);
  const std::uint16_t segment = ws_test::Call(pc, ws_test::Ax(0xBA00)).dx;
  // With no entries the final NUL stands alone, and the zero fill makes it the first of 16 equal
  // bytes.
  EXPECT_EQ(Bytes(pc, segment, 0, 16), std::vector<std::uint8_t>(16, 0));
  EXPECT_TRUE(pc.Snapshot().environment.empty());
}

TEST(EnvironmentTest, SnapshotReadsTheEntriesBackFromMemory) {
  HostTree tree;
  ws::State state = ws_test::StandardState(tree);
  state.environmentParagraphs = 2;
  state.environment = {"A=1"};
  ws::pc::Workstation pc(state);
  const std::uint16_t segment = ws_test::Call(pc, ws_test::Ax(0xBA00)).dx;
  // Each block is 32 bytes, all of the two paragraphs, so nothing of the case before it is left in
  // memory.
  struct Case {
    std::string block;
    std::vector<std::string> entries;
  } cases[] = {
      {std::string("PATH=G:.\0X=\0\0junk after the end", 32), {"PATH=G:.", "X="}},
      // An entry that the block's end cuts off is no entry.
      {std::string("A=1\0", 4) + std::string(28, 'B'), {"A=1"}},
      {std::string(32, '\0'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block.substr(0, 8));
    pc.Store(segment, 0, c.block.data(), c.block.size());
    EXPECT_EQ(pc.Snapshot().environment, c.entries);
  }
  // The state taken at the end is the last snapshot's.
  pc.Store(segment, 0, cases[0].block.data(), cases[0].block.size());
  // Memory holds the first case again, so the two states are compared with a list that is not
  // empty.
  const ws::State last = pc.Snapshot();
  ASSERT_EQ(last.environment, cases[0].entries);
  EXPECT_EQ(pc.TakeState(), last);
}

TEST(EnvironmentTest, StatesThatMemoryCannotHoldAreRefused) {
  HostTree tree;
  const ws::State base = ws_test::StandardState(tree);
  struct Case {
    const char* what;
    void (*change)(ws::State&);
  } cases[] = {
      {"entries overflow the block",
       [](ws::State& s) {
         s.environmentParagraphs = 1;
         s.environment = {"A=CDEFGHIJKLMNO"};  // 15 bytes, its NUL and the final one
       }},
      {"no paragraphs", [](ws::State& s) { s.environmentParagraphs = 0; }},
      {"a block of 64 KiB", [](ws::State& s) { s.environmentParagraphs = 0x1000; }},
      {"an entry with a NUL", [](ws::State& s) { s.environment = {std::string("A=\0B", 4)}; }},
      {"an empty entry",
       [](ws::State& s) {
         // The empty entry's NUL would follow the one that ends A=1, and two NULs in a row are
         // read as the end of the list, so B=2 would be lost.
         s.environment = {"A=1", "", "B=2"};
       }},
      {"slot 0", [](ws::State& s) { s.connections[1].slot = 0; }},
      {"slot 9", [](ws::State& s) { s.connections[1].slot = 9; }},
      {"slot twice", [](ws::State& s) { s.connections[1].slot = 1; }},
      {"server name of 48", [](ws::State& s) { s.servers[1].name = std::string(48, 'S'); }},
      // The system reads a block one paragraph smaller under DOS 2.
      {"entries that fill the block under DOS 2",
       [](ws::State& s) {
         s.dosMajor = 2;
         s.environmentParagraphs = 2;
         s.environment = {"A=" + std::string(28, 'B')};  // 30 bytes, its NUL and the final one
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ws::State state = base;
    c.change(state);
    EXPECT_FALSE(ws::file::ValidateState(state).ok());
  }
  // The entry has 14 bytes, and its NUL and the final one make 16; one character more gives the
  // first case above, which is refused.
  ws::State full = base;
  full.environmentParagraphs = 1;
  full.environment = {"A=CDEFGHIJKLMN"};  // fills the 16 bytes exactly
  EXPECT_NO_THROW(ws::pc::Workstation{full});
  full.dosMajor = 2;
  full.environmentParagraphs = 2;
  EXPECT_NO_THROW(ws::pc::Workstation{full}) << "16 bytes fit the paragraph DOS 2 leaves";
}

}  // namespace
