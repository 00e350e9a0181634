// The history's survey, shared by its keeping and its reading: where the
// entries lie (the workstation file's folder, and the folder earlier
// versions used), how their files are named and numbered, and which of them
// count, are left over from killed runs, or lie past the history's length.
// Only the history's own code includes it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/descriptor.h"
#include "host/file_ops.h"
#include "state/result.h"
#include "wsfile/history.h"
#include "wsfile/history_record.h"

namespace ws::file::detail {

inline constexpr std::string_view kStateSuffix = ".json";

// A record of its own beside an entry's state: earlier versions' layout.
inline constexpr std::string_view kRecordSuffix = ".change";

// The file that holds the records of the entries beside the workstation
// file, one after the other, and the name it is rewritten under.
inline constexpr std::string_view kRecordsName = "records";
inline constexpr std::string_view kNewRecordsName = "records-new";

// The oldest state past the history's length, kept for the next save to
// write its file into (see host::Replacement::spare).
inline constexpr std::string_view kSpareName = "spare";

// A records file of more records than this is written anew with those that
// count.
inline constexpr std::size_t kMaxRecords = 3 * (kHistoryLength + kHistoryPruneBatch);

// A record holds a command line and a line of text; anything larger is not
// one. The records of a history hold a few tens of them.
inline constexpr std::size_t kMaxRecordSize = 1 << 20;
inline constexpr std::size_t kMaxRecordsSize = 64 << 20;

// Saves number their changes one by one, and never reach this in any
// machine's life; a file of a greater number is a stray (a name copied or
// made by hand) unless a record of that number tells a save made it, and a
// stray neither counts nor sets the next number, so that no stray file can
// send the numbering round to 0.
inline constexpr std::uint64_t kStrayNumbers = 10'000'000'000'000'000ULL;

// Where entries lie: a folder, opened, and how their names begin there;
// and the calls that reach it.
struct Place {
  int fd = -1;
  std::filesystem::path folder;
  std::string prefix;
  host::FileOps* ops = nullptr;
  const Owners* owners = nullptr;
};

// Whether the file of info, under name in place, is one of the
// workstation's users'; one that is not is told of, once.
bool Owned(const Place& place, const std::string& name, const struct stat& info);

std::string NameOf(const Place& place, std::uint64_t number, std::string_view suffix);

// The number of an entry's file name: the place's prefix, digits, suffix.
bool NumberOf(std::string_view name, std::string_view prefix, std::string_view suffix,
              std::uint64_t& number);

bool ReadRecord(const Place& place, std::uint64_t number, Record& record);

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

bool SameFile(const struct stat& one, dev_t device, ino_t inode);

// The workstation file as it stands: its status and a descriptor of it.
struct Current {
  struct stat info {};
  int fd = -1;
};

// Whether the state under name in place holds the very bytes of the
// current file.
bool SameText(const Place& place, const std::string& name, const Current& current);

// The text of the records file of place; empty when there is none, or when
// it cannot be read (its entries then count without their records).
std::string ReadRecords(const Place& place);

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
                            bool readRecords, const HistoryListing* listing = nullptr);

// Removes an entry's files; gone, when given, receives the names removed
// from the first place. False when a file could not be removed.
bool RemoveEntry(const std::vector<Place>& places, const Survey::Entry& entry,
                 std::vector<std::string>* gone = nullptr);

// The places of file's history: its own folder (the descriptor folder), and
// the folder earlier versions used, while there is one (looked for only
// where listing, when given, found it). holder keeps the latter's
// descriptor.
std::vector<Place> PlacesOf(host::FileOps& ops, const std::filesystem::path& file, int folder,
                            host::Fd& holder, const Owners& owners,
                            const HistoryListing* listing = nullptr);

}  // namespace ws::file::detail
