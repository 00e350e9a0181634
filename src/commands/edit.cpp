/*
 * Edits a workstation file: its servers, volumes, connections, drives and variables. EditCommand
 * opens the file for writing, hands a copy of its state to a change function, validates the
 * result, and saves it only when it differs. The other public functions are such changes: each
 * takes the state, alters it, and returns either the line to print or the reason for a refusal.
 * They neither write the file nor print, and a refusal may leave the copy half changed, since
 * EditCommand then drops it. The helpers up front look up, parse and phrase what several changes
 * share.
 */
#include "commands/edit.h"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <string_view>
#include <system_error>
#include <utility>

#include "commands/report.h"
#include "pc/drives.h"
#include "pc/hostpath.h"
#include "state/hex.h"
#include "state/model.h"
#include "state/names.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::cmd {

namespace {

namespace fs = std::filesystem;

// Makes a failed Result of the reason alone. EditCommand puts the command's name before it and ";
// the file is left as it was" after it, so a reason carries neither and ends without a full stop.
Result<std::string> Refused(std::string why) {
  return Status::Failure(std::move(why));
}

// A whole number from min to max written in decimal, nothing else.
std::optional<int> NumberOf(std::string_view text, int min, int max) {
  // from_chars skips no blanks and takes no plus sign, and the end pointer must reach the end of
  // the text. So with 1 to 8 allowed, "8" gives 8, while "", " 8", "+8", "8x" and "9" give
  // nullopt, as does a number too large for an int.
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min ||
      value > max) {
    return std::nullopt;
  }
  return value;
}

std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    text += (text.empty() ? "" : ", ") + item;
  }
  return text;
}

// The refusal of a name that no server of the workstation has. A name that
// binderies list all the same (FAR of the default workstation) is said to
// be only that: an entry with an address, with no volumes or server here.
Result<std::string> NoServer(const State& state, const std::string& name) {
  const std::string upper = UpperAscii(name);
  std::vector<std::string> listing;
  for (const Server& server : state.servers) {
    for (const BinderyObject& object : server.bindery) {
      if (object.name == upper) {
        listing.push_back(server.name);
        // One match is enough: each server is to appear once in the message, however many objects
        // of its bindery carry the name.
        break;
      }
    }
  }
  if (listing.empty()) {
    return Refused("there is no server " + upper);
  }
  return Refused("there is no server " + upper + ": " + upper + " is only an entry in the " +
                 (listing.size() == 1 ? "bindery of " : "binderies of ") + Listed(listing) +
                 ", not a server of this workstation");
}

// A folder given on the command line, as the file keeps it: absolute, so
// that it does not depend on where the file lies. It must be a folder now.
Result<std::string> FolderArgument(const std::string& folder) {
  if (folder.empty()) {
    return Refused("a folder cannot be empty");
  }
  std::error_code error;
  // lexically_normal works on the text alone: "/srv/x/../apps" becomes "/srv/apps" without a look
  // at the disk, and links are not resolved. The checks for existence below therefore run on the
  // very text that is stored.
  fs::path path = fs::absolute(folder, error).lexically_normal();
  if (error) {
    return Refused("cannot make " + file::ShownHost(folder) + " absolute: " + error.message());
  }
  std::string text = path.string();
  // Normalizing keeps a slash at the end, so "/srv/apps/" is cut to "/srv/apps" and one folder has
  // one spelling. The size test keeps the root "/" from becoming empty.
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  if (!fs::exists(text, error)) {
    return Refused("the folder " + file::ShownHost(text) + " does not exist");
  }
  if (!fs::is_directory(text, error)) {
    return Refused(file::ShownHost(text) + " is not a folder");
  }
  return text;
}

// Finds the connection to server, whatever the case of its name, or nullptr. The pointer leads
// into state.connections, so it must not be used after a connection is added or removed. Attach
// refuses a server that this finds, which is why callers expect at most one.
Connection* ConnectionTo(State& state, std::string_view server) {
  for (Connection& connection : state.connections) {
    if (EqualIgnoringCase(connection.server, server)) {
      return &connection;
    }
  }
  return nullptr;
}

// Words the drives that an ended connection or freed handles gave up, as the last part of a longer
// line. An empty list is said outright, so the user sees that no mapping was lost.
std::string FreedText(const std::vector<char>& freed) {
  if (freed.empty()) {
    return "no drive was mapped over it";
  }
  std::vector<std::string> names;
  for (char letter : freed) {
    names.push_back(LetterName(letter));
  }
  return (freed.size() == 1 ? "drive " : "drives ") + Listed(names) + " freed";
}

