#include "commands/dosbox/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>

namespace ws::cmd::dosbox {

namespace {

constexpr std::string_view kPrivate = "wsctl-dosbox-";
// The depth below a private folder that removal goes to: far below what
// DOS's 64-byte paths can make.
constexpr int kDeepest = 64;

// When process pid started, in clock ticks after boot; nullopt when there is
// no such process.
std::optional<std::uint64_t> StartOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat(std::istreambuf_iterator<char>(in), {});
  // The command name, in parentheses, may hold blanks and parentheses.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
  }
  std::uint64_t start = 0;
  const auto [at, error] = std::from_chars(field.data(), field.data() + field.size(), start);
  if (field.empty() || error != std::errc() || at != field.data() + field.size()) {
    return std::nullopt;
  }
  return start;
}

// A number of digits alone at the start of text, which it leaves after the
// '-' that follows; nullopt when there is none.
std::optional<std::uint64_t> NumberThenDash(std::string_view& text) {
  std::uint64_t number = 0;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || at == text.data() || at == text.data() + text.size() || *at != '-') {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(at - text.data()) + 1);
  return number;
}

void RemoveTree(int at, const char* name, int depth);

// Removes everything in the folder open as fd (which it closes), without
// following a link.
void RemoveContents(int fd, int depth) {
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view inside = entry->d_name;
    if (inside != "." && inside != ".." && depth < kDeepest) {
      RemoveTree(::dirfd(folder), entry->d_name, depth + 1);
    }
  }
  ::closedir(folder);
}

// Removes the entry name of the folder open as at, and everything in it
// when it is a folder, without following a link.
void RemoveTree(int at, const char* name, int depth) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(at, name, 0);  // a file or a link: the entry alone
    return;
  }
  RemoveContents(fd, depth);
  ::unlinkat(at, name, AT_REMOVEDIR);
}

}  // namespace

std::string PrivatePrefix() {
  const long pid = ::getpid();
  const std::optional<std::uint64_t> start = StartOf(pid);
  return std::string(kPrivate) + std::to_string(pid) + "-" + std::to_string(start.value_or(0)) +
         "-";
}

void RemoveLeftovers(const std::string& folder) {
  if (!StartOf(::getpid())) {
    return;
  }
  const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) {
    return;
  }
  DIR* listing = ::fdopendir(::dup(at));
  if (listing == nullptr) {
    ::close(at);
    return;
  }
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, kPrivate.size()) != kPrivate) {
      continue;
    }
    name.remove_prefix(kPrivate.size());
    const std::optional<std::uint64_t> pid = NumberThenDash(name);
    const std::optional<std::uint64_t> start = pid ? NumberThenDash(name) : std::nullopt;
    if (!start || name.size() != 6 || *pid == 0 || *pid > 0x7FFFFFFF ||
        StartOf(static_cast<long>(*pid)) == start) {
      continue;  // not such a name, or its run is still there
    }
    struct stat info {};
    if (::fstatat(at, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != user) {
      continue;
    }
    if (S_ISREG(info.st_mode)) {
      ::unlinkat(at, entry->d_name, 0);
    } else if (S_ISDIR(info.st_mode)) {
      // Opened without following a link, and the owner checked again on
      // what was opened, should the entry have been replaced meanwhile.
      const int fd = ::openat(at, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened {};
      if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_uid == user &&
          opened.st_ino == info.st_ino && opened.st_dev == info.st_dev) {
        RemoveContents(fd, 0);
        ::unlinkat(at, entry->d_name, AT_REMOVEDIR);
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  ::closedir(listing);
  ::close(at);
}

}  // namespace ws::cmd::dosbox
