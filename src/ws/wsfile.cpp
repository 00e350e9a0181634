#include "ws/wsfile.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ws {

namespace {

// Key order in objects is kept, so that the text is written in a fixed,
// readable order.
using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxDepth = 16;
constexpr std::size_t kMaxServerName = 47;
constexpr std::size_t kMaxVolumeName = 15;
constexpr std::size_t kMaxDirectory = 254;  // the system's path buffers hold 254 characters
constexpr std::size_t kMaxFolder = 4095;
constexpr std::size_t kMaxServers = 64;
constexpr std::size_t kMaxVolumes = 64;
constexpr std::size_t kMaxBindery = 256;
constexpr std::size_t kMaxSearchDrives = 16;
constexpr std::uint16_t kMaxParagraphs = 4095;  // the block's size in bytes must fit 16 bits
constexpr std::uint8_t kStatusLocal = 0x80;
constexpr std::uint8_t kStatusPermanent = 0x01;
constexpr std::uint8_t kStatusTemporary = 0x02;

// A refusal unwinds the reader to ParseWorkstation or ValidateState, which
// turn it into the result; it never leaves this file.
struct Refusal {
  std::string message;
};

[[noreturn]] void Refuse(const std::string& key, const std::string& why) {
  throw Refusal{key.empty() ? why : key + ": " + why};
}

std::string Child(const std::string& base, std::string_view key) {
  return base.empty() ? std::string(key) : base + "." + std::string(key);
}

std::string Item(const std::string& base, std::size_t index) {
  return base + "[" + std::to_string(index) + "]";
}

std::string Letter(std::size_t drive) {
  return std::string(1, static_cast<char>('A' + drive));
}

std::string Hex2(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

std::string BytesShown(std::string_view text, bool eightBit) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x" + Hex2(byte);
    } else if (byte >= 0x80 && eightBit) {
      out += BytesToUtf8(std::string_view(&c, 1));
    } else {
      out += c;
    }
  }
  return out;
}

// A value from the state as a message can show it: control bytes as \xNN,
// 8-bit characters in UTF-8 as the file has them.
std::string Shown(std::string_view bytes) {
  return BytesShown(bytes, true);
}

// A key as the file wrote it (UTF-8 already), control bytes as \xNN.
std::string ShownKey(std::string_view utf8) {
  return BytesShown(utf8, false);
}

std::string ShownChar(char c) {
  return "'" + Shown(std::string_view(&c, 1)) + "'";
}

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (IsLower(c)) {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Checks shared by the reader and ValidateState.

// Server, volume and bindery names: printable, upper case, none of the
// characters that the system's path syntax or a bindery name reserves.
void CheckName(const std::string& key, const std::string& name, std::size_t maxLength) {
  if (name.empty()) {
    Refuse(key, "empty");
  }
  if (name.size() > maxLength) {
    Refuse(key, "longer than " + std::to_string(maxLength) + " characters");
  }
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F ||
        std::string_view("/\\:;,*?\"").find(c) != std::string_view::npos) {
      Refuse(key, "character " + ShownChar(c) + " cannot be part of a name");
    }
    if (IsLower(c)) {
      Refuse(key, "names are upper case: " + Shown(name));
    }
  }
}

// VOLUME:DIR/SUB or VOLUME: as the servers keep it. Returns the volume.
std::string CheckDirectory(const std::string& key, const std::string& directory) {
  if (directory.size() > kMaxDirectory) {
    Refuse(key, "longer than " + std::to_string(kMaxDirectory) + " characters");
  }
  std::size_t colon = directory.find(':');
  if (colon == std::string::npos) {
    Refuse(key, "expected VOLUME:DIRECTORY, got \"" + Shown(directory) + "\"");
  }
  std::string volume = directory.substr(0, colon);
  CheckName(key, volume, kMaxVolumeName);
  std::string_view rest = std::string_view(directory).substr(colon + 1);
  if (rest.empty()) {
    return volume;
  }
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) {
      end = rest.size();
    }
    std::string_view part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      Refuse(key, "\"" + Shown(directory) + "\" is not in the servers' form VOLUME:DIR/SUB");
    }
    for (char c : part) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F || c == '\\' || c == ':') {
        Refuse(key, "character " + ShownChar(c) + " cannot be part of a directory name");
      }
      if (IsLower(c)) {
        Refuse(key, "directories are upper case: " + Shown(directory));
      }
    }
    start = end + 1;
  }
  return volume;
}

// A local drive's current directory: relative to its folder, '\'-separated.
void CheckCurrentDirectory(const std::string& key, const std::string& directory) {
  if (directory.size() > kMaxDirectory) {
    Refuse(key, "longer than " + std::to_string(kMaxDirectory) + " characters");
  }
  if (directory.empty()) {
    return;
  }
  std::size_t start = 0;
  while (start <= directory.size()) {
    std::size_t end = directory.find('\\', start);
    if (end == std::string::npos) {
      end = directory.size();
    }
    std::string_view part = std::string_view(directory).substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      Refuse(key, "expected DIR\\SUB relative to the folder (\"\" at its root), got \"" +
                      Shown(directory) + "\"");
    }
    for (char c : part) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F || c == '/' || c == ':') {
        Refuse(key, "character " + ShownChar(c) + " cannot be part of a directory name");
      }
    }
    start = end + 1;
  }
}

void CheckFolder(const std::string& key, const std::string& folder) {
  if (folder.size() > kMaxFolder) {
    Refuse(key, "longer than " + std::to_string(kMaxFolder) + " characters");
  }
  if (folder.find('\0') != std::string::npos) {
    Refuse(key, "a folder name cannot hold character U+0000");
  }
}

