#include "commands/dosbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "commands/wsctl.h"
#include "pc/hostpath.h"
#include "pc/which.h"
#include "state/model.h"
#include "state/result.h"
#include "wsfile/descriptor.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws {

namespace {

namespace fs = std::filesystem;

std::string DriveName(int drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

bool HasControlByte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      return true;
    }
  }
  return false;
}

// DOSBox reads [autoexec] as a batch file, which makes "%%" of "%" and
// takes any other "%" as the start of a variable or parameter; SET then
// expands the value once more. Each level halves the signs.
std::string ProtectPercent(std::string_view text, int levels) {
  const std::string signs(static_cast<std::size_t>(1) << levels, '%');
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += signs;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// True when inner is top or lies below it; both are canonical.
bool Inside(const fs::path& top, const fs::path& inner) {
  auto i = inner.begin();
  for (auto t = top.begin(); t != top.end(); ++t, ++i) {
    if (i == inner.end() || *t != *i) {
      return false;
    }
  }
  return true;
}

// A name DOSBox's DOS takes in a path: 8.3, of letters, digits and the
// signs it lets through. Others (long names, spaces, [ ] , ; = and bytes
// above 7Fh) make its CD fail.
bool DosboxDosName(std::string_view name) {
  static constexpr std::string_view kSigns = "$#@()!%{}`~_-'+^&";
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      (dot != std::string_view::npos && extension.empty())) {
    return false;
  }
  auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kSigns.find(c) != std::string_view::npos;
  };
  for (std::string_view part : {base, extension}) {
    for (char c : part) {
      if (!allowed(c)) {
        return false;
      }
    }
  }
  return true;
}

// Why DOSBox's SET cannot give a variable this name and value; "" when it
// can.
std::string SetRefusal(std::string_view name, std::string_view value) {
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c >= 'a' && c <= 'z') {
      return "DOSBox's SET makes the name upper case";
    }
    if (byte <= 0x20 || byte == 0x7F ||
        std::string_view("%<>|").find(c) != std::string_view::npos) {
      return "its name holds a space, a control byte or one of % < > |";
    }
  }
  if (value.empty()) {
    return "DOSBox's SET takes an empty value as removing the variable";
  }
  if (HasControlByte(value) || value.find('\x7F') != std::string_view::npos) {
    return "its value holds a control byte";
  }
  if (value.find_first_of("<>|") != std::string_view::npos) {
    return "its value holds < > or |, which DOSBox's shell takes as redirection";
  }
  if (value.back() == ' ') {
    return "its value ends in a space, which DOSBox drops";
  }
  return "";
}

class Builder {
 public:
  Builder(const State& state, bool hold) : state_(state), hold_(hold) {}

  DosboxConfiguration Build(const fs::path& file) {
    for (int drive = kLetters - 2; drive >= 3 && result_.spareDrive == 0; --drive) {
      if (state_.drives[static_cast<std::size_t>(drive)].status == 0) {
        result_.spareDrive = static_cast<char>('A' + drive);
      }
    }
    result_.text = "# DOSBox 0.74 configuration of the workstation " + ShownHost(file.string()) +
                   ",\n# as wsctl export dosbox wrote it. Run it with: dosbox -conf FILE\n"
                   "[autoexec]\n";
    for (int drive = 0; drive < kLetters; ++drive) {
      AddDrive(drive);
    }
    AddEnvironment();
    const int defaultDrive = state_.defaultDrive - 'A';
    if (defaultDrive >= 0 && defaultDrive < kLetters &&
        mounted_[static_cast<std::size_t>(defaultDrive)]) {
      Line(DriveName(defaultDrive));
    } else {
      Problem("the default drive " + Shown(std::string(1, state_.defaultDrive)) +
              ": is not mounted; DOSBox starts on Z:");
    }
    if (hold_) {
      result_.held = std::shared_ptr<const std::vector<int>>(
          new std::vector<int>(std::move(held_)), [](const std::vector<int>* descriptors) {
            for (int fd : *descriptors) {
              ::close(fd);
            }
            delete descriptors;
          });
    }
    return std::move(result_);
  }

 private:
  void Line(const std::string& line) {
    result_.text += line + "\n";
    if (line.front() != '#') {
      result_.autoexecBytes += line.size() + 1;
    }
  }

  // What DOSBox will not see as the workstation has it: said, and a comment
  // where it would have been.
  void Problem(const std::string& message) {
    result_.problems.push_back(message);
    Line("# " + message);
  }

  // What DOSBox gives in its own way: said, and a comment.
  void Notice(const std::string& message) {
    result_.notices.push_back(message);
    Line("# " + message);
  }