// Ends a connection, and says what that freed.
std::string EndConnection(State& state, Connection& connection) {
  // The slot and the name are copied before the connection ends: the line needs both afterwards,
  // and the reference leads into the state that pc::EndConnection changes.
  const std::uint8_t slot = connection.slot;
  const std::string server = connection.server;
  const std::vector<char> freed = pc::EndConnection(state, slot);
  return "connection " + std::to_string(slot) + " (server " + server + ") ended, " +
         FreedText(freed);
}

// Reads an address written as two hexadecimal digits for each byte, in order and without
// separators. The length is checked first, so the pairs read below lie inside the text.
std::optional<NetAddress> AddressOf(std::string_view text) {
  NetAddress address{};
  if (text.size() != address.size() * 2) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < address.size(); ++i) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
    // Both digits of the pair must be used: "1G" stops after the 1 and is refused, where the error
    // code alone would let it pass as 1.
    if (error != std::errc() || end != text.data() + 2 * i + 2) {
      return std::nullopt;
    }
    address[i] = static_cast<std::uint8_t>(value);
  }
  return address;
}

// An address for a new server: the one a bindery already gives its name,
// else node 1 of the network after the highest one the file knows.
NetAddress AddressFor(const State& state, std::string_view name) {
  std::uint32_t highest = 0;
  auto network = [](const NetAddress& address) {
    // The first four bytes are the network number, highest byte first, so comparing the numbers
    // compares the networks. 00 00 01 02 becomes 258.
    return std::uint32_t{address[0]} << 24 | std::uint32_t{address[1]} << 16 |
           std::uint32_t{address[2]} << 8 | address[3];
  };
  for (const Server& server : state.servers) {
    highest = std::max(highest, network(server.address));
    for (const BinderyObject& object : server.bindery) {
      // Only an object with an address of its own settles the matter. Its address is taken over so
      // that the new server agrees with what that bindery already says. An entry kept by name
      // falls through and merely counts towards the highest network.
      if (!object.byName && EqualIgnoringCase(object.name, name)) {
        return object.address;
      }
      highest = std::max(highest, network(object.address));
    }
  }
  // With 00000012 as the highest network, the new address is network 00000013 and node 1, in
  // hexadecimal 00000013000000000001. Servers and bindery entries were both counted, so the
  // network does not collide with one that only a bindery mentions.
  std::uint32_t next = highest + 1;
  return {static_cast<std::uint8_t>(next >> 24),
          static_cast<std::uint8_t>(next >> 16),
          static_cast<std::uint8_t>(next >> 8),
          static_cast<std::uint8_t>(next),
          0,
          0,
          0,
          0,
          0,
          1};
}

// Puts the server named name into bindery, by name, in place of an object of
// that name.
void Learn(Server& server, const Server& named) {
  // Replacing in place keeps one entry for a name and its position in the list. It also turns an
  // entry that held its own address into one kept by name, which RemoveServer later removes along
  // with the server.
  for (BinderyObject& object : server.bindery) {
    if (EqualIgnoringCase(object.name, named.name)) {
      object = {named.name, named.address, true};
      return;
    }
  }
  server.bindery.push_back({named.name, named.address, true});
}

// Checks one volume for AddServer and AddVolume and returns it with its name in upper case and its
// folder absolute. Whether the server already has such a volume is left to the caller, who knows
// the server.
Result<Volume> VolumeArgument(const std::string& volume, const std::string& folder) {
  if (volume.empty()) {
    return Status::Failure("a volume needs a name");
  }
  // "V:APPS" reads as drive V:, and "SRV/V:APPS" as well: no mapping could
  // reach such a volume. A file may hold one; check says so.
  if (volume.size() == 1) {
    const std::string name = UpperAscii(volume);
    return Status::Failure("volume " + name + ": a volume name of one letter reads as the drive " +
                           name + ":, so no mapping could name it");
  }
  Result<std::string> host = FolderArgument(folder);
  if (!host.ok()) {
    return Status::Failure("volume " + UpperAscii(volume) + ": " + host.message());
  }
  return Volume{UpperAscii(volume), host.value()};
}

