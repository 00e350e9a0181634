// wsctl's commands that change a workstation (unmap and the authoring
// commands), check, and what show resolves, run as built on temporary
// workstations, with drivemap where a change must be seen by a mapping.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "programs/workstation_test.h"
#include "state/model.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOutcome;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
using Args = std::vector<std::string>;

// Runs the built wsctl and drivemap on a temporary workstation file and judges them by their text,
// their exit status and the file parsed back. A test builds its starting point with Map, or plants
// a state by editing what Load returns and handing it to Store, then runs a command and reads the
// result through Path, Vector, Status or Load. These readers parse the file anew on every call, so
// they see what the last program saved, while a State kept in a variable is a snapshot. Store
// writes the file directly, without any wsctl command, which is how states are planted that check
// has to report.
class WsctlEditTest : public testing_support::WorkstationTest {
 protected:
  // Runs drivemap, which must succeed.
  void Map(const Args& args) {
    // A failed ASSERT returns from Map only; the calling test goes on with the mapping absent.
    ProgramOutcome mapped = Run("DRIVEMAP_BIN", args);
    ASSERT_EQ(mapped.status, 0) << mapped.out << mapped.err;
  }

  // A file that does not parse records a failure and yields an empty State, so a caller that
  // indexes servers or connections should assert their number first.
  ws::State Load() {
    ws::Result<ws::State> state = ws::file::ParseWorkstation(ReadFile(file), folder.path());
    EXPECT_TRUE(state.ok()) << state.message();
    return state.ok() ? state.value() : ws::State{};
  }
  void Store(const ws::State& state) { WriteFile(file, ws::file::FormatWorkstation(state)); }
  std::string Path() {
    for (const std::string& variable : Load().environment) {
      if (variable.rfind("PATH=", 0) == 0) {
        return variable.substr(5);
      }
    }
    return "<none>";
  }
  // The vector holds drive numbers counted from A: as 0, so {6, 7} reads "GH". The order is kept,
  // since it is the search order.
  std::string Vector() {
    std::string letters;
    for (std::uint8_t drive : Load().searchDriveVector) {
      letters += static_cast<char>('A' + drive);
    }
    return letters;
  }
  // The letter must be upper case, as it is turned into an index by subtracting 'A'. Status 0
  // means a free drive.
  std::uint8_t Status(char letter) { return Load().drives[letter - 'A'].status; }
  // Programs print host folders with symbolic links resolved, so the expected path is made from
  // the canonical folder.
  std::string Real(const std::string& relative) {
    return fs::canonical(folder.path()).string() + "/" + relative;
  }
};

