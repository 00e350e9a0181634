// The forms of ParsePath against the emulated workstation, set up as the
// scripted one: F: a network drive on FSRV/SYS whose current directory is
// PUBLIC\UTIL, C: a local drive whose current directory is DOS, DEFSRV the
// default server.
#include <gtest/gtest.h>

#include "fixtures/ws_test_state.h"
#include "pc/workstation.h"
#include "state/state.h"
#include "support/scripted_machine.h"
#include "system/directry/fullpath.h"
#include "system/misc/getpath.h"
#include "system/misc/parse_cases.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;

class WorkstationPaths : public ::testing::Test {
 protected:
  ws_test::HostTree tree;

  WorkstationPaths() {
    tree.Folder("c/DOS");
    tree.Folder("defsrv/sys");
    tree.Folder("fsrv/sys/PUBLIC/UTIL");
  }

  // A row of the table varies just the default drive and whether C: and F: stand at their roots;
  // servers, connections and PATH are the same for every row.
  ws::State StateFor(const ParseCase& c) const {
    ws::State state;
    state.defaultDrive = c.defaultDrive;
    state.localDrives = 3;
    state.environment = {"PATH=C:\\DOS"};
    // 0x80 marks a local drive. A: and B: get no folder, so only C: has directories behind it.
    state.drives[0].status = 0x80;
    state.drives[1].status = 0x80;
    ws::Drive& cDrive = state.drives['C' - 'A'];
    cDrive.status = 0x80;
    cDrive.folder = "c";
    cDrive.currentDirectory = c.cAtRoot ? "" : "DOS";
    ws::Drive& fDrive = state.drives['F' - 'A'];
    // 0x01 marks a drive mapped through a permanent handle. The connection and handle numbers must
    // match the entry in slot 2 below, since F:'s directory is found through them.
    fDrive.status = 0x01;
    fDrive.connection = 2;
    fDrive.handle = 7;
    state.connections = {
        {.slot = 1, .server = "DEFSRV"},
        {.slot = 2,
         .server = "FSRV",
         .handles = {{.number = 7,
                      .directory = c.fAtRoot ? "SYS:" : "SYS:PUBLIC/UTIL",
                      .kind = ws::HandleKind::kPermanent,
                      .drive = 'F'}}},
    };
    // Starting from 0 lets the tests see whether a call left another connection preferred.
    state.preferredConnection = 0;
    state.primaryConnection = 1;
    ws::Server defsrv;
    defsrv.name = "DEFSRV";
    defsrv.address = {0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    defsrv.volumes = {{.name = "SYS", .folder = "defsrv/sys"}};
    ws::Server fsrv;
    fsrv.name = "FSRV";
    fsrv.address = {0, 0, 0, 2, 0, 0, 0, 0, 0, 1};
    fsrv.volumes = {{.name = "SYS", .folder = "fsrv/sys"}};
    state.servers = {defsrv, fsrv};
    state.baseFolder = tree.root();
    return state;
  }
};

TEST_F(WorkstationPaths, ParsePathForms) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.path);
    ws::pc::Workstation workstation(StateFor(c));
    // Declared after the workstation it binds, so it is destroyed first and never refers to a PC
    // that is gone.
    BoundScope scope{workstation};
    char server[50];
    char volume[16];
    char directory[256];
    ASSERT_EQ(ParsePath(c.path, server, volume, directory), 0);
    EXPECT_STREQ(server, c.server);
    EXPECT_STREQ(volume, c.volume);
    EXPECT_STREQ(directory, c.directory);
    EXPECT_EQ(workstation.Snapshot().preferredConnection, 0);
  }
}

TEST_F(WorkstationPaths, GetFullPathForms) {
  struct Case {
    char drive;
    std::uint8_t defaultServerVersion;  // the server asked first is the default one
    const char* fullPath;
  };
  // The version of the default server decides the form even though F: is on FSRV: from 2 up the
  // name is a server path, with 1 it stays a drive path. C: is local and has no server to name.
  const Case cases[] = {
      {'F', 3, "FSRV/SYS:PUBLIC/UTIL"},
      {'F', 2, "FSRV/SYS:PUBLIC/UTIL"},
      {'F', 1, "F:\\PUBLIC\\UTIL"},
      {'C', 3, "C:\\DOS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.drive) + " version " + std::to_string(c.defaultServerVersion));
    // The expected paths need a row in which neither C: nor F: stands at its root.
    ws::State state = StateFor(kParseCases[0]);
    // Server 0 is DEFSRV; FSRV's version is left alone.
    state.servers[0].versionMajor = c.defaultServerVersion;
    ws::pc::Workstation workstation(state);
    BoundScope scope{workstation};
    char fullPath[255];
    // Drives are numbered from 0 for A:, so F: is passed as 5.
    ASSERT_EQ(GetFullPath(static_cast<BYTE>(c.drive - 'A'), fullPath), 0);
    EXPECT_STREQ(fullPath, c.fullPath);
    EXPECT_EQ(workstation.Snapshot().preferredConnection, 0);
  }
}

}  // namespace
}  // namespace drivemap
