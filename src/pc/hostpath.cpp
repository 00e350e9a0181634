#include "pc/hostpath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <utility>

#include "host/descriptor.h"
#include "pc/names_like.h"
#include "state/model.h"

namespace ws::pc {

namespace fs = std::filesystem;

bool oneCallWalks = true;

namespace {

// The most links one lookup follows, as many as the host's own path walk.
constexpr int kMaxLinks = 40;

// False once the kernel has refused openat2 itself (too old, or the call
// filtered out): every later lookup then walks a component at a time.
std::atomic<bool> beneathAvailable{true};

using host::Fd;

// Where a walk stands: the object it opened and the names of the entries
// it went through below the root, as the host spells them. A place at the
// root uses the root's descriptor; every other holds its own.
struct Place {
  int fd = -1;
  Fd own;
  std::vector<std::string> names;

  void MoveTo(Fd opened, std::string_view name) {
    own = std::move(opened);
    fd = own.get();
    names.emplace_back(name);
  }
};

// The parts of path between '/', without empty ones and ".".
std::vector<std::string_view> PathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  return parts;
}

bool IsOfType(const struct stat& info, EntryType want) {
  return want == EntryType::kDirectory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// The host path an open descriptor stands for now, "" when it cannot be told.
std::string OpenedPath(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t length = ::readlink(link, path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path || path[0] != '/') {
    return {};
  }
  return std::string(path, static_cast<std::size_t>(length));
}

// One lookup below a root folder. Every step opens the next entry relative
// to the descriptor of the folder it is in, without following a link, so
// that nothing renamed or swapped on the way can lead the walk out: a link
// is read and followed by the walk itself, only to where it stays below the
// root.
class RootWalk {
 public:
  RootWalk(const std::string& root, HeldRoots* held) : root_(root), held_(held) {}

  // Opens the root, or takes its held descriptor; false when it is missing
  // or no folder.
  bool Open() {
    if (root_fd_ >= 0) {
      return true;
    }
    if (held_ != nullptr) {
      root_fd_ = held_->Open(root_);
      return root_fd_ >= 0;
    }
    own_root_ = Fd(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    root_fd_ = own_root_.get();
    return own_root_.ok();
  }

  Place AtRoot() const { return Place{root_fd_, Fd(), {}}; }

  // Moves place to the entry of its folder that component (upper case)
  // stands for: the exact upper-case name when it is of type want, else the
  // first in byte order of the names equal to it ignoring case that is.
  // Unless open, the entry is only looked at and place stays where it is.
  PathError Match(Place& place, const std::string& component, EntryType want, bool open) {
    if (twins_ == nullptr) {
      if (Enter(place, component, want, open) == PathError::kNone) {
        return PathError::kNone;
      }
      return EnterOther(place, component, NamesLike(place.fd, component), want, open);
    }
    // Every spelling is read before the walk moves on from the folder.
    const std::string folder = Spelled(place);
    const std::vector<std::string> names = NamesLike(place.fd, component);
    std::string taken = component;
    PathError error = Enter(place, component, want, open);
    if (error != PathError::kNone) {
      error = EnterOther(place, component, names, want, open, &taken);
    }
    if (error == PathError::kNone) {
      for (const std::string& name : names) {
        if (name != taken) {
          twins_->push_back({folder + taken, folder + name});
        }
      }
    }
    return error;
  }

  // Walks all of components (more than one, each valid) in one openat2 call
  // below the root: each by its exact upper-case name, each a folder but the
  // last, which is of type want, and no link on the way. That is the entry
  // the walk a component at a time would take first; it is opened beneath
  // the root's descriptor, so no rename leads the call out. Unless place is
  // asked for, the entry is only looked at. False at anything else (a name
  // missing in that spelling, a link, another kind, no openat2): place is
  // then as it was, and the walk a component at a time decides.
  bool WalkBeneath(const std::vector<std::string>& components, EntryType want, Place* place) {
    if (!oneCallWalks || !beneathAvailable.load(std::memory_order_relaxed)) {
      return false;
    }
    char path[PATH_MAX];
    std::size_t length = 0;
    for (const std::string& component : components) {
      if (component.size() > NAME_MAX || component.find('/') != std::string::npos ||
          length + component.size() + 1 >= sizeof path) {
        return false;
      }
      if (length > 0) {
        path[length++] = '/';
      }
      for (const char c : component) {
        path[length++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      }
    }
    path[length] = '\0';
    open_how how{};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (want == EntryType::kDirectory ? O_DIRECTORY : 0);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root_fd_, path, &how, sizeof how);
    if (fd < 0) {
      if (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG) {
        beneathAvailable.store(false, std::memory_order_relaxed);
      }
      return false;
    }
    Fd entry(static_cast<int>(fd));
    if (want == EntryType::kFile) {
      struct stat info {};
      if (::fstat(entry.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
      }
    }
    if (place != nullptr) {
      place->own = std::move(entry);
      place->fd = place->own.get();
      place->names.clear();
      for (std::string_view rest(path, length); !rest.empty();) {
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        place->names.emplace_back(rest.substr(0, slash));
        rest.remove_prefix(std::min(slash + 1, rest.size()));
      }
    }
    return true;
  }

  // Asks for the case twins of every component matched from now on.
  void NoteTwins(std::vector<CaseTwin>* twins) { twins_ = twins; }

  // The host path of what place opened: the root's path followed by the
  // names walked, when that is still where the object is.
  std::optional<std::string> PathOf(const Place& place) {
    const std::string* top = RootPath();
    if (top == nullptr) {
      return std::nullopt;
    }
    std::string path = *top;
    for (const std::string& name : place.names) {
      if (path.back() != '/') {
        path.push_back('/');
      }
      path += name;
    }
    // Renamed since it was opened, the object may be elsewhere now and the
    // names lead to something else, perhaps outside.
    const std::string now = OpenedPath(place.fd);
    if (!now.empty() && now != path) {
      return std::nullopt;
    }
    return path;
  }

 private:
  // Moves place to the first of names but component itself that is of type
  // want; taken, when given, receives its name.
  PathError EnterOther(Place& place, const std::string& component,
                       const std::vector<std::string>& names, EntryType want, bool open,
                       std::string* taken = nullptr) {
    for (const std::string& name : names) {
      if (name != component && Enter(place, name, want, open) == PathError::kNone) {
        if (taken != nullptr) {
          *taken = name;
        }
        return PathError::kNone;
      }
    }
    return PathError::kNotFound;
  }

  // The host path of place's folder as the walk spells it, with a '/' at its
  // end; "/" alone when the root's path cannot be told.
  std::string Spelled(const Place& place) {
    const std::string* top = RootPath();
    std::string path = top == nullptr ? std::string() : *top;
    for (const std::string& name : place.names) {
      if (path.empty() || path.back() != '/') {
        path.push_back('/');
      }
      path += name;
    }
    if (path.empty() || path.back() != '/') {
      path.push_back('/');
    }
    return path;
  }

  // Moves place to its folder's entry name (exactly so spelt), following a
  // link; the entry must be of type want. On failure place is as it was.
  // Unless open, the entry is only looked at (a link is still followed) and
  // place stays where it is: the last entry of a lookup that needs no path.
  PathError Enter(Place& place, std::string_view name, EntryType want, bool open) {
    char text[NAME_MAX + 1];
    if (name.size() > NAME_MAX || name == "." || name == ".." ||
        name.find('/') != std::string_view::npos) {
      return PathError::kNotFound;
    }
    name.copy(text, name.size());
    text[name.size()] = '\0';
    struct stat info {};
    if (!open) {
      if (::fstatat(place.fd, text, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return PathError::kNotFound;
      }
      if (S_ISLNK(info.st_mode)) {
        return FollowLink(place, place.fd, text, want, false);
      }
      return IsOfType(info, want) ? PathError::kNone : PathError::kNotFound;
    }
    constexpr int kFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    if (want == EntryType::kDirectory) {
      // Opened as a folder, the entry is one; a link fails with ENOTDIR.
      Fd folder(::openat(place.fd, text, kFlags | O_DIRECTORY));
      if (folder.ok()) {
        place.MoveTo(std::move(folder), name);
        return PathError::kNone;
      }
      if (errno != ENOTDIR && errno != ELOOP) {
        return PathError::kNotFound;
      }
    }
    Fd entry(::openat(place.fd, text, kFlags));
    if (!entry.ok() || ::fstat(entry.get(), &info) != 0) {
      return PathError::kNotFound;
    }
    if (S_ISLNK(info.st_mode)) {
      return FollowLink(place, entry.get(), "", want, true);
    }
    if (want == EntryType::kFile && S_ISREG(info.st_mode)) {
      place.MoveTo(std::move(entry), name);
      return PathError::kNone;
    }
    return PathError::kNotFound;
  }

  // Moves place, the folder holding the link name in folder, to where the
  // link leads when that lies below the root and is of type want; as Enter
  // for open.
  PathError FollowLink(Place& place, int folder, const char* name, EntryType want, bool open) {
    if (++links_ > kMaxLinks) {
      return PathError::kNotFound;
    }
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(folder, name, buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
      return PathError::kNotFound;
    }
    const std::string_view target(buffer, static_cast<std::size_t>(length));
    if (target.back() == '/' && want != EntryType::kDirectory) {
      return PathError::kNotFound;
    }
    std::vector<std::string_view> parts = PathParts(target);
    Place at;
    if (target.front() == '/') {
      const std::optional<std::size_t> below = RootPartsIn(parts);
      if (!below) {
        return PathError::kNotFound;
      }
      parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(*below));
      at = AtRoot();
    } else if (!CopyPlace(place, at)) {
      return PathError::kNotFound;
    }
    // How many folders above the root the target has climbed; it may come
    // back down only through the root's own names.
    std::size_t above = 0;
    bool onEntry = false;  // at stands on an entry the target named, not a folder it climbed to
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string_view part = parts[i];
      onEntry = false;
      if (part == "..") {
        if (above > 0 || at.names.empty()) {
          const std::vector<std::string_view>* top = RootParts();
          if (top == nullptr) {
            return PathError::kNotFound;
          }
          above = std::min(above + 1, top->size());
        } else {
          at.names.pop_back();
          if (!Reopen(at)) {
            return PathError::kNotFound;
          }
        }
        continue;
      }
      if (above > 0) {
        const std::vector<std::string_view>& top = *RootParts();
        if (part != top[top.size() - above]) {
          return PathError::kNotFound;
        }
        --above;
        continue;
      }
      const bool last = i + 1 == parts.size();
      if (const PathError error =
              Enter(at, part, last ? want : EntryType::kDirectory, open || !last);
          error != PathError::kNone) {
        return error;
      }
      onEntry = true;
    }
    if (above > 0 || (!onEntry && want != EntryType::kDirectory)) {
      return PathError::kNotFound;
    }
    if (open) {
      place = std::move(at);
    }
    return PathError::kNone;
  }

  // copy becomes a place of its own at place.
  bool CopyPlace(const Place& place, Place& copy) const {
    copy.names = place.names;
    if (place.fd == root_fd_) {
      copy.fd = place.fd;
      return true;
    }
    copy.own = Fd(::fcntl(place.fd, F_DUPFD_CLOEXEC, 0));
    copy.fd = copy.own.get();
    return copy.own.ok();
  }

  // Opens place's folder again from the root, by its names.
  bool Reopen(Place& place) {
    Place at = AtRoot();
    for (const std::string& name : place.names) {
      Fd next(::openat(at.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
      if (!next.ok()) {
        return false;
      }
      at.own = std::move(next);
      at.fd = at.own.get();
    }
    place.own = std::move(at.own);
    place.fd = at.fd;
    return true;
  }

  // How many of the parts of an absolute link target name the root, in its
  // host form or as written; none when they do not lead to it.
  std::optional<std::size_t> RootPartsIn(const std::vector<std::string_view>& parts) {
    auto prefix = [&](const std::vector<std::string_view>& top) {
      return top.size() <= parts.size() && std::find(top.begin(), top.end(), "..") == top.end() &&
             std::equal(top.begin(), top.end(), parts.begin());
    };
    if (const std::vector<std::string_view>* top = RootParts(); top != nullptr && prefix(*top)) {
      return top->size();
    }
    if (!root_.empty() && root_.front() == '/') {
      const std::vector<std::string_view> written = PathParts(root_);
      if (prefix(written)) {
        return written.size();
      }
    }
    return std::nullopt;
  }

  // The root's host path, found once: the path of its descriptor.
  const std::string* RootPath() {
    if (!root_path_) {
      std::string path = OpenedPath(root_fd_);
      if (path.empty()) {
        char resolved[PATH_MAX];
        if (::realpath(root_.c_str(), resolved) == nullptr) {
          return nullptr;
        }
        path = resolved;
      }
      root_path_ = std::move(path);
      root_parts_ = PathParts(*root_path_);
    }
    return &*root_path_;
  }

  const std::vector<std::string_view>* RootParts() {
    return RootPath() == nullptr ? nullptr : &root_parts_;
  }

  const std::string& root_;
  HeldRoots* held_;
  Fd own_root_;
  int root_fd_ = -1;
  std::vector<CaseTwin>* twins_ = nullptr;
  std::optional<std::string> root_path_;
  std::vector<std::string_view> root_parts_;  // views into root_path_
  int links_ = 0;
};

// Locate's walk; located, when given, receives the host path of the entry.
PathError LocateEntry(HeldRoots* held, const std::string& root,
                      const std::vector<std::string>& components, EntryType want,
                      std::string* located, std::vector<CaseTwin>* twins = nullptr,
                      int* keep = nullptr) {
  RootWalk walk(root, held);
  walk.NoteTwins(twins);
  if (components.empty()) {
    if (!walk.Open()) {
      return PathError::kNoFolder;
    }
    if (want != EntryType::kDirectory) {
      return PathError::kNotFound;
    }
  }
  Place place = walk.AtRoot();
  // A path of several components is first tried in one call; the walk a
  // component at a time below is what decides wherever that finds nothing.
  // Case twins need every folder on the way read, so they take the walk.
  bool walked = false;
  if (twins == nullptr && components.size() > 1 &&
      std::all_of(components.begin(), components.end(),
                  [](const std::string& c) { return ValidComponent(c); })) {
    if (!walk.Open()) {
      return PathError::kNoFolder;
    }
    const bool placed = located != nullptr || keep != nullptr;
    walked = walk.WalkBeneath(components, want, placed ? &place : nullptr);
  }
  for (std::size_t i = 0; !walked && i < components.size(); ++i) {
    if (!ValidComponent(components[i])) {
      return PathError::kBadName;
    }
    if (i == 0) {
      if (!walk.Open()) {
        return PathError::kNoFolder;
      }
      place = walk.AtRoot();
    }
    const EntryType type = i + 1 == components.size() ? want : EntryType::kDirectory;
    // Components are mostly upper case already.
    const std::string& given = components[i];
    std::string upper;
    if (std::any_of(given.begin(), given.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      upper = UpperAscii(given);
    }
    const bool open = located != nullptr || i + 1 < components.size();
    if (walk.Match(place, upper.empty() ? given : upper, type, open) != PathError::kNone) {
      return PathError::kNotFound;
    }
  }
  if (located != nullptr) {
    std::optional<std::string> path = walk.PathOf(place);
    if (!path) {
      return PathError::kNotFound;
    }
    *located = std::move(*path);
  }
  if (keep != nullptr) {
    *keep = ::fcntl(place.fd, F_DUPFD_CLOEXEC, 0);
    if (*keep < 0) {
      return PathError::kNotFound;
    }
  }
  return PathError::kNone;
}

// One Locate, with or without held roots; twins and keep as Locate's twins
// and held.
PathError LocateFound(HeldRoots* held, const std::string& root,
                      const std::vector<std::string>& components, EntryType want, fs::path& found,
                      std::vector<CaseTwin>* twins = nullptr, int* keep = nullptr) {
  std::string located;
  std::vector<CaseTwin> seen;
  if (const PathError error = LocateEntry(held, root, components, want, &located,
                                          twins == nullptr ? nullptr : &seen, keep);
      error != PathError::kNone) {
    return error;
  }
  found = std::move(located);
  if (twins != nullptr) {
    twins->insert(twins->end(), seen.begin(), seen.end());
  }
  return PathError::kNone;
}

}  // namespace

PathError Locate(const std::string& root, const std::vector<std::string>& components,
                 EntryType want) {
  return LocateEntry(nullptr, root, components, want, nullptr);
}

PathError Locate(const std::string& root, const std::vector<std::string>& components,
                 EntryType want, fs::path& found) {
  return LocateFound(nullptr, root, components, want, found);
}

PathError Locate(HeldRoots& roots, const std::string& root,
                 const std::vector<std::string>& components, EntryType want) {
  return LocateEntry(&roots, root, components, want, nullptr);
}

PathError Locate(HeldRoots& roots, const std::string& root,
                 const std::vector<std::string>& components, EntryType want, fs::path& found) {
  return LocateFound(&roots, root, components, want, found);
}

PathError Locate(const std::string& root, const std::vector<std::string>& components,
                 EntryType want, fs::path& found, std::vector<CaseTwin>* twins, int* held) {
  return LocateFound(nullptr, root, components, want, found, twins, held);
}

PathError Locate(HeldRoots& roots, const std::string& root,
                 const std::vector<std::string>& components, EntryType want, fs::path& found,
                 std::vector<CaseTwin>* twins) {
  return LocateFound(&roots, root, components, want, found, twins);
}

HeldRoots::~HeldRoots() {
  Close();
}

HeldRoots::HeldRoots(HeldRoots&& other) noexcept : held_(std::move(other.held_)) {
  other.held_.clear();
}

HeldRoots& HeldRoots::operator=(HeldRoots&& other) noexcept {
  if (this != &other) {
    Close();
    held_ = std::move(other.held_);
    other.held_.clear();
  }
  return *this;
}

void HeldRoots::Close() {
  for (const auto& [root, fd] : held_) {
    ::close(fd);
  }
  held_.clear();
}

int HeldRoots::Open(const std::string& root) {
  for (const auto& [name, fd] : held_) {
    if (name == root) {
      return fd;
    }
  }
  const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    held_.emplace_back(root, fd);
  }
  return fd;
}

}  // namespace ws::pc