bool Within(const std::string& directory, const std::string& root) {
  if (directory == root) {
    return true;
  }
  std::string prefix = root.back() == ':' ? root : root + "/";
  return directory.size() > prefix.size() && directory.compare(0, prefix.size(), prefix) == 0;
}

const Server* FindServer(const State& state, const std::string& name) {
  for (const Server& server : state.servers) {
    if (server.name == name) {
      return &server;
    }
  }
  return nullptr;
}

const Connection* FindConnection(const State& state, std::uint8_t slot) {
  for (const Connection& connection : state.connections) {
    if (connection.slot == slot) {
      return &connection;
    }
  }
  return nullptr;
}

const Handle* FindHandle(const Connection& connection, std::uint8_t number) {
  for (const Handle& handle : connection.handles) {
    if (handle.number == number) {
      return &handle;
    }
  }
  return nullptr;
}

std::string AddressText(const NetAddress& address) {
  std::string out;
  for (std::uint8_t byte : address) {
    out += Hex2(byte);
  }
  return out;
}

void CheckDos(const State& state) {
  if (state.dosMajor < 2) {
    Refuse("dos.version", "DOS before version 2 keeps no environment block; use 2 or later");
  }
  if (state.defaultDrive < 'A' || state.defaultDrive > 'Z') {
    Refuse("dos.defaultDrive", "expected a drive letter from A to Z");
  }
  if (state.localDrives > kLetters) {
    Refuse("dos.localDrives", "expected a number from 0 to 26");
  }
}

void CheckEnvironment(const State& state) {
  if (state.environmentParagraphs < 1 || state.environmentParagraphs > kMaxParagraphs) {
    Refuse("environment.paragraphs",
           "expected a number from 1 to " + std::to_string(kMaxParagraphs));
  }
  std::size_t needed = 1;  // the empty entry that ends the list
  for (std::size_t i = 0; i < state.environment.size(); ++i) {
    const std::string& variable = state.environment[i];
    std::string key = Item("environment.variables", i);
    if (variable.empty()) {
      Refuse(key, "empty; an empty entry would end the list");
    }
    if (variable.find('\0') != std::string::npos) {
      Refuse(key, "an entry cannot hold character U+0000");
    }
    needed += variable.size() + 1;
  }
  // The system sizes the block one paragraph smaller under DOS 2, so the list
  // must fit in what it will read there.
  bool dos2 = state.dosMajor == 2;
  std::size_t usable = (state.environmentParagraphs - (dos2 ? 1u : 0u)) * 16u;
  if (needed > usable) {
    Refuse("environment.variables",
           "the entries need " + std::to_string(needed) + " bytes, but a block of " +
               std::to_string(state.environmentParagraphs) + " paragraphs holds " +
               std::to_string(usable) + (dos2 ? " under DOS 2" : ""));
  }
}

void CheckServers(const State& state) {
  if (state.servers.size() > kMaxServers) {
    Refuse("servers", "more than " + std::to_string(kMaxServers) + " servers");
  }
  // Names first: the binderies refer to servers by them.
  for (std::size_t i = 0; i < state.servers.size(); ++i) {
    const Server& server = state.servers[i];
    std::string key = Item("servers", i);
    CheckName(Child(key, "name"), server.name, kMaxServerName);
    for (std::size_t j = 0; j < i; ++j) {
      if (Upper(state.servers[j].name) == Upper(server.name)) {
        Refuse(Child(key, "name"), "server " + Shown(server.name) + " is given twice");
      }
      if (state.servers[j].address == server.address) {
        Refuse(Child(key, "address"),
               "server " + Shown(state.servers[j].name) + " has the same address");
      }
    }
  }
  for (std::size_t i = 0; i < state.servers.size(); ++i) {
    const Server& server = state.servers[i];
    std::string key = Item("servers", i);
    if (server.volumes.size() > kMaxVolumes) {
      Refuse(Child(key, "volumes"), "more than " + std::to_string(kMaxVolumes) + " volumes");
    }
    for (std::size_t v = 0; v < server.volumes.size(); ++v) {
      const Volume& volume = server.volumes[v];
      std::string volumeKey = Item(Child(key, "volumes"), v);
      CheckName(Child(volumeKey, "name"), volume.name, kMaxVolumeName);
      for (std::size_t w = 0; w < v; ++w) {
        if (server.volumes[w].name == volume.name) {
          Refuse(Child(volumeKey, "name"), "volume " + volume.name + " is given twice");
        }
      }
      if (volume.folder.empty()) {
        Refuse(Child(volumeKey, "folder"), "empty; every volume needs a host folder");
      }
      CheckFolder(Child(volumeKey, "folder"), volume.folder);
    }
    if (server.bindery.size() > kMaxBindery) {
      Refuse(Child(key, "bindery"), "more than " + std::to_string(kMaxBindery) + " objects");
    }
    for (std::size_t b = 0; b < server.bindery.size(); ++b) {
      const BinderyObject& object = server.bindery[b];
      std::string objectKey = Item(Child(key, "bindery"), b);
      if (object.byName) {
        const Server* named = FindServer(state, object.name);
        if (named == nullptr) {
          Refuse(objectKey, "no server " + Shown(object.name) +
                                " in servers; give { \"name\": ..., \"address\": ... } for it");
        }
        if (named->address != object.address) {
          Refuse(objectKey, "the address differs from that of server " + named->name);
        }
      } else {
        CheckName(Child(objectKey, "name"), object.name, kMaxServerName);
      }
      for (std::size_t c = 0; c < b; ++c) {
        if (Upper(server.bindery[c].name) == Upper(object.name)) {
          Refuse(objectKey, Shown(object.name) + " is listed twice");
        }
      }
    }
  }
}

