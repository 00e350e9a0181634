// The seal a save leaves on the lock file (an extended attribute, so that
// the lock file itself stays empty): what the workstation file's
// folder held when the save ended (no temporary file, the history's files
// by name), and the folder's status then. A writer whose folder still has
// that status (the same change and modification times, the same size) and
// whose file is still the one the save made takes the seal's word for the
// folder instead of listing it, which in a folder of many files is most of
// a save's cost. Every writer takes the seal off before it changes anything
// in the folder, so that a run killed on the way leaves none (it writes
// over the seal a broken one of the same length, which the file system
// changes in place where taking it off would free its block); a change made
// by anyone else moves the folder's times. (On a kernel whose file times
// are coarse, a change within the same clock tick as the save that sealed
// could pass unseen; the times the kernels of now give a folder that was
// looked at since are distinct.) A file system without extended attributes
// keeps no seal, and every save lists its folder.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>

#include "host/file_ops.h"
#include "wsfile/history.h"

namespace ws::file {

// What a seal says, and whether there was one to break.
struct Seal {
  bool present = false;  // the lock file has a seal, sound or not
  bool sound = false;    // it vouches for the folder as it stands now
  ino_t file = 0;        // the workstation file's inode, as the save left it
  std::size_t size = 0;  // its length in bytes; 0 when it cannot be told
  HistoryListing history;
};

// The seal on the lock file lockFd, judged against folder, the status of
// the folder now.
Seal ReadSeal(host::FileOps& ops, int lockFd, const struct stat& folder,
              std::string_view historyPrefix);

// Sets the seal of a folder of status folder that holds the file of inode
// file and, of the history's, the files named in history (the names of
// file's history, HistoryPrefixOf). Nothing is set where the seal would not
// fit its bound. Returns the length of the seal set, 0 for none.
std::size_t WriteSeal(host::FileOps& ops, int lockFd, const struct stat& folder, ino_t file,
                      std::string_view historyPrefix, const HistoryListing& history);

// Takes the seal off, before anything in the folder changes: a seal of
// size bytes (ReadSeal's, WriteSeal's) is written over with a broken one of
// that length, any other is removed.
void BreakSeal(host::FileOps& ops, int lockFd, std::size_t size = 0);

}  // namespace ws::file
