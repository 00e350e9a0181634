/*
 * Turns workstation files, which are JSON text, into a State and back, and checks states.
 * ParseWorkstation feeds the text to the library's event parser, StrictBuilder gathers the events
 * into a tree, ReadState moves the tree into a State, and CheckState then tests how its parts
 * refer to one another. A problem on the way is thrown as a Refusal and comes out as a failed
 * result. FormatWorkstation builds no tree: Members places brackets, keys and separators, Writer
 * appends the values, and Flat decides whether a container stays on one line. It does not check
 * the state it is given.
 */
#include "ws/wsfile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ws {

namespace {

// The parser's types; a refusal that shows a whole value shows it as the
// library writes it.
using Json = nlohmann::ordered_json;

// The top-level object is level 1. The deepest thing the format knows, an object in a server's
// bindery or a connection's handle, is at level 5.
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
// Bits of Drive::status. The local bit may stand alone or with one of the other two; permanent and
// temporary exclude each other, and 0 is a drive that is not in use.
constexpr std::uint8_t kStatusLocal = 0x80;
constexpr std::uint8_t kStatusPermanent = 0x01;
constexpr std::uint8_t kStatusTemporary = 0x02;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A refusal unwinds the reader to ParseWorkstation or ValidateState, which
// turn it into the result; it never leaves this file.
struct Refusal {
  std::string message;
};

// With an empty key the message is the reason alone; otherwise it reads like "dos.localDrives:
// expected a number from 0 to 26".
[[noreturn]] void Refuse(std::string_view key, const std::string& why) {
  throw Refusal{key.empty() ? why : std::string(key) + ": " + why};
}

// An empty base adds no dot, so keys of the top-level object show as "dos" and not as ".dos".
std::string ChildText(const std::string& base, std::string_view key) {
  return base.empty() ? std::string(key) : base + "." + std::string(key);
}

std::string ItemText(const std::string& base, std::size_t index) {
  return base + "[" + std::to_string(index) + "]";
}

// Drive i's letter; i is below kLetters.
std::string_view Letter(std::size_t drive) {
  return kAlphabet.substr(drive, 1);
}

// Uses the low eight bits: 0x1F gives "1F", and 7 gives "07" with its leading zero.
std::string Hex2(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

// eightBit tells what bytes from 80h up mean. For state strings each is a character of its own and
// is converted; for text that is UTF-8 already they pass through, since converting them again
// would turn the two bytes of one accented letter into four.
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

// Changes a to z and nothing else, whatever the locale, so 8-bit letters that differ in case stay
// different in SameUpper.
char ToUpper(char c) {
  return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether two names are the same but for case.
bool SameUpper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToUpper(a[i]) != ToUpper(b[i])) {
      return false;
    }
  }
  return true;
}

// The key of a value, as a refusal names it: "servers[0].volumes[1].name".
// Its text is put together only when a refusal is raised. A key points at
// the key it lies in, which must outlive it, so keys are made only from
// named keys (Child and Item refuse a temporary).
class Key {
 public:
  // A key given whole, such as "environment.variables"; "" is the top level.
  explicit constexpr Key(std::string_view path = {}) : name_(path) {}

  Key Child(std::string_view name) const& { return Key(this, name, 0, true); }
  Key Item(std::size_t index) const& { return Key(this, {}, index, false); }
  // Keeps kServers.Item(0).Child("name") from compiling: the Key for the item would be destroyed
  // at the end of the statement while the new one still pointed at it.
  Key Child(std::string_view) const&& = delete;
  Key Item(std::size_t) const&& = delete;

  // Works from the outermost key inwards by recursion: "servers", then "servers[0]", then
  // "servers[0].name". The outermost name is used as it stands, while names of members go through
  // ShownKey because they can come from the file.
  std::string Text() const {
    if (parent_ == nullptr) {
      return std::string(name_);
    }
    std::string base = parent_->Text();
    return member_ ? ChildText(base, ShownKey(name_)) : ItemText(base, index_);
  }

 private:
  Key(const Key* parent, std::string_view name, std::size_t index, bool member)
      : parent_(parent), name_(name), index_(index), member_(member) {}

  // Null marks an outermost key, whose whole path is in name_.
  const Key* parent_ = nullptr;
  // A view, so the text must outlive the key as well. The keys made here view literals, kAlphabet
  // or member names in the parsed tree.
  std::string_view name_;
  std::size_t index_ = 0;
  bool member_ = false;
};

// Its text is empty, so its children print without a prefix. It lives as long as the program, and
// keys can point at it freely.
constexpr Key kTop;

[[noreturn]] void Refuse(const Key& key, const std::string& why) {
  Refuse(key.Text(), why);
}

// ---------------------------------------------------------------------------
// Checks shared by the reader and ValidateState.

// Server, volume and bindery names: printable, upper case, none of the
// characters that the system's path syntax or a bindery name reserves.
void CheckName(const Key& key, std::string_view name, std::size_t maxLength) {
  if (name.empty()) {
    Refuse(key, "empty");
  }
  if (name.size() > maxLength) {
    Refuse(key, "longer than " + std::to_string(maxLength) + " characters");
  }
  for (char c : name) {
    // Where char is signed, a byte from 80h up is negative and would count as a control character
    // without this cast. The test also refuses the space, 20h, but lets 8-bit characters through.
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
std::string_view CheckDirectory(const Key& key, std::string_view directory) {
  if (directory.size() > kMaxDirectory) {
    Refuse(key, "longer than " + std::to_string(kMaxDirectory) + " characters");
  }
  // The first colon parts volume from directory. A second one falls into the rest and is refused
  // there as a character.
  std::size_t colon = directory.find(':');
  if (colon == std::string_view::npos) {
    Refuse(key, "expected VOLUME:DIRECTORY, got \"" + Shown(directory) + "\"");
  }
  std::string_view volume = directory.substr(0, colon);
  CheckName(key, volume, kMaxVolumeName);
  std::string_view rest = directory.substr(colon + 1);
  // "SYS:" names the root of the volume and is complete as it is.
  if (rest.empty()) {
    return volume;
  }
  std::size_t start = 0;
  // The <= makes a slash at the end count. For "A/" the first part is "A", then start is 2, equal
  // to the size, and the part is empty, which is refused. For "A/B" start goes 0, 2, 4 and the
  // loop ends after "B".
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) {
      end = rest.size();
    }
    std::string_view part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      Refuse(key, "\"" + Shown(directory) + "\" is not in the servers' form VOLUME:DIR/SUB");
    }
    // Looser than CheckName, which has tested the volume: a space, a comma or a semicolon may
    // stand in a directory name.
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
  // A view into directory, not a copy: the caller must keep that string while it uses the volume.
  return volume;
}

// A local drive's current directory: relative to its folder, '\'-separated.
void CheckCurrentDirectory(const Key& key, std::string_view directory) {
  if (directory.size() > kMaxDirectory) {
    Refuse(key, "longer than " + std::to_string(kMaxDirectory) + " characters");
  }
  // Empty stands for the root of the drive's folder. It is let through here because the loop below
  // would refuse it as an empty part.
  if (directory.empty()) {
    return;
  }
  std::size_t start = 0;
  // As in CheckDirectory, <= gives a trailing '\' an empty last part, so "DIR\" is refused.
  while (start <= directory.size()) {
    std::size_t end = directory.find('\\', start);
    if (end == std::string_view::npos) {
      end = directory.size();
    }
    std::string_view part = directory.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      Refuse(key, "expected DIR\\SUB relative to the folder (\"\" at its root), got \"" +
                      Shown(directory) + "\"");
    }
    // No test for lower case here, unlike in CheckDirectory: this path lies under a host folder
    // and not on a server.
    for (char c : part) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F || c == '/' || c == ':') {
        Refuse(key, "character " + ShownChar(c) + " cannot be part of a directory name");
      }
    }
    start = end + 1;
  }
}

// An empty folder passes. Whether one is needed depends on the owner: CheckServers demands it for
// volumes, while a local drive may do without.
void CheckFolder(const Key& key, std::string_view folder) {
  if (folder.size() > kMaxFolder) {
    Refuse(key, "longer than " + std::to_string(kMaxFolder) + " characters");
  }
  if (folder.find('\0') != std::string_view::npos) {
    Refuse(key, "a folder name cannot hold character U+0000");
  }
}

bool Within(std::string_view directory, std::string_view root) {
  if (directory == root) {
    return true;
  }
  // root/ when root is VOLUME:DIR, root itself when it is VOLUME:.
  std::size_t prefix = root.size() + (root.back() == ':' ? 0 : 1);
  // With root "SYS:APPS" prefix is 9. "SYS:APPS/WP" is longer, begins with the root and has '/' at
  // index 8, so it lies within; "SYS:APPS22" has '2' there and does not. With root "SYS:" prefix
  // is 4 and no slash is looked for. root must not be empty, because its last character is read.
  return directory.size() > prefix && directory.substr(0, root.size()) == root &&
         (root.back() == ':' || directory[root.size()] == '/');
}

