/*
 * Keeps three linked records in step: connections, the directory handles each one owns, and the
 * drives that refer to a handle by slot and number. AllocateHandle supplies a handle and
 * PointDrive then writes its number into a drive, so allocation comes first. Teardown runs the
 * other way: EndConnection calls ReleaseHandles, which calls ReleaseHandle for the chosen numbers,
 * and that unmaps the drives. Changes are made in place in the caller's State or Connection.
 */
#include "pc/drives.h"

#include <algorithm>
#include <bitset>
#include <functional>
#include <string_view>
#include <vector>

#include "state/model.h"
#include "state/names.h"

namespace ws::pc {

namespace {

bool InUse(const State& state, std::uint8_t slot) {
  return FindConnection(state, slot) != nullptr;
}

// Masking with kStatusLocal drops every other status bit, so a local letter becomes local again
// and any other letter ends with status 0.
void UnmapDrive(Drive& drive) {
  drive.status &= kStatusLocal;
  drive.connection = 0;
  drive.handle = 0;
  drive.fakeRoot.clear();
}

}  // namespace

std::uint8_t DefaultConnectionOf(const State& state) {
  if (InUse(state, state.preferredConnection)) {
    return state.preferredConnection;
  }
  const int drive = state.defaultDrive - 'A';
  if (drive >= 0 && drive < kLetters) {
    const Drive& d = state.drives[static_cast<std::size_t>(drive)];
    // The drive's connection is looked up as well, so a drive naming a slot that is gone falls
    // through to the next choice.
    if ((d.status & kStatusNetwork) != 0 && InUse(state, d.connection)) {
      return d.connection;
    }
  }
  if (InUse(state, state.primaryConnection)) {
    return state.primaryConnection;
  }
  // 0 doubles as "none found yet" and as the result when no slot qualifies. The list need not be
  // in slot order: slots 3, 2, 5 give 3, then 2.
  std::uint8_t lowest = 0;
  for (const Connection& c : state.connections) {
    if (c.slot >= 1 && c.slot <= kConnectionSlots && (lowest == 0 || c.slot < lowest)) {
      lowest = c.slot;
    }
  }
  return lowest;
}

std::uint8_t AllocateHandle(Connection& connection, HandleKind kind, char letter,
                            const std::string& directory, std::uint8_t& number) {
  if (kind == HandleKind::kPermanent && letter != 0) {
    for (Handle& h : connection.handles) {
      if (h.kind == HandleKind::kPermanent && h.drive == letter) {
        h.directory = directory;
        number = h.number;
        return 0;
      }
    }
  }
  std::bitset<256> used;
  for (const Handle& h : connection.handles) {
    used.set(h.number);
  }
  // Numbering starts at 1 because 0 marks a drive without a handle. With 1, 2 and 4 taken the
  // result is 3; with 1 to 255 all taken the loop stops at 256 and number is left unset.
  unsigned lowest = 1;
  while (lowest <= 255 && used.test(lowest)) {
    ++lowest;
  }
  if (lowest > 255) {
    return kNoFreeHandle;
  }
  number = static_cast<std::uint8_t>(lowest);
  // Handles are kept in number order. A state as read may list them in any
  // order; its first allocation puts them in order.
  auto byNumber = [](const Handle& a, const Handle& b) { return a.number < b.number; };
  std::vector<Handle>& handles = connection.handles;
  if (!std::is_sorted(handles.begin(), handles.end(), byNumber)) {
    std::sort(handles.begin(), handles.end(), byNumber);
  }
  const auto at = std::find_if(handles.begin(), handles.end(),
                               [&](const Handle& h) { return h.number > number; });
  // Inserting may move the connection's handles in memory, so pointers or references to them taken
  // earlier must not be used afterwards.
  handles.insert(at, Handle{number, directory, kind, letter});
  return 0;
}

void PointDrive(State& state, int drive, std::uint8_t slot, const Handle& handle,
                const std::string& fakeRoot) {
  Drive& d = state.drives[static_cast<std::size_t>(drive)];
  const std::uint8_t kindBit =
      handle.kind == HandleKind::kPermanent ? kStatusPermanent : kStatusTemporary;
  // Only the local bit survives from the old status, so remapping from a permanent to a temporary
  // handle leaves no stale kind bit. The handle the drive used before is not released here.
  d.status = static_cast<std::uint8_t>((d.status & kStatusLocal) | kindBit);
  d.connection = slot;
  d.handle = handle.number;
  d.fakeRoot = fakeRoot;
}

std::uint8_t ReleaseHandle(State& state, Connection& connection, std::uint8_t number) {
  auto it = std::find_if(connection.handles.begin(), connection.handles.end(),
                         [number](const Handle& h) { return h.number == number; });
  if (number == 0 || it == connection.handles.end()) {
    return kHandleNotAllocated;
  }
  connection.handles.erase(it);
  for (Drive& d : state.drives) {
    // Handle numbers are unique only within one connection, so the slot must match too: handle 1
    // of slot 2 is not handle 1 of slot 3.
    if ((d.status & kStatusNetwork) != 0 && d.connection == connection.slot && d.handle == number) {
      UnmapDrive(d);
    }
  }
  return 0;
}

// Releases the handles of connection that keep pick true, as a shell does
// when a server ends them: every drive on them becomes free (a local letter
// local again), its element leaves PATH and it leaves the search drive
// vector. The letters freed, in order.
std::vector<char> ReleaseHandles(State& state, Connection& connection,
                                 const std::function<bool(const Handle&)>& pick) {
  // The numbers are collected first because ReleaseHandle erases from the very list this loop
  // walks.
  std::vector<std::uint8_t> numbers;
  for (const Handle& handle : connection.handles) {
    if (pick(handle)) {
      numbers.push_back(handle.number);
    }
  }
  // The letters must be gathered before the release, which clears the connection and handle they
  // are matched by.
  std::vector<char> freed;
  for (int i = 0; i < kLetters; ++i) {
    const Drive& drive = state.drives[static_cast<std::size_t>(i)];
    if ((drive.status & kStatusNetwork) != 0 && drive.connection == connection.slot &&
        std::find(numbers.begin(), numbers.end(), drive.handle) != numbers.end()) {
      freed.push_back(static_cast<char>('A' + i));
    }
  }
  for (std::uint8_t number : numbers) {
    ReleaseHandle(state, connection, number);
  }
  if (freed.empty()) {
    return freed;
  }
  auto isFreed = [&](char letter) {
    return std::find(freed.begin(), freed.end(), letter) != freed.end();
  };
  for (auto it = state.environment.begin(); it != state.environment.end(); ++it) {
    std::string& variable = *it;
    if (!variable.starts_with("PATH=")) {
      continue;
    }
    std::string kept = "PATH=";
    bool first = true;
    // With Z freed, "PATH=Z:.;C:\DOS;Y:\BIN" becomes "PATH=C:\DOS;Y:\BIN". Elements that do not
    // start with a drive letter and colon are kept.
    for (std::string_view element : SplitPath(std::string_view(variable).substr(5))) {
      if (element.size() >= 2 && element[1] == ':' &&
          isFreed(UpperAscii(element.substr(0, 1))[0])) {
        continue;
      }
      if (!first) {
        kept += ';';
      }
      kept += element;
      first = false;
    }
    // A PATH left without elements goes, as the delete request of a
    // mapping removes it.
    if (kept == "PATH=") {
      state.environment.erase(it);
    } else {
      variable = std::move(kept);
    }
    // Only the first PATH variable is edited. Leaving the loop here is also required after the
    // erase, which makes the iterator invalid.
    break;
  }
  // The range test comes first, so entries that are not drive numbers stay in the vector and never
  // reach the letter comparison.
  std::erase_if(state.searchDriveVector,
                [&](std::uint8_t drive) { return drive < kLetters && isFreed(char('A' + drive)); });
  return freed;
}

std::vector<char> EndConnection(State& state, std::uint8_t slot) {
  Connection* connection = nullptr;
  for (Connection& c : state.connections) {
    if (c.slot == slot) {
      connection = &c;
    }
  }
  if (connection == nullptr) {
    return {};
  }
  // The handles go before the connection itself: connection points into the list that the next
  // line erases from.
  std::vector<char> freed = ReleaseHandles(state, *connection, [](const Handle&) { return true; });
  std::erase_if(state.connections, [slot](const Connection& c) { return c.slot == slot; });
  // Were the number kept, a later connection given the same slot would be taken for the preferred
  // or primary one.
  if (state.preferredConnection == slot) {
    state.preferredConnection = 0;
  }
  if (state.primaryConnection == slot) {
    state.primaryConnection = 0;
  }
  return freed;
}

}  // namespace ws::pc
