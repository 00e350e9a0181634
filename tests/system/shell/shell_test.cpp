/*
 * Checks the shell wrappers by the registers they send and by what they make of scripted answers.
 * For the drive, connection and name tables the machine only answers with an address in ES:SI; the
 * wrapper then reads the entry from memory, so a test must poke the entries as well as allow the
 * call. Output variables often start with junk, which tells a value that was written from one left
 * alone. The last two tests cover plain helpers and need no machine.
 */
#include "system/shell/shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/scripted_machine.h"
#include "system/misc/conupper.h"
#include "system/misc/getdrive.h"
#include "system/wrkstn/conn_id.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;
using testing_support::ScriptedMachine;

constexpr seam::FarPtr kDriveTable{0x2000, 0x0010};
constexpr seam::FarPtr kConnTable{0x2000, 0x0040};
constexpr seam::FarPtr kNameTable{0x2000, 0x0200};

// The call is allowed rather than expected, so a test does not fix how often a wrapper asks for
// the table.
void AnswerTable(ScriptedMachine& m, std::uint16_t ax, seam::FarPtr at) {
  m.AllowAx(ax, [at](seam::Registers& r, ScriptedMachine&) {
    r.es = at.segment;
    r.si = at.offset;
    r.set_al(0);
  });
}

class ShellTest : public ::testing::Test {
 protected:
  ScriptedMachine m;
  BoundScope scope{m};
};

TEST_F(ShellTest, DriveInformationReadsStatusHandleAndConnection) {
  AnswerTable(m, 0xEF02, kDriveTable);
  // The table has one byte per drive, so offset 5 gives drive 5 connection 3.
  m.Poke({kDriveTable.segment, static_cast<std::uint16_t>(kDriveTable.offset + 5)}, {3});
  m.ExpectAx(0xE900, [](seam::Registers& r, ScriptedMachine&) {
    EXPECT_EQ(r.dx, 5);
    // AH is the status, 01h, and AL the handle, 7.
    r.ax = 0x0107;
  });
  WORD connection = 0;
  BYTE handle = 0;
  EXPECT_EQ(GetDriveInformation(5, &connection, &handle), 0x01);
  EXPECT_EQ(connection, 3);
  EXPECT_EQ(handle, 7);
}

TEST_F(ShellTest, DriveInformationWithoutOutParametersSkipsTheTable) {
  m.ExpectAx(0xE900, [](seam::Registers& r, ScriptedMachine&) { r.ax = 0x8000; });
  EXPECT_EQ(GetDriveInformation(2, nullptr, nullptr), 0x80);
  // The one call is E900h; with no place to store a connection the table is not needed.
  ASSERT_EQ(m.calls().size(), 1u);
}

TEST_F(ShellTest, ConnectionInUseReadsByteZeroOfTheSlot) {
  AnswerTable(m, 0xEF03, kConnTable);
  // Slots are 32 bytes long and connections count from 1, so offset 32 is the slot of connection
  // 2. The numbers 0 and 9 lie outside the eight slots and read as not in use.
  m.Poke({kConnTable.segment, static_cast<std::uint16_t>(kConnTable.offset + 32)}, {1});
  EXPECT_EQ(IsConnectionIDInUse(1), 0);
  EXPECT_EQ(IsConnectionIDInUse(2), 1);
  EXPECT_EQ(IsConnectionIDInUse(0), 0);
  EXPECT_EQ(IsConnectionIDInUse(9), 0);
}

TEST_F(ShellTest, ServerNameOfTheDefaultConnection) {
  AnswerTable(m, 0xEF04, kNameTable);
  // Names take 48 bytes each, so connection 2 begins at offset 48. Passing 0 below means the
  // default connection, which F002h gives as 2.
  m.Poke({kNameTable.segment, static_cast<std::uint16_t>(kNameTable.offset + 48)},
         {'S', 'R', 'V', '2', 0});
  m.ExpectAx(0xF002, [](seam::Registers& r, ScriptedMachine&) { r.set_al(2); });
  char name[48] = "junk";
  GetFileServerName(0, name);
  EXPECT_STREQ(name, "SRV2");
}

TEST_F(ShellTest, ServerNameEntryWithoutNulIsCutAtItsBuffer) {
  AnswerTable(m, 0xEF04, kNameTable);
  // All 48 bytes are letters, so the last one has to give way to the NUL and 47 remain.
  m.Poke(kNameTable, std::vector<std::uint8_t>(48, 'A'));
  char name[48];
  GetFileServerName(1, name);
  EXPECT_EQ(std::string(name), std::string(47, 'A'));
}