// Compares exactly, case included. The pointer leads into state.servers, so it holds only until
// that vector grows or is moved; ReadServers therefore looks names up after its reading loop.
const Server* FindServer(const State& state, std::string_view name) {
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

// Handle numbers are unique within one connection only, so the connection must be found first.
const Handle* FindHandle(const Connection& connection, std::uint8_t number) {
  for (const Handle& handle : connection.handles) {
    if (handle.number == number) {
      return &handle;
    }
  }
  return nullptr;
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
  static constexpr Key kVariables("environment.variables");
  std::size_t needed = 1;  // the empty entry that ends the list
  for (std::size_t i = 0; i < state.environment.size(); ++i) {
    const std::string& variable = state.environment[i];
    if (variable.empty()) {
      Refuse(kVariables.Item(i), "empty; an empty entry would end the list");
    }
    if (variable.find('\0') != std::string::npos) {
      Refuse(kVariables.Item(i), "an entry cannot hold character U+0000");
    }
    // Each entry costs its bytes and a NUL: "A=1" alone makes needed 1 + 3 + 1 = 5.
    needed += variable.size() + 1;
  }
  // The system sizes the block one paragraph smaller under DOS 2, so the list
  // must fit in what it will read there.
  bool dos2 = state.dosMajor == 2;
  // A block of 16 paragraphs holds 256 bytes, or 240 under DOS 2. One paragraph under DOS 2 leaves
  // 0, so even an empty list, which needs one byte, is refused. The subtraction cannot go below
  // zero, as the size was found to be at least 1.
  std::size_t usable = (state.environmentParagraphs - (dos2 ? 1u : 0u)) * 16u;
  if (needed > usable) {
    Refuse(kVariables, "the entries need " + std::to_string(needed) + " bytes, but a block of " +
                           std::to_string(state.environmentParagraphs) + " paragraphs holds " +
                           std::to_string(usable) + (dos2 ? " under DOS 2" : ""));
  }
}

void CheckServers(const State& state) {
  static constexpr Key kServers("servers");
  if (state.servers.size() > kMaxServers) {
    Refuse(kServers, "more than " + std::to_string(kMaxServers) + " servers");
  }
  // Names first: the binderies refer to servers by them.
  for (std::size_t i = 0; i < state.servers.size(); ++i) {
    const Server& server = state.servers[i];
    const Key key = kServers.Item(i);
    CheckName(key.Child("name"), server.name, kMaxServerName);
    // Compares with the servers before this one, so the later of two equal servers is the one
    // named. The limit of 64 above keeps the number of pairs small.
    for (std::size_t j = 0; j < i; ++j) {
      if (SameUpper(state.servers[j].name, server.name)) {
        Refuse(key.Child("name"), "server " + Shown(server.name) + " is given twice");
      }
      // Addresses must differ too, so that an address leads to one server.
      if (state.servers[j].address == server.address) {
        Refuse(key.Child("address"),
               "server " + Shown(state.servers[j].name) + " has the same address");
      }
    }
  }
  for (std::size_t i = 0; i < state.servers.size(); ++i) {
    const Server& server = state.servers[i];
    const Key key = kServers.Item(i);
    const Key volumes = key.Child("volumes");
    if (server.volumes.size() > kMaxVolumes) {
      Refuse(volumes, "more than " + std::to_string(kMaxVolumes) + " volumes");
    }
    for (std::size_t v = 0; v < server.volumes.size(); ++v) {
      const Volume& volume = server.volumes[v];
      const Key volumeKey = volumes.Item(v);
      CheckName(volumeKey.Child("name"), volume.name, kMaxVolumeName);
      for (std::size_t w = 0; w < v; ++w) {
        if (server.volumes[w].name == volume.name) {
          Refuse(volumeKey.Child("name"), "volume " + volume.name + " is given twice");
        }
      }
      // CheckFolder accepts an empty folder, so the rule for volumes has to be tested here.
      if (volume.folder.empty()) {
        Refuse(volumeKey.Child("folder"), "empty; every volume needs a host folder");
      }
      CheckFolder(volumeKey.Child("folder"), volume.folder);
    }
    const Key bindery = key.Child("bindery");
    if (server.bindery.size() > kMaxBindery) {
      Refuse(bindery, "more than " + std::to_string(kMaxBindery) + " objects");
    }
    for (std::size_t b = 0; b < server.bindery.size(); ++b) {
      const BinderyObject& object = server.bindery[b];
      const Key objectKey = bindery.Item(b);
      // An object given by name carries a copy of that server's address. ReadServers fills the
      // copy in, but a state that reaches ValidateState another way may hold a stale or missing
      // one, and writing it by name would lose the difference.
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
        // An object with an address of its own need not be in the server list, so its name gets
        // the check that a server's name gets.
        CheckName(objectKey.Child("name"), object.name, kMaxServerName);
      }
      for (std::size_t c = 0; c < b; ++c) {
        // Both sorts of object share one set of names: a server listed by name cannot be listed
        // again with an address.
        if (SameUpper(server.bindery[c].name, object.name)) {
          Refuse(objectKey, Shown(object.name) + " is listed twice");
        }
      }
    }
  }
}

void CheckConnections(const State& state) {
  static constexpr Key kConnections("connections");
  for (std::size_t i = 0; i < state.connections.size(); ++i) {
    const Connection& connection = state.connections[i];
    const Key key = kConnections.Item(i);
    if (connection.slot < 1 || connection.slot > kConnectionSlots) {
      Refuse(key.Child("slot"), "expected a slot from 1 to 8");
    }
    for (std::size_t j = 0; j < i; ++j) {
      // FindConnection returns the first connection with a slot, so a second one with the same
      // number could not be reached.
      if (state.connections[j].slot == connection.slot) {
        Refuse(key.Child("slot"), "slot " + std::to_string(connection.slot) + " is given twice");
      }
    }
    const Server* server = FindServer(state, connection.server);
    // The server found here is also needed below, where each handle's volume is looked up in it.
    if (server == nullptr) {
      Refuse(key.Child("server"), "no server " + Shown(connection.server) + " in servers");
    }
    const Key handles = key.Child("handles");
    for (std::size_t h = 0; h < connection.handles.size(); ++h) {
      const Handle& handle = connection.handles[h];
      const Key handleKey = handles.Item(h);
      if (handle.number == 0) {
        Refuse(handleKey.Child("number"), "expected a handle number from 1 to 255");
      }
      const Key directory = handleKey.Child("directory");
      // volume views handle.directory, which stays unchanged for the rest of this pass.
      std::string_view volume = CheckDirectory(directory, handle.directory);
      bool known = std::any_of(server->volumes.begin(), server->volumes.end(),
                               [&](const Volume& v) { return v.name == volume; });
      if (!known) {
        Refuse(directory, "server " + server->name + " has no volume " + Shown(volume));
      }
      // 0 means that the handle belongs to no drive letter; any other value must be a capital
      // letter.
      if (handle.drive != 0 && (handle.drive < 'A' || handle.drive > 'Z')) {
        Refuse(handleKey.Child("drive"), "expected a drive letter from A to Z");
      }
      // Numbers must differ among all handles of the connection. Letters must differ among
      // permanent handles only, so two temporary handles may both name drive F.
      for (std::size_t g = 0; g < h; ++g) {
        const Handle& other = connection.handles[g];
        if (other.number == handle.number) {
          Refuse(handleKey.Child("number"),
                 "handle " + std::to_string(handle.number) + " is given twice");
        }
        // Permanent handles are kept per drive letter: one for each letter.
        if (handle.kind == HandleKind::kPermanent && other.kind == HandleKind::kPermanent &&
            handle.drive != 0 && other.drive == handle.drive) {
          Refuse(handleKey.Child("drive"), "connection " + std::to_string(connection.slot) +
                                               " already keeps permanent handle " +
                                               std::to_string(other.number) + " for drive " +
                                               std::string(1, handle.drive));
        }
      }
    }
  }
  // Tests the range and nothing more: a slot from 1 to 8 passes even when no connection is in it.
  for (std::uint8_t slot : {state.preferredConnection, state.primaryConnection}) {
    if (slot > kConnectionSlots) {
      // If both hold the same wrong number, the first pass has already refused it under
      // preferredConnection, so comparing with that field picks the right key.
      Refuse(slot == state.preferredConnection ? "preferredConnection" : "primaryConnection",
             "expected a slot from 1 to 8, or 0 for none");
    }
  }
}

