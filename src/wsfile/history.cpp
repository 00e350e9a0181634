#include "wsfile/history.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "host/descriptor.h"
#include "host/io.h"
#include "wsfile/history_record.h"
#include "wsfile/notice.h"
#include "wsfile/wsfile.h"

namespace ws::file {

namespace {

using host::Fd;
using host::FileOps;
using host::ListFolder;
using host::ReadWhole;
using host::Why;
using host::WriteAll;

namespace fs = std::filesystem;

constexpr std::string_view kStateSuffix = ".json";
// A record of its own beside an entry's state: earlier versions' layout.
constexpr std::string_view kRecordSuffix = ".change";
// The file that holds the records of the entries beside the workstation
// file, one after the other, and the name it is rewritten under.
constexpr std::string_view kRecordsName = "records";
constexpr std::string_view kNewRecordsName = "records-new";
// The oldest state past the history's length, kept for the next save to
// write its file into (see host::Replacement::spare).
constexpr std::string_view kSpareName = "spare";
// A records file of more records than this is written anew with those that
// count.
constexpr std::size_t kMaxRecords = 3 * (kHistoryLength + kHistoryPruneBatch);
// A record holds a command line and a line of text; anything larger is not
// one. The records of a history hold a few tens of them.
constexpr std::size_t kMaxRecordSize = 1 << 20;
constexpr std::size_t kMaxRecordsSize = 64 << 20;
// Saves number their changes one by one, and never reach this in any
// machine's life; a file of a greater number is a stray (a name copied or
// made by hand) unless a record of that number tells a save made it, and a
// stray neither counts nor sets the next number, so that no stray file can
// send the numbering round to 0.
constexpr std::uint64_t kStrayNumbers = 10'000'000'000'000'000ULL;

struct Run {
  std::string program;
  std::vector<std::string> arguments;
};

Run& ThisRun() {
  static Run run;
  return run;
}

// Where entries lie: a folder, opened, and how their names begin there;
// and the calls that reach it.
struct Place {
  int fd = -1;
  fs::path folder;
  std::string prefix;
  FileOps* ops = nullptr;
  const Owners* owners = nullptr;
};

// Whether the file of info, under name in place, is one of the
// workstation's users'; one that is not is told of, once.
bool Owned(const Place& place, const std::string& name, const struct stat& info) {
  if (place.owners->Trust(info.st_uid)) {
    return true;
  }
  NotifyOnce(NotTrusted(place.folder / name, info.st_uid));
  return false;
}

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

bool ReadRecord(const Place& place, std::uint64_t number, Record& record) {
  const std::string name = NameOf(place, number, kRecordSuffix);
  FileOps& ops = *place.ops;
  Fd fd(ops.Open(place.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  std::string text;
  return fd.get() >= 0 && ops.StatOf(fd.get(), info) == 0 && S_ISREG(info.st_mode) &&
         Owned(place, name, info) && ReadWhole(ops, fd.get(), kMaxRecordSize, text) &&
         ParseRecord(text, record);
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
  // Every number that some file of the history's names holds, strays too:
  // a save's own number is none of them.
  std::set<std::uint64_t> taken;
  // The text of the records file beside the workstation file.
  std::string records;
  // A records file that a killed pruning save was writing lies beside it.
  bool newRecords = false;
  // The names of the history's files that the first place's listing found.
  std::vector<std::string> names;
};

bool SameFile(const struct stat& one, dev_t device, ino_t inode) {
  return one.st_dev == device && one.st_ino == inode;
}

// The workstation file as it stands: its status and a descriptor of it.
struct Current {
  struct stat info {};
  int fd = -1;
};

// Whether the state under name in place holds the very bytes of the
// current file.
bool SameText(const Place& place, const std::string& name, const Current& current) {
  FileOps& ops = *place.ops;
  Fd fd(ops.Open(place.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  std::string kept;
  std::string now;
  return fd.get() >= 0 && ops.StatOf(fd.get(), info) == 0 && S_ISREG(info.st_mode) &&
         info.st_size == current.info.st_size && ReadWhole(ops, fd.get(), kMaxFileSize, kept) &&
         ops.Seek(current.fd, 0, SEEK_SET) == 0 && ReadWhole(ops, current.fd, kMaxFileSize, now) &&
         kept == now;
}

// The text of the records file of place; empty when there is none, or when
// it cannot be read (its entries then count without their records).
std::string ReadRecords(const Place& place) {
  const std::string name = place.prefix + std::string(kRecordsName);
  Fd fd(place.ops->Open(place.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  std::string text;
  struct stat info {};
  if (fd.get() < 0 || place.ops->StatOf(fd.get(), info) != 0 || !Owned(place, name, info) ||
      !ReadWhole(*place.ops, fd.get(), kMaxRecordsSize, text)) {
    return {};
  }
  return text;
}

// An entry counts when its state is there (its record, written before the
// state is linked, may be lost in a crash), unless it is the newest and its
// state is still the workstation file (current, null when there is none):
// its save never reached the rename. That is so only when it cannot be
// otherwise: the state and the file are one file now (a link, whose inode
// no other file can hold while both names stand), or, for a state kept as
// a copy, its record names the file's device and inode and the copy holds
// the file's very bytes. An inode number alone is no proof, since a file
// system gives a freed one to the next file made (a hand edit's); and
// where the bytes are the same, removing the copy loses no state. The records beside the file are
// read whole; earlier versions' records of their own only when readRecords is set, but for the
// newest, whose record tells a copied state's original. listing, when given, is what a listing of
// the first place found.
Result<Survey> SurveyPlaces(const std::vector<Place>& places, const Current* current,
                            bool readRecords, const HistoryListing* listing = nullptr) {
  std::map<std::uint64_t, EntryFiles> found;
  bool newRecords = false;
  std::vector<std::string> names;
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
      } else if (index == 0 && name.size() == place.prefix.size() + kNewRecordsName.size() &&
                 name.starts_with(place.prefix) && name.ends_with(kNewRecordsName)) {
        newRecords = true;
      }
    };
    if (i == 0 && listing != nullptr) {
      for (const std::string& name : listing->names) {
        note(name);
      }
      names = listing->names;
      continue;
    }
    auto noted = [&](std::string_view name) {
      if (index == 0 && name.starts_with(place.prefix)) {
        names.emplace_back(name);
      }
      note(name);
    };
    if (place.ops->Seek(place.fd, 0, SEEK_SET) != 0 || !ListFolder(*place.ops, place.fd, noted)) {
      return Status::Failure("cannot list " + place.folder.string() + ": " + Why(errno));
    }
  }
  Survey survey;
  survey.newRecords = newRecords;
  survey.names = std::move(names);
  survey.records = ReadRecords(places.front());
  std::map<std::uint64_t, std::optional<Record>> parsed;
  if (readRecords) {
    parsed = ParseRecords(survey.records);
  }
  bool newest = true;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    const std::uint64_t number = it->first;
    const EntryFiles files = it->second;
    survey.taken.insert(number);
    // Another user's file is none of the history's: not counted, not
    // removed, not read.
    if (files.state >= 0) {
      const Place& place = places[files.state];
      const std::string name = NameOf(place, number, kStateSuffix);
      struct stat info {};
      if (place.ops->Stat(place.fd, name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0 &&
          !Owned(place, name, info)) {
        continue;
      }
    }
    if (files.state < 0 && files.record >= 0) {
      const Place& place = places[files.record];
      const std::string name = NameOf(place, number, kRecordSuffix);
      struct stat info {};
      if (place.ops->Stat(place.fd, name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0 &&
          !Owned(place, name, info)) {
        continue;
      }
    }
    Record saved;
    if (number >= kStrayNumbers &&
        (readRecords ? parsed.count(number) == 0 : !FindRecord(survey.records, number, saved))) {
      continue;  // a stray: no save made it
    }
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
      const std::string name = NameOf(place, number, kStateSuffix);
      struct stat state {};
      const bool linked =
          place.ops->Stat(place.fd, name.c_str(), state, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(state, current->info.st_dev, current->info.st_ino);
      if (linked || (entry.readable && current->fd >= 0 &&
                     SameFile(current->info, entry.record.device, entry.record.inode) &&
                     SameText(place, name, *current))) {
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

// Removes an entry's files; gone, when given, receives the names removed
// from the first place. False when a file could not be removed.
bool RemoveEntry(const std::vector<Place>& places, const Survey::Entry& entry,
                 std::vector<std::string>* gone = nullptr) {
  bool removed = true;
  auto remove = [&](int index, std::string_view suffix) {
    const Place& place = places[index];
    std::string name = NameOf(place, entry.number, suffix);
    if (place.ops->Unlink(place.fd, name.c_str()) != 0 && errno != ENOENT) {
      removed = false;
    } else if (index == 0 && gone != nullptr) {
      gone->push_back(std::move(name));
    }
  };
  if (entry.files.state >= 0) {
    remove(entry.files.state, kStateSuffix);
  }
  if (entry.files.record >= 0) {
    remove(entry.files.record, kRecordSuffix);
  }
  return removed;
}

// The places of file's history: its own folder (the descriptor folder), and
// the folder earlier versions used, while there is one (looked for only
// where listing, when given, found it). holder keeps the latter's
// descriptor.
std::vector<Place> PlacesOf(FileOps& ops, const fs::path& file, int folder, Fd& holder,
                            const Owners& owners, const HistoryListing* listing = nullptr) {
  std::vector<Place> places;
  places.push_back({folder, file.parent_path(), HistoryPrefixOf(file), &ops, &owners});
  if (listing != nullptr && !listing->oldFolder) {
    return places;
  }
  const fs::path old = OldHistoryFolderOf(file);
  holder.Reset(ops.Open(AT_FDCWD, old.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (holder.get() >= 0) {
    places.push_back({holder.get(), old, "", &ops, &owners});
  }
  return places;
}

// Gives a file of the history the workstation file's owner and group, as far
// as the process may, so that a save by root leaves a history its owner can
// go on writing.
void OwnAs(FileOps& ops, int fd, const struct stat& replaced) {
  // A file this process makes is its own already: nothing to give.
  static const uid_t user = ::geteuid();
  static const gid_t group = ::getegid();
  if (replaced.st_uid == user && replaced.st_gid == group) {
    return;
  }
  if (ops.Chown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    // Not the owner's: then at least the group, else the process's own.
    if (ops.Chown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
    }
  }
}

// The permission bits the history's files may have: none the workstation
// file lacks now, and always its owner's reading and writing.
mode_t HistoryModeOf(const struct stat& file) {
  return (file.st_mode & 0666) | S_IRUSR | S_IWUSR;
}

// Takes from the mode of fd the bits that allowed lacks. True when it had
// none of them, or no longer has.
bool Narrow(FileOps& ops, int fd, mode_t allowed) {
  struct stat info {};
  if (ops.StatOf(fd, info) != 0) {
    return false;
  }
  const mode_t mode = info.st_mode & 07777;
  return (mode & ~allowed) == 0 || ops.Chmod(fd, mode & allowed) == 0;
}

// Narrows the mode of every kept state of the survey to allowed, so that a
// workstation file made private keeps its earlier states private too.
void NarrowStates(const std::vector<Place>& places, const Survey& survey, mode_t allowed) {
  auto narrow = [&](const Survey::Entry& entry) {
    const Place& place = places[entry.files.state];
    Fd fd(place.ops->Open(place.fd, NameOf(place, entry.number, kStateSuffix).c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (fd.get() >= 0 && place.ops->StatOf(fd.get(), info) == 0 && S_ISREG(info.st_mode)) {
      Narrow(*place.ops, fd.get(), allowed);
    }
  };
  for (const Survey::Entry& entry : survey.counted) {
    narrow(entry);
  }
  for (const Survey::Entry& entry : survey.past) {
    narrow(entry);
  }
  const Place& place = places.front();
  Fd spare(place.ops->Open(place.fd, (place.prefix + std::string(kSpareName)).c_str(),
                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  if (spare.get() >= 0 && place.ops->StatOf(spare.get(), info) == 0 && S_ISREG(info.st_mode) &&
      place.owners->Trust(info.st_uid)) {
    Narrow(*place.ops, spare.get(), allowed);
  }
}

// A copy of the file open as from under name in folder, for a file system
// without hard links.
bool CopyInto(FileOps& ops, int from, int folder, const std::string& name,
              const struct stat& replaced) {
  std::string text;
  if (ops.Seek(from, 0, SEEK_SET) != 0 || !ReadWhole(ops, from, kMaxFileSize, text)) {
    return false;
  }
  Fd to(ops.Open(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (to.get() < 0) {
    return false;
  }
  OwnAs(ops, to.get(), replaced);
  if (ops.Chmod(to.get(), replaced.st_mode & 07777) != 0 || !WriteAll(ops, to.get(), text) ||
      ops.SyncFile(to.get()) != 0) {
    const int error = errno;
    ops.Unlink(folder, name.c_str());
    errno = error;
    return false;
  }
  return true;
}

// Writes the records file anew with the records of the entries beside the
// file that still count, oldest first, under another name that then
// replaces it. It is not flushed, as no record is; where it cannot be
// written, the old one stays, records of removed entries and all. False when
// the name it was written under may be left.
bool KeepRecordsOf(const Place& place, const Survey& survey, const struct stat& replaced) {
  const std::map<std::uint64_t, std::optional<Record>> kept = ParseRecords(survey.records);
  std::string text;
  for (auto it = survey.counted.rbegin(); it != survey.counted.rend(); ++it) {
    const auto record = kept.find(it->number);
    if (it->files.state == 0 && record != kept.end() && record->second.has_value()) {
      text += FormatRecord(*record->second);
    }
  }
  FileOps& ops = *place.ops;
  const std::string name = place.prefix + std::string(kNewRecordsName);
  ops.Unlink(place.fd, name.c_str());  // what a killed run left
  Fd out(
      ops.Open(place.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) {
    return errno == EEXIST ? false : true;
  }
  OwnAs(ops, out.get(), replaced);
  if (ops.Chmod(out.get(), HistoryModeOf(replaced)) != 0 || !WriteAll(ops, out.get(), text)) {
    out.Reset();
    return ops.Unlink(place.fd, name.c_str()) == 0;
  }
  out.Reset();
  const std::string records = place.prefix + std::string(kRecordsName);
  if (ops.RenameAt(place.fd, name.c_str(), place.fd, records.c_str()) != 0) {
    return ops.Unlink(place.fd, name.c_str()) == 0;
  }
  return true;
}

}  // namespace

bool Owners::Trust(uid_t owner) const {
  static const uid_t user = ::geteuid();
  return owner == user || owner == 0 || owner == folderOwner || (file && owner == fileOwner);
}

Owners OwnersOf(FileOps& ops, int folder, const struct stat* file) {
  Owners owners;
  owners.file = file != nullptr;
  owners.fileOwner = file != nullptr ? file->st_uid : 0;
  struct stat info {};
  // A folder whose owner cannot be told trusts none but the others.
  owners.folderOwner = ops.StatOf(folder, info) == 0 ? info.st_uid : ::geteuid();
  return owners;
}

std::string NotTrusted(const fs::path& path, uid_t owner) {
  return "left " + ShownHost(path.string()) + " alone: it belongs to user " +
         std::to_string(owner) + ", not to the workstation file's owner or this run's user";
}

std::string HistoryPrefixOf(const fs::path& file) {
  std::string prefix = ".";
  prefix += file.filename().string();
  return prefix + ".history-";
}

std::string HistorySpareOf(const fs::path& file) {
  return HistoryPrefixOf(file) + std::string(kSpareName);
}

fs::path OldHistoryFolderOf(const fs::path& file) {
  return file.parent_path() / (file.filename().string() + ".history");
}

void SetHistoryRun(std::string program, std::vector<std::string> arguments) {
  ThisRun() = {std::move(program), std::move(arguments)};
}

Result<std::vector<HistoryEntry>> ReadHistory(const fs::path& file, FileOps& ops) {
  Fd folder(ops.Open(AT_FDCWD, file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    return Status::Failure("cannot read the history of " + file.string() + ": cannot open " +
                           file.parent_path().string() + ": " + Why(errno));
  }
  Current current;
  Fd opened(ops.Open(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  current.fd = opened.get();
  const bool present = opened.get() >= 0 ? ops.StatOf(opened.get(), current.info) == 0
                                         : ops.Stat(AT_FDCWD, file.c_str(), current.info) == 0;
  const Owners owners = OwnersOf(ops, folder.get(), present ? &current.info : nullptr);
  Fd old;
  const std::vector<Place> places = PlacesOf(ops, file, folder.get(), old, owners);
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
      if (ops.Stat(state.fd, NameOf(state, counted.number, kStateSuffix).c_str(), kept,
                   AT_SYMLINK_NOFOLLOW) == 0) {
        entry.when = kept.st_ctime;
      }
      entry.program.assign(1, '?');
      entry.summary = "(the record of this change cannot be read)";
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<std::string> ReadHistoryState(const HistoryEntry& entry, FileOps& ops) {
  Fd fd(ops.Open(AT_FDCWD, entry.state.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  std::string text;
  if (fd.get() < 0 || !ReadWhole(ops, fd.get(), kMaxFileSize, text)) {
    return Status::Failure("cannot read " + entry.state.string() + ": " + Why(errno));
  }
  return text;
}

Status KeepReplaced(FileOps& ops, const fs::path& file, int folder, const struct stat& replaced,
                    std::string_view summary, const HistoryListing* listing,
                    std::optional<HistoryListing>* after) {
  if (after != nullptr) {
    after->reset();
  }
  auto failed = [&](const std::string& step, int error) {
    return Status::Failure("cannot keep the state it replaces: " + step + ": " + Why(error));
  };
  // The file about to be replaced, held open: what is kept is this very
  // file, and the record names it. A file that another program put in its
  // place since the run read it (an editor, sed -i, mv) is not what the
  // run changed: the save is refused, and that file stays.
  Current current;
  Fd held(ops.Open(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  current.fd = held.get();
  if (held.get() < 0 || ops.StatOf(held.get(), current.info) != 0) {
    return failed("cannot open " + file.string(), errno);
  }
  if (!SameFile(current.info, replaced.st_dev, replaced.st_ino)) {
    return Status::Failure(
        "cannot keep the state it replaces: another program replaced the file since this run "
        "read it");
  }
  const Owners owners = OwnersOf(ops, folder, &current.info);
  Fd old;
  const std::vector<Place> places = PlacesOf(ops, file, folder, old, owners, listing);
  Result<Survey> survey = SurveyPlaces(places, &current, false, listing);
  if (!survey.ok()) {
    return Status::Failure("cannot keep the state it replaces: " + survey.message());
  }
  // What a listing will find once the save is done, when every step below
  // leaves what it means to: none of the earlier versions' folder, no
  // records file half made, every file it removes gone.
  bool certain = places.size() == 1 && !survey.value().newRecords;
  std::vector<std::string> gone;
  for (const Survey::Entry& entry : survey.value().leftover) {
    certain = RemoveEntry(places, entry, &gone) && certain;
  }
  // Freeing a kept state can wait for the disk. The oldest entry past the
  // last kHistoryLength becomes the spare that the next save writes its
  // file into, so that in the steady state a save makes and frees no file;
  // other entries past it are removed kHistoryPruneBatch at a time, the
  // wait paid at once for them all. With the entry this save adds, one more
  // passes the last kHistoryLength.
  const Place& place = places.front();
  std::vector<Survey::Entry> past = survey.value().past;
  const std::string spareName = place.prefix + std::string(kSpareName);
  if (!past.empty() && past.back().files.state == 0 && past.back().files.record < 0) {
    const std::string oldest = NameOf(place, past.back().number, kStateSuffix);
    struct stat info {};
    if (ops.Stat(folder, oldest.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_nlink == 1 &&
        ops.RenameAt(folder, oldest.c_str(), folder, spareName.c_str(), RENAME_NOREPLACE) == 0) {
      gone.push_back(oldest);
      past.pop_back();
    }
  }
  const mode_t allowed = HistoryModeOf(replaced);
  // The records of the entries that went, the spare's too, go when there
  // are many.
  const bool pruning =
      past.size() + 1 >= kHistoryPruneBatch || CountRecords(survey.value().records) > kMaxRecords;
  if (survey.value().newRecords && !pruning) {
    // Only a save under the lock writes one: what is there a killed run
    // left, its records in the mode of then. A pruning save replaces it.
    const std::string leftover = place.prefix + std::string(kNewRecordsName);
    struct stat info {};
    if (ops.Stat(folder, leftover.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0 &&
        Owned(place, leftover, info)) {
      ops.Unlink(folder, leftover.c_str());
    }
  }
  if (pruning) {
    // The records written anew take the file's mode of now, which would hide
    // from a later save that the states may be more open than the file: the
    // states are narrowed first, while the records' mode still tells.
    const std::string records = place.prefix + std::string(kRecordsName);
    struct stat before {};
    if (ops.Stat(folder, records.c_str(), before, AT_SYMLINK_NOFOLLOW) != 0 ||
        (before.st_mode & 07777) != allowed) {
      NarrowStates(places, survey.value(), allowed);
    }
    for (const Survey::Entry& entry : past) {
      certain = RemoveEntry(places, entry, &gone) && certain;
    }
    // The records of the entries that went go too, and the earlier
    // versions' folder once nothing is left in it.
    certain = KeepRecordsOf(place, survey.value(), replaced) && certain;
    if (old.get() >= 0) {
      ops.Unlink(folder, OldHistoryFolderOf(file).filename().c_str(), AT_REMOVEDIR);
    }
  }

  // The next number past every entry, and held by no file of the history's
  // names (a stray's included), so that the state's name is free.
  Record record;
  record.number = survey.value().highest + 1;
  while (record.number != 0 && survey.value().taken.count(record.number) != 0) {
    ++record.number;
  }
  if (record.number == 0) {
    return failed("no number is left for the change", EOVERFLOW);
  }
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
  Fd out(ops.Open(folder, recordsName.c_str(), kAppend));
  bool made = false;
  if (out.get() < 0 && errno == ENOENT) {
    out.Reset(ops.Open(folder, recordsName.c_str(), kAppend | O_CREAT | O_EXCL, 0600));
    if (out.get() >= 0) {
      made = true;
      OwnAs(ops, out.get(), replaced);
      if (ops.Chmod(out.get(), HistoryModeOf(replaced)) != 0) {
        return failed("cannot set the mode of " + recordsName, errno);
      }
    }
  }
  if (out.get() < 0) {
    return failed("cannot open " + recordsName, errno);
  }
  // The history is no more open than the workstation file is now: a file
  // made private since the last save (chmod 600) makes the records and the
  // kept states private before a record is added. The records follow the
  // file's mode, and change last: a mode of theirs that is not the file's
  // tells a save that the states may be more open than the file.
  // A records file of another user's gets no record: the change is kept
  // without one, and counts as one whose record cannot be read.
  struct stat info {};
  if (ops.StatOf(out.get(), info) != 0) {
    return failed("cannot read the status of " + recordsName, errno);
  }
  const bool recording = Owned(place, recordsName, info);
  if (!recording) {
    out.Reset();
  } else {
    if (made || (info.st_mode & 07777) != allowed) {
      NarrowStates(places, survey.value(), allowed);
      if (ops.Chmod(out.get(), allowed) != 0 && !Narrow(ops, out.get(), allowed)) {
        return failed("cannot set the mode of " + recordsName, errno);
      }
    }
  }
  if (recording && !WriteAll(ops, out.get(), FormatRecord(record))) {
    return failed("cannot write " + recordsName, errno);
  }
  // The state costs a link (a copy, flushed, only where links cannot be
  // made). The record is not flushed: it would cost a save as much as the
  // file's own flush, and a crash can at worst lose the description of a
  // change whose state is kept.
  // A link is made by the file's name, which another program may have given
  // to another file meanwhile: the link made must be the file held.
  auto kept = [&]() -> Status {
    if (after != nullptr && certain) {
      HistoryListing& names = after->emplace();
      std::sort(gone.begin(), gone.end());
      for (const std::string& name : survey.value().names) {
        if (!std::binary_search(gone.begin(), gone.end(), name) && name != stateName) {
          names.names.push_back(name);
        }
      }
      names.names.push_back(stateName);
      struct stat spare {};
      for (const std::string& name : {recordsName, spareName}) {
        const bool listed =
            std::find(names.names.begin(), names.names.end(), name) != names.names.end();
        const bool there =
            name == recordsName || ops.Stat(folder, name.c_str(), spare, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && !listed) {
          names.names.push_back(name);
        } else if (!there && listed) {
          names.names.erase(std::find(names.names.begin(), names.names.end(), name));
        }
      }
    }
    return {};
  };
  if (ops.Link(AT_FDCWD, file.c_str(), folder, stateName.c_str(), 0) == 0) {
    struct stat linked {};
    if (ops.Stat(folder, stateName.c_str(), linked, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(linked, replaced.st_dev, replaced.st_ino)) {
      return kept();
    }
    ops.Unlink(folder, stateName.c_str());
    if (recording) {
      WriteAll(ops, out.get(), VoidRecord(record.number));
    }
    return Status::Failure(
        "cannot keep the state it replaces: another program replaced the file since this run "
        "read it");
  }
  if (!CopyInto(ops, held.get(), folder, stateName, replaced)) {
    const int error = errno;
    // The change was not made: a record of its number that does not parse
    // follows, so that the failed run's record never stands for a state
    // that something else puts under that name.
    if (recording) {
      WriteAll(ops, out.get(), VoidRecord(record.number));
    }
    return failed("cannot link or copy the file as " + stateName, error);
  }
  return kept();
}

}  // namespace ws::file
