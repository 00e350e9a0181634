/*
 * Finds records in a workstation's state and works out what a drive's paths refer to. The finders
 * return pointers into the state they are given, or null, and link records by slot, number and
 * name. ViewDrive follows those links from a drive to its volume and fills a DriveView, which
 * ApplyDosPath and CurrentDirectoryText then read. PATH has its own route: PathVariable finds the
 * value, SplitPath cuts it, and SearchDriveVectorOf turns its elements into drive indexes. The
 * views handed out for PATH point into the environment's text and last only while that stays
 * unchanged.
 */
#include "state/model.h"

#include <algorithm>

namespace ws {

namespace fs = std::filesystem;

std::string HostFolder(const State& state, const std::string& folder) {
  std::string host;
  HostFolder(state, folder, host);
  return host;
}

void HostFolder(const State& state, const std::string& folder, std::string& host) {
  // As state.baseFolder / folder, joined as text: each directory request
  // needs the volume's folder, and paths split into components cost more
  // than the rest of the request.
  if (!folder.empty() && folder.front() == '/') {
    // An absolute folder stands by itself; the base folder is not put before it.
    host = folder;
    return;
  }
  const std::string& base = state.baseFolder.native();
  host.reserve(base.size() + 1 + folder.size());
  // This overwrites host before folder is read, so host must not be the same string as folder.
  host = base;
  // Adds the separator only where it is missing: "/srv" and "/srv/" with "sys" both give
  // "/srv/sys". An empty base leaves the folder relative.
  if (!host.empty() && host.back() != '/') {
    host.push_back('/');
  }
  host += folder;
}

std::optional<std::string_view> PathVariable(const State& state) {
  constexpr std::string_view kName = "PATH=";
  for (const std::string& variable : state.environment) {
    if (variable.starts_with(kName)) {
      return std::string_view(variable).substr(kName.size());
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> SplitPath(std::string_view value) {
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  while (start < value.size()) {
    // Without a further ';' find gives npos, which min cuts to the end of the value. "Z:.;;Y:."
    // has ends at 3, 4 and 8 and gives "Z:.", "" and "Y:."; for "Z:.;" start reaches 4, the size,
    // and no empty element follows.
    const std::size_t end = std::min(value.find(';', start), value.size());
    elements.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

std::vector<std::uint8_t> SearchDriveVectorOf(const State& state) {
  std::vector<std::uint8_t> vector;
  const std::optional<std::string_view> path = PathVariable(state);
  if (!path) {
    return vector;
  }
  for (const std::string_view element : SplitPath(*path)) {
    // The limit counts drives taken, not elements read, so skipped elements use up no place.
    if (vector.size() == kMaxSearchDrives) {
      break;
    }
    if (element.size() < 2 || element[1] != ':') {
      continue;
    }
    const char letter = element[0] >= 'a' && element[0] <= 'z'
                            ? static_cast<char>(element[0] - 'a' + 'A')
                            : element[0];
    if (letter < 'A' || letter > 'Z') {
      continue;
    }
    const auto drive = static_cast<std::uint8_t>(letter - 'A');
    // Compares the whole status, not one bit: 0x80 is left out, while a free drive (0) or one with
    // 0x81 stays in. A drive named twice in PATH is entered twice.
    if (state.drives[drive].status != kStatusLocal) {
      vector.push_back(drive);
    }
  }
  return vector;
}

Connection* FindConnection(State& state, std::uint8_t slot) {
  for (Connection& c : state.connections) {
    // Slot 0 never matches, even if a record holds it, so a drive with connection 0 finds nothing.
    if (slot != 0 && c.slot == slot) {
      return &c;
    }
  }
  return nullptr;
}

const Connection* FindConnection(const State& state, std::uint8_t slot) {
  // Casting const away is harmless here because the other overload only reads; the result is const
  // again.
  return FindConnection(const_cast<State&>(state), slot);
}

Server* FindServer(State& state, std::string_view name) {
  for (Server& s : state.servers) {
    if (EqualIgnoringCase(s.name, name)) {
      return &s;
    }
  }
  return nullptr;
}

const Server* FindServer(const State& state, std::string_view name) {
  return FindServer(const_cast<State&>(state), name);
}

// A connection names its server by text, so the result is also null when no server of that name is
// in the state.
const Server* ServerOf(const State& state, std::uint8_t slot) {
  const Connection* connection = FindConnection(state, slot);
  return connection == nullptr ? nullptr : FindServer(state, connection->server);
}

const Volume* FindVolume(const Server& server, std::string_view name) {
  for (const Volume& v : server.volumes) {
    if (EqualIgnoringCase(v.name, name)) {
      return &v;
    }
  }
  return nullptr;
}

Handle* FindHandle(Connection& connection, std::uint8_t number) {
  for (Handle& h : connection.handles) {
    if (number != 0 && h.number == number) {
      return &h;
    }
  }
  return nullptr;
}

const Handle* FindHandle(const Connection& connection, std::uint8_t number) {
  return FindHandle(const_cast<Connection&>(connection), number);
}

bool ParseServerPath(std::string_view text, ServerPath& path) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > kMaxVolumeName) {
    return false;
  }
  const std::string_view volume = text.substr(0, colon);
  // ValidComponent accepts both separators, since Walk normally splits at them first, so the
  // volume name needs its own check for them.
  if (std::any_of(volume.begin(), volume.end(), [](char c) { return c == '/' || c == '\\'; }) ||
      !ValidComponent(volume)) {
    return false;
  }
  path.volume.assign(volume);
  MakeUpperAscii(path.volume);
  path.components.clear();
  // A floor of 0 makes ".." above the volume's root fail. "sys:public/../login" gives SYS and
  // LOGIN, while "sys:.." is refused with path.volume already overwritten.
  return Walk(path.components, text.substr(colon + 1), 0) == PathError::kNone;
}

std::optional<ServerPath> ParseServerPath(std::string_view text) {
  ServerPath path;
  if (!ParseServerPath(text, path)) {
    return std::nullopt;
  }
  return path;
}

std::string FormatServerPath(std::string_view volume, const std::vector<std::string>& components) {
  std::size_t length = volume.size() + 1;
  for (const std::string& c : components) {
    length += c.size() + 1;
  }
  std::string text;
  text.reserve(length);
  text += volume;
  text.push_back(':');
  // Marks the end of "VOLUME:", so that the first component gets no '/' before it: SYS with PUBLIC
  // and BIN gives "SYS:PUBLIC/BIN".
  const std::size_t below = text.size();
  for (const std::string& c : components) {
    if (text.size() > below) {
      text.push_back('/');
    }
    text += c;
  }
  return text;
}

namespace {

// Fills view step by step, so after an error it may be partly set and only the return code counts.
std::uint8_t ViewNetworkDrive(const State& state, const Drive& drive, DriveView& view) {
  const Server* server = ServerOf(state, drive.connection);
  const Connection* connection = FindConnection(state, drive.connection);
  const Handle* handle = connection == nullptr ? nullptr : FindHandle(*connection, drive.handle);
  if (server == nullptr || handle == nullptr) {
    return kDosInvalidDrive;
  }
  const std::optional<ServerPath> at = ParseServerPath(handle->directory);
  if (!at) {
    return kDosInvalidDrive;
  }
  const Volume* volume = FindVolume(*server, at->volume);
  if (volume == nullptr) {
    return kDosInvalidDrive;
  }
  view.network = true;
  view.folder = HostFolder(state, volume->folder);
  view.volume = volume->name;
  if (!drive.fakeRoot.empty()) {
    const std::optional<ServerPath> root = ParseServerPath(drive.fakeRoot);
    if (!root || !EqualIgnoringCase(root->volume, at->volume)) {
      return kDosInvalidDrive;
    }
    view.root = root->components;
  }
  // The current directory is usable only at or below the fake root, and the size test must come
  // first, or equal would read past the shorter list. With root APPS, a handle on APPS/EDIT is
  // known; one on DATA is not, yet the drive is still viewed with success.
  view.currentKnown = at->components.size() >= view.root.size() &&
                      std::equal(view.root.begin(), view.root.end(), at->components.begin());
  if (view.currentKnown) {
    view.current = at->components;
  }
  return 0;
}

}  // namespace

std::uint8_t ViewDrive(const State& state, int drive, DriveView& view) {
  view = DriveView{};
  if (drive < 0 || drive >= kLetters) {
    return kDosInvalidDrive;
  }
  const Drive& d = state.drives[static_cast<std::size_t>(drive)];
  // Network bits are tested first, so a drive with both local and network bits is viewed through
  // its handle.
  if ((d.status & kStatusNetwork) != 0) {
    return ViewNetworkDrive(state, d, view);
  }
  if ((d.status & kStatusLocal) == 0 || d.folder.empty()) {
    return kDosInvalidDrive;
  }
  view.folder = HostFolder(state, d.folder);
  // A kept directory that Walk refuses is no error for the drive: current stays empty, and paths
  // from the root still work.
  view.currentKnown = Walk(view.current, d.currentDirectory, 0) == PathError::kNone;
  return 0;
}

PathError ApplyDosPath(const DriveView& view, std::string_view path,
                       std::vector<std::string>& result) {
  const bool absolute = !path.empty() && (path.front() == '\\' || path.front() == '/');
  if (!absolute && !view.currentKnown) {
    return PathError::kNotFound;
  }
  std::vector<std::string> out = absolute ? view.root : view.current;
  // The root's size is the floor, which relies on current beginning with root. With root APPS and
  // current APPS/EDIT, "..\BIN" gives APPS/BIN, while "..\.." fails and leaves result untouched.
  const PathError error = Walk(out, path, view.root.size());
  if (error == PathError::kNone) {
    result = std::move(out);
  }
  return error;
}

std::string CurrentDirectoryText(const DriveView& view) {
  // An unknown current directory is empty and may be shorter than the root; without this test the
  // range below would start past its end.
  if (view.current.size() < view.root.size()) {
    return "";
  }
  const std::vector<std::string> below(
      view.current.begin() + static_cast<std::ptrdiff_t>(view.root.size()), view.current.end());
  return Join(below, '\\');
}

}  // namespace ws