  void AddDrive(int drive) {
    const Drive& d = state_.drives[static_cast<std::size_t>(drive)];
    const std::string name = DriveName(drive);
    if (d.status == 0) {
      return;
    }
    if ((d.status & kStatusNetwork) == 0 && d.folder.empty()) {
      // An empty local drive: DOSBox has no such drive either.
      Line("# " + name + " local drive without a folder: not mounted");
      return;
    }
    if (drive == kLetters - 1) {
      Problem("Z: is DOSBox's own drive; the workstation's Z: is left out");
      return;
    }
    DriveView view;
    if (ViewDrive(state_, drive, view) != 0) {
      Problem(name + " reaches no host folder; left out");
      return;
    }
    // The drive's root: the fake root, else the volume's or the local
    // drive's folder, found as the workstation finds it.
    fs::path folder;
    int descriptor = -1;
    if (Locate(view.folder, view.root, EntryType::kDirectory, folder, nullptr,
               hold_ ? &descriptor : nullptr) != PathError::kNone) {
      std::string naive = view.folder;
      for (const std::string& component : view.root) {
        naive += "/" + component;
      }
      Problem(name + " folder " + ShownHost(naive) + " does not exist; left out");
      return;
    }
    const std::string& host = folder.native();
    // Closed unless the drive is mounted.
    std::unique_ptr<int, void (*)(int*)> unmounted(&descriptor, [](int* fd) {
      if (*fd >= 0) {
        ::close(*fd);
      }
    });
    if (host.find('"') != std::string::npos || HasControlByte(host)) {
      Problem(name + " folder " + ShownHost(host) +
              " holds a double quote or a control byte, which DOSBox's mount cannot take; left "
              "out");
      return;
    }
    if (host.size() > kDosboxMountPathMax) {
      Problem(name + " folder " + ShownHost(host) + " is longer than the " +
              std::to_string(kDosboxMountPathMax) + " bytes DOSBox's mount takes; left out");
      return;
    }
    if (hold_) {
      const int number = std::exchange(descriptor, -1);
      held_.push_back(number);
      Line("# " + name + " is " + ShownHost(host) + ", held open for DOSBox");
      Line("mount " + name.substr(0, 1) + " \"/proc/self/fd/" + std::to_string(number) + "\"");
    } else {
      Line("mount " + name.substr(0, 1) + " \"" + ProtectPercent(host, 1) + "\"");
    }
    mounted_[static_cast<std::size_t>(drive)] = true;
    mountedAt_[static_cast<std::size_t>(drive)] = host;
    AddCurrentDirectory(name, view);
    LookForLinksOut(name, folder, view.folder);
  }

  void AddCurrentDirectory(const std::string& name, const DriveView& view) {
    if (!view.currentKnown) {
      Problem(name + " has no current directory the workstation knows; DOSBox starts it at its " +
              "root");
      return;
    }
    const std::vector<std::string> below(
        view.current.begin() + static_cast<std::ptrdiff_t>(view.root.size()), view.current.end());
    if (below.empty()) {
      return;
    }
    std::string text(1, '\\');
    text += Join(below, '\\');
    for (const std::string& component : below) {
      if (!DosboxDosName(component)) {
        Problem(name + " current directory " + Shown(text) +
                " is not a path DOSBox's CD takes (8.3 names of letters, digits and "
                "$#@()!%{}`~_-'+^&); DOSBox starts it at its root");
        return;
      }
    }
    if (text.size() > kDosboxCurrentDirectoryMax) {
      Problem(name + " current directory " + Shown(text) + " is longer than the " +
              std::to_string(kDosboxCurrentDirectoryMax) +
              " characters DOSBox's CD takes; DOSBox starts it at its root");
      return;
    }
    SayTwinsBelowMount(name[0] - 'A', below, name + " current directory " + Shown(text));
    Line("CD " + name + ProtectPercent(text, 1));
  }

  // DOSBox looks up the names below a mount itself, ignoring case as the
  // workstation does, but it may take another spelling than the
  // workstation's: each name on the way that the host spells in two cases
  // is said once, after what.
  void SayTwins(const std::vector<CaseTwin>& twins, int drive, const std::string& what) {
    const std::string& top = mountedAt_[static_cast<std::size_t>(drive)];
    for (const CaseTwin& twin : twins) {
      // The mount's own folder is the one found, whatever its twins.
      if (twin.entry.size() <= top.size() || twin.entry.compare(0, top.size(), top) != 0 ||
          twin.entry[top.size()] != '/' ||
          !saidTwins_.insert(twin.entry + '\0' + twin.twin).second) {
        continue;
      }
      Problem(what + ": " + CaseTwinText(twin) + "; DOSBox may take either");
    }
  }

  void SayTwinsBelowMount(int drive, const std::vector<std::string>& below,
                          const std::string& what) {
    std::vector<CaseTwin> twins;
    fs::path found;
    if (Locate(mountedAt_[static_cast<std::size_t>(drive)], below, EntryType::kDirectory, found,
               &twins) == PathError::kNone) {
      SayTwins(twins, drive, what);
    }
  }

