/*
 * Sends E2h and E3h request packets to a workstation and checks the code in AL, the reply bytes
 * and what the request changed. Effects are read back through further calls, such as a drive's
 * status or a handle's path, and through Snapshot(), which shows the stored state. The standard
 * state gives connection 1 a handle 1 on F:, so new handles there begin at 2. Pc() builds the
 * workstation from state_, so a test edits state_ before its first Pc() or calls pc_.reset() after
 * the edit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/ws_test_state.h"

namespace {

using ws_test::Allocate;
using ws_test::AllocPacket;
using ws_test::DriveInformation;
using ws_test::HandlePacket;
using ws_test::HandlePath;
using ws_test::HostTree;
using ws_test::kCanary;
using ws_test::PacketResult;
using ws_test::ReadPropertyPacket;
using ws_test::Release;
using ws_test::Request;
using ws_test::SetPreferred;

using Bytes = std::vector<std::uint8_t>;

// What a reply area of count bytes still holds when the request wrote nothing into it. Comparing
// against this finds a stray write at any position.
Bytes Canaries(std::size_t count) {
  return Bytes(count, kCanary);
}

using ServerTest = ws_test::StandardWorkstationTest;

// The reply is a length byte followed by the path without a terminator: 9, then the nine
// characters of SYS:LOGIN. HandlePath gives "!" and the code when the request is refused, so
// "!155" means the handle is not allocated; 0 is refused in the same way.
TEST_F(ServerTest, DirectoryPathOfAHandle) {
  state_.connections[0].handles.push_back(
      {.number = 2, .directory = "VOL1:", .kind = ws::HandleKind::kTemporary});
  const PacketResult r = Request(Pc(), 0xE2, HandlePacket(0x01, 1), 256);
  ASSERT_EQ(r.al, 0);
  EXPECT_EQ(r.area[0], 9);
  EXPECT_EQ(std::string(r.area.begin() + 1, r.area.begin() + 10), "SYS:LOGIN");
  EXPECT_EQ(HandlePath(Pc(), 2), "VOL1:");
  EXPECT_EQ(HandlePath(Pc(), 3), "!155");
  EXPECT_EQ(HandlePath(Pc(), 0), "!155");
}

// The steps run in order on one workstation, and the numbers expected later depend on the handles
// made earlier. Inserting or moving a step shifts the numbers after it.
TEST_F(ServerTest, HandleAllocationRules) {
  struct Step {
    const char* what;
    bool permanent;
    // 0 asks for a handle that belongs to no drive, so a permanent one cannot be matched to an
    // earlier handle and gets a new number.
    char letter;
    // The handle whose directory a path without a volume starts from; 0 means no base. Base 2 is
    // VOL1:APPS from the second step on, so "..\\HOME" gives VOL1:HOME, while "../.." climbs past
    // the volume and gives 255.
    std::uint8_t base;
    std::string path;
    std::uint8_t code;
    std::uint8_t number;    // the handle given
    const char* directory;  // its path afterwards
  } steps[] = {
      {"lowest free number", true, 'G', 0, "SYS:PUBLIC", 0, 2, "SYS:PUBLIC"},
      {"the letter's permanent handle is re-pointed", true, 'G', 0, "vol1:apps", 0, 2, "VOL1:APPS"},
      {"temporary: always new", false, 'G', 0, "SYS:LOGIN", 0, 3, "SYS:LOGIN"},
      {"and again", false, 'G', 0, "SYS:LOGIN", 0, 4, "SYS:LOGIN"},
      {"permanent without a letter: new", true, 0, 0, "SYS:", 0, 5, "SYS:"},
      {"and again", true, 0, 0, "SYS:", 0, 6, "SYS:"},
      {"relative to a base handle", true, 'H', 2, "UTIL", 0, 7, "VOL1:APPS/UTIL"},
      {"up from the base", true, 'H', 2, "..\\HOME", 0, 7, "VOL1:HOME"},
      {"a leading separator is an empty component", true, 'H', 2, "\\UTIL", 0, 7, "VOL1:APPS/UTIL"},
      {"a volume overrides the base", true, 'H', 2, "SYS:LOGIN", 0, 7, "SYS:LOGIN"},
      {"lower-case letter", true, 'h', 0, "SYS:PUBLIC/UTIL", 0, 7, "SYS:PUBLIC/UTIL"},
      {"above the base's volume", true, 'H', 2, "../..", 255, 0, nullptr},
      {"base not allocated", true, 'H', 99, "UTIL", 155, 0, nullptr},
      {"no base and no volume", true, 'H', 0, "PUBLIC", 255, 0, nullptr},
      {"no such volume", true, 'H', 0, "VOL9:APPS", 255, 0, nullptr},
      {"no such directory", true, 'H', 0, "SYS:PUBLIC/NOPE", 255, 0, nullptr},
      {"a letter past Z", true, '[', 0, "SYS:PUBLIC", 253, 0, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    std::uint8_t number = 0;
    EXPECT_EQ(Allocate(Pc(), s.permanent, s.letter, s.path, s.base, &number), s.code);
    // A refused step has no handle to look at; its number and directory in the table are only
    // fillers.
    if (s.code == 0) {
      EXPECT_EQ(number, s.number);
      EXPECT_EQ(HandlePath(Pc(), number), s.directory);
    }
  }
  // The high byte is the status (01h permanent, 02h temporary) and the low byte the handle. Handle
  // 4 came from the fourth step; the later steps name H: or no letter and so leave G: alone.
  EXPECT_EQ(DriveInformation(Pc(), 6), 0x0204) << "G: on its latest temporary handle";
  EXPECT_EQ(DriveInformation(Pc(), 7), 0x0107);
  const ws::State after = Pc().Snapshot();
  // Handle 1 from the standard state plus 2 to 7. Re-pointing and the refused steps added none.
  ASSERT_EQ(after.connections[0].handles.size(), 7u);
  // G:'s permanent handle outlives the temporary ones made for the same letter, and its path is
  // stored in upper case although "vol1:apps" was given.
  EXPECT_EQ(after.connections[0].handles[1], (ws::Handle{.number = 2,
                                                         .directory = "VOL1:APPS",
                                                         .kind = ws::HandleKind::kPermanent,
                                                         .drive = 'G'}));
}

// Allocation, release and path requests act on the preferred connection, so the same number can
// mean different directories. Moving G: to connection 2 does not free the handle it had on
// connection 1.
TEST_F(ServerTest, HandlesArePerConnection) {
  std::uint8_t onFirst = 0;
  ASSERT_EQ(Allocate(Pc(), true, 'G', "SYS:PUBLIC", 0, &onFirst), 0);
  SetPreferred(Pc(), 2);
  std::uint8_t onSecond = 0;
  ASSERT_EQ(Allocate(Pc(), true, 'G', "SYS:DATA", 0, &onSecond), 0);
  EXPECT_EQ(onSecond, 1) << "connection 2 numbers its own handles";
  EXPECT_EQ(HandlePath(Pc(), 1), "SYS:DATA");
  EXPECT_EQ(Release(Pc(), onFirst), 155) << "connection 2 has no handle 2";
  SetPreferred(Pc(), 1);
  EXPECT_EQ(HandlePath(Pc(), onFirst), "SYS:PUBLIC") << "kept until released";
  // Connection 1 is preferred again, yet G: still reports handle 1, the one on connection 2: a
  // drive keeps the connection it was mapped on, whatever is preferred now.
  EXPECT_EQ(DriveInformation(Pc(), 6), 0x0101);
  EXPECT_EQ(Pc().Snapshot().drives[6].connection, 2);
}

TEST_F(ServerTest, ReleasingUnmapsEveryDriveOnThatHandle) {
  state_.drives[7] =
      ws::Drive{.status = 0x01, .connection = 1, .handle = 1};  // H: shares F:'s handle
  // Status 81h is a local drive (80h) with a permanent mapping (01h) laid over it.
  state_.drives[2] = ws::Drive{
      .status = 0x81, .folder = "c", .currentDirectory = "DOS", .connection = 1, .handle = 1};
  EXPECT_EQ(Release(Pc(), 1), 0);
  EXPECT_EQ(DriveInformation(Pc(), 5), 0);
  EXPECT_EQ(DriveInformation(Pc(), 7), 0);
  // Only the mapping goes: 81h loses 01h and the handle becomes 0, while F: and H:, which have no
  // local drive beneath, drop to 0 altogether.
  EXPECT_EQ(DriveInformation(Pc(), 2), 0x8000);
  EXPECT_EQ(Release(Pc(), 1), 155);
  EXPECT_EQ(Release(Pc(), 0), 155);
  const ws::State after = Pc().Snapshot();
  EXPECT_TRUE(after.connections[0].handles.empty());
  // Comparing the whole drive also shows that connection and handle return to their defaults and
  // that the local folder and current directory survive the release.
  EXPECT_EQ(after.drives[2], (ws::Drive{.status = 0x80, .folder = "c", .currentDirectory = "DOS"}));
}

TEST_F(ServerTest, NoFreeHandleGives157) {
  std::uint8_t number = 0;
  // Handle 1 is already taken, so 254 allocations use up the numbers 2 to 255. Handle numbers are
  // one byte and 0 is not a handle.
  for (int i = 2; i <= 255; ++i) {
    ASSERT_EQ(Allocate(Pc(), false, 0, "SYS:", 0, &number), 0) << i;
  }
  EXPECT_EQ(number, 255);
  EXPECT_EQ(Allocate(Pc(), false, 'G', "SYS:"), 157);
  EXPECT_EQ(DriveInformation(Pc(), 6), 0) << "a refused allocation maps nothing";
  // This makes 40 the one free number, so the next allocation has to find a gap instead of
  // counting on from the last handle.
  ASSERT_EQ(Release(Pc(), 40), 0);
  ASSERT_EQ(Allocate(Pc(), false, 'G', "SYS:", 0, &number), 0);
  EXPECT_EQ(number, 40);
}

TEST_F(ServerTest, AllocationTakesTheLowestFreeNumberAndKeepsHandlesInOrder) {
  using Numbers = std::vector<std::uint8_t>;
  struct Case {
    const char* what;
    Numbers before;  // connection 1's handles, in the state's order
    // True asks for a permanent handle, which re-uses the one G: already has; false asks for a
    // temporary one, which takes a new number even where G: owns handle 4.
    bool permanentForG;
    std::uint8_t number;
    Numbers after;
  } cases[] = {
      {"none in use", {}, false, 1, {1}},
      {"after the last", {1, 2}, false, 3, {1, 2, 3}},
      {"into the first gap", {1, 3, 4, 6}, false, 2, {1, 2, 3, 4, 6}},
      {"below every number", {2, 3}, false, 1, {1, 2, 3}},
      {"a state out of order is put in order", {4, 1, 2}, false, 3, {1, 2, 3, 4}},
      {"re-pointing G's handle keeps the order", {4, 1, 2}, true, 4, {4, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_ = ws_test::StandardState(tree_);
    // F: stands on handle 1 in the standard state, and several cases have no such handle;
    // unmapping it keeps the drive from pointing at nothing.
    state_.drives[5] = ws::Drive{};
    std::vector<ws::Handle>& handles = state_.connections[0].handles;
    handles.clear();
    for (std::uint8_t n : c.before) {
      // Number 4 is given to G: and the others to no letter, so in the last case the permanent
      // request finds handle 4 and changes it in place.
      handles.push_back({.number = n,
                         .directory = "SYS:",
                         .kind = ws::HandleKind::kPermanent,
                         .drive = n == 4 ? 'G' : '\0'});
    }
    pc_.reset();
    std::uint8_t number = 0;
    ASSERT_EQ(Allocate(Pc(), c.permanentForG, 'G', "SYS:PUBLIC", 0, &number), 0);
    EXPECT_EQ(number, c.number);
    const ws::State snapshot = Pc().Snapshot();
    Numbers after;
    for (const ws::Handle& h : snapshot.connections[0].handles) {
      after.push_back(h.number);
    }
    // The stored order matters as well as the numbers: a new handle goes in by number, so {1, 3,
    // 4, 6} gains 2 between 1 and 3. Re-pointing inserts nothing and leaves {4, 1, 2} as it was.
    EXPECT_EQ(after, c.after);
  }
}

TEST_F(ServerTest, VolumeAndServerInformation) {
  PacketResult r = Request(Pc(), 0xE2, HandlePacket(0x15, 1), 28);
  ASSERT_EQ(r.al, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.area[10])), "SYS");
  EXPECT_EQ(r.area[0], 0) << "numbers are high byte first";
  EXPECT_EQ(r.area[1], 8);
  EXPECT_EQ(Request(Pc(), 0xE2, HandlePacket(0x15, 9), 28).al, 155);

  r = Request(Pc(), 0xE3, {0x11}, 128);
  ASSERT_EQ(r.al, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.area[0])), "SRV");
  EXPECT_EQ(r.area[48], 3);
  EXPECT_EQ(r.area[49], 11);
  SetPreferred(Pc(), 2);
  // The same packet now describes the other server, since requests follow the preferred
  // connection.
  r = Request(Pc(), 0xE3, {0x11}, 128);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.area[0])), "SRV2");
  EXPECT_EQ(r.area[48], 2);
  EXPECT_EQ(r.area[49], 15);
}

// Code 252 means no object of that name and type, 251 an object without that property or segment.
// Names match in either case, as "srv" and "net_address" show.
TEST_F(ServerTest, ReadPropertyOfTheBindery) {
  struct Case {
    std::uint16_t type;
    const char* object;
    std::uint8_t segment;
    const char* property;
    std::uint8_t code;
    std::uint8_t lastAddressByte;
  } cases[] = {
      {4, "SRV2", 1, "NET_ADDRESS", 0, 0x02}, {4, "srv", 1, "net_address", 0, 0x01},
      {4, "FAR", 1, "NET_ADDRESS", 0, 0x03},  {4, "NOPE", 1, "NET_ADDRESS", 252, 0},
      {1, "SRV2", 1, "NET_ADDRESS", 252, 0},  {4, "SRV2", 1, "PASSWORD", 251, 0},
      {4, "SRV2", 2, "NET_ADDRESS", 251, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + " " + c.property);
    const PacketResult r =
        Request(Pc(), 0xE3, ReadPropertyPacket(c.type, c.object, c.segment, c.property), 130);
    ASSERT_EQ(r.al, c.code);
    if (c.code == 0) {
      // The value opens with the server's ten address bytes, so index 9 is the last of them and
      // tells the servers apart.
      EXPECT_EQ(r.area[9], c.lastAddressByte);
      EXPECT_EQ(r.area[10], 0x04) << "the socket follows, high byte first";
      EXPECT_EQ(r.area[11], 0x51);
      EXPECT_EQ(Bytes(r.area.begin() + 12, r.area.end()), Bytes(118, 0));
    }
  }
  // Locked only after the loop, because the lock turns a lookup that succeeded above into 254. The
  // workstation must be rebuilt to take it in.
  state_.servers[0].binderyLocked = true;
  pc_.reset();
  EXPECT_EQ(Request(Pc(), 0xE3, ReadPropertyPacket(4, "SRV", 1, "NET_ADDRESS"), 130).al, 254);
}

TEST_F(ServerTest, PacketsAreCheckedAgainstTheirLengthWord) {
  const Bytes alloc = AllocPacket(0x12, 0, 'G', "SYS:PUBLIC");
  const Bytes property = ReadPropertyPacket(4, "SRV", 1, "NET_ADDRESS");
  struct Case {
    const char* what;
    std::uint8_t function;
    Bytes packet;
    // The length word to send, where -1 stands for the packet's own size. Other values cut the
    // packet short: 4 + 9 covers the four bytes before the path but only nine of the ten
    // characters of SYS:PUBLIC.
    int length;
  } cases[] = {
      {"empty", 0xE2, {}, -1},
      {"path of handle without the handle", 0xE2, {0x01, 1}, 1},
      {"allocate without n", 0xE2, alloc, 3},
      {"allocate whose path passes the length", 0xE2, alloc, 4 + 9},
      {"release without the handle", 0xE2, {0x14, 1}, 1},
      {"volume information without the handle", 0xE2, {0x15, 1}, 1},
      {"unknown directory request", 0xE2, {0x99, 1}, -1},
      {"empty", 0xE3, {}, -1},
      {"property without n", 0xE3, property, 3},
      {"property whose name passes the length", 0xE3, property, 6},
      {"property without the segment", 0xE3, property, 4 + 3},
      {"property without m", 0xE3, property, 4 + 3 + 1},
      {"property name passes the length", 0xE3, property, static_cast<int>(property.size()) - 1},
      {"object name of 48", 0xE3, ReadPropertyPacket(4, std::string(48, 'S'), 1, "X"), -1},
      {"property name of 16", 0xE3, ReadPropertyPacket(4, "SRV", 1, std::string(16, 'P')), -1},
      {"unknown server request", 0xE3, {0x99}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PacketResult r = Request(Pc(), c.function, c.packet, 256, c.length);
    EXPECT_EQ(r.al, 253);
    EXPECT_EQ(r.area, Canaries(256)) << "a refused request writes no reply";
  }
  // The cut-off allocations were refused before they changed anything: G: is unmapped and
  // connection 1 still has just its first handle.
  EXPECT_EQ(DriveInformation(Pc(), 6), 0);
  EXPECT_EQ(Pc().Snapshot().connections[0].handles.size(), 1u);
  // Bytes past the length word are not part of the packet.
  Bytes trailing = AllocPacket(0x12, 0, 'G', "");
  for (char c : std::string("SYS:PUBLIC")) {
    trailing.push_back(static_cast<std::uint8_t>(c));
  }
  // Both the path's own length of 0 and the length word of 4 leave the ten added characters out.
  // The packet is well formed, so the code is 255 for the path and not 253.
  EXPECT_EQ(Request(Pc(), 0xE2, trailing, 2, 4).al, 255) << "an empty path names no volume";
}

TEST_F(ServerTest, RepliesStayWithinTheirLengthWord) {
  struct Case {
    const char* what;
    std::uint8_t function;
    Bytes packet;
    // The room the caller offers. A reply that needs more is refused whole, not cut: SYS:LOGIN
    // takes 1 + 9 bytes, so 9 gives 253 and 10 succeeds.
    std::uint16_t replyLength;
    std::uint8_t code;
  } cases[] = {
      {"path needs 1 + 9", 0xE2, HandlePacket(0x01, 1), 9, 253},
      {"path fits exactly", 0xE2, HandlePacket(0x01, 1), 10, 0},
      {"allocate needs 2", 0xE2, AllocPacket(0x12, 0, 'G', "SYS:"), 1, 253},
      {"release writes nothing", 0xE2, HandlePacket(0x14, 99), 0, 155},
      {"volume name does not fit", 0xE2, HandlePacket(0x15, 1), 25, 253},
      {"volume name fits", 0xE2, HandlePacket(0x15, 1), 26, 0},
      {"versions do not fit", 0xE3, {0x11}, 49, 253},
      {"versions fit", 0xE3, {0x11}, 50, 0},
      {"property value does not fit", 0xE3, ReadPropertyPacket(4, "SRV", 1, "NET_ADDRESS"), 127,
       253},
      {"property value fits", 0xE3, ReadPropertyPacket(4, "SRV", 1, "NET_ADDRESS"), 128, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PacketResult r = Request(Pc(), c.function, c.packet, c.replyLength);
    EXPECT_EQ(r.al, c.code);
    // Bytes just behind the reply area must stay untouched whether the request succeeds or fails.
    EXPECT_EQ(r.past, Canaries(ws_test::kCanaryBytes));
    if (c.code != 0) {
      EXPECT_EQ(r.area, Canaries(c.replyLength));
    } else {
      EXPECT_NE(r.area, Canaries(c.replyLength));
    }
  }
  EXPECT_EQ(DriveInformation(Pc(), 6), 0) << "the refused allocation mapped nothing";
}

}  // namespace