void CheckConnections(const State& state) {
  for (std::size_t i = 0; i < state.connections.size(); ++i) {
    const Connection& connection = state.connections[i];
    std::string key = Item("connections", i);
    if (connection.slot < 1 || connection.slot > kConnectionSlots) {
      Refuse(Child(key, "slot"), "expected a slot from 1 to 8");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (state.connections[j].slot == connection.slot) {
        Refuse(Child(key, "slot"), "slot " + std::to_string(connection.slot) + " is given twice");
      }
    }
    const Server* server = FindServer(state, connection.server);
    if (server == nullptr) {
      Refuse(Child(key, "server"), "no server " + Shown(connection.server) + " in servers");
    }
    for (std::size_t h = 0; h < connection.handles.size(); ++h) {
      const Handle& handle = connection.handles[h];
      std::string handleKey = Item(Child(key, "handles"), h);
      if (handle.number == 0) {
        Refuse(Child(handleKey, "number"), "expected a handle number from 1 to 255");
      }
      std::string volume = CheckDirectory(Child(handleKey, "directory"), handle.directory);
      bool known = std::any_of(server->volumes.begin(), server->volumes.end(),
                               [&](const Volume& v) { return v.name == volume; });
      if (!known) {
        Refuse(Child(handleKey, "directory"),
               "server " + server->name + " has no volume " + Shown(volume));
      }
      if (handle.drive != 0 && (handle.drive < 'A' || handle.drive > 'Z')) {
        Refuse(Child(handleKey, "drive"), "expected a drive letter from A to Z");
      }
      for (std::size_t g = 0; g < h; ++g) {
        const Handle& other = connection.handles[g];
        if (other.number == handle.number) {
          Refuse(Child(handleKey, "number"),
                 "handle " + std::to_string(handle.number) + " is given twice");
        }
        // Permanent handles are kept per drive letter: one for each letter.
        if (handle.kind == HandleKind::kPermanent && other.kind == HandleKind::kPermanent &&
            handle.drive != 0 && other.drive == handle.drive) {
          Refuse(Child(handleKey, "drive"), "connection " + std::to_string(connection.slot) +
                                                " already keeps permanent handle " +
                                                std::to_string(other.number) + " for drive " +
                                                std::string(1, handle.drive));
        }
      }
    }
  }
  for (std::uint8_t slot : {state.preferredConnection, state.primaryConnection}) {
    if (slot > kConnectionSlots) {
      Refuse(slot == state.preferredConnection ? "preferredConnection" : "primaryConnection",
             "expected a slot from 1 to 8, or 0 for none");
    }
  }
}

void CheckDrives(const State& state) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    const Drive& drive = state.drives[i];
    std::string key = Child("drives", Letter(i));
    std::uint8_t status = drive.status;
    if (status != 0 && status != kStatusLocal && status != kStatusPermanent &&
        status != kStatusTemporary && status != (kStatusLocal | kStatusPermanent) &&
        status != (kStatusLocal | kStatusTemporary)) {
      Refuse(Child(key, "status"),
             std::to_string(status) + " is no drive status (0, 1, 2, 128, 129 or 130)");
    }
    bool local = (status & kStatusLocal) != 0;
    bool network = (status & (kStatusPermanent | kStatusTemporary)) != 0;
    std::string localCount = "dos.localDrives is " + std::to_string(state.localDrives);
    if (i < state.localDrives && !local) {
      Refuse(status == 0 ? key : Child(key, "status"),
             Letter(i) + ": is a local drive (" + localCount + "): its status is 128, 129 or 130");
    }
    if (i >= state.localDrives && local) {
      Refuse(Child(key, "status"),
             Letter(i) + ": is not a local drive (" + localCount + "): its status is 0, 1 or 2");
    }
    if (!local && !drive.folder.empty()) {
      Refuse(Child(key, "folder"), "only a local drive has a folder");
    }
    CheckFolder(Child(key, "folder"), drive.folder);
    if (drive.folder.empty() && !drive.currentDirectory.empty()) {
      Refuse(Child(key, "currentDirectory"), "the drive has no folder");
    }
    CheckCurrentDirectory(Child(key, "currentDirectory"), drive.currentDirectory);
    if (!network) {
      if (drive.connection != 0) {
        Refuse(Child(key, "connection"), "only a network drive has a connection");
      }
      if (drive.handle != 0) {
        Refuse(Child(key, "handle"), "only a network drive has a directory handle");
      }
      if (!drive.fakeRoot.empty()) {
        Refuse(Child(key, "fakeRoot"), "only a network drive has a fake root");
      }
      continue;
    }
    const Connection* connection = FindConnection(state, drive.connection);
    if (drive.connection == 0) {
      Refuse(Child(key, "connection"), "a network drive needs its connection's slot");
    }
    if (connection == nullptr) {
      Refuse(Child(key, "connection"), "no connection in slot " + std::to_string(drive.connection));
    }
    const Handle* handle = FindHandle(*connection, drive.handle);
    if (handle == nullptr) {
      Refuse(Child(key, "handle"), "no handle " + std::to_string(drive.handle) + " on connection " +
                                       std::to_string(drive.connection));
    }
    bool permanent = (status & kStatusPermanent) != 0;
    if (permanent != (handle->kind == HandleKind::kPermanent)) {
      Refuse(Child(key, "status"), "handle " + std::to_string(drive.handle) + " on connection " +
                                       std::to_string(drive.connection) + " is " +
                                       (permanent ? "temporary: the status is 2 or 130"
                                                  : "permanent: the status is 1 or 129"));
    }
    if (!drive.fakeRoot.empty()) {
      CheckDirectory(Child(key, "fakeRoot"), drive.fakeRoot);
      if (!Within(handle->directory, drive.fakeRoot)) {
        Refuse(Child(key, "fakeRoot"), "the drive's directory " + Shown(handle->directory) +
                                           " lies outside the fake root " + Shown(drive.fakeRoot));
      }
    }
  }
  if (state.searchDriveVector.size() > kMaxSearchDrives) {
    Refuse("searchDriveVector", "more than " + std::to_string(kMaxSearchDrives) + " drives");
  }
  for (std::size_t i = 0; i < state.searchDriveVector.size(); ++i) {
    if (state.searchDriveVector[i] >= kLetters) {
      Refuse(Item("searchDriveVector", i), "expected a drive letter from A to Z");
    }
  }
}