  // DOSBox follows every link; the workstation only those that stay inside
  // the folder it resolves the drive's names in.
  void LookForLinksOut(const std::string& name, const fs::path& mounted,
                       const std::string& rootFolder) {
    std::error_code error;
    fs::path top = fs::canonical(rootFolder, error);
    if (error) {
      top = mounted;
    }
    fs::recursive_directory_iterator it(mounted, fs::directory_options::skip_permission_denied,
                                        error);
    std::size_t seen = 0;
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (++seen > kDosboxLinkWalkEntries) {
        Problem(name + " folder " + ShownHost(mounted.native()) + " has more than " +
                std::to_string(kDosboxLinkWalkEntries) +
                " entries; links past them were not looked at");
        return;
      }
      if (it.depth() >= kDosboxLinkWalkDepth) {
        it.disable_recursion_pending();
      }
      std::error_code entryError;
      if (!it->is_symlink(entryError)) {
        continue;
      }
      const fs::path target = fs::canonical(it->path(), entryError);
      if (entryError) {
        continue;  // leads nowhere, in DOSBox too
      }
      if (!Inside(top, target)) {
        Problem(name + " link " + ShownHost(it->path().native()) + " leads to " +
                ShownHost(target.native()) + ", outside " + ShownHost(top.native()) +
                ": DOSBox follows it, the workstation does not");
      }
    }
    if (error) {
      Problem(name + " folder " + ShownHost(mounted.native()) +
              " could not be searched for links: " + error.message());
    }
  }

  // PATH for DOSBox: the workstation's elements but those on Z:, then
  // DOSBox's own Z:\ for its commands.
  std::string DosboxPath(std::string_view value) {
    std::vector<std::string_view> kept;
    std::size_t at = 0;
    int number = 0;
    while (at < value.size()) {
      const std::size_t end = std::min(value.find(';', at), value.size());
      const std::string_view element = value.substr(at, end - at);
      ++number;
      at = end + 1;
      if (element.size() >= 2 && element[1] == ':' && (element[0] == 'Z' || element[0] == 'z')) {
        Problem("PATH element " + std::to_string(number) + " (" + Shown(element) +
                ") is on Z:, DOSBox's own drive; left out of PATH");
        continue;
      }
      kept.push_back(element);
      if (const std::optional<ElementFolder> found = FindElementFolder(state_, element);
          found && mounted_[static_cast<std::size_t>(found->drive)]) {
        SayTwins(found->twins, found->drive,
                 "PATH element " + std::to_string(number) + " (" + Shown(element) + ")");
      }
    }
    std::string path;
    for (std::string_view element : kept) {
      path += std::string(element) + ";";
    }
    return path + "Z:\\";
  }

  void AddEnvironment() {
    bool path = false;
    for (const std::string& entry : state_.environment) {
      const std::size_t equals = entry.find('=');
      if (equals == std::string::npos || equals == 0) {
        Problem("environment entry " + Shown(entry) + " is not NAME=value; left out");
        continue;
      }
      const std::string name = entry.substr(0, equals);
      std::string value = entry.substr(equals + 1);
      if (name == "COMSPEC") {
        Notice(Shown(entry) + " is left out: DOSBox runs its own shell, Z:\\COMMAND.COM");
        continue;
      }
      if (name == "PATH") {
        path = true;
        value = DosboxPath(value);
      }
      const std::string refusal = SetRefusal(name, value);
      if (!refusal.empty()) {
        Problem(Shown(entry) + " cannot be given to DOSBox's SET: " + refusal + "; left out");
        continue;
      }
      Line("SET " + name + "=" + ProtectPercent(value, 2));
    }
    if (!path) {
      Line("# no PATH on the workstation: DOSBox keeps its own, Z:\\");
    }
  }

  const State& state_;
  const bool hold_;
  DosboxConfiguration result_;
  std::array<bool, kLetters> mounted_{};
  std::array<std::string, kLetters> mountedAt_;  // the host folder of each drive mounted
  std::vector<int> held_;
  std::set<std::string> saidTwins_;
};

int Complain(std::ostream& err, const std::string& message) {
  err << "wsctl: " << message << "\n";
  return 1;
}

// The configuration of the workstation file named, or of drivemap's; the
// file is closed again (its lock released) before this returns.
// With hold, for a run: see BuildDosboxConfiguration.
Result<DosboxConfiguration> ConfigurationOf(const std::optional<fs::path>& file,
                                            bool hold = false) {
  Result<fs::path> located = WorkstationFileOf(file);
  if (!located.ok()) {
    return located.status();
  }
  const fs::path& path = located.value();
  // The file that drivemap would use is made on first use, as drivemap
  // would; a file named on the command line must exist.
  Result<WorkstationFile> opened =
      WorkstationFile::Open(path, {Access::kRead, LockWaitFromEnvironment(), !file, nullptr});
  if (!opened.ok()) {
    return opened.status();
  }
  try {
    return BuildDosboxConfiguration(opened.value().state(), opened.value().path(), hold);
  } catch (const std::exception& e) {
    return Status::Failure(opened.value().path().string() + ": " + e.what());
  }
}

// Why DOSBox would not run the [autoexec] section with commandBytes of -c
// commands; "" when it would.
std::string Overflow(const DosboxConfiguration& configuration, std::size_t commandBytes) {
  const std::size_t bytes = configuration.autoexecBytes + commandBytes;
  if (bytes <= kDosboxAutoexecRoom) {
    return "";
  }
  return std::string(commandBytes == 0 ? "the [autoexec] section is "
                                       : "the [autoexec] section and the lines the DOSBox "
                                         "arguments add come to ") +
         std::to_string(bytes) + " bytes, more than the " + std::to_string(kDosboxAutoexecRoom) +
         " that DOSBox 0.74 runs";
}