void CheckDrives(const State& state) {
  static constexpr Key kDrives("drives");
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    const Drive& drive = state.drives[i];
    const Key key = kDrives.Child(Letter(i));
    std::uint8_t status = drive.status;
    // Every value but these six is refused, among them 3, which would be permanent and temporary
    // at once. After this test the three bits can be read one by one.
    if (status != 0 && status != kStatusLocal && status != kStatusPermanent &&
        status != kStatusTemporary && status != (kStatusLocal | kStatusPermanent) &&
        status != (kStatusLocal | kStatusTemporary)) {
      Refuse(key.Child("status"),
             std::to_string(status) + " is no drive status (0, 1, 2, 128, 129 or 130)");
    }
    bool local = (status & kStatusLocal) != 0;
    bool network = (status & (kStatusPermanent | kStatusTemporary)) != 0;
    auto localCount = [&] { return "dos.localDrives is " + std::to_string(state.localDrives); };
    // The local drives are the first localDrives letters, and the local bit must say the same.
    // With localDrives 5, A to E need 128, 129 or 130, and F to Z must have 0, 1 or 2.
    if (i < state.localDrives && !local) {
      std::string why = std::string(Letter(i)) + ": is a local drive (" + localCount() +
                        "): its status is 128, 129 or 130";
      // The file may leave out a drive with status 0, as WriteDrives does, so there may be no
      // status key to point at and the drive itself is named.
      if (status == 0) {
        Refuse(key, why);
      }
      Refuse(key.Child("status"), why);
    }
    if (i >= state.localDrives && local) {
      Refuse(key.Child("status"), std::string(Letter(i)) + ": is not a local drive (" +
                                      localCount() + "): its status is 0, 1 or 2");
    }
    // A local drive that is also mapped, 129 or 130, keeps its folder; the local bit decides, not
    // the network bits.
    if (!local && !drive.folder.empty()) {
      Refuse(key.Child("folder"), "only a local drive has a folder");
    }
    CheckFolder(key.Child("folder"), drive.folder);
    if (drive.folder.empty() && !drive.currentDirectory.empty()) {
      Refuse(key.Child("currentDirectory"), "the drive has no folder");
    }
    CheckCurrentDirectory(key.Child("currentDirectory"), drive.currentDirectory);
    // WriteDrives writes these three fields for network drives only, so a value left in one of
    // them here would vanish when the state is written.
    if (!network) {
      if (drive.connection != 0) {
        Refuse(key.Child("connection"), "only a network drive has a connection");
      }
      if (drive.handle != 0) {
        Refuse(key.Child("handle"), "only a network drive has a directory handle");
      }
      if (!drive.fakeRoot.empty()) {
        Refuse(key.Child("fakeRoot"), "only a network drive has a fake root");
      }
      continue;
    }
    // The lookup result is judged only after the test for slot 0, which has a message of its own.
    // Past both tests the pointer is not null and the handle can be looked up in it.
    const Connection* connection = FindConnection(state, drive.connection);
    if (drive.connection == 0) {
      Refuse(key.Child("connection"), "a network drive needs its connection's slot");
    }
    if (connection == nullptr) {
      Refuse(key.Child("connection"), "no connection in slot " + std::to_string(drive.connection));
    }
    const Handle* handle = FindHandle(*connection, drive.handle);
    if (handle == nullptr) {
      Refuse(key.Child("handle"), "no handle " + std::to_string(drive.handle) + " on connection " +
                                      std::to_string(drive.connection));
    }
    bool permanent = (status & kStatusPermanent) != 0;
    // The status bit and the handle's kind must agree: 1 or 129 needs a permanent handle, 2 or 130
    // a temporary one. The message names the status that would suit the handle.
    if (permanent != (handle->kind == HandleKind::kPermanent)) {
      Refuse(key.Child("status"), "handle " + std::to_string(drive.handle) + " on connection " +
                                      std::to_string(drive.connection) + " is " +
                                      (permanent ? "temporary: the status is 2 or 130"
                                                 : "permanent: the status is 1 or 129"));
    }
    if (!drive.fakeRoot.empty()) {
      const Key fakeRoot = key.Child("fakeRoot");
      // Must come before Within, which reads the last character of the root and relies on the
      // VOLUME:DIR form. The volume it returns is not needed, since Within compares whole paths.
      CheckDirectory(fakeRoot, drive.fakeRoot);
      if (!Within(handle->directory, drive.fakeRoot)) {
        Refuse(fakeRoot, "the drive's directory " + Shown(handle->directory) +
                             " lies outside the fake root " + Shown(drive.fakeRoot));
      }
    }
  }
  static constexpr Key kVector("searchDriveVector");
  if (state.searchDriveVector.size() > kMaxSearchDrives) {
    Refuse(kVector, "more than " + std::to_string(kMaxSearchDrives) + " drives");
  }
  for (std::size_t i = 0; i < state.searchDriveVector.size(); ++i) {
    // The vector holds drive numbers from 0 for A to 25 for Z. FormatWorkstation adds each to 'A',
    // so a larger one would not give a letter.
    if (state.searchDriveVector[i] >= kLetters) {
      Refuse(kVector.Item(i), "expected a drive letter from A to Z");
    }
  }
}

// The order matters: connections look up servers, and drives look up connections and handles, so
// each step can build on what the ones before it have checked. The first broken rule is thrown and
// the rest stay untested.
void CheckState(const State& state) {
  CheckDos(state);
  CheckEnvironment(state);
  CheckServers(state);
  CheckConnections(state);
  CheckDrives(state);
}

// ---------------------------------------------------------------------------
// The parsed text, in the library's own tree (members in the order of the
// text). The file must not say one thing twice, so a builder watches every
// object's keys as they come (the library keeps the last of two equal keys
// silently), and it stops at kMaxDepth.

using Object = Json::object_t;

// The handler for the library's event parser, whose events are the public methods in lower case.
// Values go in through Add, containers through Open and Close, and frames_ is the stack of those
// still open. A refusal is thrown out of the parser.
class StrictBuilder {
 public:
  explicit StrictBuilder(Json& root) : root_(root) {
    frames_.reserve(kMaxDepth);
    // One list of members for each possible depth, made once. The outer vector does not grow after
    // this, and a list is used again by the next object at its depth.
    members_.resize(kMaxDepth);
  }

  // The key of the value being read: every enclosing key and index.
  std::string Current() const {
    std::string path = PathBelow();
    if (frames_.empty()) {
      return "top level";
    }
    // PathBelow ends at the innermost open container; Step adds the key or index inside it.
    // ParseWorkstation asks for this after the parser has thrown, while the frames still stand as
    // they were.
    return Step(path, frames_.size() - 1);
  }

  // The comma makes each event return true, which tells the parser to go on.
  bool null() { return Add(nullptr), true; }
  bool boolean(bool value) { return Add(value), true; }
  bool number_integer(Json::number_integer_t value) { return Add(value), true; }
  bool number_unsigned(Json::number_unsigned_t value) { return Add(value), true; }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    // 18446744073709551616, one past the largest 64-bit value, has none of these characters and is
    // kept as digits, while 1e3 stays a fraction. JSON text has no binary values, so Number and
    // Dumped can take a binary one for such a whole number.
    if (text.find_first_of(".eE") == std::string::npos) {
      // A whole number past 64 bits, which the parser reads as a fraction:
      // kept as its digits, so that a refusal can show it.
      return Add(Json::binary(Json::binary_t::container_type(text.begin(), text.end()))), true;
    }
    return Add(value), true;
  }
  bool string(Json::string_t& value) { return Add(std::move(value)), true; }
  bool binary(Json::binary_t& value) { return Add(Json::binary(std::move(value))), true; }
  bool start_object(std::size_t) { return Open(true), true; }
  bool start_array(std::size_t) { return Open(false), true; }
  bool end_object() { return Close(), true; }
  bool end_array() { return Close(), true; }
  bool key(Json::string_t& key) {
    auto& members = members_[frames_.size() - 1];
    for (const auto& member : members) {
      if (member.first == key) {
        Refuse(ChildText(PathBelow(), ShownKey(key)), "given twice");
      }
    }
    // Held here until the value arrives. A nested object sets it anew, which does no harm because
    // Add has by then moved the outer key into its list.
    key_ = std::move(key);
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    // Thrown with its own type, so ParseWorkstation can tell a syntax error from a number out of
    // range.
    throw error;
  }

 private:
  // An open container. An object's members are gathered apart, with keys
  // that can move, and moved in at its end: the library's object keeps its
  // keys const, so growing it would copy every member, subtrees included.
  struct Frame {
    // Points at the container inside its parent: in the parent's member list, in its array, or at
    // root_. The parent gets no further value until this one closes, so its storage does not move
    // meanwhile.
    Json* container;
    bool object;
  };

  // Puts a value where it belongs: the first becomes the root, an object's is gathered in its list
  // under key_, and an array's goes straight into the array.
  void Add(Json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return;
    }
    const Frame& frame = frames_.back();
    if (frame.object) {
      members_[frames_.size() - 1].emplace_back(std::move(key_), std::move(value));
    } else {
      frame.container->get_ref<Json::array_t&>().push_back(std::move(value));
    }
  }

  // The value just added: the last member of the open object or array.
  Json* Last() {
    if (frames_.empty()) {
      return &root_;
    }
    const Frame& frame = frames_.back();
    if (frame.object) {
      return &members_[frames_.size() - 1].back().second;
    }
    return &frame.container->get_ref<Json::array_t&>().back();
  }

  void Open(bool object) {
    // Tested before anything is added, which also keeps frames_.size() - 1 within the lists of
    // members_.
    if (frames_.size() == kMaxDepth) {
      // CheckDepth refuses the text first, and says where.
      throw Refusal{"nested more than " + std::to_string(kMaxDepth) + " levels deep"};
    }
    // The empty container is added to its parent first and the frame then points at it there, so
    // it is filled in place and not copied when it ends.
    Add(object ? Json::object() : Json::array());
    frames_.push_back({Last(), object});
  }

  void Close() {
    const Frame& frame = frames_.back();
    if (frame.object) {
      auto& members = members_[frames_.size() - 1];
      Object& target = frame.container->get_ref<Object&>();
      target.reserve(members.size());
      for (auto& member : members) {
        // Appends without looking for an equal key, which key() has already ruled out.
        target.emplace_back(std::move(member.first), std::move(member.second));
      }
      // Leaves the list empty for the next object at this depth, which would otherwise see these
      // keys as its own. Arrays need no such step, as their elements are in place already.
      members.clear();
    }
    frames_.pop_back();
  }

  // path followed by the key or index of frame i's value being read.
  std::string Step(const std::string& path, std::size_t i) const {
    const Frame& frame = frames_[i];
    if (frame.object) {
      return ChildText(path, ShownKey(key_of(i)));
    }
    // The value being read is not in the array yet, so the size is its index: with two elements
    // stored, the third is [2].
    return ItemText(path, frame.container->size());
  }

  // The key of the member being read in frame i: the last one gathered for
  // an enclosing object, the key just read for the innermost.
  std::string_view key_of(std::size_t i) const {
    if (i + 1 == frames_.size()) {
      return key_;
    }
    return members_[i].back().first;
  }

  // The key of the innermost container, made of every enclosing key and
  // index.
  std::string PathBelow() const {
    std::string path;
    // Stops short of the innermost frame. For the others the container inside them has already
    // been added, so it is the last member of an object, or the element at size - 1 of an array,
    // and not at size as in Step.
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& frame = frames_[i];
      path = frame.object ? ChildText(path, ShownKey(members_[i].back().first))
                          : ItemText(path, frame.container->size() - 1);
    }
    return path;
  }

  Json& root_;
  std::vector<Frame> frames_;
  std::vector<std::vector<std::pair<std::string, Json>>> members_;  // per open object
  std::string key_;  // the key of the member being read
};

