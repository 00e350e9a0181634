/*
 * Checks how GetConnectionID turns a server name into a connection number. It first reads the
 * server's NET_ADDRESS property with an E3h request, then gets the connection table through EF03h
 * and looks for a slot in use that holds the same address. The fixture scripts these two answers,
 * so a test calls AnswerProperty before AnswerTable, and it keeps the request packet for
 * inspection.
 */
#include "system/wrkstn/gconnid.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/scripted_machine.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;
using testing_support::ScriptedMachine;
using Bytes = std::vector<std::uint8_t>;

constexpr seam::FarPtr kConnTable{0x3000, 0x0020};
const Bytes kAddress = {0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0xAB};

// The NET_ADDRESS value a server gives: the address and a socket.
Bytes NetAddress(Bytes address, Bytes socket = {0x04, 0x51}) {
  address.insert(address.end(), socket.begin(), socket.end());
  address.resize(130, 0);
  return address;
}

// One 32-byte table entry: the in-use byte, a zero, then the ten address bytes at offsets 2 to 11.
struct Slot {
  int index;  // 0-based
  std::uint8_t inUse;
  Bytes address;
  Bytes following = {};  // bytes 12.. of the slot
};

class GetConnectionIDTest : public ::testing::Test {
 protected:
  void AnswerProperty(std::uint8_t ccode, const Bytes& reply) {
    m.ExpectAh(0xE3, [this, ccode, reply](seam::Registers& r, ScriptedMachine& mm) {
      const Bytes length = mm.Peek({r.ds, r.si}, 2);
      // The length word, low byte first, tells how much to keep; the word itself is kept too.
      request = mm.Peek({r.ds, r.si}, 2 + (length[0] | (length[1] << 8)));
      // The reply begins after its own length word, hence the 2.
      mm.Poke({r.es, static_cast<std::uint16_t>(r.di + 2)}, reply);
      r.set_al(ccode);
    });
  }
  void AnswerTable(std::uint8_t al, const std::vector<Slot>& slots) {
    for (const Slot& s : slots) {
      Bytes entry = {s.inUse, 0};
      entry.insert(entry.end(), s.address.begin(), s.address.end());
      entry.insert(entry.end(), s.following.begin(), s.following.end());
      m.Poke({kConnTable.segment, static_cast<std::uint16_t>(kConnTable.offset + 32 * s.index)},
             entry);
    }
    m.ExpectAx(0xEF03, [al](seam::Registers& r, ScriptedMachine&) {
      r.es = kConnTable.segment;
      r.si = kConnTable.offset;
      r.set_al(al);
    });
  }

  ScriptedMachine m;
  BoundScope scope{m};
  Bytes request;
};

TEST_F(GetConnectionIDTest, AsksTheBinderyForTheServersAddress) {
  AnswerProperty(0, NetAddress(kAddress));
  AnswerTable(0, {{0, 1, kAddress}});
  WORD id = 0;
  EXPECT_EQ(GetConnectionID("Srv2", &id), 0);
  EXPECT_EQ(id, 1);
  // The length 21 is 1 for the function, 2 for the type, 1 + 4 for the name, 1 for the segment and
  // 1 + 11 for the property. The type goes high byte first, unlike the length, and the name is
  // sent as given, not in upper case.
  const Bytes expected = {21,  0,   0x3D, 0x00, 0x04, 4,   'S', 'r', 'v', '2', 1,  11,
                          'N', 'E', 'T',  '_',  'A',  'D', 'D', 'R', 'E', 'S', 'S'};
  EXPECT_EQ(request, expected);
}

TEST_F(GetConnectionIDTest, WalksTheSlotsForTheAddress) {
  Bytes other = kAddress;
  other[9] = 0xAC;  // differs in the last compared byte only
  Bytes firstDiffers = kAddress;
  firstDiffers[0] = 1;
  struct Case {
    const char* name;
    std::vector<Slot> slots;
    CCODE ccode;
    WORD id;
  };
  // The result is the slot index plus one, so index 7 gives 8. An in-use byte of FFh counts as
  // well as 1. Without a match the code is 248 and the 77 stays.
  const Case cases[] = {
      {"match in the last slot", {{0, 1, other}, {7, 1, kAddress}}, 0, 8},
      {"lower slot wins", {{2, 1, kAddress}, {5, 1, kAddress}}, 0, 3},
      {"slot not in use never matches", {{1, 0, kAddress}, {4, 0xFF, kAddress}}, 0, 5},
      {"only ten bytes compared", {{3, 1, kAddress, {0x99, 0x99, 0x99}}}, 0, 4},
      {"no slot holds the address",
       {{0, 1, other}, {1, 1, firstDiffers}, {2, 0, kAddress}},
       248,
       77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears all eight slots, or entries of the case before could still match.
    m.Poke(kConnTable, Bytes(8 * 32, 0));
    AnswerProperty(0, NetAddress(kAddress, {0x12, 0x34}));
    AnswerTable(0, c.slots);
    WORD id = 77;
    EXPECT_EQ(GetConnectionID("SRV", &id), c.ccode);
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(GetConnectionIDTest, FailuresPassThroughAndLeaveTheConnection) {
  // Unknown to the answering server's bindery: no table is asked for.
  AnswerProperty(0xFC, NetAddress(kAddress));
  WORD id = 5;
  EXPECT_EQ(GetConnectionID("NOSUCH", &id), 0xFC);
  EXPECT_EQ(id, 5);
  EXPECT_TRUE(m.Done());

  AnswerProperty(0, NetAddress(kAddress));
  // The slot would match, but the nonzero AL of the table call ends the search and is returned.
  AnswerTable(0x01, {{0, 1, kAddress}});
  EXPECT_EQ(GetConnectionID("SRV", &id), 0x01);
  EXPECT_EQ(id, 5);
}

}  // namespace
}  // namespace drivemap