// Tells whether a handle's directory lies on volume. The colon must follow the name directly: for
// the volume APPS, "apps:TOOLS" matches and "APPS2:TOOLS" does not. The size test comes first and
// keeps the index inside the string.
bool OnVolume(const std::string& directory, const std::string& volume) {
  return directory.size() > volume.size() && directory[volume.size()] == ':' &&
         EqualIgnoringCase(std::string_view(directory).substr(0, volume.size()), volume);
}

}  // namespace

int EditCommand(const std::string& command, const std::optional<fs::path>& file,
                const Change& change, std::ostream& out, std::ostream& err) {
  Result<fs::path> located = file::WorkstationFileOf(file);
  if (!located.ok()) {
    return Complain(err, located.message());
  }
  const fs::path& path = located.value();
  Result<file::WorkstationFile> opened = file::WorkstationFile::Open(
      path, {file::Access::kWrite, file::LockWaitFromEnvironment(), !file, nullptr});
  if (!opened.ok()) {
    return Complain(err, opened.message());
  }
  // A copy, so that change can work freely: the opened file keeps the old state for the comparison
  // below, and a refusal needs no undoing.
  State state = opened.value().state();
  Result<std::string> done = change(state);
  if (!done.ok()) {
    return Complain(err, command + ": " + done.message() + "; the file is left as it was");
  }
  // The one set of checks that loading runs; saving runs it again.
  if (Status valid = file::ValidateState(state); !valid.ok()) {
    return Complain(err, command + ": the workstation would not be valid: " + valid.message() +
                             "; the file is left as it was");
  }
  // A change that leaves everything equal, such as setting a variable to the value it has,
  // succeeds without a save. Its line is still printed, and when there is a save, only after that
  // has succeeded.
  if (state != opened.value().state()) {
    if (Status saved = opened.value().Save(std::move(state), done.value()); !saved.ok()) {
      return Complain(err, saved.message());
    }
  }
  out << done.value() << "\n";
  return 0;
}

Result<std::string> AddServer(State& state, const ServerSpec& spec) {
  Server server;
  server.name = UpperAscii(spec.name);
  if (FindServer(state, server.name) != nullptr) {
    return Refused("there is already a server " + server.name);
  }
  for (const std::string& text : spec.volumes) {
    // The first '=' divides the two, so a folder may hold more of them: "APPS=/srv/a=b" gives the
    // volume APPS and the folder "/srv/a=b".
    std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
      return Refused("--volume " + text + ": expected VOLUME=FOLDER");
    }
    Result<Volume> volume = VolumeArgument(text.substr(0, equals), text.substr(equals + 1));
    if (!volume.ok()) {
      return volume.status();
    }
    // Compared with the volumes taken so far, in upper case, so "--volume apps=..." after
    // "--volume APPS=..." is refused as given twice.
    if (FindVolume(server, volume.value().name) != nullptr) {
      return Refused("volume " + volume.value().name + " is given twice");
    }
    server.volumes.push_back(std::move(volume.value()));
  }
  if (spec.address) {
    std::optional<NetAddress> address = AddressOf(*spec.address);
    if (!address) {
      return Refused("--address " + *spec.address + ": expected 20 hexadecimal digits");
    }
    server.address = *address;
  } else {
    server.address = AddressFor(state, server.name);
  }
  if (spec.version) {
    std::size_t dot = spec.version->find('.');
    std::optional<int> major =
        dot == std::string::npos ? std::nullopt : NumberOf(spec.version->substr(0, dot), 0, 255);
    // The minor number is read only when the major one was good; otherwise it takes over the empty
    // value. "3.11" gives 3 and 11, while "3", "3." and "3.1.1" are refused.
    std::optional<int> minor = major ? NumberOf(spec.version->substr(dot + 1), 0, 255) : major;
    if (!major || !minor) {
      return Refused("--version " + *spec.version + ": expected MAJOR.MINOR, each 0 to 255");
    }
    server.versionMajor = static_cast<std::uint8_t>(*major);
    server.versionMinor = static_cast<std::uint8_t>(*minor);
  }
  // What the binderies of one network do: the new server knows itself and
  // the others, and they learn it. An isolated one is left out of theirs,
  // but a bindery that lists its name already keeps it, and mappings
  // through that one find it: the line says which do.
  std::vector<std::string> listing;
  // Collected before the binderies learn the new server, since after that each of them would list
  // it and the line could not tell which did so already.
  for (const Server& other : state.servers) {
    if (std::any_of(other.bindery.begin(), other.bindery.end(), [&](const BinderyObject& object) {
          return EqualIgnoringCase(object.name, server.name);
        })) {
      listing.push_back(other.name);
    }
  }
  // Even an isolated server lists itself. The loop below goes both ways for the others; the new
  // server is not yet in state.servers, so it does not meet itself there.
  Learn(server, server);
  if (!spec.isolated) {
    for (Server& other : state.servers) {
      Learn(server, other);
      Learn(other, server);
    }
  }
  std::vector<std::string> volumes;
  for (const Volume& volume : server.volumes) {
    volumes.push_back(volume.name);
  }
  // The line is put together before the server is moved into the state, because the move takes the
  // names and volumes that it reads.
  std::string line = "Added server " + server.name + ", address " + HexText(server.address) +
                     ", volumes " + (volumes.empty() ? "none" : Listed(volumes)) +
                     (!spec.isolated    ? ""
                      : listing.empty() ? ", known to its own bindery only"
                                        : ", known to its own bindery and listed already by "
                                          "those of " +
                                              Listed(listing));
  state.servers.push_back(std::move(server));
  return line;
}

