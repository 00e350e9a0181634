// The directory and server requests against the emulated workstation: the
// packets the system builds must be the ones its servers parse.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/ws_test_state.h"
#include "pc/workstation.h"
#include "support/scripted_machine.h"
#include "system/directry/crtprmhd.h"
#include "system/directry/crttmphd.h"
#include "system/directry/delhndl.h"
#include "system/directry/gdirpath.h"
#include "system/directry/volinfo.h"
#include "system/fserver/servinf1.h"
#include "system/shell/shell.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;

TEST(RequestsOnTheWorkstation, HandleLifeCycleThroughEveryRequest) {
  ws_test::HostTree tree;
  ws::pc::Workstation workstation(ws_test::StandardState(tree));
  BoundScope scope{workstation};

  for (const auto allocate : {AllocPermanentDirectoryHandle, AllocTemporaryDirectoryHandle}) {
    BYTE handle = 0;
    ASSERT_EQ(allocate(0, "VOL1:apps\\util", 'G', &handle, nullptr), 0);
    WORD connection = 0;
    BYTE driveHandle = 0;
    EXPECT_NE(GetDriveInformation('G' - 'A', &connection, &driveHandle) & 0x03, 0);
    EXPECT_EQ(driveHandle, handle);
    EXPECT_EQ(connection, 1);

    char path[256];
    ASSERT_EQ(GetDirectoryPath(handle, path), 0);
    EXPECT_STREQ(path, "VOL1:APPS/UTIL");
    char volume[16];
    ASSERT_EQ(GetVolumeInfoWithHandle(handle, volume, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr),
              0);
    EXPECT_STREQ(volume, "VOL1");

    BYTE relative = 0;
    ASSERT_EQ(allocate(handle, "..", 'H', &relative, nullptr), 0);
    ASSERT_EQ(GetDirectoryPath(relative, path), 0);
    EXPECT_STREQ(path, "VOL1:APPS");

    EXPECT_EQ(DeallocateDirectoryHandle(relative), 0);
    EXPECT_EQ(DeallocateDirectoryHandle(handle), 0);
    EXPECT_NE(GetDirectoryPath(handle, path), 0);
    EXPECT_EQ(GetDriveInformation('G' - 'A', nullptr, nullptr) & 0x03, 0);
  }
  BYTE handle = 0xAA;
  EXPECT_NE(AllocPermanentDirectoryHandle(0, "SYS:NOWHERE", 'G', &handle, nullptr), 0);
  EXPECT_EQ(handle, 0xAA);
}

TEST(RequestsOnTheWorkstation, ServerInformationOfTheSelectedServer) {
  ws_test::HostTree tree;
  ws::pc::Workstation workstation(ws_test::StandardState(tree));
  BoundScope scope{workstation};
  char name[48];
  BYTE major = 0;
  BYTE minor = 0;
  ASSERT_EQ(GetFileServerInformation(name, &major, &minor, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr),
            0);
  EXPECT_STREQ(name, "SRV");
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 11);
}

}  // namespace
}  // namespace drivemap
