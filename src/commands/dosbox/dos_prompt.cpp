// DRIVEMAP at the DOS prompt: the program written into the session's folder,
// the requests taken and checked, and the server that answers them.
#include "commands/dosbox/dos_prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <future>
#include <ostream>
#include <utility>

#include "commands/dosbox/leftovers.h"
#include "commands/report.h"
#include "dos/drivemap.h"
#include "host/descriptor.h"
#include "host/io.h"
#include "pc/hostpath.h"
#include "pc/workstation.h"
#include "state/model.h"
#include "state/names.h"
#include "system/driver/console.h"
#include "system/driver/driver.h"
#include "system/shell/bound_machine.h"
#include "system/shell/shell.h"
#include "wsfile/history.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::cmd::dosbox {

namespace {

namespace fs = std::filesystem;

// The names DOS and wsctl use in the folder. DOSBox opens a file that the
// host made while it runs only by its name in upper case.
constexpr const char* kRequestName = "REQUEST.TXT";
constexpr const char* kTakenName = "TAKEN.REQ";
constexpr const char* kReplyTemporary = "REPLY.TMP";
constexpr const char* kReplyName = "REPLY.TXT";
constexpr const char* kProgramName = "DRIVEMAP.COM";
// Where the parameter file a request names is linked under its DOS name,
// beside the folder, out of DOS's sight.
constexpr const char* kNamesFolder = "names";
// The history's name for a run from DOS.
constexpr const char* kDosProgram = "drivemap (in DOS)";

// What DOS reads of a reply after its console bytes.
constexpr std::size_t kActionsMax = 16383;
constexpr std::size_t kConsoleMax = 16 * 1024 * 1024;
// Folders held for mounts made during a session, at most.
constexpr std::size_t kHeldMax = 512;

std::string Letter(int drive) {
  return std::string(1, static_cast<char>('A' + drive));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

// A reply: header, console bytes, action lines.
std::string ReplyBytes(std::uint16_t number, int status, std::string_view console,
                       std::string_view actions) {
  std::string bytes = "DMRP";
  bytes.push_back(static_cast<char>(number & 0xFF));
  bytes.push_back(static_cast<char>(number >> 8));
  bytes.push_back(static_cast<char>(status & 0xFF));
  const auto size = static_cast<std::uint32_t>(console.size());
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  bytes += console;
  bytes += actions;
  return bytes;
}

// Writes the reply whole under a name of its own, then gives it DOS's name.
Status WriteReply(int folder, std::string_view bytes) {
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = ::openat(folder, kReplyTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0 && errno == EEXIST) {
      ::unlinkat(folder, kReplyTemporary, 0);  // a killed run's, or planted
    }
  }
  if (fd < 0) {
    return Status::Failure(std::string("cannot write ") + kReplyTemporary + ": " +
                           host::Why(errno));
  }
  const bool written = host::WriteAll(fd, bytes);
  const int why = errno;
  if (::close(fd) != 0 || !written ||
      ::renameat(folder, kReplyTemporary, folder, kReplyName) != 0) {
    const int error = written ? errno : why;
    ::unlinkat(folder, kReplyTemporary, 0);
    return Status::Failure(std::string("cannot write ") + kReplyName + ": " + host::Why(error));
  }
  return {};
}

// The drive and DOS path of a parameter file's name: X:PATH on drive X,
// else on the default drive.
std::pair<int, std::string_view> DriveAndPath(std::string_view name, char defaultDrive) {
  if (name.size() >= 2 && name[1] == ':') {
    const char letter = UpperAscii(name.substr(0, 1))[0];
    if (letter >= 'A' && letter <= 'Z') {
      return {letter - 'A', name.substr(2)};
    }
  }
  return {defaultDrive - 'A', name};
}

}  // namespace

std::string DrivemapProgram(char drive, int waitSeconds) {
  // The program reads its data right after its code (see drivemap.asm):
  // the wait, a word, then the drive.
  std::string bytes(reinterpret_cast<const char*>(dos::kDrivemap), sizeof dos::kDrivemap);
  const auto wait = static_cast<std::uint16_t>(std::clamp(waitSeconds, 1, 65535));
  bytes.push_back(static_cast<char>(wait & 0xFF));
  bytes.push_back(static_cast<char>(wait >> 8));
  bytes.push_back(drive);
  return bytes;
}