TEST_F(ShellTest, ConnectionSelectionCalls) {
  m.ExpectAx(0xF000, [](seam::Registers& r, ScriptedMachine&) { EXPECT_EQ(r.dl(), 3); });
  m.ExpectAx(0xF001, [](seam::Registers& r, ScriptedMachine&) {
    EXPECT_EQ(r.dl(), 0);
    r.set_al(3);
  });
  m.ExpectAx(0xF002, [](seam::Registers& r, ScriptedMachine&) { r.set_al(3); });
  m.ExpectAx(0xF004, [](seam::Registers& r, ScriptedMachine&) { EXPECT_EQ(r.dl(), 4); });
  // The answer is 1 although 4 was set just before: the getter must report what the shell says,
  // not a remembered value.
  m.ExpectAx(0xF005, [](seam::Registers& r, ScriptedMachine&) { r.set_al(1); });
  SetPreferredConnectionID(3);
  EXPECT_EQ(GetPreferredConnectionID(), 3);
  EXPECT_EQ(GetDefaultConnectionID(), 3);
  SetPrimaryConnectionID(4);
  EXPECT_EQ(GetPrimaryConnectionID(), 1);
}

TEST_F(ShellTest, CurrentDirectoryPassesDriveNumberPlusOne) {
  m.ExpectAh(0x47, [](seam::Registers& r, ScriptedMachine& mm) {
    // DOS counts drives from 1 in this call, as 0 stands for the default drive; drive number 0 is
    // therefore sent as 1.
    EXPECT_EQ(r.dl(), 1);
    mm.Poke({r.ds, r.si}, {'D', 'O', 'S', 0});
    r.carry = false;
  });
  m.ExpectAh(0x47, [](seam::Registers& r, ScriptedMachine&) {
    r.carry = true;
    r.set_al(15);
  });
  char path[64] = "x";
  EXPECT_EQ(GetCurrentDirectory(0, path), 0);
  EXPECT_STREQ(path, "DOS");
  // On carry the DOS error in AL is returned and the caller's path keeps its earlier text.
  EXPECT_EQ(GetCurrentDirectory(9, path), 15);
  EXPECT_STREQ(path, "DOS");
}

TEST_F(ShellTest, ChangeDirectoryPassesThePath) {
  m.ExpectAh(0x3B, [](seam::Registers& r, ScriptedMachine& mm) {
    EXPECT_EQ(mm.PeekString({r.ds, r.dx}), "C:\\DOS");
    r.carry = true;
    r.set_al(3);
  });
  EXPECT_EQ(ChangeDirectory("C:\\DOS"), 3);
}

TEST_F(ShellTest, SearchDriveVectorByte16IsForcedToEnd) {
  m.ExpectAx(0xE901, [](seam::Registers& r, ScriptedMachine& mm) {
    // The machine fills all 17 bytes with 6 and no end mark, so the FFh in byte 16 can only come
    // from the wrapper.
    mm.Poke({r.ds, r.dx}, std::vector<std::uint8_t>(17, 6));
  });
  BYTE vector[18] = {};
  GetSearchDriveVector(vector);
  EXPECT_EQ(vector[15], 6);
  EXPECT_EQ(vector[16], 0xFF);
}

TEST_F(ShellTest, VersionAndDefaultDrive) {
  // DOS returns the major version in AL and the minor in AH. The wrapper swaps them, 1E03h to
  // 031Eh, so that versions compare as plain numbers.
  m.ExpectAh(0x30, [](seam::Registers& r, ScriptedMachine&) { r.ax = 0x1E03; });
  m.ExpectAh(0x19, [](seam::Registers& r, ScriptedMachine&) { r.set_al(2); });
  EXPECT_EQ(GetDosVersion(), 0x031E);
  EXPECT_EQ(GetDefaultDrive(), 2);
}

TEST_F(ShellTest, DriveInformationAboveDrive31HasNoConnection) {
  AnswerTable(m, 0xEF02, kDriveTable);
  // Filled beyond its 32 entries: a lookup for drive 32 that read the table would find 4 instead
  // of 0.
  m.Poke(kDriveTable, std::vector<std::uint8_t>(64, 4));
  m.ExpectAx(0xE900, [](seam::Registers& r, ScriptedMachine&) {
    EXPECT_EQ(r.dx, 32);
    r.ax = 0x0000;
  });
  WORD connection = 9;
  EXPECT_EQ(GetDriveInformation(32, &connection, nullptr), 0);
  EXPECT_EQ(connection, 0);
}

