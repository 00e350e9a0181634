// The permanent and temporary allocate requests, which differ only in their
// subfunction byte.
#include "system/directry/crtprmhd.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/request_capture.h"
#include "system/directry/crttmphd.h"

namespace drivemap {
namespace {

using testing_support::AnswerRequest;
using testing_support::BoundScope;
using testing_support::Exchange;
using testing_support::ScriptedMachine;

using Allocate = CCODE (*)(BYTE, const char*, BYTE, BYTE*, BYTE*);

// One allocate function with the subfunction byte its request must carry; the tests take both from
// GetParam().
struct Kind {
  const char* name;
  Allocate allocate;
  BYTE subfunction;
};

// GoogleTest finds this overload through the argument's namespace and shows the name instead of
// the raw bytes of the struct.
void PrintTo(const Kind& kind, std::ostream* os) {
  *os << kind.name;
}

class AllocateTest : public ::testing::TestWithParam<Kind> {
 protected:
  ScriptedMachine m;
  BoundScope scope{m};
  Exchange seen;
};

TEST_P(AllocateTest, RequestCarriesHandleLetterAndPathAsGiven) {
  // The two handle bytes sit at offsets 2 and 3 of the reply, behind its length word.
  m.ExpectAh(0xE2, AnswerRequest(&seen, {0, 0, 0x21, 0x05}, 0));
  BYTE handle = 0;
  BYTE second = 0;
  EXPECT_EQ(GetParam().allocate(7, "SYS:Public", 'G', &handle, &second), 0);
  // The length 14 counts the subfunction, handle, letter and path length bytes plus the 10
  // characters of the path, which is sent without a NUL.
  const std::vector<std::uint8_t> expected = {
      14, 0, GetParam().subfunction, 7, 'G', 10, 'S', 'Y', 'S', ':', 'P', 'u', 'b', 'l', 'i', 'c'};
  EXPECT_EQ(seen.request, expected);
  EXPECT_EQ(seen.reply.size(), 4u);
  EXPECT_EQ(seen.reply[0], 2);
  EXPECT_EQ(seen.reply[1], 0);
  EXPECT_EQ(handle, 0x21);
  EXPECT_EQ(second, 0x05);
}

TEST_P(AllocateTest, PathLengthsAtTheEdgesOfTheLengthByte) {
  struct Case {
    std::size_t n;
    std::vector<std::uint8_t> lengthWord;
  };
  // With 255 characters the length is 4 + 255 = 259, or 0x0103, stored low byte first as 03 01.
  // This also shows a carry into the high byte.
  for (const Case& c : {Case{0, {4, 0}}, Case{255, {0x03, 0x01}}}) {
    SCOPED_TRACE(c.n);
    const std::string path(c.n, 'D');
    // An ordered expectation answers one call, so each case queues its own.
    m.ExpectAh(0xE2, AnswerRequest(&seen, {0, 0, 1, 0}, 0));
    EXPECT_EQ(GetParam().allocate(0, path.c_str(), 'H', nullptr, nullptr), 0);
    ASSERT_EQ(seen.request.size(), 6 + c.n);
    EXPECT_EQ(std::vector<std::uint8_t>(seen.request.begin(), seen.request.begin() + 2),
              c.lengthWord);
    EXPECT_EQ(seen.request[5], c.n);
    EXPECT_EQ(std::string(seen.request.begin() + 6, seen.request.end()), path);
  }
}

TEST_P(AllocateTest, PathTooLongForTheLengthByteIsRefusedUnsent) {
  // 256 would become 0 in a single length byte. No answer is queued, so a request sent anyway
  // would fail the test too.
  const std::string path(256, 'D');
  BYTE handle = 0xAA;
  EXPECT_EQ(GetParam().allocate(0, path.c_str(), 'H', &handle, nullptr), kPathTooLong);
  EXPECT_TRUE(m.calls().empty());
  EXPECT_EQ(handle, 0xAA);
}

TEST_P(AllocateTest, FailureReturnsTheCodeAndWritesNothing) {
  // The reply holds plausible handles despite the failure code, so the untouched markers prove
  // that the code is checked before anything is copied out.
  m.ExpectAh(0xE2, AnswerRequest(&seen, {0, 0, 0x21, 0x05}, 0x9C));
  BYTE handle = 0xAA;
  BYTE second = 0xBB;
  EXPECT_EQ(GetParam().allocate(0, "SYS:X", 'G', &handle, &second), 0x9C);
  EXPECT_EQ(handle, 0xAA);
  EXPECT_EQ(second, 0xBB);
}

// Runs every AllocateTest once per kind; the last argument puts the kind's name into the test's
// name.
INSTANTIATE_TEST_SUITE_P(BothKinds, AllocateTest,
                         ::testing::Values(Kind{"Permanent", AllocPermanentDirectoryHandle, 0x12},
                                           Kind{"Temporary", AllocTemporaryDirectoryHandle, 0x13}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace drivemap
