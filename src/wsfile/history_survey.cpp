/*
 * Finds a history's entries in their folders and sorts them into those that count, those left over
 * and those past the history's length. PlacesOf builds the list of folders, with the workstation
 * file's own always first; SurveyPlaces relies on that order, as index 0 is where the records file
 * lies. SurveyPlaces gathers file names by number, then walks the numbers from the highest down,
 * checking owners and reading records as needed. RemoveEntry then deletes the files of an entry
 * the caller picks. The descriptors and objects that the places point to must outlive them.
 */
#include "wsfile/history_survey.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <utility>

#include "host/io.h"
#include "wsfile/notice.h"
#include "wsfile/wsfile.h"

namespace ws::file::detail {

using host::Fd;
using host::FileOps;
using host::ListFolder;
using host::ReadWhole;
using host::Why;

namespace fs = std::filesystem;

bool Owned(const Place& place, const std::string& name, const struct stat& info) {
  if (place.owners->Trust(info.st_uid)) {
    return true;
  }
  NotifyOnce(NotTrusted(place.folder / name, info.st_uid));
  return false;
}

// The inverse of NumberOf for padded names: with an empty prefix, 7 and ".json" give
// 00000007.json.
std::string NameOf(const Place& place, std::uint64_t number, std::string_view suffix) {
  std::string name = place.prefix;
  name += PaddedNumber(number);
  name += suffix;
  return name;
}

bool NumberOf(std::string_view name, std::string_view prefix, std::string_view suffix,
              std::uint64_t& number) {
  // Requires at least one character between prefix and suffix, so the two cannot overlap and the
  // length computed below cannot wrap. number is left alone on failure.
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
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a FIFO. Type
  // and owner are then checked on the open descriptor, so they belong to the very file that is
  // read.
  Fd fd(ops.Open(place.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  std::string text;
  return fd.get() >= 0 && ops.StatOf(fd.get(), info) == 0 && S_ISREG(info.st_mode) &&
         Owned(place, name, info) && ReadWhole(ops, fd.get(), kMaxRecordSize, text) &&
         ParseRecord(text, record);
}

bool SameFile(const struct stat& one, dev_t device, ino_t inode) {
  return one.st_dev == device && one.st_ino == inode;
}

bool SameText(const Place& place, const std::string& name, const Current& current) {
  FileOps& ops = *place.ops;
  Fd fd(ops.Open(place.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  std::string kept;
  std::string now;
  // Sizes are compared first, which spares reading two files that must differ. The seek is needed
  // because current.fd may have been read before; the call moves that descriptor's offset.
  return fd.get() >= 0 && ops.StatOf(fd.get(), info) == 0 && S_ISREG(info.st_mode) &&
         info.st_size == current.info.st_size && ReadWhole(ops, fd.get(), kMaxFileSize, kept) &&
         ops.Seek(current.fd, 0, SEEK_SET) == 0 && ReadWhole(ops, current.fd, kMaxFileSize, now) &&
         kept == now;
}

std::string ReadRecords(const Place& place) {
  const std::string name = place.prefix + std::string(kRecordsName);
  Fd fd(place.ops->Open(place.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  std::string text;
  struct stat info {};
  if (fd.get() < 0 || place.ops->StatOf(fd.get(), info) != 0 || !Owned(place, name, info)) {
    return {};
  }
  // The reported size only serves to reserve memory, and only below the limit, so that a huge file
  // causes no huge allocation.
  if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) < kMaxRecordsSize) {
    text.reserve(static_cast<std::size_t>(info.st_size) + 1);
  }
  if (!ReadWhole(*place.ops, fd.get(), kMaxRecordsSize, text)) {
    return {};
  }
  return text;
}

// places must not be empty. Without readRecords, only the newest entry's record is looked up for
// its contents, and the others stay marked unreadable.
Result<Survey> SurveyPlaces(const std::vector<Place>& places, const Current* current,
                            bool readRecords, const HistoryListing* listing) {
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
        // The first place that holds a number's file wins, so a state in both folders is taken
        // from the workstation file's.
        state = state < 0 ? index : state;
      } else if (NumberOf(name, place.prefix, kRecordSuffix, number)) {
        int& record = found[number].record;
        record = record < 0 ? index : record;
      } else if (index == 0 && name.size() == place.prefix.size() + kNewRecordsName.size() &&
                 name.starts_with(place.prefix) && name.ends_with(kNewRecordsName)) {
        newRecords = true;
      }
    };
    // A given listing replaces reading the first folder; any other place is still listed.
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
    // A folder's descriptor keeps its position between listings, so it is rewound first or a
    // second listing could come back empty.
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
  // The map is ordered by number, so walking it backwards meets the newest entry first.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    const std::uint64_t number = it->first;
    const EntryFiles files = it->second;
    // Noted before any of the checks below, so that even a number skipped as a stray or another
    // user's is known to be in use.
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
    // A record's owner is checked here only when it stands alone; beside a state, ReadRecord
    // checks it if the record is read.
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
    // A record without its state is left over, yet it has already raised highest. It does not use
    // up newest, so the next entry with a state is still the one compared with the current file.
    if (files.state < 0) {
      survey.leftover.push_back({number, files});
      continue;
    }
    Survey::Counted entry;
    entry.number = number;
    entry.files = files;
    // A state in the first place has its record in the records file; one in the older folder has a
    // file of its own, which the last branch reads.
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
    // The exchange comes first so that it runs even when current is null: one entry at most is
    // tested, and older ones are never taken for an unfinished save. The byte comparison comes
    // last, as it reads both files whole.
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
    // Entries come newest first, so once the list is full all later ones are older. An unfinished
    // save found above takes no slot.
    if (survey.counted.size() == kHistoryLength) {
      survey.past.push_back({number, files});
      continue;
    }
    survey.counted.push_back(std::move(entry));
  }
  return survey;
}

bool RemoveEntry(const std::vector<Place>& places, const Survey::Entry& entry,
                 std::vector<std::string>* gone) {
  bool removed = true;
  auto remove = [&](int index, std::string_view suffix) {
    const Place& place = places[index];
    std::string name = NameOf(place, entry.number, suffix);
    // A file already gone counts as removed, and its name still goes into gone. Another error is
    // remembered, but the second file is tried all the same.
    if (place.ops->Unlink(place.fd, name.c_str()) != 0 && errno != ENOENT) {
      removed = false;
    } else if (index == 0 && gone != nullptr) {
      gone->push_back(std::move(name));
    }
  };
  // The state goes first: if the run stops between the two, the lone record is left over for a
  // later survey, whereas a lone state would still count as an entry.
  if (entry.files.state >= 0) {
    remove(entry.files.state, kStateSuffix);
  }
  if (entry.files.record >= 0) {
    remove(entry.files.record, kRecordSuffix);
  }
  return removed;
}

std::vector<Place> PlacesOf(FileOps& ops, const fs::path& file, int folder, Fd& holder,
                            const Owners& owners, const HistoryListing* listing) {
  std::vector<Place> places;
  places.push_back({folder, file.parent_path(), HistoryPrefixOf(file), &ops, &owners});
  if (listing != nullptr && !listing->oldFolder) {
    return places;
  }
  const fs::path old = OldHistoryFolderOf(file);
  // holder owns this descriptor and the place only borrows its number, so holder must stay open
  // while the places are used. A folder that cannot be opened is left out without an error.
  holder.Reset(ops.Open(AT_FDCWD, old.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (holder.get() >= 0) {
    places.push_back({holder.get(), old, "", &ops, &owners});
  }
  return places;
}

}  // namespace ws::file::detail