TEST_F(ShellTest, ServerNameOfNoConnectionIsEmpty) {
  m.ExpectAx(0xF002, [](seam::Registers& r, ScriptedMachine&) { r.set_al(0); });
  char name[48] = "junk";
  GetFileServerName(0, name);
  EXPECT_STREQ(name, "");
  std::strcpy(name, "junk");
  GetFileServerName(9, name);
  EXPECT_STREQ(name, "");
  // Only the request for connection 0 asks for the default; 9 is out of range and gives an empty
  // name without a call.
  EXPECT_EQ(m.calls().size(), 1u);
}

TEST_F(ShellTest, ShellRequestPassesBothBuffersAndTakesTheReply) {
  // The length word counts the bytes after itself, so 3 means five bytes sent.
  const BYTE request[] = {3, 0, 0x11, 0x22, 0x33};
  BYTE reply[2 + 4 + 1] = {4, 0, 0, 0, 0, 0, 0xAA};
  m.ExpectAh(0xE2, [](seam::Registers& r, ScriptedMachine& mm) {
    EXPECT_EQ(mm.Peek({r.ds, r.si}, 5), (std::vector<std::uint8_t>{3, 0, 0x11, 0x22, 0x33}));
    EXPECT_EQ(mm.Peek({r.es, r.di}, 2), (std::vector<std::uint8_t>{4, 0}));
    // Five bytes are written where the length word allows four, to show that the fifth does not
    // reach the caller's AAh.
    mm.Poke({r.es, static_cast<std::uint16_t>(r.di + 2)}, {9, 8, 7, 6, 5});
    r.set_al(0x9C);
  });
  EXPECT_EQ(_ShellRequest(0xE2, request, reply), 0x9C);
  // Only the reply area that the length word gives comes back.
  EXPECT_EQ(std::vector<std::uint8_t>(reply + 2, reply + 7),
            (std::vector<std::uint8_t>{9, 8, 7, 6, 0xAA}));
}

TEST_F(ShellTest, BuffersThatDoNotFitTheTransferAreaFailWithoutACall) {
  std::vector<BYTE> request(ScriptedMachine::kTransferSize + 2, 0);
  // The length word 0FFFh makes the request 4097 bytes long, counting the word itself. It is this
  // length that must be refused, with FDh, while a path that is too long gives 8.
  request[0] = 0xFF;
  request[1] = 0x0F;
  BYTE reply[2 + 8] = {8, 0};
  EXPECT_EQ(_ShellRequest(0xE3, request.data(), reply), 0xFD);
  const std::string path(ScriptedMachine::kTransferSize, 'A');
  EXPECT_EQ(ChangeDirectory(path.c_str()), 8);
  EXPECT_TRUE(m.calls().empty());
}

TEST_F(ShellTest, CurrentDirectoryAtTheRootAndWithoutItsNul) {
  m.ExpectAh(0x47, [](seam::Registers& r, ScriptedMachine& mm) { mm.Poke({r.ds, r.si}, {0}); });
  m.ExpectAh(0x47, [](seam::Registers& r, ScriptedMachine& mm) {
    // A full buffer without a NUL is no usable string: the wrapper returns 3 and does not touch
    // the caller's path.
    mm.Poke({r.ds, r.si}, std::vector<std::uint8_t>(64, 'D'));
  });
  char path[64] = "x";
  EXPECT_EQ(GetCurrentDirectory(2, path), 0);
  EXPECT_STREQ(path, "");
  std::strcpy(path, "kept");
  EXPECT_EQ(GetCurrentDirectory(2, path), 3);
  EXPECT_STREQ(path, "kept");
}

TEST(IntSwap, SwapsAndRoundTrips) {
  EXPECT_EQ(IntSwap(0x1234), 0x3412);
  EXPECT_EQ(IntSwap(IntSwap(0xBEEF)), 0xBEEF);
}

TEST(ConvertToUpperCase, OnlyAsciiLettersChange) {
  // E4h is not ASCII and stays as it is. The result 13 is the length of the text, not the number
  // of letters changed.
  char text[] = "sys:\xe4pps/Util";
  EXPECT_EQ(ConvertToUpperCase(text), 13);
  EXPECT_STREQ(text, "SYS:\xe4PPS/UTIL");
}

}  // namespace
}  // namespace drivemap