void CheckState(const State& state) {
  CheckDos(state);
  CheckEnvironment(state);
  CheckServers(state);
  CheckConnections(state);
  CheckDrives(state);
}

// ---------------------------------------------------------------------------
// Reading the JSON tree.

std::string KindOf(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "true or false";
    case Json::value_t::null:
      return "null";
    case Json::value_t::number_float:
      return "a number with a fraction or exponent";
    default:
      return "a number";
  }
}

[[noreturn]] void Expected(const std::string& key, const std::string& what, const Json& got) {
  Refuse(key, "expected " + what + ", got " + KindOf(got));
}

// An object whose keys are checked against the ones it may hold.
class Fields {
 public:
  Fields(const Json& json, std::string key, std::initializer_list<std::string_view> allowed)
      : json_(json), key_(std::move(key)) {
    if (!json.is_object()) {
      Expected(key_.empty() ? "top level" : key_, "an object", json);
    }
    for (const auto& item : json.items()) {
      if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end()) {
        Refuse(Child(key_, ShownKey(item.key())), "unknown key");
      }
    }
  }

  const Json* Find(std::string_view name) const {
    auto it = json_.find(name);
    return it == json_.end() ? nullptr : &*it;
  }
  const Json& Need(std::string_view name) const {
    const Json* found = Find(name);
    if (found == nullptr) {
      Refuse(Key(name), "missing");
    }
    return *found;
  }
  std::string Key(std::string_view name) const { return Child(key_, name); }

 private:
  const Json& json_;
  std::string key_;
};

std::uint64_t Number(const Json& j, const std::string& key, std::uint64_t lo, std::uint64_t hi) {
  std::string range = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  if (!j.is_number_integer()) {
    Expected(key, range, j);
  }
  if (j.is_number_unsigned()) {
    auto value = j.get<std::uint64_t>();
    if (value >= lo && value <= hi) {
      return value;
    }
  } else if (j.get<std::int64_t>() >= 0) {
    auto value = static_cast<std::uint64_t>(j.get<std::int64_t>());
    if (value >= lo && value <= hi) {
      return value;
    }
  }
  Refuse(key, "expected " + range + ", got " + j.dump());
}

std::uint8_t Byte(const Json& j, const std::string& key, std::uint8_t lo = 0,
                  std::uint8_t hi = 255) {
  return static_cast<std::uint8_t>(Number(j, key, lo, hi));
}

std::string Text(const Json& j, const std::string& key) {
  if (!j.is_string()) {
    Expected(key, "a string", j);
  }
  std::string bytes;
  if (!Utf8ToBytes(j.get_ref<const std::string&>(), bytes)) {
    Refuse(key, "has a character above U+00FF; strings are 8-bit (U+0000 to U+00FF)");
  }
  return bytes;
}

bool Flag(const Json& j, const std::string& key) {
  if (!j.is_boolean()) {
    Expected(key, "true or false", j);
  }
  return j.get<bool>();
}

const Json& List(const Json& j, const std::string& key) {
  if (!j.is_array()) {
    Expected(key, "an array", j);
  }
  return j;
}

char DriveLetter(const Json& j, const std::string& key) {
  std::string text = Text(j, key);
  if (text.size() != 1 || text[0] < 'A' || text[0] > 'Z') {
    Refuse(key, "expected a drive letter from A to Z, got \"" + Shown(text) + "\"");
  }
  return text[0];
}

NetAddress Address(const Json& j, const std::string& key) {
  std::string text = Text(j, key);
  NetAddress address{};
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  };
  bool ok = text.size() == 2 * address.size();
  for (std::size_t i = 0; ok && i < address.size(); ++i) {
    int high = digit(text[2 * i]);
    int low = digit(text[2 * i + 1]);
    ok = high >= 0 && low >= 0;
    address[i] = static_cast<std::uint8_t>(ok ? high * 16 + low : 0);
  }
  if (!ok) {
    Refuse(key, "expected 20 hexadecimal digits (10 bytes), got \"" + Shown(text) + "\"");
  }
  return address;
}

void Version(const Json& j, const std::string& key, std::uint8_t& major, std::uint8_t& minor) {
  if (!j.is_array() || j.size() != 2) {
    Refuse(key, "expected [major, minor]");
  }
  major = Byte(j[0], Item(key, 0));
  minor = Byte(j[1], Item(key, 1));
}

void ReadDos(const Json& j, State& state) {
  Fields dos(j, "dos", {"version", "defaultDrive", "localDrives"});
  Version(dos.Need("version"), dos.Key("version"), state.dosMajor, state.dosMinor);
  state.defaultDrive = DriveLetter(dos.Need("defaultDrive"), dos.Key("defaultDrive"));
  state.localDrives = Byte(dos.Need("localDrives"), dos.Key("localDrives"), 0, kLetters);
}

