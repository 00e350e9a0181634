#include "wsfile/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "wsfile/default.h"
#include "wsfile/descriptor.h"
#include "wsfile/history.h"
#include "wsfile/wsfile.h"

namespace ws {

namespace {

using files::Fd;
using files::Why;

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kLockPoll{20};
constexpr std::chrono::milliseconds kWaitNotice{1000};
constexpr long kMaxLockWaitSeconds = 3600;

NoticeHandler noticeHandler = nullptr;

void Notify(const std::string& notice) {
  if (noticeHandler != nullptr) {
    noticeHandler(notice);
  }
}

std::string Seconds(std::chrono::milliseconds wait) {
  auto tenths = wait.count() / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += "." + std::to_string(tenths % 10);
  }
  return text + (tenths == 10 ? " second" : " seconds");
}

// flock with a bounded wait. Polling keeps the wait bounded without signals.
// A wait that passes kWaitNotice is told once, so that a run held up does
// not look hung.
Status Lock(int fd, Access access, std::chrono::milliseconds wait, const fs::path& file) {
  int operation = access == Access::kWrite ? LOCK_EX : LOCK_SH;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + wait;
  bool told = false;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) {
      return {};
    }
    int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (error != EWOULDBLOCK) {
      return Status::Failure("cannot lock " + LockFileOf(file).string() + ": " + Why(error));
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return Status::Failure("the workstation " + file.string() +
                             " is in use by another run; gave up waiting for it after " +
                             Seconds(wait));
    }
    if (!told && now - start >= kWaitNotice) {
      Notify("waiting for " + file.string() + ", locked by another run");
      told = true;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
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
void GiveLockTheFilesOwner(const fs::path& file, int fd) {
  struct stat owner {};
  if (::stat(file.c_str(), &owner) != 0) {
    return;  // a new workstation, which is this process's too
  }
  if (::fchown(fd, owner.st_uid, owner.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), owner.st_gid) != 0) {
    // Not even the group may be given: the lock file is this process's.
  }
  if (::fchmod(fd, owner.st_mode & 0666) != 0) {
    // It keeps the mode the umask gave it.
  }
}

// Opens the lock file, creating it when it is missing. Never through a
// link: an existing lock file is opened with O_NOFOLLOW and a new one is
// made with O_EXCL, so that a link put in its place makes nothing. A reader
// that may not create it in a read-only folder can still lock an existing
// one.
Result<int> OpenLockFile(const fs::path& file) {
  const fs::path lock = LockFileOf(file);
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW;
  int error = 0;
  // A lock file that another run makes or removes between the two opens
  // sends the loop round again; a few rounds settle it.
  for (int round = 0; round < 8; ++round) {
    int fd = ::open(lock.c_str(), O_RDWR | kFlags);
    if (fd >= 0) {
      return fd;
    }
    error = errno;
    if (error != ENOENT) {
      break;
    }
    fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
    if (fd >= 0) {
      GiveLockTheFilesOwner(file, fd);
      return fd;
    }
    error = errno;
    if (error != EEXIST) {
      break;
    }
  }
  if (error != ELOOP) {
    const int fd = ::open(lock.c_str(), O_RDONLY | kFlags);
    if (fd >= 0) {
      return fd;
    }
    if (errno == ELOOP) {
      error = ELOOP;
    }
  }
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
// save to use. False when the folder could not be read whole.
bool RemoveStaleTemporaries(const fs::path& file, int folder, HistoryListing* history = nullptr) {
  if (folder < 0) {
    return false;
  }
  const std::string prefix = TempPrefixOf(file);
  const std::string historyPrefix = HistoryPrefixOf(file);
  const std::string oldHistory = OldHistoryFolderOf(file).filename().string();
  std::vector<std::string> stale;
  const bool listed = files::ListFolder(folder, [&](const char* entry) {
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
    if (::fstatat(folder, entry, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_nlink == 1 && TempNameOf(file, info.st_ino) == name) {
      stale.emplace_back(name);
    }
  });
  for (const std::string& name : stale) {
    ::unlinkat(folder, name.c_str(), 0);
  }
  return listed;
}

// The folder of file, opened for reading it, for making temporary files in
// it and for flushing it; -1 when it cannot be opened.
// A folder it may search and write but not read is opened as a path only:
// temporary files are made in it all the same, and only its flush fails.
int OpenFolder(const fs::path& file) {
  const int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 || errno != EACCES
             ? fd
             : ::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

Result<std::string> ReadWhole(const fs::path& file, struct stat& info) {
  // Without O_NONBLOCK a FIFO would hold the run here, lock and all, until
  // something wrote to it; so it is refused below like any file that is not
  // a regular one.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    return Status::Failure("cannot read " + file.string() + ": " + Why(errno));
  }
  if (::fstat(fd.get(), &info) != 0) {
    return Status::Failure("cannot read " + file.string() + ": " + Why(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return Status::Failure(file.string() + " is not a regular file");
  }
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize) {
    return Status::Failure(file.string() + ": the file is larger than " +
                           std::to_string(kMaxFileSize >> 20) + " MiB");
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));  // no copies as it grows
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Status::Failure("cannot read " + file.string() + ": " + Why(errno));
    }
    if (n == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxFileSize) {
      return Status::Failure(file.string() + ": the file is larger than " +
                             std::to_string(kMaxFileSize >> 20) + " MiB");
    }
  }
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Moves a new temporary file to its own marked name (TempNameOf), never over
// an existing file.
int MarkTemporary(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return -1;
  }
  // A file system without RENAME_NOREPLACE: a link fails on an existing name
  // as well.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return -1;
  }
  return ::unlink(from.c_str());
}