// ---------------------------------------------------------------------------
// Reading the tree.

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
    // Signed and unsigned whole numbers, and those kept as digits because they do not fit 64 bits.
    default:
      return "a number";
  }
}

// A value as a refusal shows it: as the library writes it, a whole number
// past 64 bits as its digits.
std::string Dumped(const Json& j) {
  // Must come before dump(), which would write a binary value as an object with its bytes listed.
  if (j.is_binary()) {
    return {j.get_binary().begin(), j.get_binary().end()};
  }
  return j.dump();
}

// j must be a string, or the library throws its own type error. The view leads into the tree and
// lasts as long as that value does.
std::string_view StringOf(const Json& j) {
  return j.get_ref<const std::string&>();
}

[[noreturn]] void Expected(std::string_view key, const std::string& what, const Json& got) {
  Refuse(key, "expected " + what + ", got " + KindOf(got));
}

[[noreturn]] void Expected(const Key& key, const std::string& what, const Json& got) {
  Expected(key.Text(), what, got);
}

// Objects: the member with this key, null when there is none.
const Json* Member(const Json& object, std::string_view name) {
  for (const auto& member : object.get_ref<const Object&>()) {
    if (member.first == name) {
      return &member.second;
    }
  }
  return nullptr;
}

// An object whose keys are checked against the ones it may hold.
class Fields {
 public:
  // Refuses anything but an object, and then the first key in the text that is not allowed.
  // Reading through Find and Need can therefore assume that a misspelt key has not slipped by as a
  // missing one.
  Fields(const Json& json, const Key& key, std::initializer_list<std::string_view> allowed)
      : json_(json), key_(key) {
    if (!json.is_object()) {
      // The top level has an empty path, which would leave the message without a place.
      std::string text = key_.Text();
      Expected(text.empty() ? "top level" : text, "an object", json);
    }
    for (const auto& member : json.get_ref<const Object&>()) {
      if (std::find(allowed.begin(), allowed.end(), member.first) == allowed.end()) {
        Refuse(key_.Child(member.first), "unknown key");
      }
    }
  }

  const Json* Find(std::string_view name) const { return Member(json_, name); }
  // For keys that must be there: the refusal names the full path of the missing one, such as
  // "dos.version: missing".
  const Json& Need(std::string_view name) const {
    const Json* found = Find(name);
    if (found == nullptr) {
      Refuse(At(name), "missing");
    }
    return *found;
  }
  // The new key points at key_ in this object, so the Fields must outlive every key taken from it.
  Key At(std::string_view name) const { return key_.Child(name); }

 private:
  const Json& json_;
  Key key_;
};