void ReadEnvironment(const Json& j, State& state) {
  Fields environment(j, "environment", {"paragraphs", "variables"});
  state.environmentParagraphs = static_cast<std::uint16_t>(
      Number(environment.Need("paragraphs"), environment.Key("paragraphs"), 1, kMaxParagraphs));
  state.environment.clear();
  if (const Json* variables = environment.Find("variables")) {
    std::string key = environment.Key("variables");
    for (const Json& variable : List(*variables, key)) {
      state.environment.push_back(Text(variable, Item(key, state.environment.size())));
    }
  }
}

void ReadDrives(const Json& j, State& state) {
  if (!j.is_object()) {
    Expected("drives", "an object", j);
  }
  for (const auto& item : j.items()) {
    const std::string& name = item.key();
    std::string key = Child("drives", ShownKey(name));
    if (name.size() != 1 || name[0] < 'A' || name[0] > 'Z') {
      Refuse(key, "not a drive letter from A to Z");
    }
    Drive& drive = state.drives[static_cast<std::size_t>(name[0] - 'A')];
    Fields fields(item.value(), key,
                  {"status", "folder", "currentDirectory", "connection", "handle", "fakeRoot"});
    drive.status = Byte(fields.Need("status"), fields.Key("status"));
    if (const Json* folder = fields.Find("folder")) {
      drive.folder = Text(*folder, fields.Key("folder"));
    }
    if (const Json* directory = fields.Find("currentDirectory")) {
      drive.currentDirectory = Text(*directory, fields.Key("currentDirectory"));
    }
    if (const Json* connection = fields.Find("connection")) {
      drive.connection = Byte(*connection, fields.Key("connection"), 1, kConnectionSlots);
    }
    if (const Json* handle = fields.Find("handle")) {
      drive.handle = Byte(*handle, fields.Key("handle"), 1, 255);
    }
    if (const Json* root = fields.Find("fakeRoot")) {
      drive.fakeRoot = Text(*root, fields.Key("fakeRoot"));
    }
    if ((drive.status & (kStatusPermanent | kStatusTemporary)) != 0) {
      fields.Need("connection");
      fields.Need("handle");
    }
  }
}

Handle ReadHandle(const Json& j, const std::string& key) {
  Fields fields(j, key, {"number", "directory", "kind", "drive"});
  Handle handle;
  handle.number = Byte(fields.Need("number"), fields.Key("number"), 1, 255);
  handle.directory = Text(fields.Need("directory"), fields.Key("directory"));
  std::string kind = Text(fields.Need("kind"), fields.Key("kind"));
  if (kind == "permanent") {
    handle.kind = HandleKind::kPermanent;
  } else if (kind == "temporary") {
    handle.kind = HandleKind::kTemporary;
  } else {
    Refuse(fields.Key("kind"),
           "expected \"permanent\" or \"temporary\", got \"" + Shown(kind) + "\"");
  }
  if (const Json* drive = fields.Find("drive")) {
    handle.drive = DriveLetter(*drive, fields.Key("drive"));
  }
  return handle;
}

void ReadConnections(const Json& j, State& state) {
  for (const Json& item : List(j, "connections")) {
    std::string key = Item("connections", state.connections.size());
    if (state.connections.size() == kConnectionSlots) {
      Refuse(key, "more than 8 connections");
    }
    Fields fields(item, key, {"slot", "server", "handles"});
    Connection connection;
    connection.slot = Byte(fields.Need("slot"), fields.Key("slot"), 1, kConnectionSlots);
    connection.server = Text(fields.Need("server"), fields.Key("server"));
    if (const Json* handles = fields.Find("handles")) {
      for (const Json& handle : List(*handles, fields.Key("handles"))) {
        if (connection.handles.size() == 255) {
          Refuse(fields.Key("handles"), "more than 255 handles");
        }
        connection.handles.push_back(
            ReadHandle(handle, Item(fields.Key("handles"), connection.handles.size())));
      }
    }
    state.connections.push_back(std::move(connection));
  }
}

void ReadServers(const Json& j, State& state) {
  // Bindery entries by name take the address of a server that may come later
  // in the list, so they are resolved once every server has been read.
  for (const Json& item : List(j, "servers")) {
    std::string key = Item("servers", state.servers.size());
    if (state.servers.size() == kMaxServers) {
      Refuse("servers", "more than " + std::to_string(kMaxServers) + " servers");
    }
    Fields fields(item, key, {"name", "address", "version", "volumes", "bindery", "binderyLocked"});
    Server server;
    server.name = Text(fields.Need("name"), fields.Key("name"));
    server.address = Address(fields.Need("address"), fields.Key("address"));
    if (const Json* version = fields.Find("version")) {
      Version(*version, fields.Key("version"), server.versionMajor, server.versionMinor);
    }
    if (const Json* volumes = fields.Find("volumes")) {
      for (const Json& entry : List(*volumes, fields.Key("volumes"))) {
        std::string volumeKey = Item(fields.Key("volumes"), server.volumes.size());
        if (server.volumes.size() == kMaxVolumes) {
          Refuse(fields.Key("volumes"), "more than " + std::to_string(kMaxVolumes) + " volumes");
        }
        Fields volume(entry, volumeKey, {"name", "folder"});
        server.volumes.push_back({Text(volume.Need("name"), volume.Key("name")),
                                  Text(volume.Need("folder"), volume.Key("folder"))});
      }
    }
    if (const Json* bindery = fields.Find("bindery")) {
      for (const Json& entry : List(*bindery, fields.Key("bindery"))) {
        std::string objectKey = Item(fields.Key("bindery"), server.bindery.size());
        if (server.bindery.size() == kMaxBindery) {
          Refuse(fields.Key("bindery"), "more than " + std::to_string(kMaxBindery) + " objects");
        }
        BinderyObject object;
        if (entry.is_string()) {
          object.name = Text(entry, objectKey);
          object.byName = true;
        } else if (entry.is_object()) {
          Fields named(entry, objectKey, {"name", "address"});
          object.name = Text(named.Need("name"), named.Key("name"));
          object.address = Address(named.Need("address"), named.Key("address"));
        } else {
          Expected(objectKey, "a server's name or an object with name and address", entry);
        }
        server.bindery.push_back(std::move(object));
      }
    }
    if (const Json* locked = fields.Find("binderyLocked")) {
      server.binderyLocked = Flag(*locked, fields.Key("binderyLocked"));
    }
    state.servers.push_back(std::move(server));
  }
  for (Server& server : state.servers) {
    for (BinderyObject& object : server.bindery) {
      if (const Server* named = object.byName ? FindServer(state, object.name) : nullptr) {
        object.address = named->address;
      }
    }
  }
}

