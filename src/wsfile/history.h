// The history of a workstation: every save that replaces the file keeps the
// file it replaces, with a record of the run that replaced it, beside it in
// its folder, so that wsctl can list the changes and put an earlier state
// back. A kept state is a hard link of the replaced file (a copy where the
// file system has none), made under the save's lock before its rename.
//
// Its files are hidden beside the workstation file FILE: .FILE.history-N.json
// (N in at least eight digits), the state that change N replaced, and
// .FILE.history-records, the records of the changes one after the other
// (wsfile/history_record.h), each naming the file it replaced. The record is
// appended first, then the state linked. An entry counts when its state is
// there; the newest one does not while the workstation file is still the very
// file it replaced (a run killed before its rename). So a killed run leaves
// the history as it was before the run, or as the whole run leaves it, like
// the file itself. Earlier versions kept entries in a folder, FILE.history
// (N.json with a record of its own, N.change): they are read, and removed as
// they age, until the folder is empty and goes too.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_ops.h"
#include "state/result.h"

namespace ws::file {

// The most changes a history holds; older ones are removed by the next save.
inline constexpr std::size_t kHistoryLength = 20;
// How many whole entries past the last kHistoryLength the folder keeps, not
// counted, until a save removes them together.
inline constexpr std::size_t kHistoryPruneBatch = 10;

// How the names of a workstation file's history entries begin, in the file's
// folder: ".FILE.history-".
std::string HistoryPrefixOf(const std::filesystem::path& file);

// The name of the spare beside the workstation file: the oldest state past
// the history's length, which the next save writes the new file into
// (host::Replacement::spare), ".FILE.history-spare".
std::string HistorySpareOf(const std::filesystem::path& file);

// The folder where earlier versions kept a file's history: FILE.history.
std::filesystem::path OldHistoryFolderOf(const std::filesystem::path& file);

// What a listing of a workstation file's folder found of its history: the
// names of the history's files there, and whether the earlier versions'
// folder is there. A save under the same lock as the listing, with nothing
// saved between, uses it instead of listing the folder again.
struct HistoryListing {
  std::vector<std::string> names;
  bool oldFolder = false;
};

// The users whose files beside a workstation file are its own: this run's
// user, the workstation file's owner, the folder's owner and root, each of
// whom could replace the workstation file itself. A file of the history, or
// a lock file, of anyone else's (made in a folder that others may write,
// such as a shared sticky one) is not written, counted or restored.
struct Owners {
  bool file = false;  // whether the workstation file is there to have one
  uid_t fileOwner = 0;
  uid_t folderOwner = 0;
  bool Trust(uid_t owner) const;
};
// The owners of file (its status, null when it is not there) in the folder
// open as folder.
Owners OwnersOf(host::FileOps& ops, int folder, const struct stat* file);
// The notice that a file of another user's was left alone.
std::string NotTrusted(const std::filesystem::path& path, uid_t owner);

// Which program this process is, and its arguments (without the program's
// name), for the records of its saves. Set once by the program.
void SetHistoryRun(std::string program, std::vector<std::string> arguments);

// One change in the history.
struct HistoryEntry {
  std::uint64_t number = 0;  // grows with every change
  std::time_t when = 0;
  std::string program;
  std::vector<std::string> arguments;
  std::string summary;          // one line
  std::filesystem::path state;  // the file of the state the change replaced
};

// The changes that count, newest first, at most kHistoryLength; none when
// there is no folder. An entry whose record cannot be read has program "?"
// and the record file's time. The caller holds the workstation's lock.
Result<std::vector<HistoryEntry>> ReadHistory(const std::filesystem::path& file,
                                              host::FileOps& ops = host::RealFileOps());

// The text of an entry's state, as the file held it.
Result<std::string> ReadHistoryState(const HistoryEntry& entry,
                                     host::FileOps& ops = host::RealFileOps());

// The save's step before its rename: keeps the file that is about to be
// replaced (replaced: its stat) as the newest entry, with summary, after
// removing what killed runs left and the entries past kHistoryLength.
// folder is the descriptor of file's folder, which the caller flushes after
// its rename, and with it the entry. The record is not flushed (a crash may
// lose it, and the entry then says so). Called under the exclusive lock; on
// failure the history counts what it did before.
// listing, when given, is what a listing of the folder found; after, when
// given, receives what a listing will find once the rename is done, where
// the step knows it for certain (else it is left empty).
Status KeepReplaced(host::FileOps& ops, const std::filesystem::path& file, int folder,
                    const struct stat& replaced, std::string_view summary,
                    const HistoryListing* listing = nullptr,
                    std::optional<HistoryListing>* after = nullptr);

}  // namespace ws::file