// Says the problems and notices; false when the configuration must not be
// used.
bool Report(const DosboxConfiguration& configuration, bool strict, std::size_t commandBytes,
            std::ostream& err) {
  for (const std::string& problem : configuration.problems) {
    Complain(err, problem);
  }
  for (const std::string& notice : configuration.notices) {
    Complain(err, notice);
  }
  if (const std::string overflow = Overflow(configuration, commandBytes); !overflow.empty()) {
    Complain(err, overflow);
    return false;
  }
  return !(strict && !configuration.problems.empty());
}

constexpr const char* kInstall =
    "install the Debian package dosbox (apt-get install dosbox), or set DOSBOX to the program";

// What a run of --exec adds to SpawnAndWait.
struct SpawnExtras {
  char** environment = nullptr;   // DOSBox's environment; null: this process's
  int output = -1;                // DOSBox's standard output and error, when >= 0
  std::chrono::seconds limit{0};  // the longest wait; 0: no limit
  bool timedOut = false;          // set when the limit ended DOSBox
  // Run where temporary is removed, before signals meant for this process
  // take effect.
  std::function<void()> cleanup;
};

// How long DOSBox has to end after SIGTERM, once the limit has passed,
// before SIGKILL.
constexpr std::chrono::seconds kDosboxGrace{5};

// The signals whose default action ends a process, but those this process
// ignores (it ignores SIGPIPE and SIGXFSZ, to see failed writes): each would
// end wsctl while DOSBox runs.
sigset_t EndingSignals() {
  sigset_t ending;
  sigfillset(&ending);  // without the C library's own signals
  for (int signal :
       {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH}) {
    sigdelset(&ending, signal);
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (sigismember(&ending, signal) == 1 && ::sigaction(signal, nullptr, &action) == 0 &&
        action.sa_handler == SIG_IGN) {
      sigdelset(&ending, signal);
    }
  }
  return ending;
}

// In the child before exec: every signal at its default, none blocked, as a
// shell starts a command; the kernel's own calls, since the C library keeps
// a few signals from its callers. Only calls that are safe after fork.
void StartAsFromAShell(const std::vector<int>& inherited) {
  struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } dflt{SIG_DFL, 0, nullptr, 0};
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      ::syscall(SYS_rt_sigaction, signal, &dflt, nullptr, sizeof(unsigned long));
    }
  }
  const unsigned long none = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  for (int fd : inherited) {
    ::fcntl(fd, F_SETFD, 0);
  }
}

// Runs argv[0] (through PATH when it has no '/') with the descriptors
// inherited left open in it, and waits for it. While it runs, every signal
// that would end this process is passed on to it instead (a terminal's
// SIGINT or SIGQUIT, which reaches both, comes to it twice, as once), so
// that the caller always gets to remove the configuration, temporary (and
// run extras' cleanup); what came meanwhile is dropped when it has ended.
// extras, when given, sets its environment, its output and the longest
// wait. The exit status, or -1 with errno set when it could not be started.
int SpawnAndWait(std::vector<std::string>& words, const std::string& temporary,
                 const std::vector<int>& inherited, SpawnExtras* extras = nullptr) {
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  const sigset_t ending = EndingSignals();
  sigset_t watched = ending;
  sigaddset(&watched, SIGCHLD);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &watched, &before);
  // An ignored SIGCHLD would reap DOSBox before it could be waited for.
  struct sigaction childAction {};
  ::sigaction(SIGCHLD, nullptr, &childAction);
  const bool childIgnored = childAction.sa_handler == SIG_IGN;
  if (childIgnored) {
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &dflt, nullptr);
  }
  auto restore = [&] {
    ::unlink(temporary.c_str());
    if (extras != nullptr && extras->cleanup) {
      extras->cleanup();
    }
    const timespec now{};
    while (::sigtimedwait(&ending, nullptr, &now) > 0) {
    }
    if (childIgnored) {
      ::sigaction(SIGCHLD, &childAction, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
  };

  // The child says why exec failed through a pipe that exec closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int why = errno;
    restore();
    errno = why;
    return -1;
  }
  const bool searched = words.front().find('/') == std::string::npos;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    StartAsFromAShell(inherited);
    if (extras != nullptr && extras->output >= 0) {
      ::dup2(extras->output, 1);
      ::dup2(extras->output, 2);
    }
    char** environment =
        extras != nullptr && extras->environment != nullptr ? extras->environment : environ;
    if (searched) {
      ::execvpe(argv[0], argv.data(), environment);
    } else {
      ::execve(argv[0], argv.data(), environment);
    }
    const int why = errno;
    [[maybe_unused]] const ssize_t said = ::write(report[1], &why, sizeof why);
    ::_exit(127);
  }
  const int forkErrno = errno;
  ::close(report[1]);
  int execErrno = 0;
  if (pid > 0) {
    ssize_t got = 0;
    while ((got = ::read(report[0], &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof execErrno)) {
      execErrno = 0;
    }
  }
  ::close(report[0]);
  if (pid < 0 || execErrno != 0) {
    if (pid > 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    restore();
    errno = pid < 0 ? forkErrno : execErrno;
    return -1;
  }
  int status = 0;
  const bool limited = extras != nullptr && extras->limit.count() > 0;
  auto deadline = std::chrono::steady_clock::now() + (limited ? extras->limit : kDosboxGrace);
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      break;
    }
    siginfo_t info{};
    int signal = 0;
    if (!limited) {
      signal = ::sigwaitinfo(&watched, &info);
    } else if (const auto left = deadline - std::chrono::steady_clock::now();
               left > std::chrono::nanoseconds(0)) {
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec wait{static_cast<time_t>(nanoseconds / 1000000000),
                          static_cast<long>(nanoseconds % 1000000000)};
      signal = ::sigtimedwait(&watched, &info, &wait);
    } else {
      // Past the limit: SIGTERM, then SIGKILL when DOSBox takes longer than
      // the grace to end.
      ::kill(pid, extras->timedOut ? SIGKILL : SIGTERM);
      extras->timedOut = true;
      deadline = std::chrono::steady_clock::now() + kDosboxGrace;
    }
    if (signal > 0 && signal != SIGCHLD) {
      ::kill(pid, signal);
    }
  }
  restore();
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The message of a DOSBox that could not be started, and its status.
int NotStarted(std::ostream& err, bool named, const std::string& program, int spawnErrno) {
  if (spawnErrno == ENOENT) {
    Complain(err, named
                      ? "DOSBOX names " + ShownHost(program) + ", which does not exist: " + kInstall
                      : std::string("no dosbox on PATH: ") + kInstall);
    return 127;
  }
  Complain(err, "cannot run " + ShownHost(program) + ": " + std::strerror(spawnErrno));
  return 126;
}

