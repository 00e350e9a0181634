// A lock file shared by the runs that use one file: opened never through a
// link, and locked with a bounded wait.
#pragma once

#include <chrono>
#include <functional>

#include "host/file_ops.h"

namespace ws::host {

// Opens the lock file at path, creating it (mode 0666 less the umask) when
// it is missing; made is called with the descriptor of a file this call
// created. Never through a link: an existing lock file is opened with
// O_NOFOLLOW and a new one is made with O_EXCL, so that a link put in its
// place makes nothing. Where it may be neither created nor written, an
// existing one is opened for reading, which is enough to lock it. -1 with
// errno on failure (ELOOP: a symbolic link stands in its place).
int OpenLockFile(FileOps& ops, const char* path, const std::function<void(int)>& made);

enum class Locked {
  kYes,
  kTimedOut,  // another holder kept it for the whole wait
  kFailed,    // errno says why
};

// flock of fd, exclusive or shared, waiting at most wait. Polling keeps the
// wait bounded without signals. A wait that passes noticeAfter calls
// waiting once, so that a run held up does not look hung.
Locked LockWithin(FileOps& ops, int fd, bool exclusive, std::chrono::milliseconds wait,
                  std::chrono::milliseconds noticeAfter, const std::function<void()>& waiting);

}  // namespace ws::host