// Creates an empty temporary file of the given mode (less the umask) in
// folder, the descriptor of file's folder, under the name TempNameOf gives
// for its inode, and opens it for writing; its path goes to temp and its
// status to made. -1 with errno on failure, nothing left behind.
//
// The file is made without a name (O_TMPFILE) and linked under its marked
// name, so that there is no moment at which a killed run leaves a file the
// next run could not tell for its own. Where the file system cannot do that,
// it is made under a random name and renamed to its marked one at once;
// a run killed between the two leaves an empty file that stays.
int CreateTemporary(const fs::path& file, int folder, mode_t mode, std::string& temp,
                    struct stat& made) {
  const fs::path folderPath = file.parent_path();
  int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    if (::fstat(fd, &made) == 0) {
      const std::string name = TempNameOf(file, made.st_ino);
      temp = (folderPath / name).string();
      // The kernel links a descriptor's own file for its opener; older ones
      // want a privilege for that, and link it by its /proc name instead.
      if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
        return fd;
      }
      if (errno == ENOENT || errno == EPERM) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          return fd;
        }
      }
    }
    const int error = errno;
    ::close(fd);
    if (error != ENOENT) {  // ENOENT: no /proc to link through
      errno = error;
      return -1;
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return -1;
  }
  std::string pattern = (folderPath / (TempPrefixOf(file) + "XXXXXX")).string();
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  if (::fstat(fd, &made) == 0) {
    temp = (folderPath / TempNameOf(file, made.st_ino)).string();
    if (MarkTemporary(pattern, temp) == 0) {
      return fd;
    }
  }
  const int error = errno;
  ::close(fd);
  ::unlink(pattern.c_str());
  errno = error;
  return -1;
}

