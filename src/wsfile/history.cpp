#include "wsfile/history.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "state/model.h"
#include "wsfile/descriptor.h"
#include "wsfile/wsfile.h"

namespace ws {

namespace {

using files::Fd;
using files::ListFolder;
using files::Why;
using files::WriteAll;

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "drivemap history record";
constexpr std::string_view kStateSuffix = ".json";
// A record of its own beside an entry's state: earlier versions' layout.
constexpr std::string_view kRecordSuffix = ".change";
// The file that holds the records of the entries beside the workstation
// file, one after the other, and the name it is rewritten under.
constexpr std::string_view kRecordsName = "records";
constexpr std::string_view kNewRecordsName = "records-new";
// A record holds a command line and a line of text; anything larger is not
// one. The records of a history hold a few tens of them.
constexpr std::size_t kMaxRecordSize = 1 << 20;
constexpr std::size_t kMaxRecordsSize = 64 << 20;

struct Run {
  std::string program;
  std::vector<std::string> arguments;
};

Run& ThisRun() {
  static Run run;
  return run;
}

// What a record holds.
struct Record {
  std::uint64_t number = 0;  // the change's; 0 in a record of its own
  std::time_t when = 0;
  std::string program;
  std::vector<std::string> arguments;
  std::string summary;
  // The file the change replaced: while it is still the workstation file,
  // the change was never made.
  dev_t device = 0;
  ino_t inode = 0;
};

// A value on one line: control bytes and the backslash as \xNN.
std::string Escaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

bool Unescaped(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (text.size() - i < 4 || text[i + 1] != 'x') {
      return false;
    }
    const int high = HexValue(text[i + 2]);
    const int low = HexValue(text[i + 3]);
    if (high < 0 || low < 0) {
      return false;
    }
    out += static_cast<char>(high * 16 + low);
    i += 3;
  }
  return true;
}

std::string FormatRecord(const Record& record) {
  std::string text = std::string(kHeader) + "\n";
  text += "change " + std::to_string(static_cast<unsigned long long>(record.number)) + "\n";
  text += "when " + std::to_string(static_cast<long long>(record.when)) + "\n";
  text += "program " + Escaped(record.program) + "\n";
  text += "replaces " + std::to_string(static_cast<unsigned long long>(record.device)) + " " +
          std::to_string(static_cast<unsigned long long>(record.inode)) + "\n";
  for (const std::string& argument : record.arguments) {
    text += "argument " + Escaped(argument) + "\n";
  }
  text += "summary " + Escaped(record.summary) + "\n";
  return text + "end\n";
}

bool ParseNumber(std::string_view text, unsigned long long& value) {
  if (text.empty() || text.size() > 20) {
    return false;
  }
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    const unsigned long long digit = static_cast<unsigned long long>(c - '0');
    if (value > (~0ULL - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  return true;
}

// A whole record: its header first, "end" last, every line known.
bool ParseRecord(std::string_view text, Record& record) {
  if (text.size() < 4 || text.substr(text.size() - 4) != "end\n") {
    return false;
  }
  bool header = false;
  bool when = false;
  bool program = false;
  bool replaces = false;
  bool summary = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!header) {
      if (line != kHeader) {
        return false;
      }
      header = true;
      continue;
    }
    if (line == "end") {
      return start == text.size() && when && program && replaces && summary;
    }
    const std::size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view value =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    std::string unescaped;
    unsigned long long number = 0;
    if (key == "change" && ParseNumber(value, number) && record.number == 0) {
      record.number = number;
    } else if (key == "when" && ParseNumber(value, number)) {
      record.when = static_cast<std::time_t>(number);
      when = true;
    } else if (key == "program" && Unescaped(value, unescaped)) {
      record.program = std::move(unescaped);
      program = true;
    } else if (key == "replaces") {
      const std::size_t gap = value.find(' ');
      unsigned long long inode = 0;
      if (gap == std::string_view::npos || !ParseNumber(value.substr(0, gap), number) ||
          !ParseNumber(value.substr(gap + 1), inode)) {
        return false;
      }
      record.device = static_cast<dev_t>(number);
      record.inode = static_cast<ino_t>(inode);
      replaces = true;
    } else if (key == "argument" && Unescaped(value, unescaped)) {
      record.arguments.push_back(std::move(unescaped));
    } else if (key == "summary" && Unescaped(value, unescaped)) {
      record.summary = std::move(unescaped);
      summary = true;
    } else {
      return false;
    }
  }
  return false;
}

// Where entries lie: a folder, opened, and how their names begin there.
struct Place {
  int fd = -1;
  fs::path folder;
  std::string prefix;
};

std::string NameOf(const Place& place, std::uint64_t number, std::string_view suffix) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(number));
  return place.prefix + digits + std::string(suffix);
}

