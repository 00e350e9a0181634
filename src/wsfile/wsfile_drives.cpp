// The drives and searchDriveVector sections.
#include "wsfile/wsfile_sections.h"

#include <algorithm>
#include <string>

#include "wsfile/wsfile_check.h"
#include "wsfile/wsfile_key.h"
#include "wsfile/wsfile_values.h"

namespace ws::file::detail {

namespace {

// A local drive's current directory: relative to its folder, '\'-separated.
void CheckCurrentDirectory(const Key& key, std::string_view directory) {
  if (directory.size() > kMaxDirectory) {
    Refuse(key, "longer than " + std::to_string(kMaxDirectory) + " characters");
  }
  // The empty string is the folder's root. It has to leave here, since the loop below would take
  // it for an empty part and refuse it.
  if (directory.empty()) {
    return;
  }
  std::size_t start = 0;
  // The test includes the end of the string so that a trailing '\' is caught: after "A\" start is
  // 2, equal to the size, and one more turn finds an empty part. Plain "A" moves start to 2, past
  // its size of 1, and ends.
  while (start <= directory.size()) {
    std::size_t end = directory.find('\\', start);
    if (end == std::string_view::npos) {
      end = directory.size();
    }
    std::string_view part = directory.substr(start, end - start);
    // A leading or doubled '\' gives an empty part too, and the dot names would make the path
    // climb or stand still.
    if (part.empty() || part == "." || part == "..") {
      Refuse(key, "expected DIR\\SUB relative to the folder (\"\" at its root), got \"" +
                      Shown(directory) + "\"");
    }
    for (char c : part) {
      // As unsigned, bytes from 0x80 up compare above 0x20 instead of as negative numbers, so they
      // pass.
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F || c == '/' || c == ':') {
        Refuse(key, "character " + ShownChar(c) + " cannot be part of a directory name");
      }
    }
    start = end + 1;
  }
}

// Tells whether directory is root itself or lies below it, comparing byte for byte. The root must
// not be empty, because its last character is read.
bool Within(std::string_view directory, std::string_view root) {
  if (directory == root) {
    return true;
  }
  // root/ when root is VOLUME:DIR, root itself when it is VOLUME:.
  std::size_t prefix = root.size() + (root.back() == ':' ? 0 : 1);
  // The size test comes first, so that the index at root.size() exists. For root SYS:PUB,
  // SYS:PUB/X passes, but SYS:PUBLIC has an L where the '/' must be and fails. For root SYS: no
  // '/' is needed, and SYS:PUB passes.
  return directory.size() > prefix && directory.substr(0, root.size()) == root &&
         (root.back() == ':' || directory[root.size()] == '/');
}

}  // namespace

void ReadDrives(const Json& j, State& state) {
  static constexpr Key kDrives("drives");
  // The type is tested ahead of get_ref, which would throw the library's own error for anything
  // but an object.
  if (!j.is_object()) {
    Expected(kDrives, "an object", j);
  }
  for (const auto& [entry, item] : j.get_ref<const Object&>()) {
    std::string_view name = entry;
    const Key key = kDrives.Child(name);
    // The size is tested first, so an empty key never has its first character read. What passes
    // gives an index from 0 to 25 into state.drives.
    if (name.size() != 1 || name[0] < 'A' || name[0] > 'Z') {
      Refuse(key, "not a drive letter from A to Z");
    }
    Drive& drive = state.drives[static_cast<std::size_t>(name[0] - 'A')];
    Fields fields(item, key,
                  {"status", "folder", "currentDirectory", "connection", "handle", "fakeRoot"});
    // Any byte is taken here; which values make a status is left to CheckDrives.
    drive.status = Byte(fields.Need("status"), fields.At("status"));
    if (const Json* folder = fields.Find("folder")) {
      // ReadFolder is given state.baseFolder, so that must be set before the drives are read.
      ReadFolder(*folder, fields.At("folder"), state.baseFolder, drive.folder);
    }
    if (const Json* directory = fields.Find("currentDirectory")) {
      ReadText(*directory, fields.At("currentDirectory"), drive.currentDirectory);
    }
    if (const Json* connection = fields.Find("connection")) {
      drive.connection = Byte(*connection, fields.At("connection"), 1, kConnectionSlots);
    }
    if (const Json* handle = fields.Find("handle")) {
      drive.handle = Byte(*handle, fields.At("handle"), 1, 255);
    }
    if (const Json* root = fields.Find("fakeRoot")) {
      ReadText(*root, fields.At("fakeRoot"), drive.fakeRoot);
    }
    // The results are dropped on purpose: both fields were read above if present, and these calls
    // only make them required for a network drive.
    if ((drive.status & (kStatusPermanent | kStatusTemporary)) != 0) {
      fields.Need("connection");
      fields.Need("handle");
    }
  }
}

