// Where the workstation file lives, and how runs share it: a lock file
// beside it for the run's whole length, and saves that leave either the old
// file or the new one, never a mix.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/file_ops.h"
#include "state/result.h"
#include "state/state.h"
#include "wsfile/history.h"
#include "wsfile/notice.h"

namespace ws::file {

// The host's calls that opening, saving and the history make
// (host/file_ops.h), which tests override to make any of them fail.
using host::FileOps;
using host::RealFileOps;

enum class Access {
  kRead,   // a shared lock: any number of readers, no writer
  kWrite,  // an exclusive lock: one run, which may save
};

// How long a run waits for the lock when nothing else is said.
inline constexpr std::chrono::milliseconds kDefaultLockWait{10000};

struct OpenOptions {
  Access access = Access::kRead;
  std::chrono::milliseconds lockWait = kDefaultLockWait;
  // Create the default workstation, with its folders, when the file does not
  // exist.
  bool create = false;
  FileOps* ops = nullptr;  // null: RealFileOps()
  // Open a file that is read whole but does not load (a hand edit gone
  // wrong) all the same: broken() then says why, and state() is empty. For
  // the history, whose kept states do not depend on the file.
  bool unloadable = false;
};

// An open workstation file: its lock is held, and its state loaded, for the
// object's lifetime.
class WorkstationFile {
 public:
  // Takes the lock (waiting at most options.lockWait), removes temporary files
  // that killed runs left (write access only), reads, parses and validates
  // the file. On failure nothing is held and the file is untouched; the
  // message names the file and says why. A reader that can neither open nor
  // create the lock file reads without it (a save replaces the file by a
  // rename, so a read sees one whole save) and says so in a notice.
  static Result<WorkstationFile> Open(const std::filesystem::path& file,
                                      const OpenOptions& options);

  WorkstationFile(WorkstationFile&& other) noexcept;
  WorkstationFile& operator=(WorkstationFile&& other) noexcept;
  WorkstationFile(const WorkstationFile&) = delete;
  WorkstationFile& operator=(const WorkstationFile&) = delete;
  ~WorkstationFile();  // releases the lock

  // The file's path (links resolved), and the state it held when opened.
  const std::filesystem::path& path() const { return path_; }
  const State& state() const { return state_; }
  // Why the file does not load, when it was opened with unloadable set and
  // does not; empty otherwise.
  const std::string& broken() const { return broken_; }

  // Replaces the file with state: a fresh temporary file in the same folder,
  // with the old file's owner, group (as far as the process may give them)
  // and permission bits, every write checked, fsync, rename over the file,
  // fsync of the folder. On failure the temporary file is gone and the old
  // file is as it was. Needs write access. A state that would not load back
  // is not written, nor is a file whose mode does not let its owner write
  // it replaced. After a save, state() is what opening the file again would
  // give. The file it replaces goes into the history (wsfile/history.h), in
  // the one step before the rename, with summary, or, when that is empty,
  // the line that words how the states differ (state/change.h).
  // The state it replaces is kept until the object goes, so that a save
  // spends no time on freeing it.
  Status Save(State state, std::string_view summary = {});

  // The loaded state, for a PC to be built from: its servers (most of a
  // large workstation) are moved into it instead of copied, since a PC
  // never changes its servers (pc/pc.h). state() has none until SaveLent
  // gives them back; call it once.
  State Lend();
  // Takes back lent, the state of the PC built from Lend(), and saves it as
  // Save does when it differs from the loaded state (an equal state would
  // write the same text); its servers, the lent ones, are neither compared
  // nor checked again. state() is whole again after it, saved or not.
  Status SaveLent(State& lent);

  // Releases the lock now, ahead of the destructor (which then has no lock
  // left to release); the object keeps its state. A save after it is refused.
  void Release();

 private:
  WorkstationFile() = default;
  // Save's work; lentServers: state's servers are the loaded ones, which
  // state_ has lent.
  Status Replace(State& state, std::string_view summary, bool lentServers);
  // A writer's look at its folder, under the lock: the seal's word for it
  // (wsfile/seal.h), or, where there is none or list is set, its listing,
  // which removes what killed runs left.
  void Survey(bool list);

  std::filesystem::path path_;
  int lockFd_ = -1;
  // A writer's: the file's folder, read for stale temporary files and where
  // the save makes its own; and the file's status as read.
  int folderFd_ = -1;
  // What the listing of the folder for stale temporary files found of the
  // history, for the first save.
  std::optional<HistoryListing> history_;
  // The inode of the file the seal's save made (0: no seal taken); whether
  // the folder is known to hold no file a killed run left; whether the lock
  // file holds a seal to break before the folder changes, and its length.
  ino_t sealed_ = 0;
  bool clean_ = false;
  bool seal_ = false;
  std::size_t sealSize_ = 0;
  struct stat loaded_ {};
  Access access_ = Access::kRead;
  State state_;
  State replaced_;  // the state before the last save
  // The file's text as the writer wrote it for state_, and the offset in it
  // where the servers' value begins (npos: the text is not kept), so that a
  // save that leaves the servers as they were need not format them again.
  std::string text_;
  std::size_t serversAt_ = std::string::npos;
  std::string broken_;
  FileOps* ops_ = nullptr;
};

// Creates the default workstation at file (the empty one, EmptyState(),
// when empty is set), its folders beside it, under the exclusive lock. An
// existing file is replaced only when force is set.
Status CreateWorkstation(const std::filesystem::path& file, bool force, FileOps* ops = nullptr,
                         bool empty = false);

// The workstation file of this user: $DRIVEMAP_WORKSTATION, else
// $XDG_STATE_HOME/drivemap/workstation.json, else
// ~/.local/state/drivemap/workstation.json.
Result<std::filesystem::path> LocateWorkstation();

// The file a command names, else the one LocateWorkstation finds.
Result<std::filesystem::path> WorkstationFileOf(const std::optional<std::filesystem::path>& named);

// The state of file read as it stands, without the lock and without
// creating anything (no file, no lock file, no folder): for a look that must
// neither wait nor leave a trace, such as the shell's completion. A save
// replaces the file by a rename, so the read sees one whole save.
Result<State> PeekWorkstation(const std::filesystem::path& file);

// The lock wait: $DRIVEMAP_LOCK_WAIT whole seconds when set to one, else
// kDefaultLockWait.
std::chrono::milliseconds LockWaitFromEnvironment();

// The lock file beside a workstation file, and the name prefix of its
// temporary files. A temporary file's name is the prefix and its own inode
// number in 16 lower-case hexadecimal digits
// (workstation.json.saving-00000000001a2b3c): the clean-up after killed runs
// removes only a regular file, of one link, whose name holds its own inode
// number, which no file of a user's can be expected to do.
std::filesystem::path LockFileOf(const std::filesystem::path& file);
std::string TempPrefixOf(const std::filesystem::path& file);
std::string TempNameOf(const std::filesystem::path& file, ino_t inode);

// The longest workstation file name (the last component) that leaves room
// for the names of its temporary file and of its history's entries in a
// folder (the longest, a record of a twenty-digit number, is 37 bytes
// longer). A longer name is refused before anything is created.
inline constexpr std::size_t kMaxFileNameLength = 255 - 37;

// Opening a workstation gives notices that do not stop the run to the
// handler of SetNoticeHandler (wsfile/notice.h, included above for the
// programs that set it): a wait for the lock that passes one second
// ("waiting for FILE, locked by another run"), a default workstation created
// because none existed ("created the default workstation FILE"), a reader
// that reads without the lock because it may not create the lock file, or
// because the lock file is another user's.

}  // namespace ws::file
