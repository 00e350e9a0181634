#include "wsfile/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/descriptor.h"
#include "host/io.h"
#include "host/lock.h"
#include "host/replace.h"
#include "state/change.h"
#include "wsfile/default.h"
#include "wsfile/file_names.h"
#include "wsfile/history.h"
#include "wsfile/history_record.h"
#include "wsfile/seal.h"
#include "wsfile/wsfile.h"
#include "wsfile/wsfile_written.h"

namespace ws::file {

namespace {

using host::Fd;
using host::Why;

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kWaitNotice{1000};
constexpr long kMaxLockWaitSeconds = 3600;

std::string Seconds(std::chrono::milliseconds wait) {
  auto tenths = wait.count() / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += "." + std::to_string(tenths % 10);
  }
  return text + (tenths == 10 ? " second" : " seconds");
}

// flock with a bounded wait; a wait that passes kWaitNotice is told once.
Status Lock(FileOps& ops, int fd, Access access, std::chrono::milliseconds wait,
            const fs::path& file) {
  const host::Locked locked =
      host::LockWithin(ops, fd, access == Access::kWrite, wait, kWaitNotice,
                       [&] { Notify("waiting for " + file.string() + ", locked by another run"); });
  if (locked == host::Locked::kFailed) {
    return Status::Failure("cannot lock " + LockFileOf(file).string() + ": " + Why(errno));
  }
  if (locked == host::Locked::kTimedOut) {
    return Status::Failure("the workstation " + file.string() +
                           " is in use by another run; gave up waiting for it after " +
                           Seconds(wait));
  }
  return {};
}

// The folder a new workstation file goes into, with the folders above it.
Status CreateFolderOf(const fs::path& file) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) {
    return Status::Failure("cannot create the folder " + file.parent_path().string() + ": " +
                           error.message());
  }
  return {};
}

// A lock file just made gets the workstation file's owner, group and
// read and write bits, as a save gives them to its new file: a root run
// with a umask of 077 must not shut the file's owner out. A process that
// may not give it away keeps what it may.
void GiveLockTheFilesOwner(FileOps& ops, const fs::path& file, int fd) {
  struct stat owner {};
  if (ops.Stat(AT_FDCWD, file.c_str(), owner) != 0) {
    return;  // a new workstation, which is this process's too
  }
  if (ops.Chown(fd, owner.st_uid, owner.st_gid) != 0 &&
      ops.Chown(fd, static_cast<uid_t>(-1), owner.st_gid) != 0) {
    // Not even the group may be given: the lock file is this process's.
  }
  if (ops.Chmod(fd, owner.st_mode & 0666) != 0) {
    // It keeps the mode the umask gave it.
  }
}

// Opens the lock file (host::OpenLockFile), which a reader that may not
// create it in a read-only folder can still lock when it exists.
// A lock file of another user's (a shared folder) is not used: that user
// could hold it for ever, or take it away between two runs.
Result<int> OpenLockFile(FileOps& ops, const fs::path& file) {
  const fs::path lock = LockFileOf(file);
  bool made = false;
  const int fd = host::OpenLockFile(ops, lock.c_str(), [&](int fresh) {
    made = true;
    GiveLockTheFilesOwner(ops, file, fresh);
  });
  if (fd >= 0 && !made) {
    struct stat info {};
    struct stat owner {};
    const bool there = ops.Stat(AT_FDCWD, file.c_str(), owner) == 0;
    Fd folder(host::OpenFolder(ops, file.parent_path().c_str()));
    if (ops.StatOf(fd, info) == 0 &&
        !OwnersOf(ops, folder.get(), there ? &owner : nullptr).Trust(info.st_uid)) {
      ::close(fd);
      return Status::Failure("cannot use the lock file " + lock.string() + ": it belongs to user " +
                             std::to_string(info.st_uid) +
                             ", not to the workstation file's owner or this run's user; remove it");
    }
  }
  if (fd >= 0) {
    return fd;
  }
  const int error = errno;
  if (error == ELOOP) {
    return Status::Failure("cannot open the lock file " + lock.string() +
                           ": it is a symbolic link, which a lock file is never opened through; "
                           "remove it");
  }
  return Status::Failure("cannot open the lock file " + lock.string() + ": " + Why(error));
}