// An autoexec line DOSBox adds: its text and CR LF.
constexpr std::size_t AddedLine(std::size_t length) {
  return length + 2;
}

// The bytes of the [autoexec] lines of a DOSBox configuration file, as DOSBox
// reads them: each line stripped of the blanks around it, and a line end;
// blank lines and those beginning with # or % are skipped. 0 when the file
// cannot be read (DOSBox reads nothing from it either).
std::size_t ConfigurationFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::size_t bytes = 0;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
      continue;
    }
    const std::string_view text =
        std::string_view(line).substr(first, line.find_last_not_of(" \t\r\n") + 1 - first);
    if (text.front() == '#' || text.front() == '%') {
      continue;
    }
    if (text.front() == '[') {
      const std::size_t close = text.find(']');
      inside = close != std::string_view::npos &&
               EqualIgnoringCase(text.substr(1, close - 1), "autoexec");
      continue;
    }
    if (inside) {
      bytes += text.size() + 1;
    }
  }
  return bytes;
}

// What DOSBox adds to its autoexec for arg taken as the folder or file to
// start with: MOUNT C "FOLDER" and C:, and for a file the line that runs it
// (CALL NAME and exit after -exit for a batch file, BOOT or IMGMOUNT for
// disk images, else NAME and exit). 0 when arg names nothing there.
std::size_t StartArgumentBytes(const std::string& arg, const fs::path& folder, bool exit) {
  constexpr std::size_t kLongest = 512;  // DOSBox skips longer arguments
  if (arg.size() > kLongest) {
    return 0;
  }
  const std::string here = folder.native() + "/";
  std::string path = arg;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    path = here + arg;
    if (::stat(path.c_str(), &info) != 0) {
      return 0;
    }
  }
  const std::size_t mount = AddedLine(std::string_view("MOUNT C \"\"").size()) + AddedLine(2);
  if (S_ISDIR(info.st_mode)) {
    return mount + path.size();
  }
  if (path.find('/') == std::string::npos) {
    path = here + path;
  }
  const std::size_t slash = path.rfind('/');
  const std::string parent = path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  if (::access(parent.c_str(), F_OK) != 0) {
    return 0;
  }
  const std::string upper = UpperAscii(name);
  const std::size_t exitLine = exit ? AddedLine(4) : 0;
  std::size_t run = 0;
  if (upper.find(".BAT") != std::string::npos) {
    run = AddedLine(5 + name.size()) + exitLine;  // CALL NAME
  } else if (upper.find(".IMG") != std::string::npos || upper.find(".IMA") != std::string::npos) {
    run = AddedLine(5 + name.size());  // BOOT NAME
  } else if (upper.find(".ISO") != std::string::npos || upper.find(".CUE") != std::string::npos) {
    run = AddedLine(std::string_view("IMGMOUNT D \"\" -t iso").size() + name.size());
  } else {
    run = AddedLine(name.size()) + exitLine;
  }
  return mount + parent.size() + run;
}

// DOSBox's shell reads a batch file's line into a buffer of 4096 bytes.
constexpr std::size_t kBatchLineMax = 4095;