void ReadVector(const Json& j, State& state) {
  for (const Json& item : List(j, "searchDriveVector")) {
    std::string key = Item("searchDriveVector", state.searchDriveVector.size());
    if (state.searchDriveVector.size() == kMaxSearchDrives) {
      Refuse("searchDriveVector", "more than " + std::to_string(kMaxSearchDrives) + " drives");
    }
    state.searchDriveVector.push_back(static_cast<std::uint8_t>(DriveLetter(item, key) - 'A'));
  }
}

State ReadState(const Json& root) {
  if (!root.is_object()) {
    Expected("top level", "an object", root);
  }
  auto format = root.find("format");
  if (format == root.end()) {
    Refuse("format", "missing; a workstation file begins with \"format\": \"" +
                         std::string(kFormatName) + "\"");
  }
  if (!format->is_string() || format->get_ref<const std::string&>() != kFormatName) {
    Refuse("format", "expected \"" + std::string(kFormatName) + "\", got " + format->dump());
  }
  Fields fields(root, "",
                {"format", "dos", "environment", "drives", "searchDriveVector", "connections",
                 "preferredConnection", "primaryConnection", "servers"});
  State state;
  state.drives = {};
  ReadDos(fields.Need("dos"), state);
  ReadEnvironment(fields.Need("environment"), state);
  if (const Json* servers = fields.Find("servers")) {
    ReadServers(*servers, state);
  }
  if (const Json* connections = fields.Find("connections")) {
    ReadConnections(*connections, state);
  }
  ReadDrives(fields.Need("drives"), state);
  if (const Json* vector = fields.Find("searchDriveVector")) {
    ReadVector(*vector, state);
  }
  state.preferredConnection = 0;
  if (const Json* preferred = fields.Find("preferredConnection")) {
    state.preferredConnection = Byte(*preferred, "preferredConnection", 0, kConnectionSlots);
  }
  state.primaryConnection = 0;
  if (const Json* primary = fields.Find("primaryConnection")) {
    state.primaryConnection = Byte(*primary, "primaryConnection", 0, kConnectionSlots);
  }
  return state;
}

// ---------------------------------------------------------------------------
// Text positions and the parse.

struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

Position PositionAt(std::string_view text, std::size_t offset) {
  Position at;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++at.column;  // columns count characters, not UTF-8 continuation bytes
    }
  }
  return at;
}

std::string At(std::string_view text, std::size_t offset) {
  Position at = PositionAt(text, offset);
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

// The parser keeps a stack per nesting level; deep nesting is refused first
// so that no text can make it, or the tree it builds, grow without bound.
void CheckDepth(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) {
        Refuse(At(text, i), "nested more than " + std::to_string(kMaxDepth) + " levels deep");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
}

// Builds the tree from the parser's events, as the library's own tree
// builder does, with two differences. The file must not say one thing twice,
// so every object's keys are watched (the library keeps the last of two
// equal keys silently). And an object is put together only when it is
// complete: its members are pairs with a constant key, which the library's
// vector copies, whole subtrees included, each time it grows, so they are
// gathered with movable keys first and then moved in, into room for them all.
class TreeBuilder {
 public:
  explicit TreeBuilder(Json& root) : root_(root) {}

  // The key of the value being read: every enclosing key and index.
  std::string Current() const {
    if (frames_.empty()) {
      return "top level";
    }
    const Frame& last = frames_.back();
    return last.object ? Child(PathBelow(), ShownKey(last.key)) : Item(PathBelow(), last.next);
  }

  bool null() { return Add(nullptr), true; }
  bool boolean(bool value) { return Add(value), true; }
  bool number_integer(Json::number_integer_t value) { return Add(value), true; }
  bool number_unsigned(Json::number_unsigned_t value) { return Add(value), true; }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return Add(value), true; }
  bool string(Json::string_t& value) { return Add(std::move(value)), true; }
  bool binary(Json::binary_t& value) { return Add(Json::binary(std::move(value))), true; }
  bool start_object(std::size_t) {
    Json& object = Add(Json::object());
    frames_.push_back({&object, true, 0, {}, {}, {}});
    return true;
  }
  bool start_array(std::size_t) {
    Json& array = Add(Json::array());
    frames_.push_back({&array, false, 0, {}, {}, {}});
    return true;
  }
  bool end_object() {
    Frame& frame = frames_.back();
    Json::object_t& object = *frame.value->get_ptr<Json::object_t*>();
    object.reserve(frame.members.size());
    for (auto& [key, value] : frame.members) {
      // The keys were checked to be new, so each member is appended as it is.
      object.Json::object_t::Container::emplace_back(std::move(key), std::move(value));
    }
    frames_.pop_back();
    return true;
  }
  bool end_array() { return frames_.pop_back(), true; }
  bool key(Json::string_t& key) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(key).second) {
      Refuse(Child(PathBelow(), ShownKey(key)), "given twice");
    }
    frame.key = std::move(key);
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  struct Frame {
    Json* value;
    bool object;
    std::size_t next;  // arrays: index of the next element
    std::set<std::string> keys;
    std::string key;                                    // objects: the member being read
    std::vector<std::pair<std::string, Json>> members;  // objects: read so far
  };

  // Puts value where the parse stands: the root, the next element of an
  // array, or the member of an object under the key just read. A value
  // stays where it is put while it is being filled: its container grows
  // only once it is complete.
  Json& Add(Json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return root_;
    }
    Frame& frame = frames_.back();
    if (!frame.object) {
      frame.next++;
      Json::array_t& array = *frame.value->get_ptr<Json::array_t*>();
      array.push_back(std::move(value));
      return array.back();
    }
    frame.members.emplace_back(frame.key, std::move(value));
    return frame.members.back().second;
  }

  // The key of the innermost object, made of every enclosing key and index.
  std::string PathBelow() const {
    std::string path;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& frame = frames_[i];
      path = frame.object ? Child(path, ShownKey(frame.key)) : Item(path, frame.next - 1);
    }
    return path;
  }

  Json& root_;
  std::vector<Frame> frames_;
};

