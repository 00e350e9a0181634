#include "host/replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "host/descriptor.h"
#include "host/io.h"

namespace ws::host {

namespace {

// Moves a new temporary file to its own marked name, never over an existing
// file.
int MarkTemporary(FileOps& ops, const std::string& from, const std::string& to) {
  if (ops.RenameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return -1;
  }
  // A file system without RENAME_NOREPLACE: a link fails on an existing name
  // as well.
  if (ops.Link(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    return -1;
  }
  return ops.Unlink(AT_FDCWD, from.c_str());
}

// Creates an empty temporary file of the given mode (less the umask) in
// r's folder under its marked name, and opens it for writing; its path goes
// to temp and its status to made. -1 with errno on failure, nothing left
// behind.
int CreateTemporary(FileOps& ops, const Replacement& r, int folder, mode_t mode, std::string& temp,
                    struct stat& made) {
  int fd = ops.Open(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    if (ops.StatOf(fd, made) == 0) {
      const std::string name = MarkedName(r.prefix, made.st_ino);
      temp = (r.file.parent_path() / name).string();
      // The kernel links a descriptor's own file for its opener; older ones
      // want a privilege for that, and link it by its /proc name instead.
      if (ops.Link(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
        return fd;
      }
      if (errno == ENOENT || errno == EPERM) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (ops.Link(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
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
  std::string pattern = (r.file.parent_path() / (r.prefix + "XXXXXX")).string();
  fd = ops.MakeTemporary(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  if (ops.StatOf(fd, made) == 0) {
    temp = (r.file.parent_path() / MarkedName(r.prefix, made.st_ino)).string();
    if (MarkTemporary(ops, pattern, temp) == 0) {
      return fd;
    }
  }
  const int error = errno;
  ::close(fd);
  ops.Unlink(AT_FDCWD, pattern.c_str());
  errno = error;
  return -1;
}

// Moves r.spare in folder to its own marked name and opens it for writing
// (see Replacement::spare); its path goes to temp and its status to made.
// -1 where it cannot be taken; nothing of it is then left under a marked
// name.
int TakeSpare(FileOps& ops, const Replacement& r, int folder, std::string& temp,
              struct stat& made) {
  static const uid_t user = ::geteuid();
  struct stat info {};
  if (ops.Stat(folder, r.spare, info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      info.st_nlink != 1 || (info.st_uid != user && user != 0) || (info.st_mode & 022) != 0 ||
      r.old == nullptr || (r.old->st_mode & 066) != 044) {
    return -1;
  }
  const std::string name = MarkedName(r.prefix, info.st_ino);
  if (ops.RenameAt(folder, r.spare, folder, name.c_str(), RENAME_NOREPLACE) != 0) {
    return -1;
  }
  const int fd = ops.Open(folder, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0 && ops.StatOf(fd, made) == 0 && made.st_ino == info.st_ino &&
      made.st_dev == info.st_dev && S_ISREG(made.st_mode) && made.st_nlink == 1) {
    temp = (r.file.parent_path() / name).string();
    return fd;
  }
  if (fd >= 0) {
    ::close(fd);
  }
  // What went under the marked name is the spare still, unless another
  // program put a file of its own there meanwhile: that one stays.
  struct stat moved {};
  if (ops.Stat(folder, name.c_str(), moved, AT_SYMLINK_NOFOLLOW) == 0 &&
      moved.st_ino == info.st_ino && moved.st_dev == info.st_dev) {
    ops.Unlink(folder, name.c_str());
  }
  return -1;
}

}  // namespace

std::string MarkedName(std::string_view prefix, ino_t inode) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(inode));
  return std::string(prefix) + digits;
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

ReplaceOutcome ReplaceFile(FileOps& ops, const Replacement& r,
                           std::span<const std::string_view> pieces,
                           const std::function<bool(int folder)>& before) {
  Fd opened(r.folder < 0 ? OpenFolder(ops, r.file.parent_path().c_str()) : -1);
  const int folder = r.folder < 0 ? opened.get() : r.folder;
  const struct stat* old = r.old;
  const mode_t mode = old != nullptr ? old->st_mode & 07777 : NewFileMode();
  std::string temp;
  struct stat made {};
  int fd = folder < 0 || r.spare == nullptr ? -1 : TakeSpare(ops, r, folder, temp, made);
  if (fd < 0 && folder >= 0) {
    fd = CreateTemporary(ops, r, folder, mode & 0777, temp, made);
  }
  if (fd < 0) {
    return {ReplaceStep::kCreate, errno};
  }
  auto fail = [&](ReplaceStep step, int error) {
    if (fd >= 0) {
      ::close(fd);
    }
    ops.Unlink(AT_FDCWD, temp.c_str());
    return ReplaceOutcome{step, error};
  };
  // The owner and group first: a change of owner clears the set-id bits
  // that the mode then puts back. A process that may not give the file away
  // keeps what it may (its group, say); the file is still saved.
  const bool same = old == nullptr || (made.st_uid == old->st_uid && made.st_gid == old->st_gid);
  const bool owned = same || ops.Chown(fd, old->st_uid, old->st_gid) == 0;
  if (!owned && made.st_gid != old->st_gid &&
      ops.Chown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
    // Not even the group may be given: the file is saved as this process's.
  }
  // A file made with its mode already (the umask took nothing from it) and
  // given to no one keeps it.
  if ((!same || (made.st_mode & 07777) != mode) && ops.Chmod(fd, mode) != 0) {
    return fail(ReplaceStep::kMode, errno);
  }
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    if (!WriteAll(ops, fd, piece)) {
      return fail(ReplaceStep::kWrite, errno);
    }
    size += piece.size();
  }
  if (made.st_size > static_cast<off_t>(size) && ops.Truncate(fd, static_cast<off_t>(size)) != 0) {
    return fail(ReplaceStep::kWrite, errno);
  }
  if (ops.SyncFile(fd) != 0) {
    return fail(ReplaceStep::kSync, errno);
  }
  if (ops.Close(std::exchange(fd, -1)) != 0) {
    return fail(ReplaceStep::kClose, errno);
  }
  if (old != nullptr && !before(folder)) {
    return fail(ReplaceStep::kBefore, 0);
  }
  if (ops.Rename(temp.c_str(), r.file.c_str()) != 0) {
    return fail(ReplaceStep::kRename, errno);
  }
  // The new file is in place now; only its lasting through a crash is at
  // stake, and that is still reported.
  if (ops.SyncFolder(folder) != 0) {
    return {ReplaceStep::kFlush, errno, made.st_ino};
  }
  return {ReplaceStep::kDone, 0, made.st_ino};
}

}  // namespace ws::host