// Goes through all 26 letters, including those the file did not list, and compares them with
// localDrives and the connections, so both must be in the state by now.
void CheckDrives(const State& state) {
  static constexpr Key kDrives("drives");
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    const Drive& drive = state.drives[i];
    const Key key = kDrives.Child(Letter(i));
    std::uint8_t status = drive.status;
    // The local bit may stand alone or join one of the two network bits, but permanent and
    // temporary exclude each other: 129 is 128 + 1 and passes, while 3 and 131 are refused.
    if (status != 0 && status != kStatusLocal && status != kStatusPermanent &&
        status != kStatusTemporary && status != (kStatusLocal | kStatusPermanent) &&
        status != (kStatusLocal | kStatusTemporary)) {
      Refuse(key.Child("status"),
             std::to_string(status) + " is no drive status (0, 1, 2, 128, 129 or 130)");
    }
    bool local = (status & kStatusLocal) != 0;
    bool network = (status & (kStatusPermanent | kStatusTemporary)) != 0;
    auto localCount = [&] { return "dos.localDrives is " + std::to_string(state.localDrives); };
    // Local letters run from A without a gap. With localDrives at 5, indexes 0 to 4 (A to E) must
    // have the local bit, and from 5 (F) on it is refused below.
    if (i < state.localDrives && !local) {
      std::string why = std::string(Letter(i)) + ": is a local drive (" + localCount() +
                        "): its status is 128, 129 or 130";
      // A status of 0 may mean that the letter was not listed at all, so the refusal names the
      // drive and not a status field that may not exist.
      if (status == 0) {
        Refuse(key, why);
      }
      Refuse(key.Child("status"), why);
    }
    if (i >= state.localDrives && local) {
      Refuse(key.Child("status"), std::string(Letter(i)) + ": is not a local drive (" +
                                      localCount() + "): its status is 0, 1 or 2");
    }
    if (!local && !drive.folder.empty()) {
      Refuse(key.Child("folder"), "only a local drive has a folder");
    }
    CheckFolder(key.Child("folder"), drive.folder);
    // The current directory is relative to the folder, so it means nothing without one.
    if (drive.folder.empty() && !drive.currentDirectory.empty()) {
      Refuse(key.Child("currentDirectory"), "the drive has no folder");
    }
    CheckCurrentDirectory(key.Child("currentDirectory"), drive.currentDirectory);
    // Without a network bit the three network fields must be unset, and the rest of the loop,
    // which looks up the connection, is skipped.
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
    const Connection* connection = FindConnection(state, drive.connection);
    // Slot 0 means that no connection was given, which gets a message of its own, apart from a
    // slot that no connection holds. The pointer found above is not used until both tests have
    // passed.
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
    // The drive's status and its handle's kind record the same fact and must agree. A status of 1
    // with a temporary handle is refused, and the message gives the statuses that fit the handle,
    // 2 or 130.
    if (permanent != (handle->kind == HandleKind::kPermanent)) {
      Refuse(key.Child("status"), "handle " + std::to_string(drive.handle) + " on connection " +
                                      std::to_string(drive.connection) + " is " +
                                      (permanent ? "temporary: the status is 2 or 130"
                                                 : "permanent: the status is 1 or 129"));
    }
    if (!drive.fakeRoot.empty()) {
      const Key fakeRoot = key.Child("fakeRoot");
      CheckDirectory(fakeRoot, drive.fakeRoot);
      // The handle's directory must be the fake root or lie below it. The test for an empty root
      // above is what allows Within to be called.
      if (!Within(handle->directory, drive.fakeRoot)) {
        Refuse(fakeRoot, "the drive's directory " + Shown(handle->directory) +
                             " lies outside the fake root " + Shown(drive.fakeRoot));
      }
    }
  }
}

void WriteDrives(Writer& w, const State& state, std::size_t indent, std::size_t column) {
  // A status of 0 marks an unused letter, and such drives are not written. If all are unused, the
  // section is an empty object.
  if (std::all_of(state.drives.begin(), state.drives.end(),
                  [](const Drive& drive) { return drive.status == 0; })) {
    Flat(w, true, indent, column, NoMembers);
    return;
  }
  Members drives(w, true, indent, false);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    const Drive& drive = state.drives[i];
    if (drive.status == 0) {
      continue;
    }
    Flat(w, true, indent + 2, drives.Next(Letter(i)), [&](Members& m) {
      m.Next("status");
      w.Number(drive.status);
      // The current directory goes with the folder, even when it is empty and means the root.
      // CheckDrives refuses one without a folder, so a checked state loses nothing here.
      if ((drive.status & kStatusLocal) != 0 && !drive.folder.empty()) {
        m.Next("folder");
        w.HostPath(drive.folder);
        m.Next("currentDirectory");
        w.Bytes(drive.currentDirectory);
      }
      // This is the condition under which ReadDrives requires both fields, so what is written can
      // be read back.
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

void ReadVector(const Json& j, State& state) {
  static constexpr Key kVector("searchDriveVector");
  ReadList(j, kVector, kMaxSearchDrives, "drives", state.searchDriveVector,
           [](const Json& item, const Key& key) {
             // The vector holds drive numbers from 0, not letters: C is stored as 2. WriteVector
             // adds the 'A' back.
             return static_cast<std::uint8_t>(DriveLetter(item, key) - 'A');
           });
}

void CheckVector(const State& state) {
  static constexpr Key kVector("searchDriveVector");
  if (state.searchDriveVector.size() > kMaxSearchDrives) {
    Refuse(kVector, "more than " + std::to_string(kMaxSearchDrives) + " drives");
  }
  for (std::size_t i = 0; i < state.searchDriveVector.size(); ++i) {
    // The values are numbers here, so 25 (Z) is the last one allowed.
    if (state.searchDriveVector[i] >= kLetters) {
      Refuse(kVector.Item(i), "expected a drive letter from A to Z");
    }
  }
}

void WriteVector(Writer& w, const State& state, std::size_t indent, std::size_t column) {
  // The drives keep the order of the vector and are not sorted. A number past 25 would give a
  // character beyond Z, which CheckVector rules out.
  Flat(w, false, indent, column, [&](Members& m) {
    for (std::uint8_t drive : state.searchDriveVector) {
      m.Next();
      w.Char(static_cast<char>('A' + drive));
    }
  });
}

}  // namespace ws::file::detail
