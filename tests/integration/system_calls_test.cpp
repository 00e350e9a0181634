// The system's own shell layer, run against the emulator: the buffers it
// lays in the transfer area and the registers it reads must be the ones the
// workstation serves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/ws_test_state.h"
#include "support/scripted_machine.h"
#include "system/shell/shell.h"

namespace {

TEST(SystemCallsTest, TheShellLayerWorksAgainstTheWorkstation) {
  ws_test::HostTree tree;
  ws::State state = ws_test::StandardState(tree);
  // Drives are numbered from 0 for A:, so 5 is F: here and in the calls below.
  state.searchDriveVector = {5};
  ws::pc::Workstation pc(state);
  testing_support::BoundScope bound(pc);

  drivemap::WORD connection = 0;
  drivemap::BYTE handle = 0;
  EXPECT_EQ(drivemap::GetDriveInformation(5, &connection, &handle), 0x01);
  EXPECT_EQ(connection, 1);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(drivemap::IsConnectionIDInUse(2), 1);
  EXPECT_EQ(drivemap::IsConnectionIDInUse(3), 0);
  char name[48];
  drivemap::GetFileServerName(2, name);
  EXPECT_STREQ(name, "SRV2");
  // Connection 0 is answered with SRV, the server on connection 1.
  drivemap::GetFileServerName(0, name);
  EXPECT_STREQ(name, "SRV");

  // 0xFF ends the list of drive numbers.
  drivemap::BYTE vector[18] = {6, 5, 0xFF};
  drivemap::SetSearchDriveVector(vector);
  // Cleared so that the values checked next can only come from the shell.
  std::memset(vector, 0, sizeof vector);
  drivemap::GetSearchDriveVector(vector);
  EXPECT_EQ(vector[0], 6);
  EXPECT_EQ(vector[1], 5);
  EXPECT_EQ(vector[2], 0xFF);

  char path[64];
  EXPECT_EQ(drivemap::GetCurrentDirectory(5, path), 0);
  EXPECT_STREQ(path, "LOGIN");
  EXPECT_EQ(drivemap::ChangeDirectory("C:\\DOS"), 0);
  EXPECT_EQ(drivemap::GetCurrentDirectory(2, path), 0);
  EXPECT_STREQ(path, "DOS");
  EXPECT_EQ(drivemap::ChangeDirectory("C:\\NOPE"), 3);

  // The first two bytes are a length word, low byte first: 2 bytes follow it here, the last being
  // F:'s handle 1. In the reply, {0, 1} announces 256 bytes, the 258 of the buffer less the word
  // itself.
  const drivemap::BYTE request[] = {2, 0, 0x01, 1};
  drivemap::BYTE reply[258] = {0, 1};
  EXPECT_EQ(drivemap::_ShellRequest(0xE2, request, reply), 0);
  // The text is counted by the byte before it, so the string is built from that length and not
  // from a NUL.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 3), reply[2]), "SYS:LOGIN");

  const drivemap::WORD segment = drivemap::_GetEnvironmentSeg();
  drivemap::WORD paragraphs = 0;
  // DOS keeps a control block one paragraph below each memory block, with the block's size in
  // paragraphs as a word at offset 3.
  drivemap::MemFetch(static_cast<drivemap::WORD>(segment - 1), 3, &paragraphs, 2);
  EXPECT_EQ(paragraphs, state.environmentParagraphs);
  EXPECT_EQ(drivemap::GetDosVersion(), 0x0500);
}

}  // namespace