Result<std::string> RemoveServer(State& state, const std::string& name, bool force) {
  Server* server = FindServer(state, name);
  if (server == nullptr) {
    return NoServer(state, name);
  }
  // Copied because erasing servers shifts the vector that server points into, while the name is
  // still compared with each server and bindery object below.
  std::string serverName = server->name;
  std::string line = "Removed server " + serverName;
  if (Connection* connection = ConnectionTo(state, serverName)) {
    if (!force) {
      return Refused("server " + serverName + " is in use by connection " +
                     std::to_string(connection->slot) +
                     "; detach it first, or give --force to end the connection too");
    }
    // Ending the connection comes first, while its server still exists, and yields the second half
    // of the line, which names the drives freed.
    line += "; " + EndConnection(state, *connection);
  }
  std::erase_if(state.servers, [&](const Server& s) { return s.name == serverName; });
  for (Server& other : state.servers) {
    std::erase_if(other.bindery, [&](const BinderyObject& object) {
      // Only entries kept by name go, as they refer to the server being removed. An entry with an
      // address of its own stays in the bindery, and NoServer then describes the name as only an
      // entry there.
      return object.byName && object.name == serverName;
    });
  }
  return line;
}

Result<std::string> AddVolume(State& state, const std::string& serverName,
                              const std::string& volumeName, const std::string& folder) {
  Server* server = FindServer(state, serverName);
  if (server == nullptr) {
    return NoServer(state, serverName);
  }
  Result<Volume> volume = VolumeArgument(volumeName, folder);
  if (!volume.ok()) {
    return volume.status();
  }
  if (FindVolume(*server, volume.value().name) != nullptr) {
    return Refused("server " + server->name + " has a volume " + volume.value().name + " already");
  }
  // Written before the volume is moved into the server, since it shows the volume's name and
  // folder.
  std::string line = "Added volume " + file::Shown(volume.value().name) + " to server " +
                     file::Shown(server->name) + ": " + file::ShownHost(volume.value().folder);
  server->volumes.push_back(std::move(volume.value()));
  return line;
}

Result<std::string> RemoveVolume(State& state, const std::string& serverName,
                                 const std::string& volumeName, bool force) {
  Server* server = FindServer(state, serverName);
  if (server == nullptr) {
    return NoServer(state, serverName);
  }
  const Volume* volume = FindVolume(*server, volumeName);
  if (volume == nullptr) {
    return Refused("server " + server->name + " has no volume " + UpperAscii(volumeName));
  }
  // Copied because volume points into server->volumes, from which it is erased at the end, with
  // the name still being compared.
  std::string name = volume->name;
  std::string line = "Removed volume " + name + " from server " + server->name;
  if (Connection* connection = ConnectionTo(state, server->name)) {
    // One test serves both the count and the release, so what --force frees is exactly what the
    // refusal counts. Without handles on the volume no --force is needed. The connection itself is
    // not ended here.
    auto onIt = [&](const Handle& handle) { return OnVolume(handle.directory, name); };
    std::size_t used = static_cast<std::size_t>(
        std::count_if(connection->handles.begin(), connection->handles.end(), onIt));
    if (used != 0) {
      if (!force) {
        return Refused("volume " + name + " of server " + server->name + " is in use by " +
                       std::to_string(used) + " directory handle" + (used == 1 ? "" : "s") +
                       " on connection " + std::to_string(connection->slot) +
                       "; give --force to free them too");
      }
      line += "; " + FreedText(pc::ReleaseHandles(state, *connection, onIt));
    }
  }
  std::erase_if(server->volumes, [&](const Volume& v) { return v.name == name; });
  return line;
}

