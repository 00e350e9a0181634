// The connections section, with preferredConnection and primaryConnection.
#include "wsfile/wsfile_sections.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "wsfile/wsfile_check.h"
#include "wsfile/wsfile_key.h"
#include "wsfile/wsfile_values.h"

namespace ws::file::detail {

namespace {

// Moves the connections list between JSON and the state, and checks it there. Reading settles the
// form and range of single values, while rules that join several entries, such as repeated slots
// or handles and the servers and volumes they name, wait for CheckConnections, which therefore
// needs state.servers filled in first. Checking takes nothing but the state, so it tests the
// ranges again instead of relying on the reader. Writing goes by slot and leaves out a handle's
// drive when it is 0.
Handle ReadHandle(const Json& j, const Key& key) {
  Fields fields(j, key, {"number", "directory", "kind", "drive"});
  Handle handle;
  handle.number = Byte(fields.Need("number"), fields.At("number"), 1, 255);
  ReadText(fields.Need("directory"), fields.At("directory"), handle.directory);
  const Json& kind = fields.Need("kind");
  // The is_string test guards StringOf, so a kind of another JSON type falls through to the last
  // branch.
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

// The server is read here as plain text; whether servers has that name is settled in
// CheckConnections. The handles may be left out, while slot and server are required.
Connection ReadConnection(const Json& j, const Key& key) {
  Fields fields(j, key, {"slot", "server", "handles"});
  Connection connection;
  connection.slot = Byte(fields.Need("slot"), fields.At("slot"), 1, kConnectionSlots);
  ReadText(fields.Need("server"), fields.At("server"), connection.server);
  if (const Json* handles = fields.Find("handles")) {
    ReadList(*handles, fields.At("handles"), kMaxHandles, "handles", connection.handles,
             ReadHandle);
  }
  return connection;
}

// Without handles the connection is one Flat object, and column matters for that form alone. With
// handles, the list opens two deeper than indent and its items four deeper.
void WriteConnection(Writer& w, const Connection& connection, std::size_t indent,
                     std::size_t column) {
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
      if (handle.drive != 0) {
        m.Next("drive");
        w.Char(handle.drive);
      }
    });
  }
  // The list is ended before the object that holds it, so that the brackets nest.
  handles.End();
  entry.End();
}

}  // namespace

// The limit is the number of slots: a longer list would have to repeat a slot or go out of range.
void ReadConnections(const Json& j, State& state) {
  static constexpr Key kConnections("connections");
  ReadList(j, kConnections, kConnectionSlots, "connections", state.connections, ReadConnection,
           Excess::kAtItem);
}