TEST_F(WsctlEditTest, UnmapDeletesThroughTheMappingProcedure) {
  struct Case {
    Args letters;
    std::string out;
    int status;
    std::string path;    // PATH after
    std::string vector;  // search drive vector after
    std::string freed;   // letters free after, of F G H K
  };
  // Both refusals are part of the normal output: the test expects them in out and wants err empty,
  // though the exit status is 1.
  const std::string local =
      "C: not deleted (a local drive): completion code 177, An unknown error occurred\n";
  const std::string free =
      "X: not deleted (a free drive): completion code 177, An unknown error occurred\n";
  // Every case starts from F: as the default file maps it, G: and H: as search drives 2 and 3, and
  // K: as a fake root, with PATH C:\DOS;G:.;H:. and vector GH. Unmapping g: therefore leaves
  // C:\DOS;H:. and H. In the last case the refusal of X: does not stop F: from being deleted after
  // it, but the run still exits with 1.
  const Case cases[] = {
      {{"F"}, "F: deleted\n", 0, "C:\\DOS;G:.;H:.", "GH", "F"},
      {{"g:"}, "SEARCH2 = G: deleted; its element is gone from PATH\n", 0, "C:\\DOS;H:.", "H", "G"},
      {{"H:"}, "SEARCH3 = H: deleted; its element is gone from PATH\n", 0, "C:\\DOS;G:.", "G", "H"},
      {{"K"}, "K: deleted\n", 0, "C:\\DOS;G:.;H:.", "GH", "K"},
      {{"C"}, local, 1, "C:\\DOS;G:.;H:.", "GH", ""},
      {{"X"}, free, 1, "C:\\DOS;G:.;H:.", "GH", ""},
      {{"G", "X", "F"},
       "SEARCH2 = G: deleted; its element is gone from PATH\n" + free + "F: deleted\n",
       1,
       "C:\\DOS;H:.",
       "H",
       "FG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters[0]);
    // SetUp has already made the file, so true is passed to replace it; without a fresh file the
    // drives freed by one case would be missing in the next.
    ASSERT_TRUE(ws::file::CreateWorkstation(file, true).ok());
    // C:\DOS is element 1 of the default PATH, so G: and H: become elements 2 and 3 in this order.
    Map({"G:=SRV/SYS:PUBLIC", "SEARCH2"});
    Map({"H:=SRV/VOL1:APPS", "SEARCH3"});
    Map({"K:=SRV/VOL1:APPS/UTIL", "ROOT"});
    const std::string before = ReadFile(file);
    Args args{"unmap"};
    args.insert(args.end(), c.letters.begin(), c.letters.end());
    ProgramOutcome run = Wsctl(args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(Path(), c.path);
    EXPECT_EQ(Vector(), c.vector);
    for (char letter : std::string("FGHK")) {
      bool isFree = c.freed.find(letter) != std::string::npos;
      // The comparison works both ways: the listed letters must be free and the remaining ones of
      // F, G, H and K must still be in use.
      EXPECT_EQ(Status(letter) == 0, isFree) << letter;
      if (isFree) {
        // A freed drive has to equal a default Drive in every compared field, so no old directory
        // or handle number may stay behind a zero status.
        EXPECT_EQ(Load().drives[letter - 'A'], ws::Drive{}) << letter;
      }
    }
    // Only a run that freed nothing must leave the bytes alone; the mixed case saves its two
    // deletions despite its exit status.
    if (c.freed.empty()) {
      EXPECT_EQ(ReadFile(file), before) << "a refused unmap rewrote the file";
    }
    // Every handle of a freed drive is gone from its server.
    for (const ws::Connection& connection : Load().connections) {
      for (const ws::Handle& handle : connection.handles) {
        EXPECT_EQ(c.freed.find(handle.drive), std::string::npos) << handle.drive;
      }
    }
  }
}

TEST_F(WsctlEditTest, UnmapAllKeepsServersAndConnections) {
  Map({"G:=SRV/SYS:PUBLIC", "SEARCH2"});
  // K: goes to SRV2 so that both connections hold a handle before everything is unmapped.
  Map({"K:=SRV2/SYS:DATA", "ROOT"});
  const ws::State before = Load();
  ProgramOutcome all = Wsctl({"unmap", "--all"});
  EXPECT_EQ(all.status, 0) << all.err;
  // Drives are reported in letter order, and the local drive C: is passed over without a line.
  EXPECT_EQ(all.out,
            "F: deleted\nSEARCH2 = G: deleted; its element is gone from PATH\nK: deleted\n");
  const ws::State after = Load();
  EXPECT_EQ(after.servers, before.servers);
  ASSERT_EQ(after.connections.size(), before.connections.size());
  for (const ws::Connection& connection : after.connections) {
    EXPECT_TRUE(connection.handles.empty()) << int{connection.slot};
  }
  EXPECT_EQ(Path(), "C:\\DOS");
  EXPECT_EQ(Vector(), "");

  // With nothing left to unmap, --all still succeeds, unlike naming a single free drive.
  ProgramOutcome again = Wsctl({"unmap", "--all"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "No network drives are mapped\n");

  // Naming no drive, or drives and --all, is a usage error; a word that is
  // no drive letter a refusal.
  const std::pair<Args, int> wrongs[] = {
      {{"unmap"}, 2}, {{"unmap", "--all", "F"}, 2}, {{"unmap", "FF"}, 1}};
  for (const auto& [wrong, status] : wrongs) {
    ProgramOutcome refused = Wsctl(wrong);
    EXPECT_EQ(refused.status, status) << wrong.size();
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err, "");
  }
}

TEST_F(WsctlEditTest, AServerAddedIsReachedByNameFromDrivemap) {
  fs::create_directories(folder / "new/data/Apps");
  fs::create_directories(folder / "lone");
  // Names typed in lower case are stored and printed in upper case. The folder is relative to the
  // directory the program runs in, which is the fixture's folder. The address chosen follows
  // 0000000C000000000001, under which the default binderies already list FAR.
  ProgramOutcome added = Wsctl({"server", "add", "new", "--volume", "data=new/data"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "Added server NEW, address 0000000D000000000001, volumes DATA\n");
  ProgramOutcome attached = Wsctl({"attach", "NEW"});
  ASSERT_EQ(attached.status, 0) << attached.err;
  EXPECT_EQ(attached.out, "Attached server NEW on connection 3\n");

  // APPS reaches the host folder Apps, so the mapping also shows that the case of host names does
  // not matter here.
  ProgramOutcome mapped = Run("DRIVEMAP_BIN", {"G:=NEW/DATA:APPS"});
  EXPECT_EQ(mapped.status, 0) << mapped.out;
  EXPECT_NE(mapped.out.find("G: [NEW\\DATA:  \\APPS]"), std::string::npos) << mapped.out;

  ProgramOutcome lone = Wsctl({"server", "add", "LONE", "--volume", "SYS=lone", "--address",
                               "00000099000000000002", "--version", "4.10", "--isolated"});
  ASSERT_EQ(lone.status, 0) << lone.err;
  // Lists the names of a bindery in order and marks with "*" those whose byName is false, which
  // lets one string check both.
  auto names = [](const ws::Server& server) {
    std::string text;
    for (const ws::BinderyObject& object : server.bindery) {
      text += object.name + (object.byName ? "" : "*") + " ";
    }
    return text;
  };
  const ws::State state = Load();
  // The indexes up to 3 below need this number, so a mismatch ends the test.
  ASSERT_EQ(state.servers.size(), 4u);
  // NEW was appended to the bindery of SRV and got a bindery with itself first and then the other
  // servers. LONE, added with --isolated, knows only itself and appears in none of the others.
  EXPECT_EQ(names(state.servers[0]), "SRV SRV2 FAR* NEW ");
  EXPECT_EQ(names(state.servers[2]), "NEW SRV SRV2 ");
  EXPECT_EQ(names(state.servers[3]), "LONE ");
  EXPECT_EQ(state.servers[3].versionMajor, 4);
  EXPECT_EQ(state.servers[3].versionMinor, 10);
  // The folder was typed as a relative path and comes back as an absolute one.
  EXPECT_EQ(state.servers[2].volumes[0].folder, (folder / "new/data").string());

  // A server that a bindery already knows keeps the address it knows.
  fs::create_directories(folder / "far");
  // FAR loses its "*" once it is a server here, and takes over the address ending its listing as
  // an entry only. LONE stays out of the bindery of SRV because it was isolated.
  ASSERT_EQ(Wsctl({"server", "add", "FAR", "--volume", "SYS=far"}).status, 0);
  const ws::State withFar = Load();
  EXPECT_EQ(ws::FindServer(withFar, "FAR")->address,
            (ws::NetAddress{0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(names(withFar.servers[0]), "SRV SRV2 FAR NEW ");
}

TEST_F(WsctlEditTest, AnIsolatedServerSaysWhichBinderiesListItAlready) {
  // FAR is listed by the default's binderies already: an isolated FAR is
  // reached through them, and the line says so. LONE is listed by none.
  fs::create_directories(folder / "FAR/APPS");
  fs::create_directories(folder / "LONE/APPS");
  struct Case {
    std::string name;
    std::string line;
    int mapping;  // the status of a mapping that names it once attached
  };
  const Case cases[] = {
      {"FAR",
       "Added server FAR, address 0000000C000000000001, volumes DATA, known to its own bindery "
       "and listed already by those of SRV, SRV2\n",
       0},
      {"LONE",
       "Added server LONE, address 0000000D000000000001, volumes DATA, known to its own bindery "
       "only\n",
       1},
  };
  // Both cases run on the same file, so LONE is added after FAR and gets the next address, 0D
  // after 0C.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host = "DATA=" + (folder / c.name).string();
    ProgramOutcome added = Wsctl({"server", "add", c.name, "--volume", host, "--isolated"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, c.line);
    // Attaching works for both servers. What separates them is the mapping after it, which looks
    // the name up in a bindery: SRV lists FAR, so the status is 0, but does not list LONE, so it
    // is 1.
    ASSERT_EQ(Wsctl({"attach", c.name}).status, 0);
    ProgramOutcome mapped = Run("DRIVEMAP_BIN", {"G:=" + c.name + "/DATA:APPS"});
    EXPECT_EQ(mapped.status, c.mapping) << mapped.out;
  }
}

TEST_F(WsctlEditTest, EndingAConnectionRemovesAPathItLeavesEmpty) {
  // As the delete request of unmap does: a PATH without elements goes.
  const Args commands[] = {{"unmap", "G"},
                           {"detach", "1"},
                           {"server", "remove", "SRV", "--force"},
                           {"volume", "remove", "SRV", "VOL1", "--force"}};
  for (const Args& command : commands) {
    SCOPED_TRACE(command[0]);
    // Some of these commands remove SRV or VOL1 for good, so each needs a new file to map on.
    ASSERT_TRUE(ws::file::CreateWorkstation(file, true).ok());
    // SEARCH1 overwrites C:\DOS, the only element, which makes G:. the whole of PATH. Losing G:
    // then leaves no element at all.
    Map({"G:=SRV/VOL1:APPS", "SEARCH1"});
    ASSERT_EQ(Path(), "G:.");
    ProgramOutcome run = Wsctl(command);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Path(), "<none>");
    // Only PATH may go; the other variables keep their values and their order.
    EXPECT_EQ(Load().environment,
              (std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G"}));
    EXPECT_EQ(Vector(), "");
  }
}

TEST_F(WsctlEditTest, RemovingAServerInUseIsRefusedUnlessForced) {
  Map({"G:=SRV/SYS:PUBLIC", "SEARCH2"});
  const std::string before = ReadFile(file);
  ProgramOutcome refused = Wsctl({"server", "remove", "SRV"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "wsctl: server remove: server SRV is in use by connection 1; detach it first, or give "
            "--force to end the connection too; the file is left as it was\n");
  // The refusal comes before anything is saved, so F: and G: are still mapped for the forced run
  // below.
  EXPECT_EQ(ReadFile(file), before);

  ProgramOutcome forced = Wsctl({"server", "remove", "SRV", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out,
            "Removed server SRV; connection 1 (server SRV) ended, drives F:, G: freed\n");
  const ws::State state = Load();
  EXPECT_EQ(ws::FindServer(state, "SRV"), nullptr);
  // The connection to SRV2 survives in its own slot. The primary connection becomes 0, meaning
  // none, and is not handed on to the one that is left.
  ASSERT_EQ(state.connections.size(), 1u);
  EXPECT_EQ(state.connections[0].server, "SRV2");
  EXPECT_EQ(state.primaryConnection, 0);
  EXPECT_EQ(Status('F'), 0);
  EXPECT_EQ(Status('G'), 0);
  EXPECT_EQ(Path(), "C:\\DOS");
  EXPECT_EQ(Vector(), "");
  // SRV was the first server, so index 0 is now SRV2, whose bindery must no longer name the
  // removed server.
  for (const ws::BinderyObject& object : state.servers[0].bindery) {
    EXPECT_NE(object.name, "SRV");
  }

  // SRV2, not in use, goes without --force.
  ASSERT_EQ(Wsctl({"detach", "2"}).status, 0);
  ProgramOutcome unused = Wsctl({"server", "remove", "srv2"});
  EXPECT_EQ(unused.status, 0) << unused.err;
  EXPECT_EQ(unused.out, "Removed server SRV2\n");
}

TEST_F(WsctlEditTest, DetachFreesTheDrivesMappedOverIt) {
  Map({"G:=SRV/SYS:PUBLIC", "SEARCH2"});
  // H: lies on SRV2 and has to survive when SRV is detached, keeping its place in PATH and the
  // vector.
  Map({"H:=SRV2/SYS:DATA", "SEARCH3"});
  // The preferred connection is set to the slot about to end, so that the test can see it return
  // to 0.
  ASSERT_EQ(Wsctl({"set", "preferred", "1"}).status, 0);
  ProgramOutcome detached = Wsctl({"detach", "SRV"});
  EXPECT_EQ(detached.status, 0) << detached.err;
  EXPECT_EQ(detached.out, "Connection 1 (server SRV) ended, drives F:, G: freed\n");
  const ws::State state = Load();
  EXPECT_EQ(state.connections.size(), 1u);
  EXPECT_EQ(state.preferredConnection, 0);
  EXPECT_EQ(state.primaryConnection, 0);
  // Only the element of G: is cut out: C:\DOS;G:.;H:. becomes C:\DOS;H:., and GH becomes H.
  EXPECT_EQ(Path(), "C:\\DOS;H:.");
  EXPECT_EQ(Vector(), "H");
  EXPECT_EQ(Status('H'), 1);

  // The server still exists but is no longer attached, which is enough to make a mapping to it
  // fail.
  ProgramOutcome gone = Run("DRIVEMAP_BIN", {"G:=SRV/SYS:PUBLIC"});
  EXPECT_EQ(gone.status, 1) << gone.out;
  // Not the workstation's first connection: the primary stays none.
  ProgramOutcome attached = Wsctl({"attach", "SRV", "--slot", "5"});
  ASSERT_EQ(attached.status, 0) << attached.err;
  EXPECT_EQ(attached.out, "Attached server SRV on connection 5\n");
  EXPECT_EQ(Load().primaryConnection, 0);
  // The first connection of a workstation without one becomes the primary.
  ASSERT_EQ(Wsctl({"detach", "5"}).status, 0);
  // Slot 5 is gone already, so this ends the last connection and makes the next attach the first
  // one.
  ASSERT_EQ(Wsctl({"detach", "SRV2"}).status, 0);
  // Without --slot the new connection takes slot 1, which is free again.
  ProgramOutcome first = Wsctl({"attach", "SRV"});
  EXPECT_EQ(first.out, "Attached server SRV on connection 1, the primary connection\n");
  EXPECT_EQ(Load().primaryConnection, 1);
  Map({"G:=SRV/SYS:PUBLIC"});
}

TEST_F(WsctlEditTest, EachChangeIsMadeAndReported) {
  fs::create_directories(folder / "more");
  fs::create_directories(folder / "Disk A");
  struct Case {
    Args args;
    std::string out;
  };
  // The cases run in this order on one file and some rely on earlier ones: APPS and TEMP are added
  // before they are removed, and F: is made the default drive while it is still mapped. Removing
  // SYS of SRV comes last because it frees F:.
  const Case cases[] = {
      {{"volume", "add", "srv2", "apps", "more"},
       "Added volume APPS to server SRV2: " + (folder / "more").string() + "\n"},
      {{"volume", "remove", "SRV2", "APPS"}, "Removed volume APPS from server SRV2\n"},
      {{"set", "preferred", "2"}, "The preferred connection is 2\n"},
      {{"set", "preferred", "none"}, "The preferred connection is none\n"},
      {{"set", "primary", "2"}, "The primary connection is 2\n"},
      {{"set", "default-drive", "f:"}, "The default drive is F:\n"},
      {{"env", "set", "temp=C:\\TMP"}, "Set TEMP=C:\\TMP\n"},
      {{"env", "set", "PATH=C:\\DOS;C:\\"}, "Set PATH=C:\\DOS;C:\\\n"},
      {{"env", "unset", "temp"}, "Unset TEMP\n"},
      {{"local-drive", "A", "Disk A"},
       "Drive A: is backed by " + (folder / "Disk A").string() + "\n"},
      {{"volume", "remove", "SRV", "SYS", "--force"},
       "Removed volume SYS from server SRV; drive F: freed\n"},
  };
  for (const Case& c : cases) {
    ProgramOutcome run = Wsctl(c.args);
    EXPECT_EQ(run.status, 0) << c.args[0] << " " << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  const ws::State state = Load();
  // These checks see only the sum of all the cases, so a value set twice, such as the preferred
  // connection, shows its last setting.
  EXPECT_EQ(ws::FindVolume(*ws::FindServer(state, "SRV2"), "APPS"), nullptr);
  EXPECT_EQ(state.preferredConnection, 0);
  EXPECT_EQ(state.primaryConnection, 2);
  // Freeing F: with its volume does not change the default drive, which still names F: although
  // its status is 0 below.
  EXPECT_EQ(state.defaultDrive, 'F');
  // The first and third entries are taken from the state itself, so the line pins two things:
  // there are three variables, with TEMP gone, and PATH is the second.
  EXPECT_EQ(state.environment, (std::vector<std::string>{state.environment[0], "PATH=C:\\DOS;C:\\",
                                                         state.environment[2]}));
  EXPECT_EQ(state.drives[0].folder, (folder / "Disk A").string());
  EXPECT_EQ(ws::FindVolume(*ws::FindServer(state, "SRV"), "SYS"), nullptr);
  EXPECT_EQ(Status('F'), 0);
  // The file these commands write is one that drivemap loads and maps on.
  Map({"G:=SRV/VOL1:APPS"});
}

TEST_F(WsctlEditTest, RefusalsNameTheFaultAndLeaveTheFileByteForByte) {
  // This folder exists so that cases about names, addresses and versions get past the folder check
  // and fail for their own reason.
  fs::create_directories(folder / "host");
  const std::string missing = (folder / "missing").string();
  struct Case {
    Args args;
    std::string err;
  };
  // Most cases expect the whole message and end with this text. Those that leave it out give only
  // the beginning, because more detail stands between the two.
  const std::string kept = "; the file is left as it was\n";
  const Case cases[] = {
      {{"server", "add", "SRV", "--volume", "SYS=host"},
       "server add: there is already a server SRV" + kept},
      {{"server", "add", "NEW", "--volume", "SYS=missing"},
       "server add: volume SYS: the folder " + missing + " does not exist" + kept},
      {{"server", "add", "NEW", "--volume", "SYS"},
       "server add: --volume SYS: expected VOLUME=FOLDER" + kept},
      {{"server", "add", "NEW", "--volume", "v=host"},
       "server add: volume V: a volume name of one letter reads as the drive V:, so no mapping "
       "could name it" +
           kept},
      {{"server", "add", "NEW", "--volume", "SYS=host", "--address", "0A"},
       "server add: --address 0A: expected 20 hexadecimal digits" + kept},
      {{"server", "add", "NEW", "--volume", "SYS=host", "--address", "0000000A000000000001"},
       "server add: the workstation would not be valid: servers[3].address: server SRV has the "
       "same address"},
      {{"server", "add", "BAD/NAME", "--volume", "SYS=host"},
       "server add: the workstation would not be valid: servers[3].name:"},
      {{"server", "add", "NEW", "--volume", "SYS=host", "--version", "3"},
       "server add: --version 3: expected MAJOR.MINOR, each 0 to 255" + kept},
      {{"server", "remove", "NONE"}, "server remove: there is no server NONE" + kept},
      {{"volume", "add", "SRV", "sys", "host"},
       "volume add: server SRV has a volume SYS already" + kept},
      {{"volume", "add", "NONE", "SYS", "host"}, "volume add: there is no server NONE" + kept},
      {{"volume", "add", "SRV", "Q", "host"},
       "volume add: volume Q: a volume name of one letter reads as the drive Q:, so no mapping "
       "could name it" +
           kept},
      {{"volume", "remove", "SRV", "SYS"},
       "volume remove: volume SYS of server SRV is in use by 1 directory handle on connection 1; "
       "give --force to free them too" +
           kept},
      {{"volume", "remove", "SRV", "NOPE"}, "volume remove: server SRV has no volume NOPE" + kept},
      {{"attach", "SRV"}, "attach: server SRV is attached already, on connection 1" + kept},
      // FAR is a bindery entry of the default workstation, not a server.
      {{"attach", "FAR"},
       "attach: there is no server FAR: FAR is only an entry in the binderies of SRV, SRV2, not a "
       "server of this workstation" +
           kept},
      {{"server", "remove", "far"},
       "server remove: there is no server FAR: FAR is only an entry in the binderies of SRV, SRV2, "
       "not a server of this workstation" +
           kept},
      {{"attach", "LONE", "--slot", "1"}, "attach: connection 1 is in use by server SRV" + kept},
      {{"attach", "LONE", "--slot", "9"}, "attach: --slot 9: expected a slot from 1 to 8" + kept},
      {{"volume", "add", "LONE", "DATA", "missing"},
       "volume add: volume DATA: the folder " + missing + " does not exist" + kept},
      {{"set", "default-drive", "QQ"}, "set default-drive: QQ is not a drive letter" + kept},
      {{"detach", "5"}, "detach: connection 5 is not in use" + kept},
      {{"detach", "FAR"}, "detach: server FAR is not attached" + kept},
      {{"set", "preferred", "3"}, "set preferred: connection 3 is not in use" + kept},
      {{"set", "primary", "x"},
       "set primary: x: expected a connection slot from 1 to 8, or none" + kept},
      {{"set", "default-drive", "Z"},
       "set default-drive: drive Z: is free; DOS cannot make it the default drive" + kept},
      {{"env", "set", "PATH=" + std::string(600, 'A')},
       "env set: the workstation would not be valid: environment.variables: the entries need"},
      {{"env", "set", "=X"}, "env set: =X: expected NAME=VALUE" + kept},
      {{"env", "unset", "NOPE"}, "env unset: NOPE is not set" + kept},
      {{"local-drive", "D", "host"},
       "local-drive: drive D: is not a local drive (they are A: to C:)" + kept},
      {{"local-drive", "C", "missing"},
       "local-drive: the folder " + missing + " does not exist" + kept},
  };
  // LONE lets the attach cases reach the check of the slot instead of failing on an unknown
  // server. It also is the third server, which is why a refused new one is called servers[3] in
  // the messages.
  ASSERT_EQ(Wsctl({"server", "add", "LONE", "--volume", "SYS=host", "--isolated"}).status, 0);
  // Taken after LONE is added, since the cases must leave that state untouched.
  const std::string before = ReadFile(file);
  for (const Case& c : cases) {
    ProgramOutcome run = Wsctl(c.args);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.out, "");
    // The prefix is compared here and the common ending on the next line, so the detail between
    // them may vary while both ends are fixed.
    EXPECT_EQ(run.err.rfind("wsctl: " + c.err, 0), 0u) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - kept.size()), kept) << run.err;
    EXPECT_EQ(ReadFile(file), before) << c.err;
  }
}

TEST_F(WsctlEditTest, CheckListsEveryProblemAMappingWouldTripOver) {
  // The default workstation has to pass first; otherwise lines found later could not be put down
  // to the faults planted below.
  ProgramOutcome clean = Wsctl({"check"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "No problems found in " + fs::canonical(file).string() + "\n");

  ws::State state = Load();
  // The folder is stored as a relative path and never created. check reports it under the
  // fixture's folder, once as a drive and once for DOSBox.
  state.drives[0].folder = "drives/a";
  for (ws::Server& server : state.servers) {
    if (server.name == "SRV2") {
      // SRV2 gets two separate faults: its bindery is locked and it does not list itself. Each has
      // a line of its own in the report.
      server.binderyLocked = true;
      std::erase_if(server.bindery, [](const ws::BinderyObject& o) { return o.name == "SRV2"; });
    }
  }
  // ALONE is given no bindery entries and no other server lists it, which is the case where no
  // mapping can find it by name.
  state.servers.push_back({.name = "ALONE", .address = {0, 0, 0, 0x55}});
  // LATE knows itself, but the bindery of the default connection's server
  // does not list it.
  state.servers.push_back(
      {.name = "LATE",
       .address = {0, 0, 0, 0x56},
       .bindery = {{.name = "LATE", .address = {0, 0, 0, 0x56}, .byName = true}}});
  // The connection is needed for the line about LATE: the report ties the missing entry to a
  // connection whose server cannot be named.
  state.connections.push_back({.slot = 3, .server = "LATE"});
  // The reader takes a one-letter volume; check tells why no mapping can.
  state.servers[0].volumes.push_back({.name = "V", .folder = "servers/srv/vol1"});
  // Entry 1 is PATH in the default file. Only PATH is edited and the vector stays empty, so this
  // one line yields two problems: Q: is not mapped, and the vector does not follow PATH.
  state.environment[1] = "PATH=C:\\DOS;q:.";
  state.defaultDrive = 'Q';
  Store(state);
  // These faults are on the host, not in the file. For SRV only LOGIN is removed, so its volume
  // SYS is still fine and just drive F:, mapped to LOGIN, is reported.
  fs::remove_all(folder / "servers/srv2/sys");
  fs::remove_all(folder / "servers/srv/sys/LOGIN");
  ProgramOutcome found = Wsctl({"check", file.string()});
  EXPECT_EQ(found.status, 1) << found.err;
  // The whole report is compared, so an extra line fails as much as a missing one, and the order
  // is fixed: default drive, volumes, drives, binderies, connections, PATH, the vector and then
  // DOSBox.
  EXPECT_EQ(found.out,
            "the default drive Q: is free, so a mapping of a name that gives no drive fails\n"
            "server SRV, volume V: a volume name of one letter reads as the drive V:, so no "
            "mapping can name it\n"
            "server SRV2, volume SYS: the folder " +
                folder.path().string() +
                "/servers/srv2/sys does not exist\n"
                "drive A: is backed by the folder " +
                folder.path().string() +
                "/drives/a, which does not exist\n"
                "drive F: is mapped to SRV/SYS:LOGIN, whose host folder " +
                folder.path().string() +
                "/servers/srv/sys/LOGIN cannot be reached: it is not there\n"
                "server SRV2: its own bindery does not list it\n"
                "server ALONE: no bindery on this workstation lists it, so no mapping can find it "
                "by name\n"
                "connection 2 (server SRV2): its bindery is locked, so requests for names fail\n"
                "connection 3 (server LATE): the bindery of SRV, the server of the default "
                "connection, does not list it, so mappings that name LATE fail\n"
                "PATH element 2 (q:.): drive Q: is not mapped\n"
                "the search drive vector (empty) does not follow PATH, which gives (Q:); "
                "setting PATH again (wsctl env set PATH=...) rebuilds it\n"
                // What DOSBox would not show, as the export says it.
                "DOSBox: A: folder " +
                folder.path().string() +
                "/drives/a does not exist; left out\n"
                "DOSBox: the default drive Q: is not mounted; DOSBox starts on Z:\n");
}

// Setting PATH rebuilds the search drive vector from it, as drivemap does
// after each edit of PATH, so that check finds them agreeing; a vector
// edited by hand apart from PATH is reported.
TEST_F(WsctlEditTest, SettingPathRebuildsTheSearchDriveVector) {
  Map({"G:=SRV/VOL1:APPS", "SEARCH2"});
  ASSERT_EQ(Vector(), "G");
  // D: to V: makes 19 elements, more than the 16 the vector takes, so the last case expects D to S
  // and drops T, U and V.
  std::string many;
  for (char letter = 'D'; letter <= 'V'; ++letter) {
    many += std::string(many.empty() ? "" : ";") + letter + ":.";
  }
  struct Case {
    Args args;
    std::string vector;
  };
  // In the second case g:, q: and f: enter in PATH order. C: and a: are local, and " H:." is
  // passed over because its element starts with a space, which gives GQF. Setting TEMP to a value
  // that looks like a drive must leave this alone, and unsetting PATH empties the vector.
  const Case cases[] = {
      {{"env", "set", "PATH=C:\\DOS"}, ""},
      // Free drives enter, local ones do not; letters in either case.
      {{"env", "set", "path=g:.;C:\\DOS; H:.;q:\\X;f:.;a:"}, "GQF"},
      {{"env", "set", "TEMP=C:."}, "GQF"},
      {{"env", "unset", "path"}, ""},
      {{"env", "set", "PATH=" + many}, "DEFGHIJKLMNOPQRS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    ProgramOutcome run = Wsctl(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Vector(), c.vector);
    // check may well complain about other things here, such as Q: not being mapped, so only the
    // line about the vector is ruled out.
    EXPECT_EQ(Wsctl({"check"}).out.find("search drive vector"), std::string::npos);
  }
  ws::State state = Load();
  // PATH is the last variable because it was unset and then set again by the last case.
  state.environment.back() = "PATH=C:\\DOS;Z:.";
  // Drive number 6 is G:, while PATH now gives Z:. Storing the state directly keeps them apart, as
  // wsctl env set would rebuild the vector.
  state.searchDriveVector = {6};
  Store(state);
  EXPECT_NE(
      ("\n" + Wsctl({"check"}).out)
          .find("\nthe search drive vector (G:) does not follow PATH, which gives (Z:); setting "
                "PATH again (wsctl env set PATH=...) rebuilds it\n"),
      std::string::npos);
}

// A search drive on Z: serves every mapping, but DOSBox keeps Z: for
// itself: check says so, as the export does, and fails.
TEST_F(WsctlEditTest, CheckSaysWhatDosboxWouldNotShow) {
  // INS puts Z: in front of C:\DOS instead of replacing it, so Z:. is element 1, the number the
  // second line of the report gives.
  Map({"Z:=SRV/SYS:PUBLIC", "SEARCH1", "INS"});
  ProgramOutcome found = Wsctl({"check"});
  // Remarks about DOSBox alone are enough for exit status 1, though every drive can be mapped on.
  EXPECT_EQ(found.status, 1);
  EXPECT_EQ(found.out,
            "DOSBox: Z: is DOSBox's own drive; the workstation's Z: is left out\n"
            "DOSBox: PATH element 1 (Z:.) is on Z:, DOSBox's own drive; left out of PATH\n");
}

TEST_F(WsctlEditTest, CheckShowsTheBytesOfTheFileEscaped) {
  // A name cannot forge a line of the report, nor reach the terminal as a
  // control sequence: check escapes as show does.
  ws::State state = Load();
  // The newline in the folder name would start a line that reads like the report of a faultless
  // file. The expected text keeps it inside the first line as \x0A.
  state.servers[1].volumes[0].folder = "gone\nNo problems found in " + file.string();
  // The element still counts as drive Q:, since the letter and colon at its start decide, and the
  // escape byte after them must come out as \x1B.
  state.environment[1] = "PATH=C:\\DOS;q:\x1b[2J";
  // The vector is made to agree with PATH, so that the report has no line about it.
  state.searchDriveVector = {'Q' - 'A'};
  Store(state);
  ProgramOutcome found = Wsctl({"check"});
  EXPECT_EQ(found.status, 1);
  EXPECT_EQ(found.out, "server SRV2, volume SYS: the folder " + folder.path().string() +
                           "/gone\\x0ANo problems found in " + file.string() +
                           " does not exist\n"
                           "PATH element 2 (q:\\x1B[2J): drive Q: is not mapped\n"
                           "DOSBox: PATH=C:\\DOS;q:\\x1B[2J cannot be given to DOSBox's SET: its "
                           "value holds a control byte; left out\n");
  ProgramOutcome shown = Wsctl({"show"});
  EXPECT_NE(shown.out.find("q:\\x1B[2J"), std::string::npos) << shown.out;
}

TEST_F(WsctlEditTest, ShowResolvesEachDrivesHostFolder) {
  // The host folder is spelled in mixed case and mapped in capitals. The directory keeps the typed
  // form, while hostFolder has to show the spelling on the host.
  fs::create_directories(folder / "servers/srv/vol1/APPS/Mixed Case");
  Map({"G:=SRV/VOL1:APPS/MIXED CASE"});
  Map({"K:=SRV/VOL1:APPS", "ROOT"});
  Map({"L:=SRV/SYS:PUBLIC"});
  // The folder goes only after L: is mapped, since the drive must stay mapped while its host
  // folder can no longer be found.
  fs::remove_all(folder / "servers/srv/sys/PUBLIC");
  ProgramOutcome shown = Wsctl({"show", "--json"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const nlohmann::json report = nlohmann::json::parse(shown.out);
  // Keyed by letter, so the checks do not depend on the order of the drives in the report.
  std::map<std::string, nlohmann::json> drives;
  for (const nlohmann::json& drive : report["drives"]) {
    drives[drive["drive"]] = drive;
  }
  struct Case {
    std::string drive;
    nlohmann::json folder, directory, hostFolder;
  };
  // A default-constructed json value is null, which is how the report gives a field that does not
  // apply or a folder that was not found.
  const nlohmann::json null;
  // For C: folder repeats the relative path from the file and hostFolder is that path resolved. A:
  // is a local drive with nothing behind it. F:, G: and K: have a directory in place of a folder,
  // and L: keeps its directory although hostFolder is null.
  const Case cases[] = {
      {"A", null, null, null},
      {"C", "drives/c", null, Real("drives/c")},
      {"F", null, "SYS:LOGIN", Real("servers/srv/sys/LOGIN")},
      {"G", null, "VOL1:APPS/MIXED CASE", Real("servers/srv/vol1/APPS/Mixed Case")},
      {"K", null, "VOL1:APPS", Real("servers/srv/vol1/APPS")},
      {"L", null, "SYS:PUBLIC", null},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    const nlohmann::json& drive = drives[c.drive];
    EXPECT_EQ(drive["folder"], c.folder);
    EXPECT_EQ(drive["directory"], c.directory);
    EXPECT_EQ(drive["hostFolder"], c.hostFolder);
    // The path must also lead to an existing folder, which comparing text alone would not prove.
    if (c.hostFolder.is_string()) {
      EXPECT_TRUE(fs::is_directory(c.hostFolder.get<std::string>()));
    }
  }
  EXPECT_EQ(drives["K"]["fakeRoot"], "VOL1:APPS");
  EXPECT_TRUE(report["localDrives"][0]["folder"].is_null());

  const nlohmann::json& srv = report["servers"][0];
  EXPECT_EQ(srv["name"], "SRV");
  EXPECT_EQ(srv["address"], "0000000A000000000001");
  EXPECT_EQ(srv["version"], nlohmann::json::array({3, 11}));
  EXPECT_EQ(srv["binderyLocked"], false);
  EXPECT_EQ(srv["volumes"][0]["folder"], "servers/srv/sys");
  EXPECT_EQ(srv["volumes"][0]["hostFolder"], Real("servers/srv/sys"));
  // FAR is listed in the bindery of SRV but is no server of this workstation, hence onWorkstation
  // is false.
  EXPECT_EQ(srv["bindery"][2],
            nlohmann::json(
                {{"name", "FAR"}, {"address", "0000000C000000000001"}, {"onWorkstation", false}}));

  // The text form is compared with its padding. A column is as wide as its longest entry, so a
  // longer directory among the mapped drives would shift the spaces expected here.
  ProgramOutcome text = Wsctl({"show"});
  EXPECT_NE(text.out.find("VOL1:APPS/MIXED CASE  -          \\APPS\\MIXED CASE   " +
                          Real("servers/srv/vol1/APPS/Mixed Case") + "\n"),
            std::string::npos)
      << text.out;
  // Where the JSON report has null, the text says (not found).
  EXPECT_NE(text.out.find("SYS:PUBLIC            -          \\PUBLIC            (not found)\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\nServers\n  Server  Address               Version  Locked  Bindery\n"
                          "  SRV     0000000A000000000001  3.11     no      SRV, SRV2, FAR\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  SRV2    SYS     " + Real("servers/srv2/sys") + "\n"),
            std::string::npos)
      << text.out;
}

}  // namespace
