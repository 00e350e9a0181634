#include "ws/hostpath.h"

#include "ws/model.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

namespace ws {

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when inner is top or lies below it; both are canonical.
bool Inside(const fs::path& top, const fs::path& inner) {
  auto t = top.begin();
  auto i = inner.begin();
  for (; t != top.end(); ++t, ++i) {
    if (i == inner.end() || *t != *i) {
      return false;
    }
  }
  return true;
}

// The entry of folder that name stands for.
std::optional<fs::path> MatchEntry(const fs::path& folder, const std::string& name) {
  const std::string upper = UpperAscii(name);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return std::nullopt;
  }
  std::optional<std::string> best;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry == upper) {
      return folder / entry;
    }
    if (EqualIgnoringCase(entry, upper) && (!best || entry < *best)) {
      best = entry;
    }
  }
  if (ec || !best) {
    return std::nullopt;
  }
  return folder / *best;
}

// As fs::is_directory, without building a path.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsType(const fs::path& p, EntryType want) {
  std::error_code ec;
  return want == EntryType::kDirectory ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
}

}  // namespace

std::uint8_t DosErrorFor(PathError error) {
  return error == PathError::kNoFolder ? kDosInvalidDrive : kDosPathNotFound;
}

std::uint8_t CompletionCodeFor(PathError) {
  return kPathNotFound;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  MakeUpperAscii(out);
  return out;
}

void MakeUpperAscii(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(), UpperChar);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Names are mostly compared with names of the same case: equal bytes are
  // taken as they are, only differing ones are folded.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return x == y || UpperChar(x) == UpperChar(y);
         });
}

namespace {

// The bytes a path component may hold: none below 20h, not 7Fh, none of
// * ? : " < > |.
constexpr std::array<bool, 256> kNameBytes = [] {
  std::array<bool, 256> allowed{};
  for (int b = 0x20; b < 0x100; ++b) {
    allowed[static_cast<std::size_t>(b)] = b != 0x7F;
  }
  for (char c : std::string_view("*?:\"<>|")) {
    allowed[static_cast<unsigned char>(c)] = false;
  }
  return allowed;
}();

}  // namespace

bool ValidComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return kNameBytes[static_cast<unsigned char>(c)]; });
}

namespace {

// Calls each(part) for the parts of path between separators, in order,
// until each returns false; true when every part was taken.
template <typename Each>
bool ForEachPart(std::string_view path, Each each) {
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) {
      ++end;
    }
    if (!each(path.substr(at, end - at))) {
      return false;
    }
    at = end + 1;
  }
  return true;
}

}  // namespace

PathError Walk(std::vector<std::string>& components, std::string_view path, std::size_t floor) {
  // The path is checked in full before components changes, so that a
  // failure leaves it as it was without a copy to go back to.
  PathError error = PathError::kNone;
  std::size_t depth = components.size();
  std::size_t deepest = depth;
  ForEachPart(path, [&](std::string_view part) {
    if (part == "..") {
      if (depth <= floor) {
        error = PathError::kLeavesRoot;
        return false;
      }
      --depth;
    } else if (!part.empty() && part != ".") {
      if (!ValidComponent(part)) {
        error = PathError::kBadName;
        return false;
      }
      deepest = std::max(deepest, ++depth);
    }
    return true;
  });
  if (error != PathError::kNone) {
    return error;
  }
  components.reserve(deepest);
  ForEachPart(path, [&](std::string_view part) {
    if (part == "..") {
      components.pop_back();
    } else if (!part.empty() && part != ".") {
      MakeUpperAscii(components.emplace_back(part));
    }
    return true;
  });
  return PathError::kNone;
}

std::string Join(const std::vector<std::string>& components, char separator) {
  std::string out;
  for (const std::string& c : components) {
    if (!out.empty()) {
      out.push_back(separator);
    }
    out += c;
  }
  return out;
}

namespace {

// Locate's walk; located, when given, receives the entry's path from root as
// written. The walk starts from root as written: the canonical form of root
// is needed only to judge where a link leads, so it is made at the first
// link. An entry whose exact upper-case name exists wins over every other
// spelling, so the folder is read only when it does not; without links and
// case differences a lookup costs one lstat per component.
PathError LocateEntry(const std::string& root, const std::vector<std::string>& components,
                      EntryType want, fs::path* located) {
  std::error_code ec;
  std::optional<fs::path> top;
  std::string current;
  std::size_t longest = root.size();
  for (const std::string& c : components) {
    longest += 1 + c.size();
  }
  current.reserve(longest);
  current = root;
  bool rootChecked = false;
  auto rootIsFolder = [&] {
    rootChecked = true;
    return IsFolder(root);
  };
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!ValidComponent(components[i])) {
      return PathError::kBadName;
    }
    // current becomes the folder's path followed by the upper-case name.
    const std::size_t folderLength = current.size();
    if (current.empty() || current.back() != '/') {
      current.push_back('/');
    }
    const std::size_t nameAt = current.size();
    current += components[i];
    std::transform(current.begin() + static_cast<std::ptrdiff_t>(nameAt), current.end(),
                   current.begin() + static_cast<std::ptrdiff_t>(nameAt), UpperChar);
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      // Only a lookup that fails leaves root in doubt, and a missing root
      // must be told apart from a missing entry.
      if (!rootChecked && !rootIsFolder()) {
        return PathError::kNoFolder;
      }
      current.resize(folderLength);
      const std::optional<fs::path> entry = MatchEntry(current, components[i]);
      if (!entry || ::lstat(entry->c_str(), &info) != 0) {
        return PathError::kNotFound;
      }
      current = entry->native();
    }
    rootChecked = true;  // an entry below root was found, so root is a folder
    const EntryType type = i + 1 == components.size() ? want : EntryType::kDirectory;
    if (S_ISLNK(info.st_mode)) {
      if (!top) {
        top = fs::canonical(root, ec);
        if (ec) {
          return PathError::kNoFolder;
        }
      }
      // canonical resolves the whole chain, so a link that leaves through an
      // intermediate link is seen leaving too.
      const fs::path target = fs::canonical(current, ec);
      if (ec || !Inside(*top, target) || !IsType(target, type)) {
        return PathError::kNotFound;
      }
      current = target.native();
    } else if (!(type == EntryType::kDirectory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))) {
      return PathError::kNotFound;
    }
  }
  if (!rootChecked && !rootIsFolder()) {
    return PathError::kNoFolder;
  }
  if (components.empty() && want != EntryType::kDirectory) {
    return PathError::kNotFound;
  }
  if (located != nullptr) {
    *located = std::move(current);
  }
  return PathError::kNone;
}

}  // namespace

PathError Locate(const std::string& root, const std::vector<std::string>& components,
                 EntryType want) {
  return LocateEntry(root, components, want, nullptr);
}

PathError Locate(const std::string& root, const std::vector<std::string>& components,
                 EntryType want, fs::path& found) {
  fs::path located;
  if (const PathError error = LocateEntry(root, components, want, &located);
      error != PathError::kNone) {
    return error;
  }
  // Past its last link the path holds only plain entries, so this is the
  // canonical root followed by the names as matched.
  std::error_code ec;
  fs::path canonical = fs::canonical(located, ec);
  if (ec) {
    return PathError::kNotFound;
  }
  found = std::move(canonical);
  return PathError::kNone;
}

}  // namespace ws
