/*
 * Forwards each host file-system call to the one system or C library call behind it, with
 * arguments, result and errno passed through untouched. Nothing is retried here: an interrupted
 * call or a short count reaches the caller, and loops such as WriteAll and ReadWhole take it up
 * again. The object holds no state, so a single shared instance serves as the real file system.
 */
#include "host/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ws::host {

int FileOps::Open(int folder, const char* name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}
int FileOps::MakeTemporary(char* pattern, int flags) {
  // The X's that end pattern are overwritten with the name chosen, so it must be a writable
  // buffer.
  return ::mkostemp(pattern, flags);
}
ssize_t FileOps::Read(int fd, void* data, std::size_t size) {
  return ::read(fd, data, size);
}
ssize_t FileOps::Write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
int FileOps::Truncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}
ssize_t FileOps::ReadAttribute(int fd, const char* name, void* data, std::size_t size) {
  return ::fgetxattr(fd, name, data, size);
}
int FileOps::WriteAttribute(int fd, const char* name, const void* data, std::size_t size) {
  // Flags of 0 create the attribute or replace the one there.
  return ::fsetxattr(fd, name, data, size, 0);
}
int FileOps::RemoveAttribute(int fd, const char* name) {
  return ::fremovexattr(fd, name);
}

ssize_t FileOps::ReadFolder(int fd, void* buffer, std::size_t size) {
  return ::getdents64(fd, buffer, size);
}
off_t FileOps::Seek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}
int FileOps::Stat(int folder, const char* name, struct stat& info, int flags) {
  return ::fstatat(folder, name, &info, flags);
}
int FileOps::StatOf(int fd, struct stat& info) {
  return ::fstat(fd, &info);
}
int FileOps::Lock(int fd, int operation) {
  return ::flock(fd, operation);
}
int FileOps::Chown(int fd, uid_t user, gid_t group) {
  return ::fchown(fd, user, group);
}
int FileOps::Chmod(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}
int FileOps::Link(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return ::linkat(fromFolder, from, toFolder, to, flags);
}
int FileOps::RenameAt(int fromFolder, const char* from, int toFolder, const char* to,
                      unsigned flags) {
  return ::renameat2(fromFolder, from, toFolder, to, flags);
}
int FileOps::Unlink(int folder, const char* name, int flags) {
  return ::unlinkat(folder, name, flags);
}
int FileOps::Rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int FileOps::SyncFile(int fd) {
  return ::fsync(fd);
}
int FileOps::SyncFolder(int fd) {
  // The same call as SyncFile; a method of its own lets a test fail the folder's flush alone.
  return ::fsync(fd);
}
int FileOps::Close(int fd) {
  return ::close(fd);
}

FileOps& RealFileOps() {
  // Initialised once, on the first call, even when threads race to it.
  static FileOps ops;
  return ops;
}

}  // namespace ws::host
