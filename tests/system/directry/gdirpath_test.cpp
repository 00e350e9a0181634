/*
 * Checks GetDirectoryPath through its request bytes, the reply size it offers and the string it
 * leaves in the caller's buffer, including the longest path and a failed call.
 */
#include "system/directry/gdirpath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/request_capture.h"

namespace drivemap {
namespace {

using testing_support::AnswerRequest;
using testing_support::BoundScope;
using testing_support::Exchange;
using testing_support::ScriptedMachine;

// Builds a reply of two bytes for the length word, one length byte and the path without a NUL. The
// length byte limits path to 255 characters.
std::vector<std::uint8_t> PathReply(const std::string& path) {
  std::vector<std::uint8_t> reply = {0, 0, static_cast<std::uint8_t>(path.size())};
  reply.insert(reply.end(), path.begin(), path.end());
  return reply;
}

class GetDirectoryPathTest : public ::testing::Test {
 protected:
  ScriptedMachine m;
  BoundScope scope{m};
  Exchange seen;
  // 256 bytes for the path, then a canary.
  char buffer[260];
  GetDirectoryPathTest() { std::memset(buffer, 'x', sizeof buffer); }
};

TEST_F(GetDirectoryPathTest, RequestAndReplyOfEveryLength) {
  for (const std::string& path :
       {std::string(), std::string("SYS:PUBLIC/UTIL"), std::string(255, 'P')}) {
    SCOPED_TRACE(path.size());
    m.ExpectAh(0xE2, AnswerRequest(&seen, PathReply(path), 0));
    EXPECT_EQ(GetDirectoryPath(9, buffer), 0);
    EXPECT_EQ(seen.request, (std::vector<std::uint8_t>{0x02, 0x00, 0x01, 0x09}));
    // 258 is the length word plus the 256 bytes it announces, 0x0100 stored low byte first.
    ASSERT_EQ(seen.reply.size(), 258u);
    EXPECT_EQ(seen.reply[0], 0x00);
    EXPECT_EQ(seen.reply[1], 0x01);
    EXPECT_EQ(std::string(buffer), path);
    // A path of 255 characters and its NUL fill buffer[0] to buffer[255], so this is the first
    // byte that must stay untouched.
    EXPECT_EQ(buffer[256], 'x');
  }
}

TEST_F(GetDirectoryPathTest, FailureLeavesThePathAsItWas) {
  m.ExpectAh(0xE2, AnswerRequest(&seen, PathReply("SYS:"), 0x9B));
  EXPECT_EQ(GetDirectoryPath(9, buffer), 0x9B);
  EXPECT_EQ(buffer[0], 'x');
}

}  // namespace
}  // namespace drivemap
