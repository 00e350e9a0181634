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
#include "wsfile/history_survey.h"
#include "wsfile/notice.h"
#include "wsfile/wsfile.h"

namespace ws::file {

namespace {

using namespace detail;
using host::Fd;
using host::FileOps;
using host::ReadWhole;
using host::Why;
using host::WriteAll;

namespace fs = std::filesystem;

struct Run {
  std::string program;
  std::vector<std::string> arguments;
};

Run& ThisRun() {
  static Run run;
  return run;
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