// Refuse must not return: the lines after a refusal use the value just tested, as with the null
// server below.
void CheckConnections(const State& state) {
  static constexpr Key kConnections("connections");
  // Each item is refused for the first earlier one it repeats, as a walk
  // over every earlier item would find it: slots, handle numbers and drive
  // letters are small, so the first holder of each is kept by its value.
  std::array<bool, kConnectionSlots + 1> slotTaken{};
  const ServerNames names(state.servers);
  std::vector<std::string_view> volumeNames;
  for (std::size_t i = 0; i < state.connections.size(); ++i) {
    const Connection& connection = state.connections[i];
    const Key key = kConnections.Item(i);
    // The range comes before the lookup, because the slot is used directly as an index into
    // slotTaken.
    if (connection.slot < 1 || connection.slot > kConnectionSlots) {
      Refuse(key.Child("slot"), "expected a slot from 1 to 8");
    }
    if (slotTaken[connection.slot]) {
      Refuse(key.Child("slot"), "slot " + std::to_string(connection.slot) + " is given twice");
    }
    slotTaken[connection.slot] = true;
    const Server* server = names.Written(connection.server);
    if (server == nullptr) {
      Refuse(key.Child("server"), "no server " + Shown(connection.server) + " in servers");
    }
    // The vector is reused for the next connection, so the last server's names must go first. It
    // holds views into the state's volumes, and it is sorted because binary_search below requires
    // that.
    volumeNames.clear();
    for (const Volume& v : server->volumes) {
      volumeNames.push_back(v.name);
    }
    std::sort(volumeNames.begin(), volumeNames.end());
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Both tables start afresh for each connection, so two connections may use the same handle
    // number or keep the same drive letter. The array has no initial values of its own, hence the
    // fill.
    std::array<std::size_t, 256> firstNumber;
    firstNumber.fill(kNone);
    std::array<std::size_t, 26> firstPermanent;  // by drive letter
    firstPermanent.fill(kNone);
    const Key handles = key.Child("handles");
    for (std::size_t h = 0; h < connection.handles.size(); ++h) {
      const Handle& handle = connection.handles[h];
      const Key handleKey = handles.Item(h);
      if (handle.number == 0) {
        Refuse(handleKey.Child("number"), "expected a handle number from 1 to 255");
      }
      const Key directory = handleKey.Child("directory");
      // CheckDirectory hands back the volume part of the directory, which must be one of this
      // server's volumes.
      std::string_view volume = CheckDirectory(directory, handle.directory);
      if (!std::binary_search(volumeNames.begin(), volumeNames.end(), volume)) {
        Refuse(directory, "server " + server->name + " has no volume " + Shown(volume));
      }
      // This also keeps the index into firstPermanent, the letter less 'A', between 0 and 25.
      if (handle.drive != 0 && (handle.drive < 'A' || handle.drive > 'Z')) {
        Refuse(handleKey.Child("drive"), "expected a drive letter from A to Z");
      }
      // Permanent handles are kept per drive letter: one for each letter.
      const bool kept = handle.kind == HandleKind::kPermanent && handle.drive != 0;
      const std::size_t sameNumber = firstNumber[handle.number];
      const std::size_t sameDrive =
          kept ? firstPermanent[static_cast<std::size_t>(handle.drive - 'A')] : kNone;
      // kNone is the largest size_t, so a missing match counts as later than a real one. The
      // earlier match is reported, and the number wins a tie. If handle 2 repeats the number of
      // handle 1 and the drive of handle 0, then 1 <= 0 fails and the drive is refused; if it
      // repeats both from handle 0, the number is.
      if (sameNumber != kNone && sameNumber <= sameDrive) {
        Refuse(handleKey.Child("number"),
               "handle " + std::to_string(handle.number) + " is given twice");
      }
      if (sameDrive != kNone) {
        Refuse(handleKey.Child("drive"), "connection " + std::to_string(connection.slot) +
                                             " already keeps permanent handle " +
                                             std::to_string(connection.handles[sameDrive].number) +
                                             " for drive " + std::string(1, handle.drive));
      }
      // Reaching this point means neither value was held before, so h is the first holder of both.
      firstNumber[handle.number] = h;
      if (kept) {
        firstPermanent[static_cast<std::size_t>(handle.drive - 'A')] = h;
      }
    }
  }
  // 0 stands for none and passes. If both fields hold the same bad slot, the first turn refuses it
  // as preferredConnection; with 3 and 9, the 9 differs from the preferred slot and is named
  // primaryConnection.
  for (std::uint8_t slot : {state.preferredConnection, state.primaryConnection}) {
    if (slot > kConnectionSlots) {
      Refuse(slot == state.preferredConnection ? "preferredConnection" : "primaryConnection",
             "expected a slot from 1 to 8, or 0 for none");
    }
  }
}

// Connections in slot order; the state keeps them so, but need not.
void WriteConnections(Writer& w, const State& state, std::size_t indent, std::size_t column) {
  if (state.connections.empty()) {
    Flat(w, false, indent, column, NoMembers);
    return;
  }
  auto bySlot = [](const Connection& a, const Connection& b) { return a.slot < b.slot; };
  std::vector<const Connection*> ordered;
  // The pointers are gathered only if the state is out of order, which spares copying connections
  // with their handles. An empty vector then means the state's own order is right; the early
  // return above keeps that from being confused with an empty list.
  if (!std::is_sorted(state.connections.begin(), state.connections.end(), bySlot)) {
    for (const Connection& connection : state.connections) {
      ordered.push_back(&connection);
    }
    // A stable sort leaves connections with equal slots in the order the state has them.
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

}  // namespace ws::file::detail