Result<DosRequest> ParseDosRequest(std::string_view bytes) {
  if (bytes.size() != kDosRequestSize) {
    return Status::Failure("it holds " + std::to_string(bytes.size()) + " bytes, not the " +
                           std::to_string(kDosRequestSize) + " of a request");
  }
  if (bytes.substr(0, 4) != "DMRQ") {
    return Status::Failure("it does not begin as a request does");
  }
  DosRequest request;
  request.number = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[4]) |
                                              static_cast<unsigned char>(bytes[5]) << 8);
  request.defaultDrive = static_cast<unsigned char>(bytes[6]);
  const std::size_t length = static_cast<unsigned char>(bytes[7]);
  if (request.defaultDrive >= 26 || length > 127) {
    return Status::Failure("its default drive or the length of its command is out of range");
  }
  request.tail = std::string(bytes.substr(8, length));
  for (std::size_t drive = 0; drive < 26; ++drive) {
    const std::string_view entry = bytes.substr(136 + drive * 65, 65);
    if (entry[0] == 0) {
      continue;
    }
    const std::string_view text = entry.substr(1);
    const std::size_t end = text.find('\0');
    if (entry[0] != 1 || end == std::string_view::npos) {
      return Status::Failure("the current directory of " + Letter(static_cast<int>(drive)) +
                             ": is not a DOS string");
    }
    request.current[drive] = std::string(text.substr(0, end));
  }
  return request;
}