std::string Range(std::uint64_t lo, std::uint64_t hi) {
  return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// A whole number within lo to hi, both included. A number with a fraction or exponent is refused
// even when its value is whole, as 5.0 or 1e1.
std::uint64_t Number(const Json& j, const Key& key, std::uint64_t lo, std::uint64_t hi) {
  // Tested first because the library also answers true to is_number_integer for unsigned values.
  // Numbers written without a sign arrive here.
  if (j.is_number_unsigned()) {
    const auto value = j.get<std::uint64_t>();
    if (value >= lo && value <= hi) {
      return value;
    }
    Refuse(key, "expected " + Range(lo, hi) + ", got " + std::to_string(value));
  }
  // Numbers written with a minus sign. A negative one is refused with its value shown, and it is
  // not cast to unsigned before its sign is known.
  if (j.is_number_integer()) {
    const auto value = j.get<std::int64_t>();
    if (value >= 0) {
      auto natural = static_cast<std::uint64_t>(value);
      if (natural >= lo && natural <= hi) {
        return natural;
      }
    }
    Refuse(key, "expected " + Range(lo, hi) + ", got " + std::to_string(value));
  }
  // Too large for 64 bits, so certainly above hi; the digits are shown as the file wrote them.
  if (j.is_binary()) {
    Refuse(key, "expected " + Range(lo, hi) + ", got " + Dumped(j));
  }
  Expected(key, Range(lo, hi), j);
}

std::uint8_t Byte(const Json& j, const Key& key, std::uint8_t lo = 0, std::uint8_t hi = 255) {
  // lo and hi are bytes themselves, so the accepted value fits and the cast loses nothing.
  return static_cast<std::uint8_t>(Number(j, key, lo, hi));
}

// The bytes of a string: 8-bit strings are written as code points U+0000 to
// U+00FF.
void ReadText(const Json& j, const Key& key, std::string& bytes) {
  if (!j.is_string()) {
    Expected(key, "a string", j);
  }
  if (!Utf8ToBytes(StringOf(j), bytes)) {
    Refuse(key, "has a character above U+00FF; strings are 8-bit (U+0000 to U+00FF)");
  }
}

std::string Text(const Json& j, const Key& key) {
  std::string bytes;
  ReadText(j, key, bytes);
  return bytes;
}

bool Flag(const Json& j, const Key& key) {
  if (!j.is_boolean()) {
    Expected(key, "true or false", j);
  }
  return j.get<bool>();
}

// Checks the kind and hands the same value back, so that callers can test and measure a list in
// one expression. Limits on its length are the callers' business.
const Json& List(const Json& j, const Key& key) {
  if (!j.is_array()) {
    Expected(key, "an array", j);
  }
  return j;
}

char DriveLetter(const Json& j, const Key& key) {
  if (j.is_string() && StringOf(j).size() == 1 && StringOf(j)[0] >= 'A' && StringOf(j)[0] <= 'Z') {
    return StringOf(j)[0];
  }
  // Text refuses a value that is not a string; for a string it gives the bytes that the message
  // shows. Lower case letters are refused and not raised.
  std::string text = Text(j, key);
  if (text.size() != 1 || text[0] < 'A' || text[0] > 'Z') {
    Refuse(key, "expected a drive letter from A to Z, got \"" + Shown(text) + "\"");
  }
  return text[0];
}

// Whether text is 20 hexadecimal digits, and if so the address they give.
bool ParseAddress(std::string_view text, NetAddress& address) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  };
  // Must come first, as the loop reads two digits for each byte without looking at the length
  // again.
  if (text.size() != 2 * address.size()) {
    return false;
  }
  for (std::size_t i = 0; i < address.size(); ++i) {
    int high = digit(text[2 * i]);
    int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    // "1F" gives 1 * 16 + 15 = 31. Digits of either case are read; Writer::Address writes upper
    // case.
    address[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

NetAddress Address(const Json& j, const Key& key) {
  NetAddress address{};
  // Hexadecimal digits are the same in UTF-8 and as bytes.
  if (j.is_string() && ParseAddress(StringOf(j), address)) {
    return address;
  }
  std::string text = Text(j, key);
  if (!ParseAddress(text, address)) {
    Refuse(key, "expected 20 hexadecimal digits (10 bytes), got \"" + Shown(text) + "\"");
  }
  return address;
}

void Version(const Json& j, const Key& key, std::uint8_t& major, std::uint8_t& minor) {
  // The size has to be exactly 2 before the elements are read, since indexing a const array in the
  // library does not check the range.
  if (!j.is_array() || j.size() != 2) {
    Refuse(key, "expected [major, minor]");
  }
  major = Byte(j[0], key.Item(0));
  minor = Byte(j[1], key.Item(1));
}

// All three keys must be present. This looks at each value alone; CheckDos adds the rule on the
// oldest version.
void ReadDos(const Json& j, State& state) {
  static constexpr Key kDos("dos");
  Fields dos(j, kDos, {"version", "defaultDrive", "localDrives"});
  Version(dos.Need("version"), dos.At("version"), state.dosMajor, state.dosMinor);
  state.defaultDrive = DriveLetter(dos.Need("defaultDrive"), dos.At("defaultDrive"));
  state.localDrives = Byte(dos.Need("localDrives"), dos.At("localDrives"), 0, kLetters);
}

void ReadEnvironment(const Json& j, State& state) {
  static constexpr Key kEnvironment("environment");
  Fields environment(j, kEnvironment, {"paragraphs", "variables"});
  state.environmentParagraphs = static_cast<std::uint16_t>(
      Number(environment.Need("paragraphs"), environment.At("paragraphs"), 1, kMaxParagraphs));
  if (const Json* variables = environment.Find("variables")) {
    const Key key = environment.At("variables");
    // List throws if the value is not an array, and it does so before the loop runs over it.
    state.environment.reserve(List(*variables, key).size());
    for (const Json& variable : *variables) {
      // Made before emplace_back, while the size is still the index of the entry about to be
      // added.
      const Key variableKey = key.Item(state.environment.size());
      ReadText(variable, variableKey, state.environment.emplace_back());
    }
  }
}

void ReadDrives(const Json& j, State& state) {
  static constexpr Key kDrives("drives");
  if (!j.is_object()) {
    Expected(kDrives, "an object", j);
  }
  // Goes by the drives the text names, in its order; letters it leaves out keep the defaults of
  // the state.
  for (const auto& [entry, item] : j.get_ref<const Object&>()) {
    std::string_view name = entry;
    const Key key = kDrives.Child(name);
    // Must precede the lookup below, where the letter becomes an index from 0 for A to 25 for Z.
    if (name.size() != 1 || name[0] < 'A' || name[0] > 'Z') {
      Refuse(key, "not a drive letter from A to Z");
    }
    Drive& drive = state.drives[static_cast<std::size_t>(name[0] - 'A')];
    Fields fields(item, key,
                  {"status", "folder", "currentDirectory", "connection", "handle", "fakeRoot"});
    drive.status = Byte(fields.Need("status"), fields.At("status"));
    if (const Json* folder = fields.Find("folder")) {
      ReadText(*folder, fields.At("folder"), drive.folder);
    }
    if (const Json* directory = fields.Find("currentDirectory")) {
      ReadText(*directory, fields.At("currentDirectory"), drive.currentDirectory);
    }
    if (const Json* connection = fields.Find("connection")) {
      // An explicit 0 is refused. A drive without a connection leaves the key out.
      drive.connection = Byte(*connection, fields.At("connection"), 1, kConnectionSlots);
    }
    if (const Json* handle = fields.Find("handle")) {
      drive.handle = Byte(*handle, fields.At("handle"), 1, 255);
    }
    if (const Json* root = fields.Find("fakeRoot")) {
      ReadText(*root, fields.At("fakeRoot"), drive.fakeRoot);
    }
    // A mapped drive needs both keys. Asking for them here gives "missing" with the key's path,
    // where CheckDrives could only complain about a value of 0. Whether the slot and the handle
    // exist is left to CheckDrives.
    if ((drive.status & (kStatusPermanent | kStatusTemporary)) != 0) {
      fields.Need("connection");
      fields.Need("handle");
    }
  }
}

Handle ReadHandle(const Json& j, const Key& key) {
  Fields fields(j, key, {"number", "directory", "kind", "drive"});
  Handle handle;
  handle.number = Byte(fields.Need("number"), fields.At("number"), 1, 255);
  ReadText(fields.Need("directory"), fields.At("directory"), handle.directory);
  const Json& kind = fields.Need("kind");
  // The words are compared exactly, so "Permanent" is refused.
  if (kind.is_string() && StringOf(kind) == "permanent") {
    handle.kind = HandleKind::kPermanent;
  } else if (kind.is_string() && StringOf(kind) == "temporary") {
    handle.kind = HandleKind::kTemporary;
  } else {
    // Both words are ASCII, so no other string reads as either of them.
    std::string text = Text(kind, fields.At("kind"));
    Refuse(fields.At("kind"),
           "expected \"permanent\" or \"temporary\", got \"" + Shown(text) + "\"");
  }
  if (const Json* drive = fields.Find("drive")) {
    handle.drive = DriveLetter(*drive, fields.At("drive"));
  }
  return handle;
}

void ReadConnections(const Json& j, State& state) {
  static constexpr Key kConnections("connections");
  // The reservation is capped, so a list far too long does not claim memory for entries that the
  // loop is going to refuse.
  state.connections.reserve(std::min<std::size_t>(List(j, kConnections).size(), kConnectionSlots));
  for (const Json& item : j) {
    const Key key = kConnections.Item(state.connections.size());
    if (state.connections.size() == kConnectionSlots) {
      Refuse(key, "more than 8 connections");
    }
    Fields fields(item, key, {"slot", "server", "handles"});
    // The reference stays good for this pass because nothing else is appended to state.connections
    // until the next one.
    Connection& connection = state.connections.emplace_back();
    connection.slot = Byte(fields.Need("slot"), fields.At("slot"), 1, kConnectionSlots);
    ReadText(fields.Need("server"), fields.At("server"), connection.server);
    if (const Json* handles = fields.Find("handles")) {
      const Key handlesKey = fields.At("handles");
      connection.handles.reserve(std::min<std::size_t>(List(*handles, handlesKey).size(), 255));
      for (const Json& handle : *handles) {
        // 255 is as many as there are handle numbers, 1 to 255. Duplicates among them are found by
        // CheckConnections.
        if (connection.handles.size() == 255) {
          Refuse(handlesKey, "more than 255 handles");
        }
        const Key handleKey = handlesKey.Item(connection.handles.size());
        connection.handles.push_back(ReadHandle(handle, handleKey));
      }
    }
  }
}

void ReadServers(const Json& j, State& state) {
  static constexpr Key kServers("servers");
  state.servers.reserve(std::min<std::size_t>(List(j, kServers).size(), kMaxServers));
  // Bindery entries by name take the address of a server that may come later
  // in the list, so they are resolved once every server has been read.
  for (const Json& item : j) {
    const Key key = kServers.Item(state.servers.size());
    if (state.servers.size() == kMaxServers) {
      Refuse(kServers, "more than " + std::to_string(kMaxServers) + " servers");
    }
    Fields fields(item, key, {"name", "address", "version", "volumes", "bindery", "binderyLocked"});
    Server& server = state.servers.emplace_back();
    ReadText(fields.Need("name"), fields.At("name"), server.name);
    server.address = Address(fields.Need("address"), fields.At("address"));
    // Version, volumes, bindery and binderyLocked may be left out; the server then keeps its
    // defaults. Name and address must be given.
    if (const Json* version = fields.Find("version")) {
      Version(*version, fields.At("version"), server.versionMajor, server.versionMinor);
    }
    if (const Json* volumes = fields.Find("volumes")) {
      const Key volumesKey = fields.At("volumes");
      server.volumes.reserve(std::min<std::size_t>(List(*volumes, volumesKey).size(), kMaxVolumes));
      for (const Json& entry : *volumes) {
        const Key volumeKey = volumesKey.Item(server.volumes.size());
        if (server.volumes.size() == kMaxVolumes) {
          Refuse(volumesKey, "more than " + std::to_string(kMaxVolumes) + " volumes");
        }
        Fields volume(entry, volumeKey, {"name", "folder"});
        Volume& added = server.volumes.emplace_back();
        ReadText(volume.Need("name"), volume.At("name"), added.name);
        ReadText(volume.Need("folder"), volume.At("folder"), added.folder);
      }
    }
    if (const Json* bindery = fields.Find("bindery")) {
      const Key binderyKey = fields.At("bindery");
      server.bindery.reserve(std::min<std::size_t>(List(*bindery, binderyKey).size(), kMaxBindery));
      for (const Json& entry : *bindery) {
        const Key objectKey = binderyKey.Item(server.bindery.size());
        if (server.bindery.size() == kMaxBindery) {
          Refuse(binderyKey, "more than " + std::to_string(kMaxBindery) + " objects");
        }
        BinderyObject object;
        // A bare string refers to a server of the list and leaves the address open for the loop at
        // the end. An object brings its own address and leaves byName at its default.
        if (entry.is_string()) {
          ReadText(entry, objectKey, object.name);
          object.byName = true;
        } else if (entry.is_object()) {
          Fields named(entry, objectKey, {"name", "address"});
          ReadText(named.Need("name"), named.At("name"), object.name);
          object.address = Address(named.Need("address"), named.At("address"));
        } else {
          Expected(objectKey, "a server's name or an object with name and address", entry);
        }
        server.bindery.push_back(std::move(object));
      }
    }
    if (const Json* locked = fields.Find("binderyLocked")) {
      server.binderyLocked = Flag(*locked, fields.At("binderyLocked"));
    }
  }
  for (Server& server : state.servers) {
    for (BinderyObject& object : server.bindery) {
      // A name that is not found keeps its default address; CheckServers then refuses it with the
      // place in the text. Names are compared before they are checked, so of two equal servers the
      // first one counts until CheckServers refuses the second.
      if (const Server* named = object.byName ? FindServer(state, object.name) : nullptr) {
        object.address = named->address;
      }
    }
  }
}

void ReadVector(const Json& j, State& state) {
  static constexpr Key kVector("searchDriveVector");
  state.searchDriveVector.reserve(std::min<std::size_t>(List(j, kVector).size(), kMaxSearchDrives));
  for (const Json& item : j) {
    const Key key = kVector.Item(state.searchDriveVector.size());
    if (state.searchDriveVector.size() == kMaxSearchDrives) {
      Refuse(kVector, "more than " + std::to_string(kMaxSearchDrives) + " drives");
    }
    // Stored as a number from 0: "C" becomes 2.
    state.searchDriveVector.push_back(static_cast<std::uint8_t>(DriveLetter(item, key) - 'A'));
  }
}

State ReadState(const Json& root) {
  if (!root.is_object()) {
    Expected("top level", "an object", root);
  }
  // Looked at before the other keys, so a JSON file of another kind is refused for its format and
  // not for the first key that happens to be unknown.
  const Json* format = Member(root, "format");
  if (format == nullptr) {
    Refuse("format", "missing; a workstation file begins with \"format\": \"" +
                         std::string(kFormatName) + "\"");
  }
  if (!format->is_string() || StringOf(*format) != kFormatName) {
    Refuse("format", "expected \"" + std::string(kFormatName) + "\", got " + Dumped(*format));
  }
  Fields fields(root, kTop,
                {"format", "dos", "environment", "drives", "searchDriveVector", "connections",
                 "preferredConnection", "primaryConnection", "servers"});
  State state;  // what the text leaves out keeps its default
  ReadDos(fields.Need("dos"), state);
  ReadEnvironment(fields.Need("environment"), state);
  // The readers do not look at one another's results, so their order decides only which of several
  // errors is reported. References between the parts are tested by CheckState once all are read.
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
  // Unlike a drive's connection, this may be written as 0, which means none.
  if (const Json* preferred = fields.Find("preferredConnection")) {
    state.preferredConnection =
        Byte(*preferred, fields.At("preferredConnection"), 0, kConnectionSlots);
  }
  if (const Json* primary = fields.Find("primaryConnection")) {
    state.primaryConnection = Byte(*primary, fields.At("primaryConnection"), 0, kConnectionSlots);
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

// The parser keeps a stack per nesting level; deep nesting is refused
// before anything else in the text. The builder stops at the same depth,
// so that no text can make its stack grow without bound. This check counts
// exactly the parser's nesting on valid JSON, and the parser reads a value
// only once all before it was valid, so it can only refuse a text that the
// parser refuses too. It is run for those alone.
void CheckDepth(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Skips the character after a backslash, so that an escaped quote does not end the string
      // and brackets after it are not counted by mistake.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Names the bracket that opens level 17.
      if (++depth > kMaxDepth) {
        Refuse(At(text, i), "nested more than " + std::to_string(kMaxDepth) + " levels deep");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only with a level open: this runs on broken text, where a stray closing bracket at
      // depth 0 would wrap the unsigned counter round to a huge depth.
      --depth;
    }
  }
}

// nlohmann's messages read "[json.exception.parse_error.101] parse error at
// line 1, column 2: syntax error ..."; the reason is what follows the position.
// The reason may quote the text it stopped at, which need not be UTF-8: every
// byte outside printable ASCII is shown as \xNN.
std::string Reason(const std::string& what) {
  std::size_t column = what.find("column ");
  // The search begins at the column, so a colon earlier in the message is not taken for the one
  // before the reason. Without a position it begins at 0, and if there is no colon at all the
  // whole message is used.
  std::size_t colon = what.find(": ", column == std::string::npos ? 0 : column);
  std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
  std::string out;
  for (char c : reason) {
    auto byte = static_cast<unsigned char>(c);
    // Works byte by byte, so a character of two bytes shows as two escapes, C3 A9 as \xC3\xA9.
    out += byte < 0x20 || byte >= 0x7F ? "\\x" + Hex2(byte) : std::string(1, c);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Writing: the text is written straight from the state. Its layout: a
// container of scalars (empty containers count as scalars) stays on one line
// when it fits in kLineWidth with a comma after it; anything else has one
// member per line. Strings are escaped as the library escapes them.

constexpr std::size_t kLineWidth = 100;

// Copies text to p; returns the end of the copy.
char* Put(char* p, std::string_view text) {
  // Checks no bounds: the caller must have made the room with Grow.
  return std::copy(text.begin(), text.end(), p);
}

bool IsPlain(char c) {
  auto byte = static_cast<unsigned char>(c);
  // 7Fh counts as plain and is written as it is. Bytes from 80h up do not, because each becomes
  // two bytes in UTF-8.
  return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

// Appends single values to a string that the caller owns and must keep alive. It adds no commas,
// keys or line breaks; those come from Members, and calls to the two alternate.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  std::string& out() { return out_; }
  // Room for size more characters at the end of the text, to be written.
  char* Grow(std::size_t size) {
    // An offset, because resizing may move the text. For the same reason the returned pointer
    // holds only until the next append, so callers fill the room at once.
    const std::size_t at = out_.size();
    out_.resize(at + size);
    return out_.data() + at;
  }
  void Raw(std::string_view text) { out_ += text; }
  // A key or a fixed word: nothing in it needs an escape.
  void Word(std::string_view word) {
    // Two more than the word, for the quotes.
    char* p = Grow(word.size() + 2);
    *p++ = '"';
    p = Put(p, word);
    *p = '"';
  }
  void Number(unsigned value) {
    // Room to spare: a 32-bit number has at most ten digits. to_chars adds no NUL, so the end it
    // returns gives the length.
    char digits[16];
    auto written = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, written.ptr);
  }
  void Flag(bool value) { out_ += value ? "true" : "false"; }
  void Address(const NetAddress& address) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Two digits for each byte and the two quotes; ParseAddress reads the digits back.
    char* p = Grow(2 * address.size() + 2);
    *p++ = '"';
    for (std::uint8_t byte : address) {
      *p++ = kDigits[byte >> 4];
      *p++ = kDigits[byte & 0xF];
    }
    *p = '"';
  }
  // An 8-bit string: each byte the code point of its value, in UTF-8.
  void Bytes(std::string_view bytes) {
    // The usual case is copied in one piece. An empty string also goes this way and becomes two
    // quotes.
    if (std::all_of(bytes.begin(), bytes.end(), IsPlain)) {
      Word(bytes);
      return;
    }
    out_ += '"';
    std::size_t plain = 0;  // where the bytes not yet written begin
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (IsPlain(bytes[i])) {
        continue;
      }
      // Writes the plain run before this byte. For A, B, tab, C the run "AB" goes out at i = 2,
      // then the escape, and "C" follows after the loop.
      out_.append(bytes.data() + plain, i - plain);
      plain = i + 1;
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte >= 0x80) {
        // Two UTF-8 bytes: E9h gives C0h | 3 = C3h and then 80h | 29h = A9h, which Utf8ToBytes
        // joins again.
        out_ += static_cast<char>(0xC0 | (byte >> 6));
        out_ += static_cast<char>(0x80 | (byte & 0x3F));
      } else {
        Escape(byte);
      }
    }
    out_.append(bytes.data() + plain, bytes.size() - plain);
    out_ += '"';
  }
  // A string of one character, which a valid state holds as a letter.
  void Char(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // A byte above 7Fh alone is not UTF-8: the library refuses to write it
      // and throws, as it always has here.
      out_ += Json(std::string(1, c)).dump();
      return;
    }
    Bytes(std::string_view(&c, 1));
  }

 private:
  // The library's escapes: the short ones where JSON has them, \u00xx in
  // lower case for the other control characters. 7Fh is written as it is.
  void Escape(unsigned char byte) {
    switch (byte) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\r':
        out_ += "\\r";
        break;
      default: {
        static constexpr char kDigits[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += kDigits[byte >> 4];
        out_ += kDigits[byte & 0xF];
      }
    }
  }

  std::string& out_;
};