// Temporary files exist only while a writer holds the lock; one found by the
// lock's holder was left by a run that was killed. Only what is provably one
// goes: a regular file (not a link), of one link, whose name is the one
// TempNameOf gives for its own inode number. Anything else of a similar name
// is a user's and stays. The folder is read straight into a small buffer
// through folder, the descriptor the save goes on to use; history, when
// given, receives what the listing found of the file's history, for the
// save to use. False when the folder could not be read whole, or a file
// left could not be removed.
bool RemoveStaleTemporaries(FileOps& ops, const fs::path& file, int folder,
                            HistoryListing* history = nullptr) {
  if (folder < 0) {
    return false;
  }
  const std::string prefix = TempPrefixOf(file);
  const std::string historyPrefix = HistoryPrefixOf(file);
  const std::string oldHistory = OldHistoryFolderOf(file).filename().string();
  std::vector<std::string> stale;
  const bool listed = host::ListFolder(ops, folder, [&](const char* entry) {
    const std::string_view name = entry;
    if (history != nullptr && name.compare(0, historyPrefix.size(), historyPrefix) == 0) {
      history->names.emplace_back(name);
      return;
    }
    if (history != nullptr && name == oldHistory) {
      history->oldFolder = true;
    }
    if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) {
      return;
    }
    struct stat info {};
    if (ops.Stat(folder, entry, info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_nlink == 1 && TempNameOf(file, info.st_ino) == name) {
      stale.emplace_back(name);
    }
  });
  bool removed = true;
  for (const std::string& name : stale) {
    removed = (ops.Unlink(folder, name.c_str()) == 0 || errno == ENOENT) && removed;
  }
  return listed && removed;
}

int OpenFolder(FileOps& ops, const fs::path& file) {
  return host::OpenFolder(ops, file.parent_path().c_str());
}

