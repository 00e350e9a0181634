#include "wsfile/default.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "dos/line.h"
#include "host/io.h"
#include "state/model.h"
#include "state/names.h"

namespace ws::file {

namespace {

constexpr NetAddress kSrvAddress{0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr NetAddress kSrv2Address{0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr NetAddress kFarAddress{0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

std::vector<BinderyObject> DefaultBindery() {
  return {{.name = "SRV", .address = kSrvAddress, .byName = true},
          {.name = "SRV2", .address = kSrv2Address, .byName = true},
          {.name = "FAR", .address = kFarAddress}};
}

// Folders relative to the file's folder, and the files put in them.
const std::vector<std::string>& DefaultFolders() {
  static const std::vector<std::string> folders = {
      "drives/c/DOS",
      "servers/srv/sys/PUBLIC/UTIL",
      "servers/srv/sys/LOGIN",
      "servers/srv/sys/SYSTEM",
      "servers/srv/vol1/APPS/UTIL",
      "servers/srv/vol1/HOME",
      "servers/srv2/sys/PUBLIC",
      "servers/srv2/sys/DATA",
  };
  return folders;
}

const std::vector<std::string>& DefaultFiles() {
  static const std::vector<std::string> files = {
      "drives/c/COMMAND.COM",
      "drives/c/AUTOEXEC.BAT",
      "drives/c/DOS/EDIT.COM",
      "drives/c/DOS/FORMAT.COM",
      "drives/c/DOS/MEM.EXE",
      "drives/c/DOS/XCOPY.EXE",
      "servers/srv/sys/PUBLIC/MENU.EXE",
      "servers/srv/sys/PUBLIC/UTIL/DUMP.COM",
      "servers/srv/vol1/APPS/LEDGER.EXE",
      "servers/srv/vol1/APPS/UTIL/PACK.COM",
      "servers/srv2/sys/PUBLIC/REPORT.EXE",
  };
  return files;
}

// An empty file to write, made without a name in folder: its descriptor, or
// -1 with errno. Where the file system cannot make one without a name, it
// is made under a hidden name, put in named.
int NewTemporary(const std::filesystem::path& folder, std::string& named) {
  named.clear();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    named = (folder / ".default-XXXXXX").string();
    fd = ::mkostemp(named.data(), O_CLOEXEC);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (fd < 0) {
      named.clear();
    } else if (::fchmod(fd, 0666 & ~mask) != 0) {
      // It keeps the mode mkostemp gave it.
    }
  }
  return fd;
}

// Gives the temporary file fd (named, when it has a name) the name to.
// A link fails on any name there, a link to nothing too: nothing is
// written through one.
int Link(int fd, const std::string& named, const std::string& to) {
  if (!named.empty()) {
    return ::link(named.c_str(), to.c_str());
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}

// Puts a file holding text at file, whole or not at all: it is written and
// flushed without a name (or under a hidden one) and only then given its
// name, so that a run killed, or a disk that fills, never leaves it short.
// A file there already is kept, but for an empty one, which a run that
// could not finish it left, and which is replaced by a rename. Nothing is
// made through a link: a link to a file is kept as the user's, one to
// nothing is refused.
Status WriteNewFile(const std::filesystem::path& file, const std::string& text) {
  struct stat there {};
  bool mend = false;
  if (::lstat(file.c_str(), &there) == 0) {
    struct stat target {};
    if (S_ISLNK(there.st_mode) && ::stat(file.c_str(), &target) != 0) {
      return Status::Failure("cannot create " + file.string() +
                             ": it is a symbolic link to nothing, which is not followed; "
                             "remove it");
    }
    mend = S_ISREG(there.st_mode) && there.st_size == 0;
    if (!mend) {
      return {};
    }
  } else if (errno != ENOENT) {
    return Status::Failure("cannot create " + file.string() + ": " + std::strerror(errno));
  }
  const std::filesystem::path folder = file.parent_path();
  std::string named;
  const int fd = NewTemporary(folder, named);
  if (fd < 0) {
    return Status::Failure("cannot write " + file.string() + ": " + std::strerror(errno));
  }
  struct stat made {};
  int placed = host::WriteAll(fd, text) && ::fsync(fd) == 0 && ::fstat(fd, &made) == 0 ? 0 : -1;
  if (placed == 0 && mend && named.empty()) {
    // A name of its own first, for the rename over the empty file.
    named = (folder / (".default-" + std::to_string(made.st_ino))).string();
    placed = Link(fd, {}, named);
    if (placed != 0) {
      named.clear();
    }
  }
  if (placed == 0 && mend) {
    placed = ::rename(named.c_str(), file.c_str());
    if (placed == 0) {
      named.clear();
    }
  } else if (placed == 0) {
    placed = Link(fd, named, file.string());
  }
  const int error = errno;
  ::close(fd);
  if (!named.empty()) {
    ::unlink(named.c_str());
  }
  if (placed == 0 || (error == EEXIST && !mend)) {
    return {};  // made, or made meanwhile by another hand and kept as any file there
  }
  return Status::Failure("cannot write " + file.string() + ": " + std::strerror(error));
}

bool Local(const std::string& relative) {
  return relative.rfind("drives/", 0) == 0;
}

// Where a file of relative lives as DOS names it: C:\DOS for
// drives/c/DOS/EDIT.COM, SRV\VOL1:APPS for servers/srv/vol1/APPS/LEDGER.EXE.
std::string DosLocation(std::string_view relative) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= relative.size();) {
    const std::size_t end = std::min(relative.find('/', at), relative.size());
    parts.emplace_back(relative.substr(at, end - at));
    at = end + 1;
  }
  parts.pop_back();  // the file's own name
  const bool local = parts.size() >= 2 && parts[0] == "drives";
  std::string where = local ? UpperAscii(parts[1]) + ":\\"
                            : UpperAscii(parts.at(1)) + "\\" + UpperAscii(parts.at(2)) + ":";
  for (std::size_t i = local ? 2 : 3; i < parts.size(); ++i) {
    where += (where.back() == '\\' || where.back() == ':' ? "" : "\\") + parts[i];
  }
  return where;
}

}  // namespace

std::string DosLineProgram(std::string_view line, std::uint8_t exitCode) {
  // The program reads its data right after its code: the exit code, the
  // text's length (a little-endian word), the text.
  const std::string text = std::string(line) + "\r\n";
  const auto length = static_cast<std::uint16_t>(text.size());
  const char data[] = {static_cast<char>(exitCode), static_cast<char>(length & 0xFF),
                       static_cast<char>(length >> 8)};
  return std::string(reinterpret_cast<const char*>(dos::kLine), sizeof dos::kLine) +
         std::string(data, sizeof data) + text;
}

std::string DefaultFileContent(std::string_view relative) {
  const std::string name(relative.substr(relative.rfind('/') + 1));
  const std::string line = name + " on " + DosLocation(relative);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".BAT") {
    return "@ECHO OFF\r\nECHO " + line + "\r\n";
  }
  return DosLineProgram(line);
}

State DefaultState() {
  State state{
      .dosMajor = 5,
      .dosMinor = 0,
      .defaultDrive = 'C',
      .localDrives = 3,
      .environmentParagraphs = 32,
      .environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"},
      .connections = {{.slot = 1,
                       .server = "SRV",
                       .handles = {{.number = 1,
                                    .directory = "SYS:LOGIN",
                                    .kind = HandleKind::kPermanent,
                                    .drive = 'F'}}},
                      {.slot = 2, .server = "SRV2"}},
      .preferredConnection = 0,
      .primaryConnection = 1,
      .servers = {{.name = "SRV",
                   .address = kSrvAddress,
                   .versionMajor = 3,
                   .versionMinor = 11,
                   .volumes = {{.name = "SYS", .folder = "servers/srv/sys"},
                               {.name = "VOL1", .folder = "servers/srv/vol1"}},
                   .bindery = DefaultBindery()},
                  {.name = "SRV2",
                   .address = kSrv2Address,
                   .versionMajor = 3,
                   .versionMinor = 12,
                   .volumes = {{.name = "SYS", .folder = "servers/srv2/sys"}},
                   .bindery = DefaultBindery()}},
  };
  state.drives['A' - 'A'] = {.status = kStatusLocal};
  state.drives['B' - 'A'] = {.status = kStatusLocal};
  state.drives['C' - 'A'] = {.status = kStatusLocal, .folder = "drives/c"};
  state.drives['F' - 'A'] = {.status = kStatusPermanent, .connection = 1, .handle = 1};
  return state;
}

State EmptyState() {
  State state = DefaultState();
  state.drives['F' - 'A'] = Drive{};
  state.connections.clear();
  state.primaryConnection = 0;
  state.servers.clear();
  return state;
}

Status CreateDefaultFolders(const std::filesystem::path& baseFolder, bool servers) {
  for (const std::string& folder : DefaultFolders()) {
    if (!servers && !Local(folder)) {
      continue;
    }
    std::error_code error;
    std::filesystem::create_directories(baseFolder / folder, error);
    if (error) {
      return Status::Failure("cannot create " + (baseFolder / folder).string() + ": " +
                             error.message());
    }
  }
  for (const std::string& name : DefaultFiles()) {
    if (!servers && !Local(name)) {
      continue;
    }
    const std::filesystem::path file = baseFolder / name;
    if (Status made = WriteNewFile(file, DefaultFileContent(name)); !made.ok()) {
      return made;
    }
  }
  return {};
}

}  // namespace ws::file