// The members of a container as they are written: on one line
// ({ "a": 1, "b": 2 } or ["A", "B"]) or one per line.
class Members {
 public:
  Members(Writer& w, bool object, std::size_t indent, bool oneLine)
      : w_(w), object_(object), oneLine_(oneLine), indent_(indent) {
    // With one member per line the bracket is written at once. On one line it waits for the first
    // Next, or for End, so that an empty container comes out as {} or [] without the inner space.
    if (!oneLine_) {
      w_.Raw(object_ ? "{\n" : "[\n");
    }
  }

  // Begins the next member: its key, for an object. Returns the column where
  // its value begins.
  std::size_t Next(std::string_view key = {}) {
    // What goes before a member: on one line the opening bracket or ", ", otherwise nothing for
    // the first and ",\n" for later ones. Because the comma belongs to the next member, no comma
    // is left after the last.
    std::string_view separator =
        oneLine_ ? (first_ ? (object_ ? "{ " : "[") : ", ") : (first_ ? "" : ",\n");
    const std::size_t spaces = oneLine_ ? 0 : indent_ + 2;
    const std::size_t quoted = object_ ? key.size() + 4 : 0;  // the key, quoted, and ": "
    // All of it is sized first and appended in one step, then filled from left to right.
    char* p = w_.Grow(separator.size() + spaces + quoted);
    p = std::fill_n(Put(p, separator), spaces, ' ');
    if (object_) {
      *p++ = '"';
      p = Put(p, key);
      Put(p, "\": ");
    }
    first_ = false;
    // Counted for the layout with one member per line: at indent 2 the value of "handles" begins
    // at 2 + 2 + 11 = 15. On one line the figure does not fit the layout, and there it goes
    // unused.
    return indent_ + 2 + quoted;
  }

