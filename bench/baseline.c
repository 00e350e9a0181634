/* The floor for a run that keeps a workstation file safely: takes the
 * exclusive lock on the lock file beside it, reads the file, and writes the
 * same bytes back through a temporary file in the same folder with fsync,
 * rename and an fsync of the folder. Nothing is parsed or changed.
 *
 * Usage: drivemap_baseline FILE */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* Reads errno as it stands at the call and returns 1, so main can pass the result straight on as
   its exit status. */
static int Fail(const char* what, const char* file) {
  fprintf(stderr, "drivemap_baseline: %s %s: %s\n", what, file, strerror(errno));
  return 1;
}

/* Returns 1 once all bytes are out, 0 on an error. A write may take fewer bytes than asked, so
   data and left move on by n; zero bytes to write counts as success. */
static int WriteAll(int fd, const char* data, size_t left) {
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return 0;
    }
    data += n;
    left -= (size_t)n;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: drivemap_baseline FILE\n");
    return 2;
  }
  const char* file = argv[1];
  const size_t length = strlen(file);
  /* The sizeof of a literal counts its NUL: "a.txt" needs 5 + 6 = 11 bytes. */
  char* lockName = malloc(length + sizeof ".lock");
  char* temp = malloc(length + sizeof ".tmp-XXXXXX");
  char* folder = malloc(length + 2);
  if (lockName == NULL || temp == NULL || folder == NULL) {
    return Fail("no memory for", file);
  }
  memcpy(lockName, file, length);
  memcpy(lockName + length, ".lock", sizeof ".lock");
  memcpy(temp, file, length);
  memcpy(temp + length, ".tmp-XXXXXX", sizeof ".tmp-XXXXXX");
  const char* slash = strrchr(file, '/');
  if (slash == NULL) {
    strcpy(folder, ".");
  } else {
    /* "/srv/data" gives 4 and "/srv"; "/data" gives 1, keeping the slash itself as the root
       folder. */
    const size_t end = slash == file ? 1 : (size_t)(slash - file);
    memcpy(folder, file, end);
    folder[end] = '\0';
  }

  /* The lock sits on a file of its own because the rename below puts a new inode under the data
     file's name. */
  const int lock = open(lockName, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    return Fail("cannot lock", lockName);
  }
  const int in = open(file, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) {
    return Fail("cannot read", file);
  }
  size_t size = 0;
  /* One spare byte lets the read that reports the end run without growing the buffer. */
  size_t room = (size_t)info.st_size + 1;
  char* text = malloc(room);
  if (text == NULL) {
    return Fail("no memory for", file);
  }
  for (;;) {
    /* A read with no room left would return 0 and pass for the end of the file. */
    if (size == room) {
      room *= 2;
      text = realloc(text, room);
      if (text == NULL) {
        return Fail("no memory for", file);
      }
    }
    const ssize_t n = read(in, text + size, room - size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Fail("cannot read", file);
    }
    if (n == 0) {
      break;
    }
    size += (size_t)n;
  }
  close(in);

  /* Fills in the X's of temp, which the rename and unlink below use. */
  const int out = mkostemp(temp, O_CLOEXEC);
  if (out < 0) {
    return Fail("cannot create a temporary file beside", file);
  }
  /* The order matters: the data is flushed before the rename makes it visible under the real name. */
  if (fchmod(out, info.st_mode & 07777) != 0 || !WriteAll(out, text, size) || fsync(out) != 0 ||
      close(out) != 0 || rename(temp, file) != 0) {
    unlink(temp);
    return Fail("cannot save", file);
  }
  /* The rename changes the folder's entries, which fsync on the file alone need not flush. */
  const int flushed = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (flushed < 0 || fsync(flushed) != 0) {
    return Fail("cannot flush the folder of", file);
  }
  close(flushed);
  close(lock);
  return 0;
}