// Why --exec cannot run line; "" when it can. A control byte would end the
// line early or start another in the batch file that runs it.
std::string ExecLineRefusal(std::string_view line) {
  if (line.find_first_not_of(' ') == std::string_view::npos) {
    return "give a DOS command line";
  }
  if (HasControlByte(line) || line.find('\x7F') != std::string_view::npos) {
    return "a DOS command line holds no control byte";
  }
  if (std::string("CALL ").size() + ProtectPercent(line, 1).size() > kBatchLineMax) {
    return "longer than the " + std::to_string(kBatchLineMax - 5) + " bytes DOSBox's shell reads";
  }
  return "";
}

// The batch file that runs line in DOSBox: its console output (DOS's
// standard output and error) captured in OUT.TXT of drive unless capture is
// off, the line run through CALL so that a batch file comes back too, its
// ERRORLEVEL written to LEVEL.TXT. "IF ERRORLEVEL n" holds for n and above,
// so the last that holds names it. The line is taken as typed at DOS's
// prompt: its % signs are not expanded.
std::string ExecBatch(std::string_view line, char drive, bool capture) {
  const std::string at = std::string(1, drive) + ":\\";
  std::string batch = "@ECHO OFF\r\n";
  if (capture) {
    batch += "@" + at + "CAPTURE\r\n";
  }
  batch += "@CALL " + ProtectPercent(line, 1) + "\r\n@SET WSCTL_EL=0\r\n";
  for (int level = 1; level <= 255; ++level) {
    batch += "@IF ERRORLEVEL " + std::to_string(level) + " SET WSCTL_EL=" + std::to_string(level) +
             "\r\n";
  }
  return batch + "@ECHO %WSCTL_EL%>" + at + "LEVEL.TXT\r\n";
}

// A .COM program that sends what its parent (DOSBox's shell) and the
// programs that it runs after write to their standard output and error
// into the file name (created, or emptied): it creates the file, takes
// three handles of it (DUP), gives two to the parent's handles 1 and 2 and
// lets go of its own last two without closing them, so that the file stays
// open, in the parent's handles, after it ends. A redirection (>) of the
// shell's own puts handle 1 back on the console after it.
std::string CaptureProgram(const std::string& name) {
  static constexpr unsigned char kCode[] = {
      0xB4, 0x3C,                    // mov ah, 3Ch: create the file
      0x31, 0xC9,                    // xor cx, cx: no attributes
      0xBA, 0x4B, 0x01,              // mov dx, offset of the name (014Bh)
      0xCD, 0x21,                    // int 21h
      0x72, 0x3B,                    // jc fail
      0x89, 0xC3,                    // mov bx, ax: its handle
      0xB4, 0x45, 0xCD, 0x21,        // mov ah, 45h: DUP; int 21h
      0x72, 0x33,                    // jc fail
      0x89, 0xC6,                    // mov si, ax
      0xB4, 0x45, 0xCD, 0x21,        // DUP again
      0x72, 0x2B,                    // jc fail
      0x89, 0xC5,                    // mov bp, ax
      0xC4, 0x3E, 0x34, 0x00,        // les di, [34h]: this program's handle table
      0x26, 0x8A, 0x01,              // mov al, es:[bx+di]: the file's entry
      0x89, 0xF3,                    // mov bx, si
      0x26, 0xC6, 0x01, 0xFF,        // mov byte es:[bx+di], 0FFh: handle si let go
      0x89, 0xEB,                    // mov bx, bp
      0x26, 0xC6, 0x01, 0xFF,        // handle bp let go
      0x8E, 0x06, 0x16, 0x00,        // mov es, [16h]: the parent's PSP
      0x26, 0xC4, 0x3E, 0x34, 0x00,  // les di, es:[34h]: its handle table
      0x26, 0x88, 0x45, 0x01,        // mov es:[di+1], al: its standard output
      0x26, 0x88, 0x45, 0x02,        // mov es:[di+2], al: its standard error
      0xB8, 0x00, 0x4C, 0xCD, 0x21,  // mov ax, 4C00h; int 21h: end
      0xB8, 0x01, 0x4C, 0xCD, 0x21,  // fail: mov ax, 4C01h; int 21h
  };
  static_assert(sizeof(kCode) == 0x4B, "the name follows the code at 014Bh");
  return std::string(reinterpret_cast<const char*>(kCode), sizeof(kCode)) + name +
         std::string(1, '\0');
}

// A file of DOS's, whole; nullopt when it cannot be read. The output of one
// line is taken whole, up to this many bytes; *cut tells that there was more.
constexpr std::size_t kExecOutputMax = 16 * 1024 * 1024;
std::optional<std::string> ReadSmallFile(const fs::path& path, bool* cut = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    if (text.size() + static_cast<std::size_t>(got) > kExecOutputMax) {
      text.append(buffer, kExecOutputMax - text.size());
      if (cut != nullptr) {
        *cut = true;
      }
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// DOS's CR LF line ends as LF.
std::string UnixLineEnds(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The ERRORLEVEL that the batch file wrote, 0 to 255.
std::optional<int> LevelOf(std::string_view text) {
  int level = 0;
  const auto end = text.find_first_of("\r\n");
  const std::string_view digits = text.substr(0, end);
  auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), level);
  if (digits.empty() || error != std::errc() || at != digits.data() + digits.size() || level < 0 ||
      level > 255) {
    return std::nullopt;
  }
  return level;
}

}  // namespace

