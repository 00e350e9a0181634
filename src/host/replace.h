// A file replaced whole: a fresh temporary file beside it, written and
// flushed, then renamed over it, so that a reader sees the old file or the
// new one, never a mix; a step of the caller's runs just before the rename.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "host/file_ops.h"

namespace ws::host {

// The name of a temporary file: prefix and the file's own inode number in
// 16 lower-case hexadecimal digits. A file whose name holds its own inode
// number is one no user's file can be expected to be, so that a clean-up
// may tell one left by a killed run for certain.
std::string MarkedName(std::string_view prefix, ino_t inode);

// The permission bits a new file gets: 0666 less the umask.
mode_t NewFileMode();

struct Replacement {
  std::filesystem::path file;  // the path replaced (or made)
  // The descriptor of its folder (OpenFolder); -1: opened for the call.
  int folder = -1;
  std::string prefix;  // of the temporary file's marked name
  // The file replaced, as read: its owner, group and mode go to the new
  // file, as far as the process may give them. Null for a new file, which
  // gets NewFileMode().
  const struct stat* old = nullptr;
  // A file in the folder that the new text may be written into instead of
  // a fresh one, so that the replacement makes no file (null: none). It is
  // taken only when it is a regular file of one link that this process may
  // give any owner and mode (its own, or any for root), moved first to its
  // own marked name; and only where neither it nor the old file lets the
  // group or others write, and the old file lets them read: a descriptor
  // that another user opened on it while it was an earlier file then reads
  // nothing they may not read anyway, and writes nowhere (a file made
  // private since it was theirs to write is not told from one that never
  // was).
  const char* spare = nullptr;
};

// Where a replacement stopped.
enum class ReplaceStep {
  kDone,
  kCreate,  // the temporary file could not be made
  kMode,    // nor given its mode
  kWrite,   // nor written
  kSync,    // nor flushed
  kClose,   // nor closed
  kBefore,  // the caller's step refused
  kRename,  // the rename failed
  kFlush,   // the folder's flush failed, after the rename
};

struct ReplaceOutcome {
  ReplaceStep step = ReplaceStep::kDone;
  int error = 0;    // errno of the step (none for kBefore)
  ino_t inode = 0;  // the new file's, once it is in place
};

// Replaces r.file with the text that pieces make one after the other (a
// large file's unchanged part need not be copied to be written). Every failure before the rename
// removes the temporary file, so the old file stays as it was. before runs (given the folder's
// descriptor) only when a file is replaced (r.old set), after the temporary file is closed and
// before the rename; false stops the replacement there.
//
// The temporary file is made without a name (O_TMPFILE) and linked under
// its marked name, so that there is no moment at which a killed run leaves
// a file the next run could not tell for its own. Where the file system
// cannot do that, it is made under a random name and renamed to its marked
// one at once; a run killed between the two leaves an empty file that
// stays.
ReplaceOutcome ReplaceFile(FileOps& ops, const Replacement& r,
                           std::span<const std::string_view> pieces,
                           const std::function<bool(int folder)>& before);
inline ReplaceOutcome ReplaceFile(FileOps& ops, const Replacement& r, std::string_view text,
                                  const std::function<bool(int folder)>& before) {
  const std::string_view pieces[] = {text};
  return ReplaceFile(ops, r, pieces, before);
}

}  // namespace ws::host
