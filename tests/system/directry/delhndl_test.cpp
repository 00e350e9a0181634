/*
 * Checks that releasing a directory handle sends the subfunction and the handle, offers a reply
 * area with no room beyond its length word, and returns the completion code unchanged, for success
 * and failure alike.
 */
#include "system/directry/delhndl.h"

#include <gtest/gtest.h>

#include "support/request_capture.h"

namespace drivemap {
namespace {

using testing_support::AnswerRequest;
using testing_support::BoundScope;
using testing_support::Exchange;
using testing_support::ScriptedMachine;

TEST(DeallocateDirectoryHandle, FourByteRequestEmptyReplyAndTheCodeAsResult) {
  for (const std::uint8_t code : {std::uint8_t{0x00}, std::uint8_t{0x9B}}) {
    SCOPED_TRACE(code);
    // A new machine for each code keeps the recorded calls and expectations apart.
    ScriptedMachine m;
    BoundScope scope{m};
    Exchange seen;
    m.ExpectAh(0xE2, AnswerRequest(&seen, {}, code));
    EXPECT_EQ(DeallocateDirectoryHandle(0x42), code);
    EXPECT_EQ(seen.request, (std::vector<std::uint8_t>{0x02, 0x00, 0x14, 0x42}));
    EXPECT_EQ(seen.reply, (std::vector<std::uint8_t>{0x00, 0x00}));
  }
}

}  // namespace
}  // namespace drivemap