// nlohmann's messages read "[json.exception.parse_error.101] parse error at
// line 1, column 2: syntax error ..."; the reason is what follows the position.
// The reason may quote the text it stopped at, which need not be UTF-8: every
// byte outside printable ASCII is shown as \xNN.
std::string Reason(const std::string& what) {
  std::size_t column = what.find("column ");
  std::size_t colon = what.find(": ", column == std::string::npos ? 0 : column);
  std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
  std::string out;
  for (char c : reason) {
    auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte >= 0x7F ? "\\x" + Hex2(byte) : std::string(1, c);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Writing.

Json VersionJson(std::uint8_t major, std::uint8_t minor) {
  return Json::array({major, minor});
}

Json DrivesJson(const State& state) {
  Json drives = Json::object();
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    const Drive& drive = state.drives[i];
    if (drive.status == 0) {
      continue;
    }
    Json entry = Json::object();
    entry["status"] = drive.status;
    if ((drive.status & kStatusLocal) != 0 && !drive.folder.empty()) {
      entry["folder"] = BytesToUtf8(drive.folder);
      entry["currentDirectory"] = BytesToUtf8(drive.currentDirectory);
    }
    if ((drive.status & (kStatusPermanent | kStatusTemporary)) != 0) {
      entry["connection"] = drive.connection;
      entry["handle"] = drive.handle;
      if (!drive.fakeRoot.empty()) {
        entry["fakeRoot"] = BytesToUtf8(drive.fakeRoot);
      }
    }
    drives[Letter(i)] = std::move(entry);
  }
  return drives;
}

Json ConnectionsJson(const State& state) {
  std::vector<const Connection*> ordered;
  for (const Connection& connection : state.connections) {
    ordered.push_back(&connection);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Connection* a, const Connection* b) { return a->slot < b->slot; });
  Json connections = Json::array();
  for (const Connection* connection : ordered) {
    Json handles = Json::array();
    for (const Handle& handle : connection->handles) {
      Json entry = Json::object();
      entry["number"] = handle.number;
      entry["directory"] = BytesToUtf8(handle.directory);
      entry["kind"] = handle.kind == HandleKind::kPermanent ? "permanent" : "temporary";
      if (handle.drive != 0) {
        entry["drive"] = std::string(1, handle.drive);
      }
      handles.push_back(std::move(entry));
    }
    Json entry = Json::object();
    entry["slot"] = connection->slot;
    entry["server"] = BytesToUtf8(connection->server);
    entry["handles"] = std::move(handles);
    connections.push_back(std::move(entry));
  }
  return connections;
}

Json ServersJson(const State& state) {
  Json servers = Json::array();
  for (const Server& server : state.servers) {
    Json volumes = Json::array();
    for (const Volume& volume : server.volumes) {
      Json entry = Json::object();
      entry["name"] = BytesToUtf8(volume.name);
      entry["folder"] = BytesToUtf8(volume.folder);
      volumes.push_back(std::move(entry));
    }
    Json bindery = Json::array();
    for (const BinderyObject& object : server.bindery) {
      if (object.byName) {
        bindery.push_back(BytesToUtf8(object.name));
      } else {
        Json entry = Json::object();
        entry["name"] = BytesToUtf8(object.name);
        entry["address"] = AddressText(object.address);
        bindery.push_back(std::move(entry));
      }
    }
    Json entry = Json::object();
    entry["name"] = BytesToUtf8(server.name);
    entry["address"] = AddressText(server.address);
    entry["version"] = VersionJson(server.versionMajor, server.versionMinor);
    entry["volumes"] = std::move(volumes);
    entry["bindery"] = std::move(bindery);
    entry["binderyLocked"] = server.binderyLocked;
    servers.push_back(std::move(entry));
  }
  return servers;
}

constexpr std::size_t kLineWidth = 100;

