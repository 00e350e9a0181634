/*
 * Drives ReadPropertyValue against a scripted machine and checks the bytes on both sides of the
 * call: the packet at DS:SI, the reply length word at ES:DI, and what reaches the caller's
 * parameters. A test first queues an answer with AnswerE3 and then makes the call; the answer runs
 * inside that call and leaves what it saw in the fixture, so request and replyLength describe the
 * latest call.
 */
#include "system/bindery/readprop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_machine.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;
using testing_support::ScriptedMachine;
using Bytes = std::vector<std::uint8_t>;

// The sum is cut to 16 bits, so an offset wraps within its segment and the segment stays as it is.
seam::FarPtr Offset(seam::FarPtr at, int by) {
  return {at.segment, static_cast<std::uint16_t>(at.offset + by)};
}

class ReadPropertyTest : public ::testing::Test {
 protected:
  // Answers the next E3h call with completion code ccode after writing reply
  // into the reply area; keeps the request packet and the reply length word.
  void AnswerE3(std::uint8_t ccode, Bytes reply) {
    // ccode and reply are captured by value because the lambda runs after AnswerE3 has returned.
    m.ExpectAh(0xE3, [this, ccode, reply](seam::Registers& r, ScriptedMachine& mm) {
      const Bytes length = mm.Peek({r.ds, r.si}, 2);
      // The length word is stored low byte first and does not count itself: 20, 0 means 22 bytes
      // to keep.
      request = mm.Peek({r.ds, r.si}, 2 + (length[0] | (length[1] << 8)));
      replyLength = mm.Peek({r.es, r.di}, 2);
      mm.Poke(Offset({r.es, r.di}, 2), reply);
      r.set_al(ccode);
    });
  }

  // m must be declared before scope, which binds it and has to be destroyed first.
  ScriptedMachine m;
  BoundScope scope{m};
  Bytes request;
  Bytes replyLength;
};

TEST_F(ReadPropertyTest, SendsThePacketAndHandsOutTheReply) {
  Bytes reply(130);
  for (int i = 0; i < 128; ++i) {
    reply[i] = static_cast<std::uint8_t>(i + 1);
  }
  reply[128] = 0xFF;  // more segments
  reply[129] = 0x44;  // property flags
  AnswerE3(0, reply);

  BYTE value[129] = {};
  value[128] = 0xAA;  // canary behind the 128 bytes
  BYTE more = 0;
  BYTE flags = 0;
  EXPECT_EQ(ReadPropertyValue("Srv", 4, "NET_ADDRESS", 1, value, &more, &flags), 0);

  // The length 20 is 4 bytes up to the object name's length, 3 for the name, 2 for segment and
  // property length, and 11 for the property. The object type goes high byte first, unlike the
  // length word.
  const Bytes expected = {20,  0,   0x3D, 0x00, 0x04, 3,   'S', 'r', 'v', 1,   11,
                          'N', 'E', 'T',  '_',  'A',  'D', 'D', 'R', 'E', 'S', 'S'};
  EXPECT_EQ(request, expected);
  EXPECT_EQ(replyLength, (Bytes{130, 0}));
  EXPECT_EQ(Bytes(value, value + 128), Bytes(reply.begin(), reply.begin() + 128));
  EXPECT_EQ(value[128], 0xAA);
  EXPECT_EQ(more, 0xFF);
  EXPECT_EQ(flags, 0x44);
}

TEST_F(ReadPropertyTest, NamesAreCutToTheirFieldsAndCounted) {
  struct Case {
    std::size_t objectLength, propertyLength, n, m;
    WORD type;
  };
  // The cuts fall at 47 and 15 characters, so lengths just below, at and above them are tried.
  // Type 0x1234 has two different bytes and would show a swapped order.
  const Case cases[] = {
      {0, 0, 0, 0, 0x0004},     {46, 14, 46, 14, 0x1234},  {47, 15, 47, 15, 0x0004},
      {48, 16, 47, 15, 0xFFFF}, {200, 40, 47, 15, 0x0100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "object " << c.objectLength << ", property " << c.propertyLength);
    const std::string object(c.objectLength, 'O');
    const std::string property(c.propertyLength, 'P');
    AnswerE3(0, Bytes(130));
    BYTE value[128];
    ASSERT_EQ(
        ReadPropertyValue(object.c_str(), c.type, property.c_str(), 7, value, nullptr, nullptr), 0);
    ASSERT_EQ(request.size(), 2 + 6 + c.n + c.m);
    EXPECT_EQ(request[0] | (request[1] << 8), static_cast<int>(6 + c.n + c.m));
    EXPECT_EQ(request[3], c.type >> 8);
    EXPECT_EQ(request[4], c.type & 0xFF);
    EXPECT_EQ(request[5], c.n);
    EXPECT_EQ(std::string(request.begin() + 6, request.begin() + 6 + c.n), object.substr(0, c.n));
    EXPECT_EQ(request[6 + c.n], 7);
    EXPECT_EQ(request[7 + c.n], c.m);
    EXPECT_EQ(std::string(request.begin() + 8 + c.n, request.end()), property.substr(0, c.m));
  }
}

TEST_F(ReadPropertyTest, FailureTouchesNoOutParameter) {
  // The server has scribbled over the reply area before failing.
  AnswerE3(0xFB, Bytes(130, 0x5A));
  BYTE value[128];
  // Each output gets its own marker, none equal to the 0x5A in the reply, so a copied byte would
  // show.
  std::fill(std::begin(value), std::end(value), 0x11);
  BYTE more = 0x22;
  BYTE flags = 0x33;
  EXPECT_EQ(ReadPropertyValue("SRV", 4, "NET_ADDRESS", 1, value, &more, &flags), 0xFB);
  EXPECT_EQ(Bytes(value, value + 128), Bytes(128, 0x11));
  EXPECT_EQ(more, 0x22);
  EXPECT_EQ(flags, 0x33);
}

}  // namespace
}  // namespace drivemap