// Reads the workstation file whole; info receives its status.
Result<std::string> ReadWhole(FileOps& ops, const fs::path& file, struct stat& info) {
  // Without O_NONBLOCK a FIFO would hold the run here, lock and all, until
  // something wrote to it; so it is refused below like any file that is not
  // a regular one.
  Fd fd(ops.Open(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    return Status::Failure("cannot read " + file.string() + ": " + Why(errno));
  }
  if (ops.StatOf(fd.get(), info) != 0) {
    return Status::Failure("cannot read " + file.string() + ": " + Why(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return Status::Failure(file.string() + " is not a regular file");
  }
  const std::string larger =
      file.string() + ": the file is larger than " + std::to_string(kMaxFileSize >> 20) + " MiB";
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize) {
    return Status::Failure(larger);
  }
  std::string text;
  // No copies as it grows; the byte more is the room that sees the end.
  text.reserve(static_cast<std::size_t>(info.st_size) + 1);
  if (!host::ReadWhole(ops, fd.get(), kMaxFileSize, text)) {
    return text.size() > kMaxFileSize
               ? Status::Failure(larger)
               : Status::Failure("cannot read " + file.string() + ": " + Why(errno));
  }
  return text;
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Writes text to a fresh temporary file beside file and renames it over
// file (host::ReplaceFile); the step before the rename keeps the file it
// replaces in the history with summary. folder is file's folder, opened
// (OpenFolder) or -1; known, when given, is the status of the file read
// under the same lock, which no other run can have replaced since, and
// listing what a listing of the folder under that lock found of the
// history.
// after receives what the history's step knows of the folder once the save
// is done (see KeepReplaced), and inode the new file's.
Status ReplaceFile(const fs::path& file, std::span<const std::string_view> text, FileOps& ops,
                   std::string_view summary, int folder = -1, const struct stat* known = nullptr,
                   const HistoryListing* listing = nullptr,
                   std::optional<HistoryListing>* after = nullptr, ino_t* inode = nullptr) {
  struct stat old {};
  const bool replacing =
      known != nullptr ? (old = *known, true) : ops.Stat(AT_FDCWD, file.c_str(), old) == 0;
  // Root could write it anyway; the mode is what says whether its owner
  // means it to change.
  if (replacing && (old.st_mode & S_IWUSR) == 0) {
    return Status::Failure("cannot save " + file.string() + ": it is read-only (mode " +
                           Octal(old.st_mode) + "); the file is left as it was");
  }
  std::string kept;
  auto keep = [&](int opened) {
    // The history's entry lies in the same folder, so the flush after the
    // rename makes both last.
    Status status = KeepReplaced(ops, file, opened, old, summary, listing, after);
    kept = status.message();
    return status.ok();
  };
  const std::string spare = HistorySpareOf(file);
  const host::ReplaceOutcome outcome =
      host::ReplaceFile(ops,
                        {file, folder, TempPrefixOf(file), replacing ? &old : nullptr,
                         replacing ? spare.c_str() : nullptr},
                        text, keep);
  const char* step = nullptr;
  switch (outcome.step) {
    case host::ReplaceStep::kDone:
      if (inode != nullptr) {
        *inode = outcome.inode;
      }
      return {};
    case host::ReplaceStep::kFlush:
      return Status::Failure("saved " + file.string() +
                             ", but cannot flush its folder: " + Why(outcome.error));
    case host::ReplaceStep::kBefore:
      return Status::Failure("cannot save " + file.string() + ": " + kept +
                             "; the file is left as it was");
    case host::ReplaceStep::kCreate:
      step = "cannot create a temporary file";
      break;
    case host::ReplaceStep::kMode:
      step = "cannot set the file mode";
      break;
    case host::ReplaceStep::kWrite:
      step = "write failed";
      break;
    case host::ReplaceStep::kSync:
      step = "fsync failed";
      break;
    case host::ReplaceStep::kClose:
      step = "close failed";
      break;
    case host::ReplaceStep::kRename:
      step = "rename failed";
      break;
  }
  return Status::Failure("cannot save " + file.string() + ": " + step + ": " + Why(outcome.error) +
                         "; the file is left as it was");
}

// The path that is locked and replaced: a link is followed to its file, so
// that the rename replaces the file and not the link. exists, when given,
// tells whether there is something at that path.
Result<fs::path> Resolve(FileOps& ops, const fs::path& file, bool* exists = nullptr) {
  std::error_code error;
  fs::path absolute = fs::absolute(file, error);
  if (error) {
    return Status::Failure("cannot find " + file.string() + ": " + error.message());
  }
  if (Status folder = detail::CheckNotAFolder(ops, absolute); !folder.ok()) {
    return folder;
  }
  struct stat info {};
  const bool there = ops.Stat(AT_FDCWD, absolute.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists != nullptr) {
    *exists = there;
  }
  if (there && S_ISLNK(info.st_mode)) {
    fs::path target = fs::canonical(absolute, error);
    if (error) {
      return Status::Failure(file.string() + " is a link to nothing: " + error.message());
    }
    absolute = target;
  }
  if (Status fits = detail::CheckNameLength(absolute); !fits.ok()) {
    return fits;
  }
  if (Status own = detail::CheckNotInAHistory(absolute); !own.ok()) {
    return own;
  }
  return absolute;
}

bool Exists(FileOps& ops, const fs::path& file) {
  struct stat info {};
  return ops.Stat(AT_FDCWD, file.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0;
}

Status WriteDefault(const fs::path& file, FileOps& ops, bool empty = false, int folder = -1) {
  Status folders = CreateDefaultFolders(file.parent_path(), !empty);
  if (!folders.ok()) {
    return folders;
  }
  const std::string text = FormatWorkstation(empty ? EmptyState() : DefaultState());
  const std::string_view pieces[] = {text};
  return ReplaceFile(
      file, pieces, ops,
      empty ? "replaced by an empty workstation" : "replaced by the default workstation", folder);
}

}  // namespace

fs::path LockFileOf(const fs::path& file) {
  return file.parent_path() / (file.filename().string() + ".lock");
}

std::string TempPrefixOf(const fs::path& file) {
  return file.filename().string() + ".saving-";
}

std::string TempNameOf(const fs::path& file, ino_t inode) {
  return host::MarkedName(TempPrefixOf(file), inode);
}

Result<WorkstationFile> WorkstationFile::Open(const fs::path& file, const OpenOptions& options) {
  bool exists = false;
  FileOps& ops = options.ops != nullptr ? *options.ops : RealFileOps();
  Result<fs::path> resolved = Resolve(ops, file, &exists);
  if (!resolved.ok()) {
    return resolved.status();
  }
  WorkstationFile opened;
  opened.path_ = resolved.value();
  opened.access_ = options.access;
  opened.ops_ = &ops;
  const fs::path& path = opened.path_;

  bool missing = !exists;
  if (missing && !options.create) {
    return Status::Failure("no workstation file " + path.string() + " (wsctl init creates one)");
  }
  if (missing) {
    if (Status made = CreateFolderOf(path); !made.ok()) {
      return made;
    }
  }
  Result<int> lock = OpenLockFile(ops, path);
  if (lock.ok()) {
    opened.lockFd_ = lock.value();
  } else if (missing || options.access != Access::kRead) {
    return lock.status();
  } else {
    // A reader in a folder it may not write, before any writer made the
    // lock file: a save replaces the file by a rename, so what is read is
    // one whole save all the same.
    Notify(lock.message() + "; reading " + path.string() + " without the lock");
  }
  // Only the holder of the exclusive lock may create the file; a reader that
  // finds none takes that lock first and then settles for a shared one.
  Access first = missing ? Access::kWrite : options.access;
  Status locked =
      opened.lockFd_ >= 0 ? Lock(ops, opened.lockFd_, first, options.lockWait, path) : Status();
  if (!locked.ok()) {
    return locked;
  }
  if (first == Access::kWrite) {
    opened.folderFd_ = OpenFolder(ops, path);
    opened.Survey(false);
  }
  if (missing && !Exists(ops, path)) {
    if (std::exchange(opened.seal_, false)) {
      BreakSeal(ops, opened.lockFd_, opened.sealSize_);
    }
    Status created = WriteDefault(path, ops, false, opened.folderFd_);
    if (!created.ok()) {
      return created;
    }
    Notify("created the default workstation " + path.string());
  }
  if (first != options.access) {
    locked = Lock(ops, opened.lockFd_, options.access, options.lockWait, path);
    if (!locked.ok()) {
      return locked;
    }
  }
  Result<std::string> text = ReadWhole(ops, path, opened.loaded_);
  if (!text.ok()) {
    return text.status();
  }
  if (opened.sealed_ != 0 && opened.sealed_ != opened.loaded_.st_ino) {
    opened.Survey(true);  // the file is not the one the seal's save made
  }
  std::size_t serversAt = std::string::npos;
  Result<State> state = ParseWorkstation(text.value(), path.parent_path(), serversAt);
  if (!state.ok() && options.unloadable) {
    opened.broken_ = path.string() + ": " + state.message();
    return opened;
  }
  if (!state.ok()) {
    return Status::Failure(path.string() + ": " + state.message());
  }
  opened.state_ = std::move(state.value());
  if (options.access == Access::kWrite && serversAt != std::string::npos) {
    opened.text_ = std::move(text.value());
    opened.serversAt_ = serversAt;
  }
  return opened;
}

WorkstationFile::WorkstationFile(WorkstationFile&& other) noexcept
    : path_(std::move(other.path_)),
      lockFd_(std::exchange(other.lockFd_, -1)),
      folderFd_(std::exchange(other.folderFd_, -1)),
      history_(std::move(other.history_)),
      sealed_(other.sealed_),
      clean_(other.clean_),
      seal_(other.seal_),
      sealSize_(other.sealSize_),
      loaded_(other.loaded_),
      access_(other.access_),
      state_(std::move(other.state_)),
      replaced_(std::move(other.replaced_)),
      text_(std::move(other.text_)),
      serversAt_(std::exchange(other.serversAt_, std::string::npos)),
      broken_(std::move(other.broken_)),
      ops_(other.ops_) {}

WorkstationFile& WorkstationFile::operator=(WorkstationFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    lockFd_ = std::exchange(other.lockFd_, -1);
    folderFd_ = std::exchange(other.folderFd_, -1);
    history_ = std::move(other.history_);
    sealed_ = other.sealed_;
    clean_ = other.clean_;
    seal_ = other.seal_;
    sealSize_ = other.sealSize_;
    loaded_ = other.loaded_;
    access_ = other.access_;
    state_ = std::move(other.state_);
    replaced_ = std::move(other.replaced_);
    text_ = std::move(other.text_);
    serversAt_ = std::exchange(other.serversAt_, std::string::npos);
    broken_ = std::move(other.broken_);
    ops_ = other.ops_;
  }
  return *this;
}

WorkstationFile::~WorkstationFile() {
  Release();
}

void WorkstationFile::Survey(bool list) {
  FileOps& ops = *ops_;
  history_.emplace();
  sealed_ = 0;
  clean_ = false;
  struct stat folder {};
  if (folderFd_ < 0 || ops.StatOf(folderFd_, folder) != 0) {
    history_.reset();
    return;
  }
  if (!list) {
    Seal seal = ReadSeal(ops, lockFd_, folder, HistoryPrefixOf(path_));
    seal_ = seal.present;
    sealSize_ = seal.size;
    if (seal.sound) {
      *history_ = std::move(seal.history);
      sealed_ = seal.file;
      clean_ = true;
      return;
    }
  }
  clean_ = RemoveStaleTemporaries(ops, path_, folderFd_, &*history_);
  if (!clean_) {
    history_.reset();
  }
}

void WorkstationFile::Release() {
  if (folderFd_ >= 0) {
    ::close(folderFd_);
    folderFd_ = -1;
  }
  if (lockFd_ >= 0) {
    ::close(lockFd_);  // closing the last descriptor releases the flock
    lockFd_ = -1;
  }
}

Status WorkstationFile::Save(State state, std::string_view summary) {
  return Replace(state, summary, false);
}

State WorkstationFile::Lend() {
  std::vector<Server> servers = std::move(state_.servers);  // leaves none
  State lent = state_;
  lent.servers = std::move(servers);
  return lent;
}

Status WorkstationFile::SaveLent(State& lent) {
  // Compared without the servers, which are the loaded ones.
  std::vector<Server> servers = std::move(lent.servers);  // leaves none
  const bool changed = lent != state_;
  lent.servers = std::move(servers);
  Status saved = changed ? Replace(lent, {}, true) : Status();
  if (!changed || !saved.ok()) {
    state_.servers = std::move(lent.servers);  // not saved: they come back
  }
  return saved;
}

Status WorkstationFile::Replace(State& state, std::string_view summary, bool lentServers) {
  if (access_ != Access::kWrite || lockFd_ < 0) {
    return Status::Failure("cannot save " + path_.string() + ": it was opened for reading");
  }
  // The saved file must load again; a state that would not is kept from
  // replacing one that does. Loading runs these same checks on what it reads,
  // and the text of a state that passes them reads back as that state.
  auto refused = [&](const std::string& why) {
    return Status::Failure("cannot save " + path_.string() + ": the new state is not valid (" +
                           why + "); the file is left as it was");
  };
  // The servers, most of a large workstation, are compared once.
  const bool equalServers = lentServers || state.servers == state_.servers;
  Status valid = ValidateState(state, equalServers);
  if (!valid.ok()) {
    return refused(valid.message());
  }
  // The servers, most of a large file, are written from the kept text when
  // they are what it holds for them: the new text is the part before them,
  // then that text as it stands.
  std::size_t serversAt = 0;
  const bool sameServers = serversAt_ != std::string::npos && equalServers;
  std::string text = sameServers ? detail::FormatBeforeServers(state, 0)
                                 : detail::FormatWithServers(state, 0, &serversAt, {});
  const std::string_view pieces[] = {
      text, sameServers ? std::string_view(text_).substr(serversAt_) : std::string_view()};
  if (pieces[0].size() + pieces[1].size() > kMaxFileSize) {
    return refused("the file is larger than " + std::to_string(kMaxFileSize >> 20) + " MiB");
  }
  // The history's one step, before the rename, keeps the replaced file with
  // this line.
  const std::string change =
      summary.empty() ? ChangeSummary(state_, state, equalServers) : std::string(summary);
  // The seal goes before anything in the folder changes, and comes back
  // once the save is whole and what the folder holds is known for certain.
  if (std::exchange(seal_, false)) {
    BreakSeal(*ops_, lockFd_, sealSize_);
  }
  std::optional<HistoryListing> after;
  ino_t inode = 0;
  Status saved = ReplaceFile(path_, pieces, *ops_, change, folderFd_,
                             loaded_.st_mode != 0 ? &loaded_ : nullptr,
                             history_ ? &*history_ : nullptr, &after, &inode);
  // Whatever the save did, the folder's listing is no longer what it was.
  history_.reset();
  sealed_ = 0;
  struct stat folder {};
  if (saved.ok() && clean_ && after && inode != 0 && ops_->StatOf(folderFd_, folder) == 0) {
    sealSize_ = WriteSeal(*ops_, lockFd_, folder, inode, HistoryPrefixOf(path_), *after);
    seal_ = true;
    history_ = std::move(after);  // for a further save under the same lock
  } else {
    clean_ = false;
  }
  if (saved.ok()) {
    broken_.clear();
    replaced_ = std::move(state_);
    state_ = std::move(state);
    // The kept text's servers are still the file's when they were written
    // from it.
    if (!sameServers) {
      text_ = std::move(text);
      serversAt_ = serversAt;
    }
    ToLoadedForm(state_, path_.parent_path());
    // A later save looks at the file this one wrote.
    loaded_.st_mode = 0;
  }
  return saved;
}

Status CreateWorkstation(const fs::path& file, bool force, FileOps* given, bool empty) {
  FileOps& ops = given != nullptr ? *given : RealFileOps();
  Result<fs::path> resolved = Resolve(ops, file);
  if (!resolved.ok()) {
    return resolved.status();
  }
  const fs::path& path = resolved.value();
  if (Status made = CreateFolderOf(path); !made.ok()) {
    return made;
  }
  Result<int> lock = OpenLockFile(ops, path);
  if (!lock.ok()) {
    return lock.status();
  }
  Fd lockFd(lock.value());
  Status locked = Lock(ops, lockFd.get(), Access::kWrite, LockWaitFromEnvironment(), path);
  if (!locked.ok()) {
    return locked;
  }
  Fd folder(OpenFolder(ops, path));
  BreakSeal(ops, lockFd.get());
  RemoveStaleTemporaries(ops, path, folder.get());
  if (Exists(ops, path) && !force) {
    return Status::Failure(path.string() + " exists; --force replaces it");
  }
  return WriteDefault(path, ops, empty, folder.get());
}

Result<fs::path> WorkstationFileOf(const std::optional<fs::path>& named) {
  if (named) {
    return *named;
  }
  return LocateWorkstation();
}

Result<fs::path> LocateWorkstation() {
  const char* named = std::getenv("DRIVEMAP_WORKSTATION");
  if (named != nullptr && *named != '\0') {
    return fs::path(named);
  }
  // Relative values of XDG_STATE_HOME are to be ignored, as for every XDG
  // base directory.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') {
    return fs::path(state) / "drivemap" / "workstation.json";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "state" / "drivemap" / "workstation.json";
  }
  return Status::Failure(
      "cannot find the workstation: set DRIVEMAP_WORKSTATION to its file, or HOME");
}

std::chrono::milliseconds LockWaitFromEnvironment() {
  const char* text = std::getenv("DRIVEMAP_LOCK_WAIT");
  if (text == nullptr || *text == '\0') {
    return kDefaultLockWait;
  }
  char* end = nullptr;
  errno = 0;
  long seconds = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 0 || seconds > kMaxLockWaitSeconds) {
    return kDefaultLockWait;
  }
  return std::chrono::seconds(seconds);
}

Result<State> PeekWorkstation(const fs::path& file) {
  struct stat info {};
  Result<std::string> text = ReadWhole(RealFileOps(), file, info);
  if (!text.ok()) {
    return text.status();
  }
  return ParseWorkstation(text.value(), file.parent_path());
}

}  // namespace ws::file