Result<std::optional<DosRequest>> TakeDosRequest(int folder, const char* name) {
  if (::renameat(folder, name, folder, kTakenName) != 0) {
    if (errno == ENOENT) {
      return std::optional<DosRequest>();
    }
    return Status::Failure(std::string("cannot take it: ") + host::Why(errno));
  }
  // Closed and removed whatever it turns out to be.
  const int fd = ::openat(folder, kTakenName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int openErrno = errno;
  const host::Fd owned(fd);
  ::unlinkat(folder, kTakenName, 0);
  if (fd < 0) {
    return Status::Failure(openErrno == ELOOP ? "it is a symbolic link"
                                              : "cannot open it: " + host::Why(openErrno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return Status::Failure("cannot look at it: " + host::Why(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return Status::Failure(S_ISFIFO(info.st_mode) ? "it is a FIFO" : "it is not a regular file");
  }
  if (info.st_uid != ::geteuid()) {
    return Status::Failure("it belongs to user " + std::to_string(info.st_uid) +
                           ", not to this user");
  }
  if ((info.st_mode & S_IWOTH) != 0 ||
      ((info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid())) {
    return Status::Failure("others may write it");
  }
  if (static_cast<std::uintmax_t>(info.st_size) != kDosRequestSize) {
    return Status::Failure("it holds " + std::to_string(info.st_size) + " bytes, not the " +
                           std::to_string(kDosRequestSize) + " of a request");
  }
  // A request that grew since it was looked at is read past its size, and
  // refused by its parse.
  std::string bytes;
  if (!host::ReadWhole(host::RealFileOps(), fd, kDosRequestSize, bytes) && errno != EFBIG) {
    return Status::Failure("cannot read it: " + host::Why(errno));
  }
  Result<DosRequest> parsed = ParseDosRequest(bytes);
  if (!parsed.ok()) {
    return parsed.status();
  }
  return std::optional<DosRequest>(std::move(parsed.value()));
}

std::vector<std::string> DosWords(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < tail.size()) {
    at = tail.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(tail.find_first_of(" \t", at), tail.size());
    words.emplace_back(tail.substr(at, end - at));
    at = end;
  }
  return words;
}

Result<fs::path> MakeDosFolder(const std::string& parent) {
  std::string made = parent + "/" + PrivatePrefix() + "XXXXXX";
  // mkdtemp makes the folder 0700, for this user alone.
  if (::mkdtemp(made.data()) == nullptr) {
    return Status::Failure("cannot make a temporary folder in " + file::ShownHost(parent) + ": " +
                           host::Why(errno));
  }
  const fs::path dos = fs::path(made) / "dos";
  if (::mkdir(dos.c_str(), 0700) != 0) {
    const int why = errno;
    std::error_code ignored;
    fs::remove_all(made, ignored);
    return Status::Failure("cannot create " + file::ShownHost(dos.native()) + ": " +
                           host::Why(why));
  }
  return fs::path(made);
}

Status PrepareDosPrompt(const fs::path& folder, char drive) {
  const fs::path names = folder.parent_path() / kNamesFolder;
  if (::mkdir(names.c_str(), 0700) != 0) {
    return Status::Failure("cannot create " + file::ShownHost(names.native()) + ": " +
                           host::Why(errno));
  }
  const long long wait =
      std::chrono::duration_cast<std::chrono::seconds>(file::LockWaitFromEnvironment()).count() +
      kDosReplyMarginSeconds;
  const fs::path program = folder / kProgramName;
  const int fd = ::open(program.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool written =
      fd >= 0 && host::WriteAll(fd, DrivemapProgram(drive, static_cast<int>(wait)));
  const int why = errno;
  if (fd < 0 || ::close(fd) != 0 || !written) {
    return Status::Failure("cannot write " + file::ShownHost(program.native()) + ": " +
                           host::Why(why));
  }
  return {};
}

// What the server holds: the descriptors of the folders mounted during the
// session, and what DOS has mounted on each drive.
struct DosPromptServer::Held {
  struct Folder {
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
    bool owned = false;
  };
  std::vector<Folder> folders;
  struct Mounted {
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::array<std::optional<Mounted>, 26> mounted;
  int folder = -1;  // the DOS side's folder
  int names = -1;   // where parameter files are linked

  ~Held() {
    for (const Folder& held : folders) {
      if (held.owned) {
        ::close(held.fd);
      }
    }
    if (folder >= 0) {
      ::close(folder);
    }
    if (names >= 0) {
      ::close(names);
    }
  }

  // A descriptor of this process on the folder fd is open on: one already
  // held on it, else a copy of fd kept; -1 when no more can be held.
  int Keep(int fd, const struct stat& info) {
    for (const Folder& held : folders) {
      if (held.device == info.st_dev && held.inode == info.st_ino) {
        return held.fd;
      }
    }
    if (folders.size() >= kHeldMax) {
      return -1;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) {
      folders.push_back({info.st_dev, info.st_ino, copy, true});
    }
    return copy;
  }
};

DosPromptServer::DosPromptServer(Options options)
    : options_(std::move(options)), held_(std::make_unique<Held>()) {}

DosPromptServer::~DosPromptServer() {
  Stop();
  for (int fd : wake_) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

Status DosPromptServer::Start() {
  held_->folder = ::open(options_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (held_->folder < 0 || ::fstat(held_->folder, &info) != 0 || info.st_uid != ::geteuid() ||
      (info.st_mode & 022) != 0) {
    return Status::Failure("the DOS side's folder " + file::ShownHost(options_.folder.native()) +
                           " is not this user's, or others may write in it");
  }
  const fs::path names = options_.folder.parent_path() / kNamesFolder;
  held_->names = ::open(names.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (held_->names < 0) {
    return Status::Failure("cannot open " + file::ShownHost(names.native()) + ": " +
                           host::Why(errno));
  }
  // What DOSBox mounted from the workstation at its start.
  const DosboxConfiguration& configuration = *options_.configuration;
  for (const DosboxConfiguration::Mount& mount : configuration.mounts) {
    if (!configuration.held || mount.held < 0 ||
        static_cast<std::size_t>(mount.held) >= configuration.held->size()) {
      continue;
    }
    const int fd = (*configuration.held)[static_cast<std::size_t>(mount.held)];
    struct stat folder {};
    if (::fstat(fd, &folder) == 0) {
      held_->folders.push_back({folder.st_dev, folder.st_ino, fd, false});
      held_->mounted[static_cast<std::size_t>(mount.letter - 'A')] =
          Held::Mounted{folder.st_dev, folder.st_ino};
    }
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    return Status::Failure("cannot make a pipe: " + host::Why(errno));
  }
  // The thread starts with every signal blocked: they stay the main
  // thread's, which passes them on to DOSBox.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  try {
    thread_ = std::thread([this, &ready] {
      // Parameter files are opened by their DOS names, from a working
      // folder of this thread's own.
      if (::unshare(CLONE_FS) == 0 && ::fchdir(held_->names) != 0) {
        ::close(held_->names);
        held_->names = -1;
      }
      ready.set_value();
      Serve();
    });
  } catch (const std::exception& e) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return Status::Failure(std::string("cannot start serving DOS: ") + e.what());
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  started.wait();
  return {};
}

void DosPromptServer::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  stop_ = true;
  const char byte = 0;
  [[maybe_unused]] const ssize_t said = ::write(wake_[1], &byte, 1);
  thread_.join();
}

void DosPromptServer::Serve() {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const host::Fd watching(watch);
  const bool watched =
      watch >= 0 && ::inotify_add_watch(watch, options_.folder.c_str(),
                                        IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE) >= 0;
  while (!stop_) {
    // Woken by a change in the folder or by Stop; looked at once a second
    // all the same (every 50 ms without inotify).
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {watch, POLLIN, 0}};
    ::poll(fds, watched ? 2 : 1, watched ? 1000 : 50);
    if (watched) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
    if (stop_) {
      break;
    }
    for (;;) {
      Result<std::optional<DosRequest>> taken = TakeDosRequest(held_->folder, kRequestName);
      if (!taken.ok()) {
        Complain(*options_.err, "dosbox: refused a request in " +
                                    file::ShownHost(options_.folder.native()) + ": " +
                                    taken.message());
        options_.err->flush();
        continue;
      }
      if (!taken.value()) {
        break;
      }
      Answer(held_->folder, *taken.value());
    }
  }
}

void DosPromptServer::Answer(int folder, const DosRequest& request) {
  const std::vector<std::string> words = DosWords(request.tail);
  file::SetHistoryRun(kDosProgram, words);
  std::string console;
  std::string actions;
  int status = 1;
  auto reply = [&] {
    if (const Status written =
            WriteReply(folder, ReplyBytes(request.number, status, console, actions));
        !written.ok()) {
      Complain(*options_.err, "dosbox: " + written.message());
    }
  };
  const std::size_t own = static_cast<std::size_t>(options_.drive - 'A');
  {
    // Locked, loaded, run and saved as drivemap on the host does it.
    Result<file::WorkstationFile> opened = file::WorkstationFile::Open(
        options_.workstation,
        {file::Access::kWrite, file::LockWaitFromEnvironment(), false, nullptr});
    if (!opened.ok()) {
      console = "drivemap: " + opened.message() + "\r\n";
      reply();
      return;
    }
    State state = opened.value().state();
    // DOS's default drive and current directories, where DOS shows the
    // workstation's drive.
    const auto defaultDrive = static_cast<std::size_t>(request.defaultDrive);
    if (defaultDrive != own && held_->mounted[defaultDrive]) {
      state.defaultDrive = static_cast<char>('A' + defaultDrive);
    }
    std::unique_ptr<pc::Workstation> machine;
    try {
      machine = std::make_unique<pc::Workstation>(state);
    } catch (const std::exception& e) {
      console = "drivemap: " + opened.value().path().string() + ": " + e.what() + "\r\n";
      reply();
      return;
    }
    drivemap::BindMachine(machine.get());
    for (std::size_t drive = 0; drive < 26; ++drive) {
      if (drive != own && held_->mounted[drive] && request.current[drive]) {
        const std::string path = Letter(static_cast<int>(drive)) + ":\\" + *request.current[drive];
        drivemap::ChangeDirectory(path.c_str());  // where it fails, the workstation's stays
      }
    }
    const State before = machine->Snapshot();

    // A parameter file by its DOS name: linked under that name, in this
    // thread's working folder, to the file found through the workstation's
    // drives; a name that finds nothing is not there, and drivemap says so.
    std::string linked;
    int parameterFile = -1;
    if (!words.empty() && words[0].size() > 1 && words[0][0] == '@' && held_->names >= 0) {
      const std::string name = words[0].substr(1);
      const auto [drive, path] = DriveAndPath(name, before.defaultDrive);
      DriveView view;
      std::vector<std::string> components;
      fs::path found;
      if (name.find('/') == std::string::npos && name != "." && name != ".." &&
          ViewDrive(before, drive, view) == 0 &&
          ApplyDosPath(view, path, components) == PathError::kNone &&
          pc::Locate(view.folder, components, pc::EntryType::kFile, found, nullptr,
                     &parameterFile) == PathError::kNone) {
        const std::string target = "/proc/self/fd/" + std::to_string(parameterFile);
        if (::symlinkat(target.c_str(), held_->names, name.c_str()) == 0) {
          linked = name;
        }
      }
    }
    std::vector<std::string> arguments{"drivemap"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : arguments) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    drivemap::SetConsoleCapture(&console);
    status = drivemap::main(static_cast<int>(arguments.size()), argv.data());
    drivemap::SetConsoleCapture(nullptr);
    drivemap::BindMachine(nullptr);
    if (!linked.empty()) {
      ::unlinkat(held_->names, linked.c_str(), 0);
    }
    if (parameterFile >= 0) {
      ::close(parameterFile);
    }
    if (console.size() > kConsoleMax) {
      console.resize(kConsoleMax);
    }

    State after = machine->Snapshot();
    if (after == before) {
      reply();  // nothing changed: nothing for DOS to do
      return;
    }
    const State saved = after;
    if (const Status written = opened.value().Save(std::move(after)); !written.ok()) {
      console += "drivemap: " + written.message() + "\r\n";
      status = 1;
      reply();
      return;
    }
    after = saved;

    // What DOS must do to show the new state: the export's rules, each
    // drive's folder through a descriptor held here.
    const DosboxConfiguration next =
        BuildDosboxConfiguration(after, opened.value().path(), true, options_.drive);
    std::array<const DosboxConfiguration::Mount*, 26> wanted{};
    for (const DosboxConfiguration::Mount& mount : next.mounts) {
      wanted[static_cast<std::size_t>(mount.letter - 'A')] = &mount;
    }
    std::string notices;
    const std::string pid = std::to_string(::getpid());
    for (std::size_t drive = 0; drive < 26; ++drive) {
      const std::string letter = Letter(static_cast<int>(drive));
      const bool changed = !(before.drives[drive] == after.drives[drive]);
      if (changed) {
        for (const std::string& problem : next.problems) {
          if (problem.rfind(letter + ": ", 0) == 0) {
            notices += "E " + problem + "\r\n";
          }
        }
      }
      if (drive == own) {
        if (changed) {
          notices += "E " + letter +
                     ": is the drive of DRIVEMAP itself in this DOS session: DOS keeps it; the "
                     "mapping shows in the next session\r\n";
        }
        continue;
      }
      std::optional<Held::Mounted>& now = held_->mounted[drive];
      const DosboxConfiguration::Mount* mount = wanted[drive];
      if (mount == nullptr) {
        if (now) {
          actions += "M -u " + letter + "\r\n";
          now.reset();
        }
        continue;
      }
      const int fd = (*next.held)[static_cast<std::size_t>(mount->held)];
      struct stat info {};
      if (::fstat(fd, &info) != 0) {
        continue;
      }
      const std::string directory = letter + ":" + (mount->current.empty() ? "\\" : mount->current);
      if (!now || now->device != info.st_dev || now->inode != info.st_ino) {
        const int kept = held_->Keep(fd, info);
        if (kept < 0) {
          notices += "E " + letter + ": cannot be mounted: too many folders are held\r\n";
          continue;
        }
        if (now) {
          actions += "M -u " + letter + "\r\n";
        }
        actions += "M " + letter + " \"/proc/" + pid + "/fd/" + std::to_string(kept) + "\"\r\n";
        actions += "C " + directory + "\r\n";
        now = Held::Mounted{info.st_dev, info.st_ino};
      } else if (request.current[drive] &&
                 !EqualNoCase("\\" + *request.current[drive],
                              mount->current.empty() ? "\\" : mount->current)) {
        actions += "C " + directory + "\r\n";
      }
    }
    actions += "P " + next.path + "\r\n";
    if (actions.size() + notices.size() <= kActionsMax) {
      actions += notices;
    }
  }
  reply();
}

}  // namespace ws::cmd::dosbox