// Writes text to a fresh temporary file beside file and renames it over
// file, keeping the file it replaces in the history with summary. Every
// failure before the rename removes the temporary file, so the old file
// stays as it was. folder is file's folder, opened (OpenFolder) or -1; old,
// when given, is the status of the file read under the same lock, which no
// other run can have replaced since, and listing what a listing of the
// folder under that lock found of the history.
Status ReplaceFile(const fs::path& file, const std::string& text, FileOps& ops,
                   std::string_view summary, int folder = -1, const struct stat* known = nullptr,
                   const HistoryListing* listing = nullptr) {
  struct stat old {};
  const bool replacing = known != nullptr ? (old = *known, true) : ::stat(file.c_str(), &old) == 0;
  // Root could write it anyway; the mode is what says whether its owner
  // means it to change.
  if (replacing && (old.st_mode & S_IWUSR) == 0) {
    return Status::Failure("cannot save " + file.string() + ": it is read-only (mode " +
                           Octal(old.st_mode) + "); the file is left as it was");
  }
  Fd opened(folder < 0 ? OpenFolder(file) : -1);
  if (folder < 0) {
    folder = opened.get();
  }
  const mode_t mode = replacing ? old.st_mode & 07777 : NewFileMode();
  std::string temp;
  struct stat made {};
  int fd = folder < 0 ? -1 : CreateTemporary(file, folder, mode & 0777, temp, made);
  if (fd < 0) {
    return Status::Failure("cannot save " + file.string() + ": cannot create a temporary file: " +
                           Why(errno) + "; the file is left as it was");
  }
  auto fail = [&](const std::string& step, int error) {
    if (fd >= 0) {
      ::close(fd);
    }
    ::unlink(temp.c_str());
    return Status::Failure("cannot save " + file.string() + ": " + step + ": " + Why(error) +
                           "; the file is left as it was");
  };
  // The owner and group first: a change of owner clears the set-id bits
  // that the mode then puts back. A process that may not give the file away
  // keeps what it may (its group, say); the file is still saved.
  const bool same = !replacing || (made.st_uid == old.st_uid && made.st_gid == old.st_gid);
  const bool owned = same || ::fchown(fd, old.st_uid, old.st_gid) == 0;
  if (!owned && made.st_gid != old.st_gid &&
      ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not even the group may be given: the file is saved as this process's.
  }
  // A file made with its mode already (the umask took nothing from it) and
  // given to no one keeps it.
  if ((!same || (made.st_mode & 07777) != mode) && ::fchmod(fd, mode) != 0) {
    return fail("cannot set the file mode", errno);
  }
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ops.Write(fd, data, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return fail("write failed", errno);
    }
    if (n == 0) {
      return fail("write failed", ENOSPC);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ops.SyncFile(fd) != 0) {
    return fail("fsync failed", errno);
  }
  int closing = std::exchange(fd, -1);
  if (ops.Close(closing) != 0) {
    return fail("close failed", errno);
  }
  // The history's entry lies in the same folder, so the flush after the
  // rename makes both last.
  if (replacing) {
    if (Status kept = KeepReplaced(file, folder, old, summary, listing); !kept.ok()) {
      ::unlink(temp.c_str());
      return Status::Failure("cannot save " + file.string() + ": " + kept.message() +
                             "; the file is left as it was");
    }
  }
  if (ops.Rename(temp.c_str(), file.c_str()) != 0) {
    return fail("rename failed", errno);
  }
  // The new file is in place now; only its lasting through a crash is at
  // stake, and that is still reported.
  if (ops.SyncFolder(folder) != 0) {
    return Status::Failure("saved " + file.string() +
                           ", but cannot flush its folder: " + Why(errno));
  }
  return {};
}

// A name whose temporary file's or history entries' names would not fit in
// a folder entry could be read but never saved.
Status CheckNameLength(const fs::path& file) {
  const std::size_t length = file.filename().string().size();
  if (length <= kMaxFileNameLength) {
    return {};
  }
  return Status::Failure("cannot use " + file.string() + " as a workstation file: its name is " +
                         std::to_string(length) + " bytes long, and at most " +
                         std::to_string(kMaxFileNameLength) +
                         " leave room for the names of its temporary file and its history");
}

// The path that is locked and replaced: a link is followed to its file, so
// that the rename replaces the file and not the link. exists, when given,
// tells whether there is something at that path.
Result<fs::path> Resolve(const fs::path& file, bool* exists = nullptr) {
  std::error_code error;
  fs::path absolute = fs::absolute(file, error);
  if (error) {
    return Status::Failure("cannot find " + file.string() + ": " + error.message());
  }
  struct stat info {};
  const bool there = ::lstat(absolute.c_str(), &info) == 0;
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
  if (Status fits = CheckNameLength(absolute); !fits.ok()) {
    return fits;
  }
  return absolute;
}

bool Exists(const fs::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0;
}

Status WriteDefault(const fs::path& file, FileOps& ops, bool empty = false, int folder = -1) {
  Status folders = CreateDefaultFolders(file.parent_path(), !empty);
  if (!folders.ok()) {
    return folders;
  }
  return ReplaceFile(
      file, FormatWorkstation(empty ? EmptyState() : DefaultState()), ops,
      empty ? "replaced by an empty workstation" : "replaced by the default workstation", folder);
}

}  // namespace

ssize_t FileOps::Write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
int FileOps::SyncFile(int fd) {
  return ::fsync(fd);
}
int FileOps::Close(int fd) {
  return ::close(fd);
}
int FileOps::Rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int FileOps::SyncFolder(int fd) {
  return ::fsync(fd);
}

FileOps& RealFileOps() {
  static FileOps ops;
  return ops;
}

fs::path LockFileOf(const fs::path& file) {
  return file.parent_path() / (file.filename().string() + ".lock");
}

std::string TempPrefixOf(const fs::path& file) {
  return file.filename().string() + ".saving-";
}

std::string TempNameOf(const fs::path& file, ino_t inode) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(inode));
  return TempPrefixOf(file) + digits;
}

void SetNoticeHandler(NoticeHandler handler) {
  noticeHandler = handler;
}

