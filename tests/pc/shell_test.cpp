/*
 * Exercises a simulated workstation's register-level shell calls for drive status, search drives,
 * connection tables, connection choice and fake roots. Tests make a change through one call and
 * read it back through another, through tables in emulated memory or through a Snapshot, so that
 * the different views of the same state are held against each other. Buffers and strings that a
 * call needs are placed in the transfer area first. Where a test alters state_, it does so before
 * its first Pc() or builds a separate Workstation from the altered state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/ws_test_state.h"

namespace {

using ws_test::Allocate;
using ws_test::Call;
using ws_test::DriveInformation;
using ws_test::HandlePath;
using ws_test::HostTree;
using ws_test::MapFakeRoot;
using ws_test::Release;
using ws_test::SetPreferred;

class ShellTest : public ws_test::StandardWorkstationTest {
 protected:
  // The drive connection table's byte for drive.
  std::uint8_t TableConnection(int drive) {
    // EF02h returns the table's address in ES:SI, and drives count from 0, so F: is the byte at SI
    // + 5. The address is asked for on each use instead of being kept.
    const seam::Registers regs = Call(Pc(), ws_test::Ax(0xEF02));
    std::uint8_t byte = 0;
    Pc().Fetch(regs.es, static_cast<std::uint16_t>(regs.si + drive), &byte, 1);
    return byte;
  }
  std::uint8_t Default() { return Call(Pc(), ws_test::Ax(0xF002)).al(); }
  // Returns the name up to its first NUL. A failed request gives "!" and the decimal code instead,
  // such as "!248", so one string comparison covers both outcomes.
  std::string ServerName() {
    const ws_test::PacketResult r = ws_test::Request(Pc(), 0xE3, {0x11}, 128);
    return r.al != 0 ? "!" + std::to_string(r.al)
                     : std::string(reinterpret_cast<const char*>(r.area.data()));
  }
  // BL counts drives from 0 here (6 is G:), while E905h below counts from 1 (7 is G:). The call's
  // result is dropped, so tests judge it by the handles and mappings left afterwards.
  void DeleteFakeRoot(int drive) {
    seam::Registers regs = ws_test::Ax(0xE906);
    regs.set_bl(static_cast<std::uint8_t>(drive));
    Call(Pc(), regs);
  }
};

// AH 80h marks a local drive, 01h a permanent and 02h a temporary mapping. A mapped local drive
// keeps its 80h bit: C: with a permanent handle h reads 8100h | h.
TEST_F(ShellTest, DriveStatusFollowsEachMapping) {
  std::uint8_t h = 0;
  struct Expect {
    int drive;
    std::uint16_t ax;  // AH status, AL handle
    std::uint8_t table;
  };
  // Checks the status call and the table byte together, since a mapping change has to show in
  // both.
  auto check = [&](const char* step, std::initializer_list<Expect> expects) {
    SCOPED_TRACE(step);
    for (const Expect& e : expects) {
      SCOPED_TRACE(e.drive);
      EXPECT_EQ(DriveInformation(Pc(), static_cast<std::uint16_t>(e.drive)), e.ax);
      EXPECT_EQ(TableConnection(e.drive), e.table);
    }
  };
  check("as built", {{0, 0x8000, 0}, {2, 0x8000, 0}, {3, 0, 0}, {5, 0x0101, 1}, {25, 0, 0}});
  // Numbers past Z: must not be cut down to a valid drive. 0100h taken as a byte, or 32 taken
  // modulo 32, would be drive 0 and answer 8000h instead of 0.
  for (int beyond : {26, 31, 32, 0x0100, 0xFFFF}) {
    EXPECT_EQ(DriveInformation(Pc(), static_cast<std::uint16_t>(beyond)), 0) << beyond;
  }
  ASSERT_EQ(Allocate(Pc(), true, 'C', "SYS:PUBLIC", 0, &h), 0);
  check("local C: mapped permanently", {{2, static_cast<std::uint16_t>(0x8100 | h), 1}});
  std::uint8_t t = 0;
  ASSERT_EQ(Allocate(Pc(), false, 'C', "SYS:LOGIN", 0, &t), 0);
  check("and temporarily", {{2, static_cast<std::uint16_t>(0x8200 | t), 1}});
  // Releasing the temporary handle does not bring back the permanent mapping made before it: C:
  // goes straight to 8000h, a plain local drive.
  ASSERT_EQ(Release(Pc(), t), 0);
  check("its mapping released", {{2, 0x8000, 0}});
  EXPECT_EQ(ws_test::CurrentDirectory(Pc(), 'C'), "") << "C: is its folder again";
  ASSERT_EQ(Allocate(Pc(), false, 'H', "SYS:LOGIN", 0, &t), 0);
  check("free H: mapped temporarily", {{7, static_cast<std::uint16_t>(0x0200 | t), 1}});
  ASSERT_EQ(Release(Pc(), t), 0);
  check("and released", {{7, 0, 0}});
  SetPreferred(Pc(), 2);
  // Handle numbers are counted per connection, so K: gets handle 1 just as F: has on connection 1.
  // The status word 0101h is the same for both, and the table byte 2 tells them apart.
  ASSERT_EQ(MapFakeRoot(Pc(), 'K', "SYS:DATA"), 0);
  check("K: a fake root on connection 2", {{10, 0x0101, 2}});
  EXPECT_EQ(Pc().Snapshot().drives[10].fakeRoot, "SYS:DATA");
}

TEST_F(ShellTest, SearchDriveVectorKeepsLettersUpToTheFirstFFh) {
  state_.searchDriveVector = {5};
  // The area is filled with canary bytes beforehand, so a write past the 17th byte would show in
  // the comparison.
  std::vector<std::uint8_t> buffer(17 + ws_test::kCanaryBytes, ws_test::kCanary);
  const seam::FarPtr at = Pc().Transfer().start;
  Pc().Store(at.segment, at.offset, buffer.data(), buffer.size());
  seam::Registers regs = ws_test::Ax(0xE901);
  regs.ds = at.segment;
  regs.dx = at.offset;
  Call(Pc(), regs);
  Pc().Fetch(at.segment, at.offset, buffer.data(), buffer.size());
  std::vector<std::uint8_t> expected(17, 0xFF);
  expected[0] = 5;
  expected.resize(17 + ws_test::kCanaryBytes, ws_test::kCanary);
  EXPECT_EQ(buffer, expected) << "17 bytes, FFh-padded, nothing after them";

  // In the first case 6 is kept, 30 is dropped, 2 is kept, and FFh ends the list before 7 is
  // reached. Twenty letters are cut to 16, which leaves room for an FFh in the 17 bytes.
  struct Case {
    std::vector<std::uint8_t> given;
    std::vector<std::uint8_t> kept;
  } cases[] = {
      {{6, 30, 2, 0xFF, 7}, {6, 2}},  // drive numbers past Z are dropped
      {{0xFF, 1}, {}},
      {std::vector<std::uint8_t>(20, 3), std::vector<std::uint8_t>(16, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.size());
    Pc().Store(at.segment, at.offset, c.given.data(), c.given.size());
    regs.ax = 0xE902;
    Call(Pc(), regs);
    EXPECT_EQ(Pc().Snapshot().searchDriveVector, c.kept);
  }
}

TEST_F(ShellTest, TablesAreWhereTheShellSaysAndStayCurrent) {
  // Asks for the table's address each time and expects AL 0 and carry clear, then copies size
  // bytes from ES:SI.
  auto read = [&](std::uint16_t ax, std::size_t size) {
    const seam::Registers regs = Call(Pc(), ws_test::Ax(ax));
    EXPECT_EQ(regs.al(), 0);
    EXPECT_FALSE(regs.carry);
    std::vector<std::uint8_t> bytes(size);
    Pc().Fetch(regs.es, regs.si, bytes.data(), size);
    return bytes;
  };
  // Both tables have eight slots, of 32 bytes for connections and 48 for names. Slot n starts at
  // (n - 1) times that size, so connection 2 begins at bytes 32 and 48.
  std::vector<std::uint8_t> connections = read(0xEF03, 8 * 32);
  const std::vector<std::uint8_t> names = read(0xEF04, 8 * 48);
  EXPECT_NE(connections[0], 0);
  EXPECT_NE(connections[32], 0);
  // The ten address bytes start at offset 2 of a slot: bytes 2 to 11 for the first and 34 to 43
  // for the second.
  EXPECT_EQ(std::vector<std::uint8_t>(connections.begin() + 2, connections.begin() + 12),
            std::vector<std::uint8_t>(state_.servers[0].address.begin(),
                                      state_.servers[0].address.end()));
  EXPECT_EQ(std::vector<std::uint8_t>(connections.begin() + 34, connections.begin() + 44),
            std::vector<std::uint8_t>(state_.servers[1].address.begin(),
                                      state_.servers[1].address.end()));
  EXPECT_EQ(std::vector<std::uint8_t>(connections.begin() + 64, connections.end()),
            std::vector<std::uint8_t>(6 * 32, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&names[0])), "SRV");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&names[48])), "SRV2");
  EXPECT_EQ(names[96], 0);
  EXPECT_EQ(read(0xEF02, 32)[5], 1);
  // G: is mapped after the tables were first read, so the next read proves that the table follows
  // the change.
  SetPreferred(Pc(), 2);
  ASSERT_EQ(Allocate(Pc(), true, 'G', "SYS:DATA"), 0);
  EXPECT_EQ(read(0xEF02, 32)[6], 2) << "G: now belongs to connection 2";
}

// The order is the preferred connection if in use, the default drive's connection, the primary if
// in use, the lowest slot in use, and finally 0. Each case changes a fresh standard state and
// checks the method and call F002h alike.
TEST_F(ShellTest, DefaultConnectionRule) {
  struct Case {
    const char* what;
    void (*change)(ws::State&);
    std::uint8_t expected;
  } cases[] = {
      {"preferred in use", [](ws::State& s) { s.preferredConnection = 2; }, 2},
      {"preferred not in use: the primary", [](ws::State& s) { s.preferredConnection = 5; }, 1},
      {"the default drive's connection before the primary",
       [](ws::State& s) {
         s.defaultDrive = 'F';
         s.drives[5].connection = 2;
         // F: already holds handle 1, so connection 2 needs a handle of that number for the moved
         // drive to refer to.
         s.connections[1].handles.push_back(
             {.number = 1, .directory = "SYS:", .kind = ws::HandleKind::kPermanent, .drive = 'F'});
       },
       2},
      {"a local default drive: the primary", [](ws::State& s) { s.primaryConnection = 2; }, 2},
      {"no primary: the lowest slot in use",
       [](ws::State& s) {
         s.primaryConnection = 0;
         // The list holds slot 7 before slot 3, so the answer 3 shows that the slot number decides
         // and not the position. F: is cleared because its connection 1 is gone.
         s.connections[0].slot = 7;
         s.connections[1].slot = 3;
         s.drives[5] = ws::Drive{};
       },
       3},
      {"primary not in use",
       [](ws::State& s) {
         s.primaryConnection = 4;
         s.connections.erase(s.connections.begin());
         s.drives[5] = ws::Drive{};
       },
       2},
      {"no connection at all",
       [](ws::State& s) {
         s.connections.clear();
         s.drives[5] = ws::Drive{};
         s.preferredConnection = 1;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ws::State state = ws_test::StandardState(tree_);
    c.change(state);
    ws::pc::Workstation pc(state);
    EXPECT_EQ(pc.DefaultConnection(), c.expected);
    EXPECT_EQ(Call(pc, ws_test::Ax(0xF002)).al(), c.expected);
  }
}

TEST_F(ShellTest, ConnectionSelectionCalls) {
  EXPECT_EQ(Call(Pc(), ws_test::Ax(0xF001)).al(), 0);
  SetPreferred(Pc(), 2);
  EXPECT_EQ(Call(Pc(), ws_test::Ax(0xF001)).al(), 2);
  EXPECT_EQ(Default(), 2);
  SetPreferred(Pc(), 9);  // no such slot: ignored
  EXPECT_EQ(Call(Pc(), ws_test::Ax(0xF001)).al(), 2);
  // Setting 0 clears the preference, and the default falls back to primary connection 1.
  SetPreferred(Pc(), 0);
  EXPECT_EQ(Default(), 1);
  // F004h takes the new primary in DL. With no preference set and a local default drive, the
  // default connection follows it at once.
  seam::Registers regs = ws_test::Ax(0xF004);
  regs.set_dl(2);
  Call(Pc(), regs);
  EXPECT_EQ(Call(Pc(), ws_test::Ax(0xF005)).al(), 2);
  EXPECT_EQ(Default(), 2);
  const ws::State after = Pc().Snapshot();
  EXPECT_EQ(after.preferredConnection, 0);
  EXPECT_EQ(after.primaryConnection, 2);
}

TEST_F(ShellTest, RequestsGoToThePreferredElseTheDefaultConnection) {
  EXPECT_EQ(ServerName(), "SRV");
  SetPreferred(Pc(), 2);
  EXPECT_EQ(ServerName(), "SRV2");
  EXPECT_EQ(HandlePath(Pc(), 1), "!155") << "handle 1 belongs to connection 1";
  // Unlike slot 9 above, slot 6 is accepted though nothing is connected there. Had it been
  // ignored, connection 2 would still be preferred and the name would be SRV2.
  SetPreferred(Pc(), 6);  // not in use
  EXPECT_EQ(ServerName(), "SRV");

  state_.connections.clear();
  state_.drives[5] = ws::Drive{};
  ws::pc::Workstation alone(state_);
  EXPECT_EQ(ws_test::Request(alone, 0xE3, {0x11}, 128).al, 248);
  EXPECT_EQ(ws_test::Request(alone, 0xE2, {0x01, 1}, 256).al, 248);
  EXPECT_EQ(MapFakeRoot(alone, 'G', "SYS:PUBLIC"), 248);
}

TEST_F(ShellTest, FakeRootsUseOnePermanentHandlePerLetter) {
  // The path is stored in upper case, and below a backslash becomes a slash, so comparisons use
  // the normalized form.
  ASSERT_EQ(MapFakeRoot(Pc(), 'G', "sys:public"), 0);
  const std::uint16_t first = DriveInformation(Pc(), 6);
  EXPECT_EQ(first >> 8, 0x01);
  const auto handle = static_cast<std::uint8_t>(first & 0xFF);
  EXPECT_EQ(HandlePath(Pc(), handle), "SYS:PUBLIC");
  ASSERT_EQ(MapFakeRoot(Pc(), 'G', "VOL1:APPS\\UTIL"), 0);
  EXPECT_EQ(DriveInformation(Pc(), 6), first) << "the same handle, re-pointed";
  EXPECT_EQ(HandlePath(Pc(), handle), "VOL1:APPS/UTIL");
  EXPECT_EQ(Pc().Snapshot().drives[6].fakeRoot, "VOL1:APPS/UTIL");
  ASSERT_EQ(Allocate(Pc(), true, 'G', "SYS:LOGIN"), 0);
  EXPECT_EQ(Pc().Snapshot().drives[6].fakeRoot, "") << "a handle mapping is no fake root";

  // BL must be 1 to 26 here, else the code is 15. A path that does not resolve, climbs above the
  // volume root, or lacks a volume or carries a server name gives 255.
  struct Case {
    int bl;
    const char* path;
    std::uint8_t code;
  } cases[] = {
      {0, "SYS:PUBLIC", 15}, {33, "SYS:PUBLIC", 15},     {27, "SYS:PUBLIC", 15},
      {7, "SYS:NOPE", 255},  {7, "NOVOL:PUBLIC", 255},   {7, "PUBLIC", 255},
      {7, "SYS:..", 255},    {7, "SRV/SYS:PUBLIC", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SCOPED_TRACE(c.bl);
    ws_test::detail::PutString(Pc(), ws_test::kStringOffset, c.path);
    seam::Registers regs = ws_test::Ax(0xE905);
    regs.set_bl(static_cast<std::uint8_t>(c.bl));
    regs.ds = Pc().Transfer().start.segment;
    regs.dx = ws_test::kStringOffset;
    regs = Call(Pc(), regs);
    EXPECT_TRUE(regs.carry);
    EXPECT_EQ(regs.al(), c.code);
  }
  EXPECT_EQ(DriveInformation(Pc(), 6) >> 8, 0x01) << "G: kept its mapping";
}

TEST_F(ShellTest, DeleteFakeRootReleasesTheLetterOtherHandlesOnly) {
  // G: gets two handles on connection 1, the temporary one and then the fake root's. E906h must
  // release the first and spare the one in use; a second call finds nothing more to release.
  std::uint8_t temporary = 0;
  ASSERT_EQ(Allocate(Pc(), false, 'G', "SYS:LOGIN", 0, &temporary), 0);
  ASSERT_EQ(MapFakeRoot(Pc(), 'G', "SYS:PUBLIC"), 0);
  const std::uint16_t now = DriveInformation(Pc(), 6);
  DeleteFakeRoot(6);
  EXPECT_EQ(HandlePath(Pc(), temporary), "!155");
  EXPECT_EQ(DriveInformation(Pc(), 6), now) << "the current mapping stays";
  EXPECT_EQ(HandlePath(Pc(), 1), "SYS:LOGIN") << "F:'s handle is not G:'s";
  DeleteFakeRoot(6);
  EXPECT_EQ(DriveInformation(Pc(), 6), now);

  // G: moves to connection 2: with connection 1 preferred, E906h releases
  // what connection 1 still keeps for G:, and G: stays on connection 2.
  SetPreferred(Pc(), 2);
  ASSERT_EQ(MapFakeRoot(Pc(), 'G', "SYS:DATA"), 0);
  const std::uint16_t moved = DriveInformation(Pc(), 6);
  // This preference directs both E906h and the HandlePath check below to connection 1, where the
  // old handle was left when G: moved.
  SetPreferred(Pc(), 1);
  DeleteFakeRoot(6);
  EXPECT_EQ(HandlePath(Pc(), static_cast<std::uint8_t>(now & 0xFF)), "!155");
  EXPECT_EQ(DriveInformation(Pc(), 6), moved);
  EXPECT_EQ(TableConnection(6), 2);
  EXPECT_EQ(Pc().Snapshot().drives[6].fakeRoot, "SYS:DATA");
  DeleteFakeRoot(40);  // no such drive: nothing happens
  EXPECT_EQ(HandlePath(Pc(), 1), "SYS:LOGIN");
}

}  // namespace
