/*
 * Checks how GetFileServerInformation builds its request and spreads the reply over its out
 * parameters. Each test scripts one answer to function E3h, makes the call and compares the
 * caller's variables with the marker values they held before. The exchange recorded in seen also
 * shows the request bytes and the reply area as they were sent.
 */
#include "system/fserver/servinf1.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "support/request_capture.h"

namespace drivemap {
namespace {

using testing_support::AnswerRequest;
using testing_support::BoundScope;
using testing_support::Exchange;
using testing_support::ScriptedMachine;

std::vector<std::uint8_t> ServerReply(const std::string& name) {
  // The first two bytes stay 0; the name starts at offset 2.
  std::vector<std::uint8_t> reply(2 + name.size(), 0);
  std::memcpy(reply.data() + 2, name.data(), name.size());
  return reply;
}

class ServerInformationTest : public ::testing::Test {
 protected:
  ScriptedMachine m;
  BoundScope scope{m};
  Exchange seen;
  char name[52];
  // Marker values: a parameter the call leaves alone still reads 0xEE or 0xEEEE, which differs
  // from a field cleared to 0.
  std::array<BYTE, 5> b{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  std::array<WORD, 4> w{0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
  ServerInformationTest() { std::memset(name, 'x', sizeof name); }
  CCODE Ask() {
    return GetFileServerInformation(name, &b[0], &b[1], &w[0], &w[1], &w[2], &b[2], &b[3], &b[4],
                                    &w[3]);
  }
};

TEST_F(ServerInformationTest, FieldsAtTheirOffsets) {
  // The explicit length keeps the bytes behind the NUL, so name[4] would change if more than the
  // string were copied.
  std::vector<std::uint8_t> reply = ServerReply(std::string("SRV\0junk", 8));
  reply.resize(130, 0);
  const std::vector<std::pair<std::size_t, std::uint8_t>> bytes = {
      {50, 3},    {51, 11},   {52, 0x01}, {53, 0x02}, {54, 0x03}, {55, 0x04}, {56, 0x05},
      {57, 0x06}, {58, 0x07}, {59, 0x08}, {60, 0x09}, {61, 0x0A}, {62, 0x0B}, {63, 0xFF}};
  for (const auto& [offset, value] : bytes) {
    reply[offset] = value;
  }
  m.ExpectAh(0xE3, AnswerRequest(&seen, reply, 0));
  EXPECT_EQ(Ask(), 0);
  EXPECT_EQ(seen.request, (std::vector<std::uint8_t>{0x01, 0x00, 0x11}));
  EXPECT_STREQ(name, "SRV");
  EXPECT_EQ(name[4], 'x');
  EXPECT_EQ(b, (std::array<BYTE, 5>{3, 11, 0x07, 0x08, 0x09}));
  // Words arrive high byte first: 0x01 at offset 52 and 0x02 at 53 give 0x0102. The 0xFF at 63
  // lies behind the last word and must not show up.
  EXPECT_EQ(w, (std::array<WORD, 4>{0x0102, 0x0304, 0x0506, 0x0A0B}));
}

TEST_F(ServerInformationTest, ReplyAreaIsSentClearedSoUnwrittenFieldsReadZero) {
  m.ExpectAh(0xE3, AnswerRequest(&seen, ServerReply("SRV"), 0));
  EXPECT_EQ(Ask(), 0);
  std::vector<std::uint8_t> cleared(130, 0);
  // The area's 130 bytes less the two in front leave 128.
  cleared[0] = 128;
  EXPECT_EQ(seen.reply, cleared);
  EXPECT_STREQ(name, "SRV");
  EXPECT_EQ(b, (std::array<BYTE, 5>{}));
  EXPECT_EQ(w, (std::array<WORD, 4>{}));
}

TEST_F(ServerInformationTest, NameWithoutNulIsCutAtTheBuffersLastByte) {
  m.ExpectAh(0xE3, AnswerRequest(&seen, ServerReply(std::string(48, 'S')), 0));
  EXPECT_EQ(GetFileServerInformation(name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr),
            0);
  // Of the 48 characters 47 are kept; the NUL goes to name[47] and name[48] is untouched.
  EXPECT_EQ(std::string(name), std::string(47, 'S'));
  EXPECT_EQ(name[48], 'x');
}

TEST_F(ServerInformationTest, FailureLeavesEveryOutParameterAsItWas) {
  std::vector<std::uint8_t> reply = ServerReply("SRV");
  // Filled with 0x33, so that any field copied despite the failure would be seen.
  reply.resize(130, 0x33);
  m.ExpectAh(0xE3, AnswerRequest(&seen, reply, 0xFF));
  EXPECT_EQ(Ask(), 0xFF);
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(b, (std::array<BYTE, 5>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(w, (std::array<WORD, 4>{0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE}));
}

}  // namespace
}  // namespace drivemap
