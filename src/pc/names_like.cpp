#include "pc/names_like.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "host/descriptor.h"
#include "state/names.h"

namespace ws::pc {

namespace {

using host::Fd;

// NamesLike for a large folder: each spelling of component in another
// ASCII case looked at by name, which gives the names a listing would when
// the folder holds many more entries than there are spellings. nullopt
// where a listing is cheaper or needed: a small folder (the common file
// systems take 20 to 40 bytes of a folder's size per entry; a size of 0
// tells nothing), a name of many letters, a look that fails otherwise
// than by absence, or two spellings that are one entry (a folder that
// ignores case, or hard links), which only a listing tells apart.
std::optional<std::vector<std::string>> SpellingsPresent(int folder, const std::string& component) {
  constexpr std::size_t kMaxLetters = 12;
  constexpr off_t kBytesPerEntry = 40;
  if (component.size() > NAME_MAX || component.find('/') != std::string::npos) {
    return std::nullopt;
  }
  std::array<std::size_t, kMaxLetters> letters{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < component.size(); ++i) {
    const char c = component[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      if (count == kMaxLetters) {
        return std::nullopt;
      }
      letters[count++] = i;
    }
  }
  const std::size_t spellings = std::size_t{1} << count;
  struct stat status {};
  // A look by name costs about what two entries of a listing cost.
  if (::fstat(folder, &status) != 0 ||
      status.st_size / kBytesPerEntry < static_cast<off_t>(2 * spellings)) {
    return std::nullopt;
  }
  char text[NAME_MAX + 1];
  component.copy(text, component.size());
  text[component.size()] = '\0';
  for (std::size_t i = 0; i < count; ++i) {
    text[letters[i]] = static_cast<char>(text[letters[i]] & ~0x20);  // upper case
  }
  std::vector<std::string> names;
  std::vector<std::pair<dev_t, ino_t>> entries;
  for (std::size_t mask = 0; mask < spellings; ++mask) {
    for (std::size_t i = 0; i < count; ++i) {
      const char upper = static_cast<char>(text[letters[i]] & ~0x20);
      text[letters[i]] = (mask >> i & 1) != 0 ? static_cast<char>(upper | 0x20) : upper;
    }
    struct stat info {};
    if (::fstatat(folder, text, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        return std::nullopt;
      }
      continue;
    }
    entries.emplace_back(info.st_dev, info.st_ino);
    names.emplace_back(text, component.size());
  }
  std::sort(entries.begin(), entries.end());
  if (std::adjacent_find(entries.begin(), entries.end()) != entries.end()) {
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The names in the folder open as folder equal to component ignoring case, the exact
// one among them, in byte order; none when it cannot be read.
std::vector<std::string> NamesLike(int folder, const std::string& component) {
  if (std::optional<std::vector<std::string>> probed = SpellingsPresent(folder, component)) {
    return std::move(*probed);
  }
  std::vector<std::string> names;
  Fd reading(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!reading.ok()) {
    return names;
  }
  DIR* listing = ::fdopendir(reading.get());
  if (listing == nullptr) {
    return names;
  }
  reading.release();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (EqualIgnoringCase(name, component)) {
      names.emplace_back(name);
    }
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ws::pc
