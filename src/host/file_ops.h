// The host's file-system calls that the workstation file's store and its
// history make, behind one interface, so that a test can make any of them
// fail, write short, or stop the process there. FileOps itself is the real
// file system; a test derives from it and overrides the calls it breaks.
//
// The calls of a run that saves, in order:
//   open     the workstation file's path resolved (Stat), and the lock file
//            beside it (Open; one just made gets the file's owner: Stat,
//            Chown, Chmod)
//   lock     flock, polled until it is taken or the wait is over (Lock)
//   scan     the file's folder (Open, StatOf) and the seal the last save
//            set on the lock file (ReadAttribute); where the seal does not
//            vouch for the folder, its listing (ReadFolder), removing the
//            temporary files that killed runs left (Stat, Unlink), and
//            noting the history's entries there
//   read     the workstation file (Open, StatOf, Read)
//   save     the seal taken off (RemoveAttribute); a temporary file beside
//            it (the history's spare: Stat, RenameAt, Open, StatOf; else
//            Open with O_TMPFILE and Link, or MakeTemporary and RenameAt),
//            given the old file's owner and
//            mode (Chown, Chmod), written whole (Write; a spare cut to
//            its length, Truncate), flushed (SyncFile) and closed (Close)
//   history  the step before the rename: the history's survey (Seek,
//            ReadFolder, Open, Read, Stat, StatOf), its pruning (Unlink,
//            RenameAt; the oldest entry past its length kept as the spare,
//            RenameAt), the record appended (Open, Write) and the replaced
//            file linked into it (Link; a copy, Write and SyncFile, where
//            links fail)
//   rename   the temporary file over the workstation file (Rename)
//   flush    the folder, which holds the new file and the history's entry
//            (SyncFolder)
//   seal     what the folder holds now, set on the lock file (StatOf,
//            WriteAttribute)
// Every descriptor but the temporary file's is closed by Fd, straight
// through close(2); the temporary file's close is Close, since a failed
// close there may mean lost data.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace ws::host {

class FileOps {
 public:
  virtual ~FileOps() = default;
  // As openat(2); folder AT_FDCWD for a path.
  virtual int Open(int folder, const char* name, int flags, mode_t mode = 0);
  // As mkostemp(3).
  virtual int MakeTemporary(char* pattern, int flags);
  // As read(2), write(2), getdents64(2) and lseek(2).
  virtual ssize_t Read(int fd, void* data, std::size_t size);
  virtual ssize_t Write(int fd, const void* data, std::size_t size);
  virtual ssize_t ReadFolder(int fd, void* buffer, std::size_t size);
  virtual off_t Seek(int fd, off_t offset, int whence);
  // As ftruncate(2), of a spare file written shorter than it was.
  virtual int Truncate(int fd, off_t length);
  // As fgetxattr(2), fsetxattr(2) and fremovexattr(2), of the lock file's
  // seal.
  virtual ssize_t ReadAttribute(int fd, const char* name, void* data, std::size_t size);
  virtual int WriteAttribute(int fd, const char* name, const void* data, std::size_t size);
  virtual int RemoveAttribute(int fd, const char* name);
  // As fstatat(2) (folder AT_FDCWD for a path) and fstat(2).
  virtual int Stat(int folder, const char* name, struct stat& info, int flags = 0);
  virtual int StatOf(int fd, struct stat& info);
  // As flock(2), fchown(2) and fchmod(2).
  virtual int Lock(int fd, int operation);
  virtual int Chown(int fd, uid_t user, gid_t group);
  virtual int Chmod(int fd, mode_t mode);
  // As linkat(2), renameat2(2) and unlinkat(2).
  virtual int Link(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  virtual int RenameAt(int fromFolder, const char* from, int toFolder, const char* to,
                       unsigned flags = 0);
  virtual int Unlink(int folder, const char* name, int flags = 0);
  // rename(2) of the temporary file over the file it replaces.
  virtual int Rename(const char* from, const char* to);
  // fsync(2) of a file written, and of the folder that holds the file
  // after the rename.
  virtual int SyncFile(int fd);
  virtual int SyncFolder(int fd);
  // close(2) of the temporary file written.
  virtual int Close(int fd);
};

// The real file system.
FileOps& RealFileOps();

}  // namespace ws::host