Result<std::string> Attach(State& state, const std::string& serverName, std::optional<int> slot) {
  const Server* server = FindServer(state, serverName);
  if (server == nullptr) {
    return NoServer(state, serverName);
  }
  if (const Connection* connection = ConnectionTo(state, server->name)) {
    return Refused("server " + server->name + " is attached already, on connection " +
                   std::to_string(connection->slot));
  }
  if (slot) {
    // The range is checked before the cast to a byte, which would otherwise turn 257 into slot 1.
    if (*slot < 1 || *slot > kConnectionSlots) {
      return Refused("--slot " + std::to_string(*slot) + ": expected a slot from 1 to 8");
    }
    if (const Connection* used = FindConnection(state, static_cast<std::uint8_t>(*slot))) {
      return Refused("connection " + std::to_string(*slot) + " is in use by server " +
                     used->server);
    }
  } else {
    // Takes the lowest free slot: with 1 and 2 in use it tries 3 and stops there, as slot then has
    // a value. If it is still empty after the last one, all are taken.
    for (int candidate = 1; candidate <= kConnectionSlots && !slot; ++candidate) {
      if (FindConnection(state, static_cast<std::uint8_t>(candidate)) == nullptr) {
        slot = candidate;
      }
    }
    if (!slot) {
      return Refused("all 8 connection slots are in use");
    }
  }
  Connection connection;
  connection.slot = static_cast<std::uint8_t>(*slot);
  connection.server = server->name;
  std::string line = "Attached server " + server->name + " on connection " + std::to_string(*slot);
  // The first server a shell attaches to is its primary one; a primary set to
  // none among other connections stays as it was chosen.
  if (state.primaryConnection == 0 && state.connections.empty()) {
    state.primaryConnection = connection.slot;
    line += ", the primary connection";
  }
  state.connections.push_back(std::move(connection));
  // The new connection was put at the end; sorting restores the order by slot, so connections on 1
  // and 3 and a new one on 2 end up as 1, 2, 3.
  std::sort(state.connections.begin(), state.connections.end(),
            [](const Connection& a, const Connection& b) { return a.slot < b.slot; });
  return line;
}

Result<std::string> Detach(State& state, const std::string& which) {
  Connection* connection = nullptr;
  // A number from 0 to 255 is read as a slot and never as a server's name, so "9" is refused as a
  // connection not in use. Anything else, "300" included, is looked up as a name.
  if (std::optional<int> slot = NumberOf(which, 0, 255)) {
    connection = *slot >= 1 && *slot <= kConnectionSlots
                     ? FindConnection(state, static_cast<std::uint8_t>(*slot))
                     : nullptr;
    if (connection == nullptr) {
      return Refused("connection " + which + " is not in use");
    }
  } else {
    connection = ConnectionTo(state, which);
    if (connection == nullptr) {
      return Refused("server " + UpperAscii(which) + " is not attached");
    }
  }
  std::string line = EndConnection(state, *connection);
  // EndConnection begins its text in lower case because RemoveServer puts it after a semicolon;
  // here it opens the line.
  line[0] = 'C';
  return line;
}

Result<std::string> SetConnection(State& state, const std::string& which,
                                  const std::string& value) {
  // Slot 0 means no connection, so "none" needs no lookup. Any other value must name a slot in
  // use, which keeps the setting from pointing at nothing.
  std::uint8_t slot = 0;
  if (value != "none") {
    std::optional<int> number = NumberOf(value, 1, kConnectionSlots);
    if (!number) {
      return Refused(value + ": expected a connection slot from 1 to 8, or none");
    }
    slot = static_cast<std::uint8_t>(*number);
    if (FindConnection(state, slot) == nullptr) {
      return Refused("connection " + value + " is not in use");
    }
  }
  (which == "preferred" ? state.preferredConnection : state.primaryConnection) = slot;
  return "The " + which + " connection is " + (slot == 0 ? "none" : std::to_string(slot));
}

