/*
 * Builds the emulated network that the mapping tests share and reads its results back. The
 * constructor makes host folders once, and Reset() fills the state with servers, connections and
 * drives that refer to them. Tests adjust that state with MapInState and SetPathInState, and
 * Start() then builds the PC from it and binds it. From there on the readers take fresh snapshots
 * of the PC, so they show what the system's calls changed and not what the test had set up.
 */
#include "integration/support/mapping_workstation.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace testing_support {

namespace {

// Only the last byte differs between the addresses, which is enough to keep the servers apart.
ws::NetAddress Address(std::uint8_t last) {
  ws::NetAddress address{};
  address[3] = 0x0A;
  address[9] = last;
  return address;
}

ws::Server MakeServer(const std::string& name, std::uint8_t last) {
  ws::Server server;
  server.name = name;
  server.address = Address(last);
  return server;
}

// mkdtemp replaces the X's in place, so after the call pattern holds the name of the folder that
// was made.
std::filesystem::path MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mapping-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
  }
  return pattern;
}

}  // namespace

// The folders are made here and not in Reset(), so directories a test adds on the host stay for
// its later cases.
MappingWorkstationTest::MappingWorkstationTest() : folder(MakeFolder()) {
  for (const char* dir : {"c/DOS", "srv/sys/PUBLIC/UTIL", "srv/sys/LOGIN", "srv/vol1/APPS/UTIL",
                          "srv/vol1/HOME", "srv2/sys/PUBLIC", "srv2/sys/DATA"}) {
    std::filesystem::create_directories(folder / dir);
  }
  Reset();
}

void MappingWorkstationTest::Reset() {
  // The scope refers to the PC, so it has to go before the PC does; Start() and the destructor
  // keep the same order.
  scope_.reset();
  pc.reset();
  state = ws::State{};
  state.baseFolder = folder;
  state.environmentParagraphs = 32;
  state.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"};
  for (char letter : {'A', 'B', 'C'}) {
    state.drives[letter - 'A'].status = 0x80;
  }
  state.drives['C' - 'A'].folder = "c";

  ws::Server srv = MakeServer("SRV", 0xAB);
  srv.volumes = {{.name = "SYS", .folder = "srv/sys"}, {.name = "VOL1", .folder = "srv/vol1"}};
  ws::Server srv2 = MakeServer("SRV2", 0xCD);
  srv2.volumes = {{.name = "SYS", .folder = "srv2/sys"}};
  // Both servers get the same bindery, so a name is known alike on either. FAR is listed in it but
  // has no entry among the servers.
  const std::vector<ws::BinderyObject> bindery = {
      {.name = "SRV", .address = srv.address, .byName = true},
      {.name = "SRV2", .address = srv2.address, .byName = true},
      {.name = "FAR", .address = Address(0xEF)}};
  srv.bindery = bindery;
  srv2.bindery = bindery;
  state.servers = {srv, srv2};
  state.connections = {{.slot = 1, .server = "SRV"}, {.slot = 2, .server = "SRV2"}};
  state.primaryConnection = 1;
  // Must come after the connections are set, because MapInState adds the handle to one of them.
  MapInState('F', 1, "SYS:PUBLIC");
}

MappingWorkstationTest::~MappingWorkstationTest() {
  scope_.reset();
  pc.reset();
  // With an error code remove_all reports a failed deletion without throwing, which a destructor
  // must not do.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void MappingWorkstationTest::Start() {
  scope_.reset();
  pc = std::make_unique<ws::pc::Workstation>(state);
  scope_ = std::make_unique<BoundScope>(*pc);
}

void MappingWorkstationTest::MapInState(char letter, int slot, const std::string& directory,
                                        ws::HandleKind kind, const std::string& fakeRoot) {
  // The connection is taken by its place in the list, not by its slot field, so slots must be
  // listed as 1, 2 and so on; a slot beyond the list throws.
  ws::Connection& connection = state.connections.at(static_cast<std::size_t>(slot - 1));
  // Takes the lowest free number, counted for each connection. F: holds 1 on connection 1, so a
  // first drive added there gets 2, while on connection 2 it gets 1.
  std::uint8_t number = 1;
  while (std::any_of(connection.handles.begin(), connection.handles.end(),
                     [number](const ws::Handle& h) { return h.number == number; })) {
    ++number;
  }
  connection.handles.push_back(
      {.number = number, .directory = directory, .kind = kind, .drive = letter});
  ws::Drive& drive = state.drives[letter - 'A'];
  // A local letter keeps its 0x80 when it is mapped: B: with a permanent handle becomes 0x81.
  const bool local = (drive.status & 0x80) != 0;
  drive.status = static_cast<std::uint8_t>((local ? 0x80 : 0) |
                                           (kind == ws::HandleKind::kPermanent ? 0x01 : 0x02));
  drive.connection = static_cast<std::uint8_t>(slot);
  drive.handle = number;
  drive.fakeRoot = fakeRoot;
}

// Call this after MapInState, because the vector is worked out from the drives as they stand now.
// PATH is only replaced where an entry exists; none is added.
void MappingWorkstationTest::SetPathInState(const std::string& value) {
  for (std::string& entry : state.environment) {
    if (entry.rfind("PATH=", 0) == 0) {
      entry = "PATH=" + value;
    }
  }
  state.searchDriveVector.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = value.find(';', start);
    // For the last element end is npos, and the oversized count makes substr take the rest of the
    // string.
    const std::string element = value.substr(start, end - start);
    if (element.size() >= 2 && element[1] == ':') {
      const int number = std::toupper(static_cast<unsigned char>(element[0])) - 'A';
      // Exactly 0x80 is a local drive with no mapping, and it is left out; 0x81 enters. With G:
      // and Z: mapped, "Z:.;C:\DOS;g:." gives 25 and 6.
      if (number >= 0 && number < ws::kLetters && state.drives[number].status != 0x80) {
        state.searchDriveVector.push_back(static_cast<std::uint8_t>(number));
      }
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
}

ws::State MappingWorkstationTest::Now() const {
  return pc->Snapshot();
}

std::string MappingWorkstationTest::Path() const {
  for (const std::string& entry : Now().environment) {
    if (entry.rfind("PATH=", 0) == 0) {
      return entry.substr(5);
    }
  }
  return "<none>";
}

std::string MappingWorkstationTest::Vector() const {
  std::string letters;
  for (std::uint8_t number : Now().searchDriveVector) {
    letters.push_back(static_cast<char>('A' + number));
  }
  return letters;
}

ws::Drive MappingWorkstationTest::Drive(char letter) const {
  return Now().drives[letter - 'A'];
}

std::vector<ws::Handle> MappingWorkstationTest::Handles(int slot) const {
  for (const ws::Connection& c : Now().connections) {
    if (c.slot == slot) {
      return c.handles;
    }
  }
  return {};
}

std::string MappingWorkstationTest::DirectoryOf(char letter) const {
  const ws::Drive drive = Drive(letter);
  // Handle numbers are unique only within a connection, so the search is limited to the drive's
  // own one.
  for (const ws::Handle& h : Handles(drive.connection)) {
    if (h.number == drive.handle) {
      return h.directory;
    }
  }
  return "";
}

}  // namespace testing_support
