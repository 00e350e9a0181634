/*
 * Checks GetVolumeInfoWithHandle by giving each number in the reply its own value, so that a field
 * read from a wrong offset or in the wrong byte order shows up. Other tests cover the end of the
 * volume name, null out parameters and a failed call.
 */
#include "system/directry/volinfo.h"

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

// A whole reply buffer (30 bytes) with a distinct number at every number
// offset and the given 16 name bytes at offset 12.
std::vector<std::uint8_t> VolumeReply(const std::string& name16) {
  std::vector<std::uint8_t> reply(30, 0);
  // The bytes count upwards through the offsets: offset 2 gets 01 02, offset 4 gets 03 04, and
  // offset 28 gets 0B 0C.
  const std::array<std::size_t, 6> offsets = {2, 4, 6, 8, 10, 28};
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    reply[offsets[i]] = static_cast<std::uint8_t>(2 * i + 1);
    reply[offsets[i] + 1] = static_cast<std::uint8_t>(2 * i + 2);
  }
  // At most 16 bytes are copied, to offsets 12 to 27; a shorter name is followed by the zeros
  // already there.
  std::memcpy(reply.data() + 12, name16.data(), std::min<std::size_t>(name16.size(), 16));
  return reply;
}

class VolumeInfoTest : public ::testing::Test {
 protected:
  ScriptedMachine m;
  BoundScope scope{m};
  Exchange seen;
  // 0xEEEE occurs in no reply, so it marks a number that was not written.
  std::array<WORD, 6> n{0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
  char name[20];
  VolumeInfoTest() { std::memset(name, 'x', sizeof name); }
  CCODE Ask(BYTE handle) {
    return GetVolumeInfoWithHandle(handle, name, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]);
  }
};

TEST_F(VolumeInfoTest, FieldsAtTheirOffsetsWithTheFirstTwoNumbersCrossed) {
  // The explicit length 8 keeps the bytes behind the NUL, which must not reach name; name[4]
  // checks that.
  m.ExpectAh(0xE2, AnswerRequest(&seen, VolumeReply(std::string("SYS\0junk", 8)), 0));
  EXPECT_EQ(Ask(3), 0);
  EXPECT_EQ(seen.request, (std::vector<std::uint8_t>{0x02, 0x00, 0x15, 0x03}));
  ASSERT_EQ(seen.reply.size(), 30u);
  EXPECT_EQ(seen.reply[0], 28);
  EXPECT_EQ(seen.reply[1], 0);
  // Numbers are read high byte first. The first parameter takes offset 4 and the second offset 2;
  // the rest follow in order.
  EXPECT_EQ(n, (std::array<WORD, 6>{0x0304, 0x0102, 0x0506, 0x0708, 0x090A, 0x0B0C}));
  EXPECT_STREQ(name, "SYS");
  EXPECT_EQ(name[4], 'x');
}

TEST_F(VolumeInfoTest, NameWithoutNulIsCutAtTheBuffersLastByte) {
  // All 16 name bytes are filled, so the NUL has to take the place of the last one, at name[15].
  m.ExpectAh(0xE2, AnswerRequest(&seen, VolumeReply(std::string(16, 'V')), 0));
  EXPECT_EQ(Ask(3), 0);
  EXPECT_EQ(std::string(name), std::string(15, 'V'));
  EXPECT_EQ(name[16], 'x');
}

TEST_F(VolumeInfoTest, EveryOutParameterNullStillSendsTheRequest) {
  m.ExpectAh(0xE2, AnswerRequest(&seen, VolumeReply("SYS"), 0x98));
  EXPECT_EQ(
      GetVolumeInfoWithHandle(3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      0x98);
  EXPECT_TRUE(seen.made);
}

TEST_F(VolumeInfoTest, FailureLeavesEveryOutParameterAsItWas) {
  m.ExpectAh(0xE2, AnswerRequest(&seen, VolumeReply("SYS"), 0x9B));
  EXPECT_EQ(Ask(3), 0x9B);
  EXPECT_EQ(n, (std::array<WORD, 6>{0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE}));
  EXPECT_EQ(name[0], 'x');
}

}  // namespace
}  // namespace drivemap
