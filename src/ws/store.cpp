#include "ws/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ws/default.h"
#include "ws/wsfile.h"

namespace ws {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kLockPoll{20};
constexpr long kMaxLockWaitSeconds = 3600;

std::string Why(int error) {
  return std::strerror(error);
}

// A file descriptor closed on every way out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string Seconds(std::chrono::milliseconds wait) {
  auto tenths = wait.count() / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += "." + std::to_string(tenths % 10);
  }
  return text + (tenths == 10 ? " second" : " seconds");
}

// flock with a bounded wait. Polling keeps the wait bounded without signals.
Status Lock(int fd, Access access, std::chrono::milliseconds wait, const fs::path& file) {
  int operation = access == Access::kWrite ? LOCK_EX : LOCK_SH;
  auto deadline = std::chrono::steady_clock::now() + wait;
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
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::Failure("the workstation " + file.string() +
                             " is in use by another run; gave up waiting for it after " +
                             Seconds(wait));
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

// Opens the lock file, creating it when it is missing. A reader that may not
// create it in a read-only folder can still lock an existing one.
Result<int> OpenLockFile(const fs::path& file) {
  fs::path lock = LockFileOf(file);
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    int error = errno;
    fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return Status::Failure("cannot open the lock file " + lock.string() + ": " + Why(error));
    }
  }
  return fd;
}

// Temporary files exist only while a writer holds the lock; one found by the
// lock's holder was left by a run that was killed. They are regular files (or
// links to them) named as TempPrefixOf says with six characters after it.
void RemoveStaleTemporaries(const fs::path& file) {
  const std::string prefix = TempPrefixOf(file);
  DIR* folder = ::opendir(file.parent_path().c_str());
  if (folder == nullptr) {
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      regular = ::fstatat(::dirfd(folder), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
    }
    if (regular) {
      stale.emplace_back(name);
    }
  }
  for (const std::string& name : stale) {
    ::unlinkat(::dirfd(folder), name.c_str(), 0);
  }
  ::closedir(folder);
}

Result<std::string> ReadWhole(const fs::path& file) {
  // Without O_NONBLOCK a FIFO would hold the run here, lock and all, until
  // something wrote to it; so it is refused below like any file that is not
  // a regular one.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    return Status::Failure("cannot read " + file.string() + ": " + Why(errno));
  }
  struct stat info {};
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

mode_t NewFileMode(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    return info.st_mode & 07777;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes text to a fresh temporary file beside file and renames it over
// file. Every failure before the rename removes the temporary file, so the
// old file stays as it was.
Status ReplaceFile(const fs::path& file, const std::string& text, FileOps& ops) {
  std::string pattern = (file.parent_path() / (TempPrefixOf(file) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return Status::Failure("cannot save " + file.string() + ": cannot create a temporary file: " +
                           Why(errno) + "; the file is left as it was");
  }
  std::string temp(name.data());
  auto fail = [&](const std::string& step, int error) {
    if (fd >= 0) {
      ::close(fd);
    }
    ::unlink(temp.c_str());
    return Status::Failure("cannot save " + file.string() + ": " + step + ": " + Why(error) +
                           "; the file is left as it was");
  };
  if (::fchmod(fd, NewFileMode(file)) != 0) {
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
  if (ops.Rename(temp.c_str(), file.c_str()) != 0) {
    return fail("rename failed", errno);
  }
  // The new file is in place now; only its lasting through a crash is at
  // stake, and that is still reported.
  Fd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ops.SyncFolder(folder.get()) != 0) {
    return Status::Failure("saved " + file.string() +
                           ", but cannot flush its folder: " + Why(errno));
  }
  return {};
}

// The path that is locked and replaced: a link is followed to its file, so
// that the rename replaces the file and not the link.
Result<fs::path> Resolve(const fs::path& file) {
  std::error_code error;
  fs::path absolute = fs::absolute(file, error);
  if (error) {
    return Status::Failure("cannot find " + file.string() + ": " + error.message());
  }
  if (fs::is_symlink(absolute, error)) {
    fs::path target = fs::canonical(absolute, error);
    if (error) {
      return Status::Failure(file.string() + " is a link to nothing: " + error.message());
    }
    return target;
  }
  return absolute;
}

bool Exists(const fs::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0;
}

Status WriteDefault(const fs::path& file, FileOps& ops) {
  Status folders = CreateDefaultFolders(file.parent_path());
  if (!folders.ok()) {
    return folders;
  }
  return ReplaceFile(file, FormatWorkstation(DefaultState()), ops);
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
  return file.filename().string() + ".tmp-";
}

Result<WorkstationFile> WorkstationFile::Open(const fs::path& file, const OpenOptions& options) {
  Result<fs::path> resolved = Resolve(file);
  if (!resolved.ok()) {
    return resolved.status();
  }
  WorkstationFile opened;
  opened.path_ = resolved.value();
  opened.access_ = options.access;
  opened.ops_ = options.ops != nullptr ? options.ops : &RealFileOps();
  const fs::path& path = opened.path_;

  bool missing = !Exists(path);
  if (missing && !options.create) {
    return Status::Failure("no workstation file " + path.string() + " (wsctl init creates one)");
  }
  if (missing) {
    if (Status made = CreateFolderOf(path); !made.ok()) {
      return made;
    }
  }
  Result<int> lock = OpenLockFile(path);
  if (!lock.ok()) {
    return lock.status();
  }
  opened.lockFd_ = lock.value();
  // Only the holder of the exclusive lock may create the file; a reader that
  // finds none takes that lock first and then settles for a shared one.
  Access first = missing ? Access::kWrite : options.access;
  Status locked = Lock(opened.lockFd_, first, options.lockWait, path);
  if (!locked.ok()) {
    return locked;
  }
  if (first == Access::kWrite) {
    RemoveStaleTemporaries(path);
  }
  if (missing && !Exists(path)) {
    Status created = WriteDefault(path, *opened.ops_);
    if (!created.ok()) {
      return created;
    }
  }
  if (first != options.access) {
    locked = Lock(opened.lockFd_, options.access, options.lockWait, path);
    if (!locked.ok()) {
      return locked;
    }
  }
  Result<std::string> text = ReadWhole(path);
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
      access_(other.access_),
      state_(std::move(other.state_)),
      ops_(other.ops_) {}

WorkstationFile& WorkstationFile::operator=(WorkstationFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    lockFd_ = std::exchange(other.lockFd_, -1);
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
  if (lockFd_ >= 0) {
    ::close(lockFd_);  // closing the last descriptor releases the flock
    lockFd_ = -1;
  }
}

Status WorkstationFile::Save(State state) {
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
  Status valid = ValidateState(state);
  if (!valid.ok()) {
    return refused(valid.message());
  }
  std::string text = FormatWorkstation(state);
  if (text.size() > kMaxFileSize) {
    return refused("the file is larger than " + std::to_string(kMaxFileSize >> 20) + " MiB");
  }
  Status saved = ReplaceFile(path_, text, *ops_);
  if (saved.ok()) {
    state_ = std::move(state);
    ToLoadedForm(state_, path_.parent_path());
  }
  return saved;
}

Status CreateWorkstation(const fs::path& file, bool force, FileOps* ops) {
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
  RemoveStaleTemporaries(path);
  if (Exists(path) && !force) {
    return Status::Failure(path.string() + " exists; --force replaces it");
  }
  return WriteDefault(path, ops != nullptr ? *ops : RealFileOps());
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

}  // namespace ws
