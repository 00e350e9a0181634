/*
 * Opens a lock file and takes a flock on it by polling. The descriptor from OpenLockFile goes to
 * LockWithin; the lock belongs to that open file description and ends when its last descriptor is
 * closed.
 */
#include "host/lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

namespace ws::host {

namespace {

constexpr std::chrono::milliseconds kLockPoll{20};

}  // namespace

int OpenLockFile(FileOps& ops, const char* path, const std::function<void(int)>& made) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW;
  int error = 0;
  // A lock file that another run makes or removes between the two opens
  // sends the loop round again; a few rounds settle it.
  for (int round = 0; round < 8; ++round) {
    int fd = ops.Open(AT_FDCWD, path, O_RDWR | kFlags);
    if (fd >= 0) {
      return fd;
    }
    error = errno;
    if (error != ENOENT) {
      break;
    }
    fd = ops.Open(AT_FDCWD, path, O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
    if (fd >= 0) {
      made(fd);
      return fd;
    }
    error = errno;
    if (error != EEXIST) {
      break;
    }
  }
  // Reached with EACCES, say, or after eight lost rounds. When this open fails too, the earlier
  // error is the one reported, unless a link now stands there.
  if (error != ELOOP) {
    const int fd = ops.Open(AT_FDCWD, path, O_RDONLY | kFlags);
    if (fd >= 0) {
      return fd;
    }
    if (errno == ELOOP) {
      error = ELOOP;
    }
  }
  errno = error;
  return -1;
}

Locked LockWithin(FileOps& ops, int fd, bool exclusive, std::chrono::milliseconds wait,
                  std::chrono::milliseconds noticeAfter, const std::function<void()>& waiting) {
  const int operation = exclusive ? LOCK_EX : LOCK_SH;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + wait;
  bool told = false;
  for (;;) {
    if (ops.Lock(fd, operation | LOCK_NB) == 0) {
      return Locked::kYes;
    }
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (error != EWOULDBLOCK) {
      return Locked::kFailed;
    }
    // The clock is read after a try, so a wait of 0 still makes one. With 50 ms, tries fall near
    // 0, 20, 40 and 60 ms, and the last gives up.
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return Locked::kTimedOut;
    }
    if (!told && now - start >= noticeAfter) {
      waiting();
      told = true;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

}  // namespace ws::host
