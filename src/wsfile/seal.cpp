#include "wsfile/seal.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "wsfile/history_record.h"

namespace ws::file {

namespace {

constexpr const char* kAttribute = "user.drivemap.seal";
constexpr std::string_view kHeader = "drivemap folder seal 1\n";
// A seal broken in place: it vouches for nothing and need not come off.
constexpr std::string_view kBroken = "drivemap folder seal broken\n";
// A seal names a history's few tens of files; the common file systems keep
// an attribute of up to a block.
constexpr std::size_t kMaxSeal = 4000;
constexpr std::string_view kStateSuffix = ".json";

// The folder's status as a seal holds it: what any change of its entries
// moves.
std::string FolderLine(const struct stat& folder) {
  char line[192];
  std::snprintf(line, sizeof line, "folder %llu %llu %lld %lld %ld %lld %ld\n",
                static_cast<unsigned long long>(folder.st_dev),
                static_cast<unsigned long long>(folder.st_ino),
                static_cast<long long>(folder.st_size),
                static_cast<long long>(folder.st_mtim.tv_sec), folder.st_mtim.tv_nsec,
                static_cast<long long>(folder.st_ctim.tv_sec), folder.st_ctim.tv_nsec);
  return line;
}

// A kept state's name as the history makes it: the prefix, eight digits or
// more, ".json"; its digits.
std::string_view StateDigits(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size() + 8 + kStateSuffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(kStateSuffix)) {
    return {};
  }
  const std::string_view digits =
      name.substr(prefix.size(), name.size() - prefix.size() - kStateSuffix.size());
  return IsPaddedNumber(digits) ? digits : std::string_view();
}

// The next line of text from at, without its newline; false at the end or
// at a line that does not end.
bool NextLine(std::string_view text, std::size_t& at, std::string_view& line) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) {
    return false;
  }
  line = text.substr(at, end - at);
  at = end + 1;
  return true;
}

}  // namespace

Seal ReadSeal(host::FileOps& ops, int lockFd, const struct stat& folder,
              std::string_view historyPrefix) {
  Seal seal;
  char buffer[kMaxSeal];
  const ssize_t got =
      lockFd < 0 ? -1 : ops.ReadAttribute(lockFd, kAttribute, buffer, sizeof buffer);
  if (got < 0 && (errno == ENODATA || errno == ENOTSUP)) {
    return seal;
  }
  seal.present = true;  // or it cannot be told: it is taken off all the same
  if (got <= 0) {
    return seal;
  }
  const std::string_view text(buffer, static_cast<std::size_t>(got));
  seal.size = text.size();
  if (text.starts_with(kBroken)) {
    seal.present = false;
    return seal;
  }
  if (!text.starts_with(kHeader)) {
    return seal;
  }
  std::size_t at = kHeader.size();
  std::string_view line;
  unsigned long long file = 0;
  if (!NextLine(text, at, line) || std::string(line) + '\n' != FolderLine(folder) ||
      !NextLine(text, at, line) || !line.starts_with("file ") ||
      !ParseNumber(line.substr(5), file)) {
    return seal;
  }
  seal.file = static_cast<ino_t>(file);
  std::vector<std::string>& names = seal.history.names;
  while (NextLine(text, at, line)) {
    if (line == "end") {
      seal.sound = at == text.size();
      if (!seal.sound) {
        names.clear();
      }
      return seal;
    }
    std::string name;
    unsigned long long number = 0;
    if (line.starts_with("state ") && ParseNumber(line.substr(6), number)) {
      name = std::string(historyPrefix) + std::string(line.substr(6)) + std::string(kStateSuffix);
      if (StateDigits(name, historyPrefix).empty()) {
        break;
      }
    } else if (!line.starts_with("name ") || !Unescaped(line.substr(5), name) ||
               !name.starts_with(historyPrefix)) {
      break;
    }
    names.push_back(std::move(name));
  }
  names.clear();
  return seal;
}

std::size_t WriteSeal(host::FileOps& ops, int lockFd, const struct stat& folder, ino_t file,
                      std::string_view historyPrefix, const HistoryListing& history) {
  if (history.oldFolder) {
    return 0;
  }
  std::string text(kHeader);
  text += FolderLine(folder);
  text += "file " + std::to_string(file) + "\n";
  for (const std::string& name : history.names) {
    const std::string_view digits = StateDigits(name, historyPrefix);
    text += digits.empty() ? "name " + Escaped(name) + "\n" : "state " + std::string(digits) + "\n";
  }
  text += "end\n";
  if (text.size() > kMaxSeal ||
      ops.WriteAttribute(lockFd, kAttribute, text.data(), text.size()) != 0) {
    BreakSeal(ops, lockFd);  // an earlier one may not stand
    return 0;
  }
  return text.size();
}

void BreakSeal(host::FileOps& ops, int lockFd, std::size_t size) {
  if (size >= kBroken.size() && size <= kMaxSeal) {
    std::string broken(kBroken);
    broken.resize(size, '.');
    broken.back() = '\n';
    if (ops.WriteAttribute(lockFd, kAttribute, broken.data(), broken.size()) == 0) {
      return;
    }
  }
  if (ops.RemoveAttribute(lockFd, kAttribute) != 0) {
    // None there, or none this run may take off: then none this run set.
  }
}

}  // namespace ws::file
