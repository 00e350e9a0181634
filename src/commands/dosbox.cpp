#include "commands/dosbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <ostream>
#include <string_view>
#include <system_error>

#include "commands/wsctl.h"
#include "pc/hostpath.h"
#include "state/model.h"
#include "state/result.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

extern char** environ;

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
  explicit Builder(const State& state) : state_(state) {}

  DosboxConfiguration Build(const fs::path& file) {
    result_.text = "# DOSBox 0.74 configuration of the workstation " + Shown(file.string()) +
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
    if (Locate(view.folder, view.root, EntryType::kDirectory, folder) != PathError::kNone) {
      std::string naive = view.folder;
      for (const std::string& component : view.root) {
        naive += "/" + component;
      }
      Problem(name + " folder " + Shown(naive) + " does not exist; left out");
      return;
    }
    const std::string& host = folder.native();
    if (host.find('"') != std::string::npos || HasControlByte(host)) {
      Problem(name + " folder " + Shown(host) +
              " holds a double quote or a control byte, which DOSBox's mount cannot take; left "
              "out");
      return;
    }
    if (host.size() > kDosboxMountPathMax) {
      Problem(name + " folder " + Shown(host) + " is longer than the " +
              std::to_string(kDosboxMountPathMax) + " bytes DOSBox's mount takes; left out");
      return;
    }
    Line("mount " + name.substr(0, 1) + " \"" + ProtectPercent(host, 1) + "\"");
    mounted_[static_cast<std::size_t>(drive)] = true;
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
    Line("CD " + name + ProtectPercent(text, 1));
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
        Problem(name + " folder " + Shown(mounted.native()) + " has more than " +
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
        Problem(name + " link " + Shown(it->path().native()) + " leads to " +
                Shown(target.native()) + ", outside " + Shown(top.native()) +
                ": DOSBox follows it, the workstation does not");
      }
    }
    if (error) {
      Problem(name + " folder " + Shown(mounted.native()) +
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
        Problem(Shown(entry) + " is left out: DOSBox runs its own shell, Z:\\COMMAND.COM");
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
  DosboxConfiguration result_;
  std::array<bool, kLetters> mounted_{};
};

int Complain(std::ostream& err, const std::string& message) {
  err << "wsctl: " << message << "\n";
  return 1;
}

// The configuration of the workstation file named, or of drivemap's; the
// file is closed again (its lock released) before this returns.
Result<DosboxConfiguration> ConfigurationOf(const std::optional<fs::path>& file) {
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
    return BuildDosboxConfiguration(opened.value().state(), opened.value().path());
  } catch (const std::exception& e) {
    return Status::Failure(opened.value().path().string() + ": " + e.what());
  }
}

// Says the problems; false when the configuration must not be used.
bool Report(const DosboxConfiguration& configuration, bool strict, std::size_t commandBytes,
            std::ostream& err) {
  for (const std::string& problem : configuration.problems) {
    Complain(err, problem);
  }
  const std::size_t bytes = configuration.autoexecBytes + commandBytes;
  if (bytes > kDosboxAutoexecRoom) {
    Complain(err, std::string(commandBytes == 0 ? "the [autoexec] section is "
                                                : "the [autoexec] section and the -c commands "
                                                  "come to ") +
                      std::to_string(bytes) + " bytes, more than the " +
                      std::to_string(kDosboxAutoexecRoom) + " that DOSBox 0.74 runs");
    return false;
  }
  return !(strict && !configuration.problems.empty());
}

// write(2) of all of text, through interruptions and short writes.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

constexpr const char* kInstall =
    "install the Debian package dosbox (apt-get install dosbox), or set DOSBOX to the program";

// Runs argv[0] (through PATH when it has no '/') and waits for it. While it
// runs, SIGINT and SIGQUIT (which a terminal sends to both) are left to it,
// and SIGTERM and SIGHUP are passed on to it, so that the caller always gets
// to remove the configuration, temporary, before any signal meant for this
// process takes effect. INT and QUIT that came while it ran were its own and
// are dropped. The exit status, or -1 with errno set when it could not be
// started.
int SpawnAndWait(std::vector<std::string>& words, const std::string& temporary) {
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  sigset_t watched;
  sigemptyset(&watched);
  for (int signal : {SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    sigaddset(&watched, signal);
  }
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
    sigset_t theirs;
    sigemptyset(&theirs);
    sigaddset(&theirs, SIGINT);
    sigaddset(&theirs, SIGQUIT);
    const timespec now{};
    while (::sigtimedwait(&theirs, nullptr, &now) > 0) {
    }
    if (childIgnored) {
      ::sigaction(SIGCHLD, &childAction, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
  };

  // DOSBox gets the signal mask this process had, and SIGCHLD and SIGPIPE
  // at their defaults even where this process ignores them (as it may
  // SIGPIPE, to see failed writes of its output).
  struct sigaction pipeAction {};
  ::sigaction(SIGPIPE, nullptr, &pipeAction);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &before);
  short flags = POSIX_SPAWN_SETSIGMASK;
  sigset_t defaults;
  sigemptyset(&defaults);
  if (childIgnored) {
    sigaddset(&defaults, SIGCHLD);
  }
  if (pipeAction.sa_handler == SIG_IGN) {
    sigaddset(&defaults, SIGPIPE);
  }
  if (childIgnored || pipeAction.sa_handler == SIG_IGN) {
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  const bool searched = words.front().find('/') == std::string::npos;
  const int spawned =
      searched ? ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ)
               : ::posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    restore();
    errno = spawned;
    return -1;
  }
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      break;
    }
    siginfo_t info{};
    const int signal = ::sigwaitinfo(&watched, &info);
    if (signal == SIGTERM || signal == SIGHUP) {
      ::kill(pid, signal);
    }
  }
  restore();
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

DosboxConfiguration BuildDosboxConfiguration(const State& state, const fs::path& file) {
  return Builder(state).Build(file);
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
  Result<DosboxConfiguration> configuration = ConfigurationOf(file);
  if (!configuration.ok()) {
    return Complain(err, configuration.message());
  }
  // DOSBox runs each -c command from the same 4 KiB autoexec.
  std::size_t commandBytes = 0;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-c") {
      commandBytes += args[i + 1].size() + 2;
    }
  }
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
        err, "cannot make a temporary file in " + Shown(folder) + ": " + std::strerror(errno));
  }
  const bool written = WriteAll(fd, configuration.value().text);
  const int writeErrno = errno;
  if (::close(fd) != 0 || !written) {
    const int why = written ? errno : writeErrno;
    ::unlink(temporary.c_str());
    return Complain(err, "cannot write " + Shown(temporary) + ": " + std::strerror(why));
  }

  std::vector<std::string> words{program, "-conf", temporary};
  words.insert(words.end(), args.begin(), args.end());
  const int status = SpawnAndWait(words, temporary);
  const int spawnErrno = errno;
  if (status >= 0) {
    return status;
  }
  if (spawnErrno == ENOENT) {
    Complain(err, named ? "DOSBOX names " + Shown(program) + ", which does not exist: " + kInstall
                        : std::string("no dosbox on PATH: ") + kInstall);
    return 127;
  }
  Complain(err, "cannot run " + Shown(program) + ": " + std::strerror(spawnErrno));
  return 126;
}

}  // namespace ws