std::size_t DosboxArgumentBytes(const std::vector<std::string>& args, const fs::path& folder) {
  bool exit = false;
  for (const std::string& arg : args) {
    exit = exit || EqualIgnoringCase(arg, "-exit");
  }
  std::size_t bytes = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool valued = i + 1 < args.size();
    if (EqualIgnoringCase(arg, "-c") && valued) {
      bytes += AddedLine(args[++i].size());
    } else if (EqualIgnoringCase(arg, "-conf") && valued) {
      bytes += ConfigurationFileBytes(args[++i]);
    } else if (EqualIgnoringCase(arg, "-userconf")) {
      if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        bytes += ConfigurationFileBytes(fs::path(home) / ".dosbox/dosbox-0.74-3.conf");
      }
    } else if (EqualIgnoringCase(arg, "-securemode")) {
      bytes += AddedLine(std::string_view("z:\\config.com -securemode").size());
    } else {
      start = std::max(start, StartArgumentBytes(arg, folder, exit));
    }
  }
  return bytes + start;
}

DosboxConfiguration BuildDosboxConfiguration(const State& state, const fs::path& file, bool hold) {
  return Builder(state, hold).Build(file);
}

std::vector<std::string> DosboxProblems(const State& state, const fs::path& file) {
  const DosboxConfiguration configuration = BuildDosboxConfiguration(state, file);
  std::vector<std::string> problems = configuration.problems;
  if (std::string overflow = Overflow(configuration, 0); !overflow.empty()) {
    problems.push_back(std::move(overflow));
  }
  return problems;
}

int ExportDosboxCommand(const std::optional<fs::path>& file, bool strict, std::ostream& out,
                        std::ostream& err) {
  Result<DosboxConfiguration> configuration = ConfigurationOf(file);
  if (!configuration.ok()) {
    return Complain(err, configuration.message());
  }
  if (!Report(configuration.value(), strict, 0, err)) {
    return 1;
  }
  out << configuration.value().text;
  return 0;
}

int DosboxCommand(const std::optional<fs::path>& file, bool strict,
                  const std::vector<std::string>& args, std::ostream& err) {
  Result<DosboxConfiguration> configuration = ConfigurationOf(file, true);
  if (!configuration.ok()) {
    return Complain(err, configuration.message());
  }
  // What DOSBox adds for its arguments goes into the same 4 KiB autoexec.
  std::error_code noFolder;
  const std::size_t commandBytes = DosboxArgumentBytes(args, fs::current_path(noFolder));
  if (!Report(configuration.value(), strict, commandBytes, err)) {
    return 1;
  }

  const char* chosen = std::getenv("DOSBOX");
  const bool named = chosen != nullptr && *chosen != '\0';
  const std::string program = named ? chosen : "dosbox";

  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::string temporary = folder + "/wsctl-dosbox-XXXXXX";
  // mkstemp makes the file 0600, for this user alone.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return Complain(
        err, "cannot make a temporary file in " + ShownHost(folder) + ": " + std::strerror(errno));
  }
  const bool written = files::WriteAll(fd, configuration.value().text);
  const int writeErrno = errno;
  if (::close(fd) != 0 || !written) {
    const int why = written ? errno : writeErrno;
    ::unlink(temporary.c_str());
    return Complain(err, "cannot write " + ShownHost(temporary) + ": " + std::strerror(why));
  }

  std::vector<std::string> words{program, "-conf", temporary};
  words.insert(words.end(), args.begin(), args.end());
  const int status =
      SpawnAndWait(words, temporary,
                   configuration.value().held ? *configuration.value().held : std::vector<int>());
  const int spawnErrno = errno;
  if (status >= 0) {
    return status;
  }
  return NotStarted(err, named, program, spawnErrno);
}