Result<std::string> SetDefaultDrive(State& state, const std::string& drive) {
  char letter = LetterOf(drive);
  if (letter == 0) {
    return Refused(drive + " is not a drive letter");
  }
  // Status 0 marks a free drive. The index relies on LetterOf giving an upper case letter, or 0
  // for text that is no drive, which was turned away above.
  if (state.drives[static_cast<std::size_t>(letter - 'A')].status == 0) {
    return Refused("drive " + LetterName(letter) +
                   " is free; DOS cannot make it the default drive");
  }
  state.defaultDrive = letter;
  return "The default drive is " + LetterName(letter);
}

namespace {

// After an edit of PATH the search drive vector is rebuilt from it, as
// drivemap rebuilds it after each edit of its own.
void RealignSearchDrives(State& state, const std::string& name) {
  if (name == "PATH") {
    state.searchDriveVector = SearchDriveVectorOf(state);
  }
}

}  // namespace

Result<std::string> SetVariable(State& state, const std::string& assignment) {
  std::size_t equals = assignment.find('=');
  if (equals == std::string::npos || equals == 0) {
    return Refused(assignment + ": expected NAME=VALUE");
  }
  // DOS keeps names upper case, as its SET command writes them.
  std::string name = UpperAscii(assignment.substr(0, equals));
  // Only the name changes case: "path=c:\Dos" is kept as "PATH=c:\Dos". An empty value is kept
  // too, so "X=" stores the variable rather than removing it.
  std::string entry = name + assignment.substr(equals);
  auto same = [&](const std::string& variable) {
    return variable.size() > name.size() && variable[name.size()] == '=' &&
           EqualIgnoringCase(std::string_view(variable).substr(0, name.size()), name);
  };
  auto it = std::find_if(state.environment.begin(), state.environment.end(), same);
  // A variable that exists is replaced where it stands, so the order of the environment holds; a
  // new one goes to the end.
  if (it != state.environment.end()) {
    *it = entry;
  } else {
    state.environment.push_back(entry);
  }
  // Comes after the change to the environment, because the vector is computed from the state as it
  // is now.
  RealignSearchDrives(state, name);
  return "Set " + entry;
}

Result<std::string> UnsetVariable(State& state, const std::string& name) {
  std::string upper = UpperAscii(name);
  std::size_t removed = std::erase_if(state.environment, [&](const std::string& variable) {
    return variable.size() > upper.size() && variable[upper.size()] == '=' &&
           EqualIgnoringCase(std::string_view(variable).substr(0, upper.size()), upper);
  });
  // The erasing has been done by now, and an empty name could have matched an entry that starts
  // with '='. The refusal makes EditCommand drop the copy, so nothing of that reaches the file.
  if (upper.empty() || removed == 0) {
    return Refused(upper + " is not set");
  }
  RealignSearchDrives(state, upper);
  return "Unset " + upper;
}

Result<std::string> SetLocalDrive(State& state, const std::string& drive,
                                  const std::string& folder) {
  char letter = LetterOf(drive);
  if (letter == 0) {
    return Refused(drive + " is not a drive letter");
  }
  // Local drives run from A: without gaps. With localDrives at 5 the last is E:, so F:, whose
  // index is 5, is refused.
  if (letter - 'A' >= state.localDrives) {
    return Refused(
        "drive " + LetterName(letter) + " is not a local drive (" +
        (state.localDrives == 0
             ? std::string("there are none")
             : "they are A: to " + LetterName(static_cast<char>('A' + state.localDrives - 1))) +
        ")");
  }
  Drive& target = state.drives[static_cast<std::size_t>(letter - 'A')];
  if (target.status != kStatusLocal) {
    return Refused("drive " + LetterName(letter) +
                   " points at a server now; delete its mapping first (wsctl unmap " +
                   LetterName(letter) + ")");
  }
  Result<std::string> host = FolderArgument(folder);
  if (!host.ok()) {
    return host.status();
  }
  target.folder = host.value();
  // The old current directory belonged to the former folder and need not exist in the new one, so
  // the drive starts again at its root.
  target.currentDirectory.clear();
  return "Drive " + LetterName(letter) + " is backed by " + file::ShownHost(host.value());
}

}  // namespace ws::cmd