// The number of an entry's file name: the place's prefix, digits, suffix.
bool NumberOf(std::string_view name, std::string_view prefix, std::string_view suffix,
              std::uint64_t& number) {
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  unsigned long long value = 0;
  if (!ParseNumber(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()),
                   value)) {
    return false;
  }
  number = value;
  return true;
}

// Reads what fd holds, at most limit bytes; false when it holds more or
// cannot be read.
bool ReadAll(int fd, std::size_t limit, std::string& text) {
  text.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      return true;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit) {
      errno = EFBIG;
      return false;
    }
  }
}

bool ReadRecord(const Place& place, std::uint64_t number, Record& record) {
  const std::string name = NameOf(place, number, kRecordSuffix);
  Fd fd(::openat(place.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  std::string text;
  return fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
         ReadAll(fd.get(), kMaxRecordSize, text) && ParseRecord(text, record);
}

// The records of a records file by change number. Each starts with the
// header and its change line, wherever they stand (a record cut short by a
// crash runs into the next); the last for a number wins, since a run
// killed before its rename leaves its number to the next. A record that does
// not parse leaves its number with none.
// How every record in a records file begins.
constexpr std::string_view kRecordStart = "drivemap history record\nchange ";

std::map<std::uint64_t, std::optional<Record>> ParseRecords(std::string_view text) {
  const std::string_view start = kRecordStart;
  std::map<std::uint64_t, std::optional<Record>> records;
  for (std::size_t at = text.find(start); at != std::string_view::npos;) {
    const std::size_t next = text.find(start, at + 1);
    const std::string_view block = text.substr(at, next - at);
    const std::size_t line = block.find('\n', start.size());
    unsigned long long number = 0;
    if (line != std::string_view::npos &&
        ParseNumber(block.substr(start.size(), line - start.size()), number)) {
      Record record;
      if (ParseRecord(block, record) && record.number == number) {
        records[number] = std::move(record);
      } else {
        records[number] = std::nullopt;
      }
    }
    at = next;
  }
  return records;
}

// The last record of change number in the text of a records file, as
// ParseRecords would find it, without parsing the others.
bool FindRecord(std::string_view text, std::uint64_t number, Record& record) {
  const std::string_view start = kRecordStart;
  const std::string own =
      std::string(start) + std::to_string(static_cast<unsigned long long>(number)) + "\n";
  const std::size_t at = text.rfind(own);
  if (at == std::string_view::npos) {
    return false;
  }
  const std::size_t next = text.find(start, at + 1);
  return ParseRecord(text.substr(at, next - at), record) && record.number == number;
}

// Which places hold an entry's files (indexes into the places, -1 for none):
// its state, and a record of its own (earlier versions' layout).
struct EntryFiles {
  int state = -1;
  int record = -1;
};

// What the places hold: the entries that count, newest first, and the
// entries whose files are left over (killed runs, entries past the length).
struct Survey {
  struct Entry {
    std::uint64_t number = 0;
    EntryFiles files;
  };
  struct Counted : Entry {
    bool readable = false;  // false: record not read, or not whole
    Record record;
  };
  std::vector<Counted> counted;
  std::vector<Entry> leftover;  // what killed runs left
  std::vector<Entry> past;      // whole entries older than the last kHistoryLength
  std::uint64_t highest = 0;
  // The text of the records file beside the workstation file.
  std::string records;
};

bool SameFile(const struct stat& one, dev_t device, ino_t inode) {
  return one.st_dev == device && one.st_ino == inode;
}

// The text of the records file of place; empty when there is none, or when
// it cannot be read (its entries then count without their records).
std::string ReadRecords(const Place& place) {
  const std::string name = place.prefix + std::string(kRecordsName);
  Fd fd(::openat(place.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  std::string text;
  if (fd.get() < 0 || !ReadAll(fd.get(), kMaxRecordsSize, text)) {
    return {};
  }
  return text;
}

// An entry counts when its state is there (its record, written before the
// state is linked, may be lost in a crash), unless it is the newest and its
// state is still the workstation file (current, null when there is none):
// its save never reached the rename. The records beside the file are read
// whole; earlier versions' records of their own only when readRecords is
// set, but for the newest, whose record tells a copied state's original.
// listing, when given, is what a listing of the first place found.
Result<Survey> SurveyPlaces(const std::vector<Place>& places, const struct stat* current,
                            bool readRecords, const HistoryListing* listing = nullptr) {
  std::map<std::uint64_t, EntryFiles> found;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const Place& place = places[i];
    const int index = static_cast<int>(i);
    auto note = [&](std::string_view name) {
      std::uint64_t number = 0;
      if (NumberOf(name, place.prefix, kStateSuffix, number)) {
        int& state = found[number].state;
        state = state < 0 ? index : state;
      } else if (NumberOf(name, place.prefix, kRecordSuffix, number)) {
        int& record = found[number].record;
        record = record < 0 ? index : record;
      }
    };
    if (i == 0 && listing != nullptr) {
      for (const std::string& name : listing->names) {
        note(name);
      }
      continue;
    }
    if (::lseek(place.fd, 0, SEEK_SET) != 0 || !ListFolder(place.fd, note)) {
      return Status::Failure("cannot list " + place.folder.string() + ": " + Why(errno));
    }
  }
  Survey survey;
  survey.records = ReadRecords(places.front());
  std::map<std::uint64_t, std::optional<Record>> parsed;
  if (readRecords) {
    parsed = ParseRecords(survey.records);
  }
  bool newest = true;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    const std::uint64_t number = it->first;
    const EntryFiles files = it->second;
    survey.highest = std::max(survey.highest, number);
    if (files.state < 0) {
      survey.leftover.push_back({number, files});
      continue;
    }
    Survey::Counted entry;
    entry.number = number;
    entry.files = files;
    if (files.state == 0 && readRecords) {
      const auto record = parsed.find(number);
      if (record != parsed.end() && record->second.has_value()) {
        entry.readable = true;
        entry.record = *record->second;
      }
    } else if (files.state == 0 && newest) {
      entry.readable = FindRecord(survey.records, number, entry.record);
    } else if (files.record >= 0 && (readRecords || newest)) {
      entry.readable = ReadRecord(places[files.record], number, entry.record);
    }
    if (std::exchange(newest, false) && current != nullptr) {
      const Place& place = places[files.state];
      struct stat state {};
      const bool linked = ::fstatat(place.fd, NameOf(place, number, kStateSuffix).c_str(), &state,
                                    AT_SYMLINK_NOFOLLOW) == 0 &&
                          SameFile(state, current->st_dev, current->st_ino);
      if (linked ||
          (entry.readable && SameFile(*current, entry.record.device, entry.record.inode))) {
        survey.leftover.push_back({number, files});  // its save never reached the rename
        continue;
      }
    }
    if (survey.counted.size() == kHistoryLength) {
      survey.past.push_back({number, files});
      continue;
    }
    survey.counted.push_back(std::move(entry));
  }
  return survey;
}

void RemoveEntry(const std::vector<Place>& places, const Survey::Entry& entry) {
  if (entry.files.state >= 0) {
    const Place& place = places[entry.files.state];
    ::unlinkat(place.fd, NameOf(place, entry.number, kStateSuffix).c_str(), 0);
  }
  if (entry.files.record >= 0) {
    const Place& place = places[entry.files.record];
    ::unlinkat(place.fd, NameOf(place, entry.number, kRecordSuffix).c_str(), 0);
  }
}

// The places of file's history: its own folder (the descriptor folder), and
// the folder earlier versions used, while there is one (looked for only
// where listing, when given, found it). holder keeps the latter's
// descriptor.
std::vector<Place> PlacesOf(const fs::path& file, int folder, Fd& holder,
                            const HistoryListing* listing = nullptr) {
  std::vector<Place> places;
  places.push_back({folder, file.parent_path(), HistoryPrefixOf(file)});
  if (listing != nullptr && !listing->oldFolder) {
    return places;
  }
  const fs::path old = OldHistoryFolderOf(file);
  holder.Reset(::open(old.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (holder.get() >= 0) {
    places.push_back({holder.get(), old, ""});
  }
  return places;
}

// Gives a file of the history the workstation file's owner and group, as far
// as the process may, so that a save by root leaves a history its owner can
// go on writing.
void OwnAs(int fd, const struct stat& replaced) {
  // A file this process makes is its own already: nothing to give.
  static const uid_t user = ::geteuid();
  static const gid_t group = ::getegid();
  if (replaced.st_uid == user && replaced.st_gid == group) {
    return;
  }
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    // Not the owner's: then at least the group, else the process's own.
    if (::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
    }
  }
}

// A copy of file under name in folder, for a file system without hard links.
bool CopyInto(const fs::path& file, int folder, const std::string& name,
              const struct stat& replaced) {
  Fd from(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  std::string text;
  if (from.get() < 0 || !ReadAll(from.get(), kMaxFileSize, text)) {
    return false;
  }
  Fd to(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (to.get() < 0) {
    return false;
  }
  OwnAs(to.get(), replaced);
  if (::fchmod(to.get(), replaced.st_mode & 07777) != 0 || !WriteAll(to.get(), text) ||
      ::fsync(to.get()) != 0) {
    const int error = errno;
    ::unlinkat(folder, name.c_str(), 0);
    errno = error;
    return false;
  }
  return true;
}

// Writes the records file anew with the records of the entries beside the
// file that still count, oldest first, under another name that then
// replaces it. It is not flushed, as no record is; where it cannot be
// written, the old one stays, records of removed entries and all.
void KeepRecordsOf(const Place& place, const Survey& survey, const struct stat& replaced) {
  const std::map<std::uint64_t, std::optional<Record>> kept = ParseRecords(survey.records);
  std::string text;
  for (auto it = survey.counted.rbegin(); it != survey.counted.rend(); ++it) {
    const auto record = kept.find(it->number);
    if (it->files.state == 0 && record != kept.end() && record->second.has_value()) {
      text += FormatRecord(*record->second);
    }
  }
  const std::string name = place.prefix + std::string(kNewRecordsName);
  ::unlinkat(place.fd, name.c_str(), 0);  // what a killed run left
  Fd out(
      ::openat(place.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) {
    return;
  }
  OwnAs(out.get(), replaced);
  if (::fchmod(out.get(), (replaced.st_mode & 0666) | S_IRUSR | S_IWUSR) != 0 ||
      !WriteAll(out.get(), text)) {
    out.Reset();
    ::unlinkat(place.fd, name.c_str(), 0);
    return;
  }
  out.Reset();
  const std::string records = place.prefix + std::string(kRecordsName);
  if (::renameat(place.fd, name.c_str(), place.fd, records.c_str()) != 0) {
    ::unlinkat(place.fd, name.c_str(), 0);
  }
}

std::string DriveName(std::size_t drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

std::string SearchDrives(const State& state) {
  if (state.searchDriveVector.empty()) {
    return "none";
  }
  std::string text;
  for (std::uint8_t drive : state.searchDriveVector) {
    text += (text.empty() ? "" : " ") + DriveName(drive);
  }
  return text;
}

std::vector<std::string> OtherVariables(const State& state) {
  std::vector<std::string> others;
  bool path = false;
  for (const std::string& variable : state.environment) {
    if (!path && variable.rfind("PATH=", 0) == 0) {
      path = true;  // the first PATH is the one PATH changes report
    } else {
      others.push_back(variable);
    }
  }
  return others;
}

}  // namespace

std::string HistoryPrefixOf(const fs::path& file) {
  return "." + file.filename().string() + ".history-";
}

fs::path OldHistoryFolderOf(const fs::path& file) {
  return file.parent_path() / (file.filename().string() + ".history");
}

void SetHistoryRun(std::string program, std::vector<std::string> arguments) {
  ThisRun() = {std::move(program), std::move(arguments)};
}

Result<std::vector<HistoryEntry>> ReadHistory(const fs::path& file) {
  Fd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    return Status::Failure("cannot read the history of " + file.string() + ": cannot open " +
                           file.parent_path().string() + ": " + Why(errno));
  }
  Fd old;
  const std::vector<Place> places = PlacesOf(file, folder.get(), old);
  struct stat current {};
  const bool present = ::stat(file.c_str(), &current) == 0;
  Result<Survey> survey = SurveyPlaces(places, present ? &current : nullptr, true);
  if (!survey.ok()) {
    return Status::Failure("cannot read the history of " + file.string() + ": " + survey.message());
  }
  std::vector<HistoryEntry> entries;
  for (Survey::Counted& counted : survey.value().counted) {
    const Place& state = places[counted.files.state];
    HistoryEntry entry;
    entry.number = counted.number;
    entry.state = state.folder / NameOf(state, counted.number, kStateSuffix);
    if (counted.readable) {
      entry.when = counted.record.when;
      entry.program = std::move(counted.record.program);
      entry.arguments = std::move(counted.record.arguments);
      entry.summary = std::move(counted.record.summary);
    } else {
      // Lost in a crash, or spoilt: the state is there all the same, and it
      // changed last when it was linked into the history, with the change.
      struct stat kept {};
      if (::fstatat(state.fd, NameOf(state, counted.number, kStateSuffix).c_str(), &kept,
                    AT_SYMLINK_NOFOLLOW) == 0) {
        entry.when = kept.st_ctime;
      }
      entry.program = "?";
      entry.summary = "(the record of this change cannot be read)";
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<std::string> ReadHistoryState(const HistoryEntry& entry) {
  Fd fd(::open(entry.state.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  std::string text;
  if (fd.get() < 0 || !ReadAll(fd.get(), kMaxFileSize, text)) {
    return Status::Failure("cannot read " + entry.state.string() + ": " + Why(errno));
  }
  return text;
}

Status KeepReplaced(const fs::path& file, int folder, const struct stat& replaced,
                    std::string_view summary, const HistoryListing* listing) {
  auto failed = [&](const std::string& step, int error) {
    return Status::Failure("cannot keep the state it replaces: " + step + ": " + Why(error));
  };
  Fd old;
  const std::vector<Place> places = PlacesOf(file, folder, old, listing);
  Result<Survey> survey = SurveyPlaces(places, &replaced, false, listing);
  if (!survey.ok()) {
    return Status::Failure("cannot keep the state it replaces: " + survey.message());
  }
  for (const Survey::Entry& entry : survey.value().leftover) {
    RemoveEntry(places, entry);
  }
  // Freeing a kept state can wait for the disk; entries past the last 20
  // are therefore removed kHistoryPruneBatch at a time, the wait paid at once
  // for them all. With the entry this save adds, one more passes the last
  // twenty.
  const Place& place = places.front();
  if (survey.value().past.size() + 1 >= kHistoryPruneBatch) {
    for (const Survey::Entry& entry : survey.value().past) {
      RemoveEntry(places, entry);
    }
    // The records of the entries that went go too, and the earlier
    // versions' folder once nothing is left in it.
    KeepRecordsOf(place, survey.value(), replaced);
    if (old.get() >= 0) {
      ::unlinkat(folder, OldHistoryFolderOf(file).filename().c_str(), AT_REMOVEDIR);
    }
  }

  Record record;
  record.number = survey.value().highest + 1;
  const Run& run = ThisRun();
  record.when = std::time(nullptr);
  record.program = run.program.empty() ? "(unknown)" : run.program;
  record.arguments = run.arguments;
  record.summary = std::string(summary);
  record.device = replaced.st_dev;
  record.inode = replaced.st_ino;
  const std::string recordsName = place.prefix + std::string(kRecordsName);
  const std::string stateName = NameOf(place, record.number, kStateSuffix);
  // The record goes at the end of the records file, which only the first
  // save (and a pruning one) makes: a new file costs a save far more than a
  // write.
  // Without O_NONBLOCK a FIFO in its place would hold the save, lock and
  // all, until something read it.
  constexpr int kAppend = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  Fd out(::openat(folder, recordsName.c_str(), kAppend));
  if (out.get() < 0 && errno == ENOENT) {
    out.Reset(::openat(folder, recordsName.c_str(), kAppend | O_CREAT | O_EXCL, 0600));
    if (out.get() >= 0) {
      OwnAs(out.get(), replaced);
      if (::fchmod(out.get(), (replaced.st_mode & 0666) | S_IRUSR | S_IWUSR) != 0) {
        return failed("cannot set the mode of " + recordsName, errno);
      }
    }
  }
  if (out.get() < 0) {
    return failed("cannot open " + recordsName, errno);
  }
  if (!WriteAll(out.get(), FormatRecord(record))) {
    return failed("cannot write " + recordsName, errno);
  }
  out.Reset();
  // The state costs a link (a copy, flushed, only where links cannot be
  // made). The record is not flushed: it would cost a save as much as the
  // file's own flush, and a crash can at worst lose the description of a
  // change whose state is kept.
  if (::linkat(AT_FDCWD, file.c_str(), folder, stateName.c_str(), 0) != 0 &&
      !CopyInto(file, folder, stateName, replaced)) {
    return failed("cannot link or copy the file as " + stateName, errno);
  }
  return {};
}

std::string DriveTarget(const State& state, std::size_t drive) {
  const Drive& d = state.drives[drive];
  if (d.status == 0) {
    return "free";
  }
  if ((d.status & kStatusNetwork) == 0) {
    return d.folder.empty() ? "local" : "local " + d.folder;
  }
  const Connection* connection = FindConnection(state, d.connection);
  const Handle* handle = connection == nullptr ? nullptr : FindHandle(*connection, d.handle);
  std::string text =
      connection == nullptr ? "connection " + std::to_string(d.connection) : connection->server;
  text += "/" + (handle == nullptr ? "handle " + std::to_string(d.handle) : handle->directory);
  if (!d.fakeRoot.empty()) {
    text += " (fake root " + d.fakeRoot + ")";
  }
  return text;
}

std::string ChangeSummary(const State& before, const State& after) {
  std::vector<std::string> parts;
  std::vector<std::string> drives;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    if (before.drives[i] == after.drives[i]) {
      continue;
    }
    const std::string target = DriveTarget(after, i);
    if (target == "free") {
      drives.push_back(DriveName(i) + " deleted");
    } else if ((after.drives[i].status & kStatusNetwork) == 0) {
      drives.push_back(DriveName(i) + " " + target);
    } else {
      drives.push_back(DriveName(i) + "=" + target);
    }
  }
  constexpr std::size_t kDrivesNamed = 3;
  if (drives.size() > kDrivesNamed + 1) {
    const std::size_t more = drives.size() - kDrivesNamed;
    drives.resize(kDrivesNamed);
    drives.push_back("and " + std::to_string(more) + " more drives");
  }
  std::string named;
  for (const std::string& drive : drives) {
    named += (named.empty() ? "" : ", ") + drive;
  }
  if (!named.empty()) {
    parts.push_back(named);
  }
  if (PathVariable(before) != PathVariable(after)) {
    parts.push_back("PATH changed");
  }
  if (before.searchDriveVector != after.searchDriveVector) {
    parts.push_back("search drives " + SearchDrives(after));
  }
  if (OtherVariables(before) != OtherVariables(after)) {
    parts.push_back("environment changed");
  }
  for (const Connection& connection : after.connections) {
    const Connection* was = FindConnection(before, connection.slot);
    if (was == nullptr || was->server != connection.server) {
      parts.push_back("connection " + std::to_string(connection.slot) + " to " + connection.server);
    }
  }
  for (const Connection& connection : before.connections) {
    if (FindConnection(after, connection.slot) == nullptr) {
      parts.push_back("connection " + std::to_string(connection.slot) + " ended");
    }
  }
  if (before.preferredConnection != after.preferredConnection) {
    parts.push_back("preferred connection " + std::to_string(after.preferredConnection));
  }
  if (before.primaryConnection != after.primaryConnection) {
    parts.push_back("primary connection " + std::to_string(after.primaryConnection));
  }
  if (before.defaultDrive != after.defaultDrive) {
    parts.push_back("default drive " + std::string(1, after.defaultDrive) + ":");
  }
  if (before.servers != after.servers) {
    parts.push_back("servers changed");
  }
  if (parts.empty()) {
    parts.push_back(before == after ? "no change" : "DOS changed");
  }
  std::string text;
  for (const std::string& part : parts) {
    text += (text.empty() ? "" : "; ") + part;
  }
  return text;
}

}  // namespace ws