  // A member that is an empty container, [] or {}: as it is on one line, and
  // like any other container when the members have a line each.
  void Empty(std::string_view key, bool object);

  void End() {
    if (oneLine_) {
      // first_ is still set when no member came, and then both brackets are written here.
      w_.Raw(first_ ? (object_ ? "{}" : "[]") : (object_ ? " }" : "]"));
      return;
    }
    // A line end, the indent and the bracket: indent_ + 2 characters. No line end follows, since
    // the next separator brings it.
    char* p = w_.Grow(indent_ + 2);
    *p++ = '\n';
    p = std::fill_n(p, indent_, ' ');
    *p = object_ ? '}' : ']';
  }

 private:
  Writer& w_;
  bool object_;
  bool oneLine_;
  bool first_ = true;
  std::size_t indent_;
};

// A container of scalars, whose members write(Members&) writes: on one line
// when it fits, else written again with one member per line. column is where
// the container begins.
template <typename Write>
void Flat(Writer& w, bool object, std::size_t indent, std::size_t column, const Write& write) {
  std::string& out = w.out();
  // A position and not a pointer, as the text may move while it grows.
  const std::size_t start = out.size();
  Members line(w, object, indent, true);
  // Tries the one-line form in the text itself and measures it afterwards, so no length has to be
  // worked out beforehand.
  write(line);
  line.End();
  // A container beginning at column 20 may be 79 characters long, 20 + 79 + 1 = 100; with 80 it is
  // broken into lines.
  if (column + (out.size() - start) + 1 <= kLineWidth) {  // +1 for a comma after it
    return;
  }
  // Takes the attempt back. write then runs a second time, so it may append to the text but must
  // not change anything else that a second run would notice.
  out.resize(start);
  Members block(w, object, indent, false);
  write(block);
  block.End();
}

void NoMembers(Members&) {}

void Members::Empty(std::string_view key, bool object) {
  std::size_t column = Next(key);
  if (oneLine_) {
    w_.Raw(object ? "{}" : "[]");
  } else {
    // Next has written the key already, and the empty container begins at the column it returned,
    // one level further in.
    Flat(w_, object, indent_ + 2, column, NoMembers);
  }
}

void WriteVersion(Writer& w, std::uint8_t major, std::uint8_t minor, std::size_t indent,
                  std::size_t column) {
  Flat(w, false, indent, column, [&](Members& m) {
    m.Next();
    w.Number(major);
    m.Next();
    w.Number(minor);
  });
}

void WriteDos(Writer& w, const State& state, std::size_t indent) {
  Members dos(w, true, indent, false);
  // Next runs while the arguments are evaluated, so the key is in the text before WriteVersion
  // writes the value. Other calls here that pass a column this way depend on the same order.
  WriteVersion(w, state.dosMajor, state.dosMinor, indent + 2, dos.Next("version"));
  dos.Next("defaultDrive");
  w.Char(state.defaultDrive);
  dos.Next("localDrives");
  w.Number(state.localDrives);
  dos.End();
}

void WriteEnvironment(Writer& w, const State& state, std::size_t indent, std::size_t column) {
  // An empty list counts as a scalar, so the whole object may share one line. With entries it is a
  // container within a container and gets a line for each member.
  if (state.environment.empty()) {
    Flat(w, true, indent, column, [&](Members& m) {
      m.Next("paragraphs");
      w.Number(state.environmentParagraphs);
      m.Empty("variables", false);
    });
    return;
  }
  Members environment(w, true, indent, false);
  environment.Next("paragraphs");
  w.Number(state.environmentParagraphs);
  Flat(w, false, indent + 2, environment.Next("variables"), [&](Members& m) {
    for (const std::string& variable : state.environment) {
      m.Next();
      w.Bytes(variable);
    }
  });
  environment.End();
}

void WriteDrives(Writer& w, const State& state, std::size_t indent, std::size_t column) {
  // Tested beforehand, because a Members with a line for each drive would already have written its
  // opening bracket.
  if (std::all_of(state.drives.begin(), state.drives.end(),
                  [](const Drive& drive) { return drive.status == 0; })) {
    Flat(w, true, indent, column, NoMembers);
    return;
  }
  Members drives(w, true, indent, false);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    const Drive& drive = state.drives[i];
    // Drives not in use are left out; reading the file leaves them at their defaults.
    if (drive.status == 0) {
      continue;
    }
    Flat(w, true, indent + 2, drives.Next(Letter(i)), [&](Members& m) {
      m.Next("status");
      w.Number(drive.status);
      // Folder and current directory go together: CheckDrives allows a current directory only
      // where there is a folder, so nothing is lost when both are left out.
      if ((drive.status & kStatusLocal) != 0 && !drive.folder.empty()) {
        m.Next("folder");
        w.Bytes(drive.folder);
        m.Next("currentDirectory");
        w.Bytes(drive.currentDirectory);
      }
      // Both keys are written for a mapped drive, since ReadDrives refuses one without them.
      if ((drive.status & (kStatusPermanent | kStatusTemporary)) != 0) {
        m.Next("connection");
        w.Number(drive.connection);
        m.Next("handle");
        w.Number(drive.handle);
        if (!drive.fakeRoot.empty()) {
          m.Next("fakeRoot");
          w.Bytes(drive.fakeRoot);
        }
      }
    });
  }
  drives.End();
}

void WriteConnection(Writer& w, const Connection& connection, std::size_t indent,
                     std::size_t column) {
  // Without handles the connection holds nothing but scalars and can go on one line; otherwise
  // each handle gets a Flat of its own.
  if (connection.handles.empty()) {
    Flat(w, true, indent, column, [&](Members& m) {
      m.Next("slot");
      w.Number(connection.slot);
      m.Next("server");
      w.Bytes(connection.server);
      m.Empty("handles", false);
    });
    return;
  }
  Members entry(w, true, indent, false);
  entry.Next("slot");
  w.Number(connection.slot);
  entry.Next("server");
  w.Bytes(connection.server);
  entry.Next("handles");
  Members handles(w, false, indent + 2, false);
  for (const Handle& handle : connection.handles) {
    Flat(w, true, indent + 4, handles.Next(), [&](Members& m) {
      m.Next("number");
      w.Number(handle.number);
      m.Next("directory");
      w.Bytes(handle.directory);
      m.Next("kind");
      w.Word(handle.kind == HandleKind::kPermanent ? "permanent" : "temporary");
      // 0 cannot be written as a letter, and ReadHandle refuses anything but A to Z, so a handle
      // without a drive leaves the key out.
      if (handle.drive != 0) {
        m.Next("drive");
        w.Char(handle.drive);
      }
    });
  }
  handles.End();
  entry.End();
}

// Connections in slot order; the state keeps them so, but need not.
void WriteConnections(Writer& w, const State& state, std::size_t indent, std::size_t column) {
  if (state.connections.empty()) {
    Flat(w, false, indent, column, NoMembers);
    return;
  }
  auto bySlot = [](const Connection& a, const Connection& b) { return a.slot < b.slot; };
  std::vector<const Connection*> ordered;
  // The state is const, so pointers are sorted instead of the connections. They are gathered only
  // when the order is wrong; an empty list of pointers then means that the state's own order is
  // used.
  if (!std::is_sorted(state.connections.begin(), state.connections.end(), bySlot)) {
    for (const Connection& connection : state.connections) {
      ordered.push_back(&connection);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const Connection* a, const Connection* b) { return bySlot(*a, *b); });
  }
  Members list(w, false, indent, false);
  for (std::size_t i = 0; i < state.connections.size(); ++i) {
    const Connection& connection = ordered.empty() ? state.connections[i] : *ordered[i];
    WriteConnection(w, connection, indent + 2, list.Next());
  }
  list.End();
}

