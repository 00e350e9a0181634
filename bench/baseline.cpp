// The floor for a run that keeps a workstation file safely: takes the
// exclusive lock on the lock file beside it, reads the file, and writes the
// same bytes back through a temporary file in the same folder with fsync,
// rename and an fsync of the folder. Nothing is parsed or changed.
//
// Usage: drivemap_baseline FILE
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "drivemap_baseline: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

std::string FolderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
}

bool WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: drivemap_baseline FILE\n");
    return 2;
  }
  const std::string file = argv[1];
  const std::string lockName = file + ".lock";
  const int lock = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    return Fail("cannot lock " + lockName);
  }

  const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return Fail("cannot read " + file);
  }
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    return Fail("cannot read " + file);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Fail("cannot read " + file);
    }
    if (n == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(in);

  std::string temp = file + ".tmp-XXXXXX";
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    return Fail("cannot create a temporary file beside " + file);
  }
  if (::fchmod(out, info.st_mode & 07777) != 0 || !WriteAll(out, text) || ::fsync(out) != 0 ||
      ::close(out) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Fail("cannot save " + file);
  }
  const int folder = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::fsync(folder) != 0) {
    return Fail("cannot flush the folder of " + file);
  }
  ::close(folder);
  ::close(lock);
  return 0;
}