int DosboxExecCommand(const std::optional<fs::path>& file, bool strict, const DosboxExec& exec,
                      const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (const std::string refusal = ExecLineRefusal(exec.line); !refusal.empty()) {
    Complain(err, "dosbox: --exec " + Shown(exec.line) + ": " + refusal);
    return 2;
  }
  Result<DosboxConfiguration> configuration = ConfigurationOf(file, true);
  if (!configuration.ok()) {
    return Complain(err, configuration.message());
  }
  const char drive = configuration.value().spareDrive;
  if (drive == 0) {
    return Complain(err,
                    "dosbox: --exec needs a drive letter that the workstation leaves free, to "
                    "mount its own folder on; D: to Y: are all in use");
  }

  const char* tmpdir = std::getenv("TMPDIR");
  const std::string parent = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::string made = parent + "/wsctl-dosbox-XXXXXX";
  // mkdtemp makes the folder 0700, for this user alone.
  if (::mkdtemp(made.data()) == nullptr) {
    return Complain(err, "cannot make a temporary folder in " + ShownHost(parent) + ": " +
                             std::strerror(errno));
  }
  const fs::path folder = made;
  const fs::path dos = folder / "dos";
  const std::string& host = dos.native();
  auto removeAll = [&] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  };
  std::error_code error;
  if (fs::create_directory(dos, error); error) {
    removeAll();
    return Complain(err, "cannot create " + ShownHost(host) + ": " + error.message());
  }
  if (host.find('"') != std::string::npos || HasControlByte(host) ||
      host.size() > kDosboxMountPathMax) {
    removeAll();
    return Complain(err, "dosbox: --exec cannot mount its folder " + ShownHost(host) +
                             " in DOSBox (a double quote, a control byte, or longer than " +
                             std::to_string(kDosboxMountPathMax) +
                             " bytes); set TMPDIR to another");
  }
  const std::string letter(1, drive);
  const fs::path conf = folder / "dosbox.conf";
  const fs::path log = folder / "dosbox.log";
  const std::vector<std::pair<fs::path, std::string>> files = {
      {conf, configuration.value().text},
      {dos / "RUN.BAT", ExecBatch(exec.line, drive, !exec.window)},
      {dos / "CAPTURE.COM", CaptureProgram(letter + ":\\OUT.TXT")},
  };
  for (const auto& [path, text] : files) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && files::WriteAll(fd, text);
    const int why = errno;
    if (fd < 0 || ::close(fd) != 0 || !written) {
      removeAll();
      return Complain(err, "cannot write " + ShownHost(path.string()) + ": " + std::strerror(why));
    }
  }

  // Ours come after the user's: mount the folder, run the line, end DOSBox.
  std::vector<std::string> commands = args;
  for (const std::string& command : {"mount " + letter + " \"" + ProtectPercent(host, 1) + "\"",
                                     "CALL " + letter + ":\\RUN", std::string("EXIT")}) {
    commands.push_back("-c");
    commands.push_back(command);
  }
  std::error_code noFolder;
  if (!Report(configuration.value(), strict,
              DosboxArgumentBytes(commands, fs::current_path(noFolder)), err)) {
    removeAll();
    return 1;
  }

  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (logFd < 0) {
    const int why = errno;
    removeAll();
    return Complain(err, "cannot write " + ShownHost(log.string()) + ": " + std::strerror(why));
  }
  // Without a window, SDL's dummy drivers: no display and no sound needed.
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    if (exec.window ||
        (entry.rfind("SDL_VIDEODRIVER=", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0)) {
      variables.emplace_back(entry);
    }
  }
  if (!exec.window) {
    variables.emplace_back("SDL_VIDEODRIVER=dummy");
    variables.emplace_back("SDL_AUDIODRIVER=dummy");
  }
  std::vector<char*> environment;
  for (std::string& variable : variables) {
    environment.push_back(variable.data());
  }
  environment.push_back(nullptr);

  const char* chosen = std::getenv("DOSBOX");
  const bool named = chosen != nullptr && *chosen != '\0';
  const std::string program = named ? chosen : "dosbox";
  std::vector<std::string> words{program, "-conf", conf.string()};
  words.insert(words.end(), commands.begin(), commands.end());

  // What DOS left in the folder is read before the folder goes.
  std::optional<std::string> output;
  bool outputCut = false;
  std::optional<std::string> level;
  std::string said;
  SpawnExtras extras;
  extras.environment = environment.data();
  extras.output = logFd;
  extras.limit = std::chrono::seconds(exec.timeoutSeconds);
  extras.cleanup = [&] {
    output = ReadSmallFile(dos / "OUT.TXT", &outputCut);
    level = ReadSmallFile(dos / "LEVEL.TXT");
    said = ReadSmallFile(log).value_or("");
    removeAll();
  };
  const int status = SpawnAndWait(
      words, conf.string(),
      configuration.value().held ? *configuration.value().held : std::vector<int>(), &extras);
  const int spawnErrno = errno;
  ::close(logFd);
  if (status < 0) {
    return NotStarted(err, named, program, spawnErrno);
  }
  if (output) {
    out << UnixLineEnds(*output);
  }
  out.flush();
  if (outputCut) {
    Complain(err, "the output of " + Shown(exec.line) + " is longer than " +
                      std::to_string(kExecOutputMax / (1024 * 1024)) +
                      " MiB; only its first 16 MiB are printed");
  }
  auto explain = [&](const std::string& message) {
    Complain(err, message);
    if (!said.empty()) {
      err << "DOSBox said:\n" << said << (said.back() == '\n' ? "" : "\n");
    }
  };
  if (extras.timedOut) {
    explain("DOSBox did not come back within " + std::to_string(exec.timeoutSeconds) +
            (exec.timeoutSeconds == 1 ? " second" : " seconds") + " and was ended: " +
            Shown(exec.line) + " may wait for a key or never return (--timeout gives it longer)");
    return kExecTimedOut;
  }
  if (status > 128) {
    explain("DOSBox was ended by signal " + std::to_string(status - 128) + " before " +
            Shown(exec.line) + " came back");
    return status;
  }
  const std::optional<int> errorlevel = level ? LevelOf(*level) : std::nullopt;
  if (!errorlevel) {
    explain("DOSBox ended (status " + std::to_string(status) + ") before " + Shown(exec.line) +
            " came back, so its ERRORLEVEL is not known");
    return kExecNoLevel;
  }
  return *errorlevel;
}

}  // namespace ws
