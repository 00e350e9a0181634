#include "ws/hostpath.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>

namespace ws {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kDosPathNotFound = 3;
constexpr std::uint8_t kDosInvalidDrive = 15;
constexpr std::uint8_t kNoSuchPath = 255;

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

bool IsType(const fs::path& p, EntryType want) {
  std::error_code ec;
  return want == EntryType::kDirectory ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
}

}  // namespace

std::uint8_t DosErrorFor(PathError error) {
  return error == PathError::kNoFolder ? kDosInvalidDrive : kDosPathNotFound;
}

std::uint8_t CompletionCodeFor(PathError) {
  return kNoSuchPath;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), UpperChar);
  return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperChar(x) == UpperChar(y);
         });
}

bool ValidComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || std::string_view("*?:\"<>|").find(c) != std::string_view::npos;
  });
}

PathError Walk(std::vector<std::string>& components, std::string_view path, std::size_t floor) {
  std::vector<std::string> out = components;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) {
      ++end;
    }
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      if (out.size() <= floor) {
        return PathError::kLeavesRoot;
      }
      out.pop_back();
    } else if (!part.empty() && part != ".") {
      if (!ValidComponent(part)) {
        return PathError::kBadName;
      }
      out.push_back(UpperAscii(part));
    }
    at = end + 1;
  }
  components = std::move(out);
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
  std::string current = root;
  bool rootChecked = false;
  auto rootIsFolder = [&] {
    rootChecked = true;
    return fs::is_directory(root, ec);
  };
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!ValidComponent(components[i])) {
      return PathError::kBadName;
    }
    std::string next = current;
    if (next.empty() || next.back() != '/') {
      next.push_back('/');
    }
    next += UpperAscii(components[i]);
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0) {
      // Only a lookup that fails leaves root in doubt, and a missing root
      // must be told apart from a missing entry.
      if (!rootChecked && !rootIsFolder()) {
        return PathError::kNoFolder;
      }
      const std::optional<fs::path> entry = MatchEntry(current, components[i]);
      if (!entry || ::lstat(entry->c_str(), &info) != 0) {
        return PathError::kNotFound;
      }
      next = entry->native();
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
      const fs::path target = fs::canonical(next, ec);
      if (ec || !Inside(*top, target) || !IsType(target, type)) {
        return PathError::kNotFound;
      }
      next = target.native();
    } else if (!(type == EntryType::kDirectory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))) {
      return PathError::kNotFound;
    }
    current = std::move(next);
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
