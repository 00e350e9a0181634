// The whole state of an emulated workstation, as its file holds it and as a
// Workstation is built from and snapshotted to.
//
// Every member has a default, and states are built with designated
// initialisers (Server{.name = "SRV", .address = ...}) that name only what
// they set: a new member, given a default, needs no change where states are
// built.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ws {

inline constexpr int kLetters = 26;  // drives A to Z; numbers 26 to 31 are always free
inline constexpr int kConnectionSlots = 8;

using NetAddress = std::array<std::uint8_t, 10>;

enum class HandleKind { kPermanent, kTemporary };

// A directory handle that a server keeps for one connection.
struct Handle {
  std::uint8_t number = 0;  // 1 to 255
  std::string directory{};  // VOLUME:DIR/SUB, VOLUME: for the root, upper case
  HandleKind kind = HandleKind::kPermanent;
  char drive = 0;  // the letter it was allocated for, 0 for none
  bool operator==(const Handle&) const = default;
};

struct Drive {
  std::uint8_t status = 0;  // 00h free, 80h local, 01h/02h network, 81h/82h redirected local
  std::string folder{};     // local drives: host folder as written in the file, "" for none
  std::string
      currentDirectory{};       // local drives: relative to folder, '\'-separated, "" at the root
  std::uint8_t connection = 0;  // network drives: slot 1 to 8
  std::uint8_t handle = 0;      // network drives: directory handle on that connection
  std::string fakeRoot{};       // network drives: VOLUME:DIR shown as the root, "" for none
  bool operator==(const Drive&) const = default;
};

struct Connection {
  std::uint8_t slot = 0;  // 1 to 8
  std::string server{};   // a name in servers
  std::vector<Handle> handles{};
  bool operator==(const Connection&) const = default;
};

struct Volume {
  std::string name{};    // at most 15 characters, upper case
  std::string folder{};  // host folder as written in the file
  bool operator==(const Volume&) const = default;
};

struct BinderyObject {
  std::string name{};
  NetAddress address{};
  bool byName = false;  // written in the file as a name of the servers list
  bool operator==(const BinderyObject&) const = default;
};

struct Server {
  std::string name{};  // at most 47 characters
  NetAddress address{};
  std::uint8_t versionMajor = 3;
  std::uint8_t versionMinor = 11;
  std::vector<Volume> volumes{};
  std::vector<BinderyObject> bindery{};
  bool binderyLocked = false;
  bool operator==(const Server&) const = default;
};

struct State {
  std::uint8_t dosMajor = 5;
  std::uint8_t dosMinor = 0;
  char defaultDrive = 'C';
  std::uint8_t localDrives = 3;
  std::uint16_t environmentParagraphs = 32;
  std::vector<std::string> environment{};  // NAME=value entries in block order
  std::array<Drive, kLetters> drives{};
  std::vector<std::uint8_t> searchDriveVector{};  // drive numbers (0 = A) 0 to 25, search order
  std::vector<Connection> connections{};          // in slot order
  std::uint8_t preferredConnection = 0;
  std::uint8_t primaryConnection = 0;
  std::vector<Server> servers{};
  // Folder that relative host folders are resolved against (the file's folder).
  std::filesystem::path baseFolder{};
  bool operator==(const State&) const = default;
};

}  // namespace ws