void WriteServer(Writer& w, const Server& server, std::size_t indent) {
  Members entry(w, true, indent, false);
  entry.Next("name");
  w.Bytes(server.name);
  entry.Next("address");
  w.Address(server.address);
  WriteVersion(w, server.versionMajor, server.versionMinor, indent + 2, entry.Next("version"));
  std::size_t column = entry.Next("volumes");
  if (server.volumes.empty()) {
    Flat(w, false, indent + 2, column, NoMembers);
  } else {
    Members volumes(w, false, indent + 2, false);
    for (const Volume& volume : server.volumes) {
      Flat(w, true, indent + 4, volumes.Next(), [&](Members& m) {
        m.Next("name");
        w.Bytes(volume.name);
        m.Next("folder");
        w.Bytes(volume.folder);
      });
    }
    volumes.End();
  }
  column = entry.Next("bindery");
  // Names alone are scalars and may share a line. An empty bindery also takes this way, because
  // all_of is true for no elements, and becomes [].
  if (std::all_of(server.bindery.begin(), server.bindery.end(),
                  [](const BinderyObject& object) { return object.byName; })) {
    Flat(w, false, indent + 2, column, [&](Members& m) {
      for (const BinderyObject& object : server.bindery) {
        m.Next();
        w.Bytes(object.name);
      }
    });
  } else {
    Members bindery(w, false, indent + 2, false);
    for (const BinderyObject& object : server.bindery) {
      std::size_t at = bindery.Next();
      // The bare name is enough: ReadServers takes the address from the server list again.
      // CheckServers has the two agree in a valid state.
      if (object.byName) {
        w.Bytes(object.name);
        continue;
      }
      Flat(w, true, indent + 4, at, [&](Members& m) {
        m.Next("name");
        w.Bytes(object.name);
        m.Next("address");
        w.Address(object.address);
      });
    }
    bindery.End();
  }
  entry.Next("binderyLocked");
  w.Flag(server.binderyLocked);
  entry.End();
}

void WriteServers(Writer& w, const State& state, std::size_t indent, std::size_t column) {
  if (state.servers.empty()) {
    Flat(w, false, indent, column, NoMembers);
    return;
  }
  Members list(w, false, indent, false);
  for (const Server& server : state.servers) {
    // The column is dropped because WriteServer puts each member on its own line whatever the
    // width.
    list.Next();
    WriteServer(w, server, indent + 2);
  }
  list.End();
}

// Room for the text of a state: its strings (twice, for 8-bit characters)
// and a line's worth for every entry.
std::size_t SizeHint(const State& state) {
  // A guess for one reserve call. Too small a result costs a reallocation and too large a one some
  // memory; the text is the same either way.
  constexpr std::size_t kEntry = 80;
  std::size_t size = 512;
  for (const std::string& variable : state.environment) {
    // Twice the size, as each 8-bit character becomes two bytes; the rest is for quotes, comma,
    // indent and line end.
    size += 2 * variable.size() + 8;
  }
  for (const Drive& drive : state.drives) {
    if (drive.status != 0) {
      size += kEntry +
              2 * (drive.folder.size() + drive.currentDirectory.size() + drive.fakeRoot.size());
    }
  }
  for (const Connection& connection : state.connections) {
    size += kEntry;
    for (const Handle& handle : connection.handles) {
      size += kEntry + 2 * handle.directory.size();
    }
  }
  for (const Server& server : state.servers) {
    size += 2 * kEntry;
    for (const Volume& volume : server.volumes) {
      size += kEntry / 2 + 2 * (volume.name.size() + volume.folder.size());
    }
    size += server.bindery.size() * kEntry;
  }
  return size;
}

}  // namespace

// Takes each byte as the code point of its value: 41h stays one byte, FFh becomes C3h BFh. Text
// that is UTF-8 already must not be passed in, or its bytes would be encoded a second time.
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

// The reverse of BytesToUtf8. On false, bytes holds what was converted up to the bad character, so
// callers must not use it.
bool Utf8ToBytes(std::string_view utf8, std::string& bytes) {
  // ASCII, as most of a file is, stays as it is.
  std::size_t ascii = 0;
  while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) {
    ++ascii;
  }
  // Replaces whatever bytes held; the loop goes on from the first byte that is not ASCII.
  bytes.assign(utf8.data(), ascii);
  for (std::size_t i = ascii; i < utf8.size(); ++i) {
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
    // Moves i on to the second byte, so the loop does not meet it again as a lead byte.
    auto next = static_cast<unsigned char>(utf8[++i]);
    if ((next & 0xC0) != 0x80) {
      return false;
    }
    // C3h A9h gives (3 << 6) | 29h = E9h.
    bytes += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
  }
  return true;
}

Result<State> ParseWorkstation(std::string_view text, const std::filesystem::path& baseFolder) {
  try {
    // The cheapest test comes first, before the text is scanned. The shift by 20 turns bytes into
    // MiB for the message.
    if (text.size() > kMaxFileSize) {
      return Status::Failure("the file is larger than " + std::to_string(kMaxFileSize >> 20) +
                             " MiB");
    }
    // The parser takes a NUL byte for the end of the text and would drop
    // whatever follows it.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
      return Status::Failure(At(text, nul) +
                             ": the text cannot hold character U+0000 (a NUL byte)");
    }
    Json root;
    StrictBuilder builder(root);
    try {
      try {
        // The result is not looked at: the builder's events return true or throw, so coming back
        // from here means that the tree is complete.
        Json::sax_parse(text.begin(), text.end(), &builder);
      } catch (...) {
        // Runs for whatever stopped the parse, a duplicate key included. If the text nests too
        // deeply, this throws a Refusal that takes the place of the first error; otherwise that
        // error goes on to the handlers below, or to the outer ones if it is a Refusal.
        CheckDepth(text);  // its refusal comes first
        throw;
      }
    } catch (const Json::parse_error& e) {
      // The library counts bytes from 1 and uses 0 for no position, so byte 5 is offset 4 here.
      return Status::Failure(At(text, e.byte == 0 ? 0 : e.byte - 1) + ": " + Reason(e.what()));
    } catch (const Json::out_of_range& e) {
      // A number too large for any reading: the parser says which, not where.
      const std::string what = e.what();
      const std::size_t prefix = what.find("] ");
      // Thrown from inside a handler, so the outer catch for Refusal receives it. The cut removes
      // the library's "[json.exception...] " tag.
      Refuse(builder.Current(), prefix == std::string::npos ? what : what.substr(prefix + 2));
    }
    Result<State> state = ReadState(root);
    // Checked before ToLoadedForm, so that messages count the connections in the order of the
    // text.
    CheckState(state.value());
    ToLoadedForm(state.value(), baseFolder);
    return state;
  } catch (const Refusal& refusal) {
    return Status::Failure(refusal.message);
  } catch (const std::exception& e) {
    // What is not a Refusal, such as running out of memory, becomes a failed result as well, so
    // the caller does not have to catch it.
    return Status::Failure(std::string("cannot read the workstation: ") + e.what());
  }
}

// The same rules as for a file, for a state that did not come from one. Exceptions other than a
// Refusal pass through to the caller.
Status ValidateState(const State& state) {
  try {
    CheckState(state);
    return {};
  } catch (const Refusal& refusal) {
    return Status::Failure(refusal.message);
  }
}

// Puts connections in slot order and notes the base folder. Folder names in the state are left as
// they were written, not joined to the base here.
void ToLoadedForm(State& state, const std::filesystem::path& baseFolder) {
  auto bySlot = [](const Connection& a, const Connection& b) { return a.slot < b.slot; };
  if (!std::is_sorted(state.connections.begin(), state.connections.end(), bySlot)) {
    std::stable_sort(state.connections.begin(), state.connections.end(), bySlot);
  }
  state.baseFolder = baseFolder;
}

// The state should have passed ValidateState: nothing is checked here, and a drive letter that is
// not ASCII makes Writer::Char throw.
std::string FormatWorkstation(const State& state) {
  std::string out;
  out.reserve(SizeHint(state));
  Writer w(out);
  Members root(w, true, 0, false);
  root.Next("format");
  // Written unescaped and put first, as ReadState's message about the format tells users to
  // expect.
  w.Word(kFormatName);
  root.Next("dos");
  WriteDos(w, state, 2);
  WriteEnvironment(w, state, 2, root.Next("environment"));
  WriteDrives(w, state, 2, root.Next("drives"));
  Flat(w, false, 2, root.Next("searchDriveVector"), [&](Members& m) {
    for (std::uint8_t drive : state.searchDriveVector) {
      m.Next();
      // Back from number to letter, 2 to "C", the reverse of ReadVector.
      w.Char(static_cast<char>('A' + drive));
    }
  });
  WriteConnections(w, state, 2, root.Next("connections"));
  root.Next("preferredConnection");
  w.Number(state.preferredConnection);
  root.Next("primaryConnection");
  w.Number(state.primaryConnection);
  WriteServers(w, state, 2, root.Next("servers"));
  root.End();
  out += '\n';
  return out;
}

}  // namespace ws
