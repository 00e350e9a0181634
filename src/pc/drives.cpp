#include "pc/drives.h"

#include <algorithm>
#include <bitset>
#include <vector>

#include "state/model.h"

namespace ws::pc {

namespace {

bool InUse(const State& state, std::uint8_t slot) {
  return FindConnection(state, slot) != nullptr;
}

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
    if ((d.status & kStatusNetwork) != 0 && InUse(state, d.connection)) {
      return d.connection;
    }
  }
  if (InUse(state, state.primaryConnection)) {
    return state.primaryConnection;
  }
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
  handles.insert(at, Handle{number, directory, kind, letter});
  return 0;
}

void PointDrive(State& state, int drive, std::uint8_t slot, const Handle& handle,
                const std::string& fakeRoot) {
  Drive& d = state.drives[static_cast<std::size_t>(drive)];
  const std::uint8_t kindBit =
      handle.kind == HandleKind::kPermanent ? kStatusPermanent : kStatusTemporary;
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
    if ((d.status & kStatusNetwork) != 0 && d.connection == connection.slot && d.handle == number) {
      UnmapDrive(d);
    }
  }
  return 0;
}

}  // namespace ws::pc