Result<WorkstationFile> WorkstationFile::Open(const fs::path& file, const OpenOptions& options) {
  bool exists = false;
  Result<fs::path> resolved = Resolve(file, &exists);
  if (!resolved.ok()) {
    return resolved.status();
  }
  WorkstationFile opened;
  opened.path_ = resolved.value();
  opened.access_ = options.access;
  opened.ops_ = options.ops != nullptr ? options.ops : &RealFileOps();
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
  Result<int> lock = OpenLockFile(path);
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
      opened.lockFd_ >= 0 ? Lock(opened.lockFd_, first, options.lockWait, path) : Status();
  if (!locked.ok()) {
    return locked;
  }
  if (first == Access::kWrite) {
    opened.folderFd_ = OpenFolder(path);
    opened.history_.emplace();
    if (!RemoveStaleTemporaries(path, opened.folderFd_, &*opened.history_)) {
      opened.history_.reset();
    }
  }
  if (missing && !Exists(path)) {
    Status created = WriteDefault(path, *opened.ops_, false, opened.folderFd_);
    if (!created.ok()) {
      return created;
    }
    Notify("created the default workstation " + path.string());
  }
  if (first != options.access) {
    locked = Lock(opened.lockFd_, options.access, options.lockWait, path);
    if (!locked.ok()) {
      return locked;
    }
  }
  Result<std::string> text = ReadWhole(path, opened.loaded_);
  if (!text.ok()) {
    return text.status();
  }
  Result<State> state = ParseWorkstation(text.value(), path.parent_path());
  if (!state.ok()) {
    return Status::Failure(path.string() + ": " + state.message());
  }
  opened.state_ = std::move(state.value());
  return opened;
}

WorkstationFile::WorkstationFile(WorkstationFile&& other) noexcept
    : path_(std::move(other.path_)),
      lockFd_(std::exchange(other.lockFd_, -1)),
      folderFd_(std::exchange(other.folderFd_, -1)),
      history_(std::move(other.history_)),
      loaded_(other.loaded_),
      access_(other.access_),
      state_(std::move(other.state_)),
      ops_(other.ops_) {}

WorkstationFile& WorkstationFile::operator=(WorkstationFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    lockFd_ = std::exchange(other.lockFd_, -1);
    folderFd_ = std::exchange(other.folderFd_, -1);
    history_ = std::move(other.history_);
    loaded_ = other.loaded_;
    access_ = other.access_;
    state_ = std::move(other.state_);
    ops_ = other.ops_;
  }
  return *this;
}

WorkstationFile::~WorkstationFile() {
  Release();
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
  Status valid = ValidateState(state, state_);
  if (!valid.ok()) {
    return refused(valid.message());
  }
  std::string text = FormatWorkstation(state);
  if (text.size() > kMaxFileSize) {
    return refused("the file is larger than " + std::to_string(kMaxFileSize >> 20) + " MiB");
  }
  const std::string change = summary.empty() ? ChangeSummary(state_, state) : std::string(summary);
  Status saved =
      ReplaceFile(path_, text, *ops_, change, folderFd_, loaded_.st_mode != 0 ? &loaded_ : nullptr,
                  history_ ? &*history_ : nullptr);
  // Whatever the save did, the folder's listing is no longer what it was.
  history_.reset();
  if (saved.ok()) {
    state_ = std::move(state);
    ToLoadedForm(state_, path_.parent_path());
    // A later save looks at the file this one wrote.
    loaded_.st_mode = 0;
  }
  return saved;
}

Status CreateWorkstation(const fs::path& file, bool force, FileOps* ops, bool empty) {
  Result<fs::path> resolved = Resolve(file);
  if (!resolved.ok()) {
    return resolved.status();
  }
  const fs::path& path = resolved.value();
  if (Status made = CreateFolderOf(path); !made.ok()) {
    return made;
  }
  Result<int> lock = OpenLockFile(path);
  if (!lock.ok()) {
    return lock.status();
  }
  Fd lockFd(lock.value());
  Status locked = Lock(lockFd.get(), Access::kWrite, LockWaitFromEnvironment(), path);
  if (!locked.ok()) {
    return locked;
  }
  Fd folder(OpenFolder(path));
  RemoveStaleTemporaries(path, folder.get());
  if (Exists(path) && !force) {
    return Status::Failure(path.string() + " exists; --force replaces it");
  }
  return WriteDefault(path, ops != nullptr ? *ops : RealFileOps(), empty, folder.get());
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
  Result<std::string> text = ReadWhole(file, info);
  if (!text.ok()) {
    return text.status();
  }
  return ParseWorkstation(text.value(), file.parent_path());
}

}  // namespace ws