bool IsScalar(const Json& j) {
  return !j.is_structured() || j.empty();
}

// Writes JSON text straight onto the end of the file's text: one serializer
// for the whole file instead of a string made and joined per value.
class Writer {
 public:
  explicit Writer(std::string& out)
      : out_(out), serializer_(nlohmann::detail::output_adapter<char>(out), ' ') {}

  std::string& out() { return out_; }
  void Value(const Json& j) { serializer_.dump(j, false, false, 0); }
  void Key(const std::string& key) { Value(Json(key)); }

 private:
  std::string& out_;
  nlohmann::detail::serializer<Json> serializer_;
};

// A container of scalars on one line: { "a": 1, "b": 2 } or ["A", "B"].
void OneLine(const Json& j, Writer& w) {
  std::string& out = w.out();
  if (j.empty()) {
    out += j.is_object() ? "{}" : "[]";
    return;
  }
  bool first = true;
  if (j.is_object()) {
    for (const auto& item : j.items()) {
      out += first ? "{ " : ", ";
      first = false;
      w.Key(item.key());
      out += ": ";
      w.Value(item.value());
    }
    out += " }";
    return;
  }
  for (const Json& element : j) {
    out += first ? "[" : ", ";
    first = false;
    w.Value(element);
  }
  out += "]";
}

// A container of scalars that fits the line stays on it; anything else has
// one member per line. column is where the value begins.
void Write(const Json& j, std::size_t indent, std::size_t column, Writer& w) {
  std::string& out = w.out();
  if (!j.is_structured()) {
    w.Value(j);
    return;
  }
  if (std::all_of(j.begin(), j.end(), IsScalar)) {
    const std::size_t start = out.size();
    OneLine(j, w);
    if (column + (out.size() - start) + 1 <= kLineWidth) {  // +1 for a comma after it
      return;
    }
    out.resize(start);
  }
  out += j.is_object() ? "{\n" : "[\n";
  bool first = true;
  for (const auto& item : j.items()) {
    if (!first) {
      out += ",\n";
    }
    first = false;
    out.append(indent + 2, ' ');
    const std::size_t start = out.size();
    if (j.is_object()) {
      w.Key(item.key());
      out += ": ";
    }
    Write(item.value(), indent + 2, indent + 2 + (out.size() - start), w);
  }
  out += '\n';
  out.append(indent, ' ');
  out += j.is_object() ? '}' : ']';
}

}  // namespace

std::string BytesToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

bool Utf8ToBytes(std::string_view utf8, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
      continue;
    }
    // Only C2 and C3 lead bytes encode U+0080 to U+00FF; everything else is
    // either above U+00FF or not UTF-8 at all.
    if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= utf8.size()) {
      return false;
    }
    auto next = static_cast<unsigned char>(utf8[++i]);
    if ((next & 0xC0) != 0x80) {
      return false;
    }
    bytes += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
  }
  return true;
}

Result<State> ParseWorkstation(std::string_view text, const std::filesystem::path& baseFolder) {
  try {
    if (text.size() > kMaxFileSize) {
      return Status::Failure("the file is larger than " + std::to_string(kMaxFileSize >> 20) +
                             " MiB");
    }
    CheckDepth(text);
    Json root;
    TreeBuilder builder(root);
    try {
      Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::parse_error& e) {
      return Status::Failure(At(text, e.byte == 0 ? 0 : e.byte - 1) + ": " + Reason(e.what()));
    } catch (const Json::out_of_range& e) {
      // A number too large for any reading: the parser says which, not where.
      const std::string what = e.what();
      const std::size_t prefix = what.find("] ");
      Refuse(builder.Current(), prefix == std::string::npos ? what : what.substr(prefix + 2));
    }
    State state = ReadState(root);
    CheckState(state);
    std::stable_sort(state.connections.begin(), state.connections.end(),
                     [](const Connection& a, const Connection& b) { return a.slot < b.slot; });
    state.baseFolder = baseFolder;
    return state;
  } catch (const Refusal& refusal) {
    return Status::Failure(refusal.message);
  } catch (const std::exception& e) {
    return Status::Failure(std::string("cannot read the workstation: ") + e.what());
  }
}

Status ValidateState(const State& state) {
  try {
    CheckState(state);
    return {};
  } catch (const Refusal& refusal) {
    return Status::Failure(refusal.message);
  }
}

std::string FormatWorkstation(const State& state) {
  Json root = Json::object();
  root["format"] = kFormatName;
  Json dos = Json::object();
  dos["version"] = VersionJson(state.dosMajor, state.dosMinor);
  dos["defaultDrive"] = std::string(1, state.defaultDrive);
  dos["localDrives"] = state.localDrives;
  root["dos"] = std::move(dos);
  Json environment = Json::object();
  environment["paragraphs"] = state.environmentParagraphs;
  Json variables = Json::array();
  for (const std::string& variable : state.environment) {
    variables.push_back(BytesToUtf8(variable));
  }
  environment["variables"] = std::move(variables);
  root["environment"] = std::move(environment);
  root["drives"] = DrivesJson(state);
  Json vector = Json::array();
  for (std::uint8_t drive : state.searchDriveVector) {
    vector.push_back(Letter(drive));
  }
  root["searchDriveVector"] = std::move(vector);
  root["connections"] = ConnectionsJson(state);
  root["preferredConnection"] = state.preferredConnection;
  root["primaryConnection"] = state.primaryConnection;
  root["servers"] = ServersJson(state);
  std::string out;
  Writer writer(out);
  Write(root, 0, 0, writer);
  out += "\n";
  return out;
}

}  // namespace ws
