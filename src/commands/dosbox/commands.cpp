// The entry points of wsctl's DOSBox commands: export dosbox, dosbox and
// dosbox --exec; what they share (the configuration of the file named, its
// report, the DOSBox to run, its environment and what it printed, the
// temporary folder, the DOS side's server).
#include "commands/dosbox.h"
#include "commands/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/dosbox/autoexec.h"
#include "commands/dosbox/dos_prompt.h"
#include "commands/dosbox/exec.h"
#include "commands/dosbox/leftovers.h"
#include "commands/dosbox/text.h"
#include "commands/show.h"
#include "host/descriptor.h"
#include "host/io.h"
#include "host/process.h"
#include "state/result.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::cmd {

namespace {

namespace fs = std::filesystem;
using dosbox::CaptureProgram;
using dosbox::DosPromptServer;
using dosbox::ExecBatch;
using dosbox::ExecLineRefusal;
using dosbox::HasControlByte;
using dosbox::kExecOutputMax;
using dosbox::LevelOf;
using dosbox::NotFound;
using dosbox::ProtectPercent;
using dosbox::ReadSmallFile;
using dosbox::UnixLineEnds;

// The configuration of the workstation file named, or of drivemap's; the
// file is closed again (its lock released) before this returns.
// With hold, for a run: see BuildDosboxConfiguration; and promptDrive
// with it. where, when given, receives the file's path.
Result<DosboxConfiguration> ConfigurationOf(const std::optional<fs::path>& file, bool hold = false,
                                            char promptDrive = 0, fs::path* where = nullptr) {
  Result<fs::path> located = file::WorkstationFileOf(file);
  if (!located.ok()) {
    return located.status();
  }
  const fs::path& path = located.value();
  // A run of DOSBox maps drives, as drivemap does, and makes the file that
  // drivemap would use on first use; the export only reads, and makes
  // nothing. A file named on the command line must exist.
  Result<file::WorkstationFile> opened = file::WorkstationFile::Open(
      path, {file::Access::kRead, file::LockWaitFromEnvironment(), !file && hold, nullptr});
  if (!opened.ok()) {
    return opened.status();
  }
  if (where != nullptr) {
    *where = opened.value().path();
  }
  try {
    return BuildDosboxConfiguration(opened.value().state(), opened.value().path(), hold,
                                    promptDrive);
  } catch (const std::exception& e) {
    return Status::Failure(opened.value().path().string() + ": " + e.what());
  }
}

// Says the problems and notices; false when the configuration must not be
// used. Quiet, it says only what refuses it: the problems under strict, or
// an overflow.
bool Report(const DosboxConfiguration& configuration, bool strict, std::size_t commandBytes,
            std::ostream& err, bool quiet = false) {
  const bool refusedByProblems = strict && !configuration.problems.empty();
  if (!quiet || refusedByProblems) {
    for (const std::string& problem : configuration.problems) {
      Complain(err, problem);
    }
  }
  if (!quiet) {
    for (const std::string& notice : configuration.notices) {
      Complain(err, notice);
    }
  }
  if (const std::string overflow = dosbox::Overflow(configuration, commandBytes);
      !overflow.empty()) {
    Complain(err, overflow);
    return false;
  }
  return !refusedByProblems;
}

// What is said when DOSBox would have no display for its window.
constexpr const char* kNoDisplay =
    "no display: DISPLAY and WAYLAND_DISPLAY are not set, nor SDL_VIDEODRIVER";

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return true;
    }
  }
  return false;
}

// DOSBox's environment: this process's, headless on SDL's dummy drivers
// (no display and no sound needed).
std::vector<std::string> EnvironmentFor(bool headless) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    if (!headless ||
        (entry.rfind("SDL_VIDEODRIVER=", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0)) {
      variables.emplace_back(entry);
    }
  }
  if (headless) {
    variables.emplace_back("SDL_VIDEODRIVER=dummy");
    variables.emplace_back("SDL_AUDIODRIVER=dummy");
  }
  return variables;
}

// A line DOSBox writes at every start, whatever happens: its banner, the
// configuration it read, the sound and MIDI it found or missed.
bool DosboxBanner(std::string_view line) {
  for (std::string_view start : {"DOSBox version ", "Copyright ", "---", "CONFIG:", "ALSA",
                                 "MIDI:", "Your fullscreen resolution", "Please edit the "}) {
    if (line.substr(0, start.size()) == start) {
      return true;
    }
  }
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// What DOSBox printed, under "DOSBox said:": when say, its lines but the
// banner's; all of them when all.
void SayDosbox(std::ostream& err, std::string_view said, bool say, bool all) {
  if (!say) {
    return;
  }
  std::string lines;
  for (std::size_t at = 0; at < said.size();) {
    const std::size_t end = std::min(said.find('\n', at), said.size());
    const std::string_view line = said.substr(at, end - at);
    if (all || !DosboxBanner(line)) {
      lines += std::string(line) + "\n";
    }
    at = end + 1;
  }
  if (!lines.empty()) {
    err << "DOSBox said:\n" << lines;
  }
}

// The environment as execve takes it, pointing into variables.
std::vector<char*> EnvironmentBlock(std::vector<std::string>& variables) {
  std::vector<char*> environment;
  for (std::string& variable : variables) {
    environment.push_back(variable.data());
  }
  environment.push_back(nullptr);
  return environment;
}

// The DOSBox to run: $DOSBOX (named), else dosbox on PATH.
struct ChosenDosbox {
  std::string program;
  bool named = false;
};
ChosenDosbox DosboxToRun() {
  const char* named = std::getenv("DOSBOX");
  if (named != nullptr && *named != '\0') {
    return {named, true};
  }
  return {"dosbox", false};
}

// Where the temporary files go: $TMPDIR, else /tmp.
std::string TemporaryParent() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// An interactive run: wsctl in the foreground of the terminal that is its
// standard input. DOSBox then stays in wsctl's process group, the
// terminal's, so that the terminal's keys and job control (Ctrl-C, Ctrl-Z,
// fg) reach it as they reach wsctl; every other run puts DOSBox in a group
// of its own, which ends as a whole.
bool Interactive() {
  return ::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

constexpr const char* kInstall =
    "install the Debian package dosbox (apt-get install dosbox), or set DOSBOX to the program";

// The message of a DOSBox that could not be started, and its status.
int NotStarted(std::ostream& err, const ChosenDosbox& chosen, int spawnErrno) {
  if (spawnErrno == ENOENT) {
    Complain(err, chosen.named ? "DOSBOX names " + file::ShownHost(chosen.program) +
                                     ", which does not exist: " + kInstall
                               : std::string("no dosbox on PATH: ") + kInstall);
    return 127;
  }
  Complain(err, "cannot run " + file::ShownHost(chosen.program) + ": " + std::strerror(spawnErrno));
  return 126;
}

}  // namespace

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
                  const std::vector<std::string>& args, std::ostream& err, bool verbose) {
  // Without a display DOSBox's window would become escape codes on the
  // terminal: a run with arguments goes headless, an interactive one is
  // refused.
  const bool headless = !HasDisplay();
  if (headless && args.empty()) {
    return Complain(err, std::string("dosbox: ") + kNoDisplay +
                             ": DOSBox's window cannot open. Run it on a desktop, set "
                             "SDL_VIDEODRIVER (dummy runs it unseen), or give DOS a command line "
                             "with --exec LINE");
  }
  fs::path workstation;
  Result<DosboxConfiguration> configuration =
      ConfigurationOf(file, true, kPromptOnSpareDrive, &workstation);
  if (!configuration.ok()) {
    return Complain(err, configuration.message());
  }
  const std::string folder = TemporaryParent();
  dosbox::RemoveLeftovers(folder);
  // The session's private folder: DRIVEMAP's, mounted on the spare drive,
  // and DOSBox's output kept there.
  Result<fs::path> made = dosbox::MakeDosFolder(folder);
  if (!made.ok()) {
    return Complain(err, made.message());
  }
  const fs::path session = made.value();
  auto removeSession = [&] {
    std::error_code ignored;
    fs::remove_all(session, ignored);
  };
  // Mounted as the workstation's drives are, through a descriptor held on
  // it: the line is as long whatever the folder's name.
  const char drive = configuration.value().spareDrive;
  host::Fd dosFolder;
  if (drive != 0) {
    const fs::path dos = session / "dos";
    if (const Status prepared = dosbox::PrepareDosPrompt(dos, drive); !prepared.ok()) {
      removeSession();
      return Complain(err, prepared.message());
    }
    dosFolder.Reset(::open(dos.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dosFolder.ok()) {
      const int why = errno;
      removeSession();
      return Complain(err,
                      "cannot open " + file::ShownHost(dos.native()) + ": " + std::strerror(why));
    }
    const std::string letter(1, drive);
    const std::string mount =
        "mount " + letter + " \"/proc/self/fd/" + std::to_string(dosFolder.get()) + "\"";
    configuration.value().text += "# " + letter + ": is " + file::ShownHost(dos.native()) +
                                  ", held open for DOSBox: DRIVEMAP, which runs drivemap on "
                                  "the workstation\n" +
                                  mount + "\n";
    configuration.value().autoexecBytes += mount.size() + 1;
  }
  // What DOSBox adds for its arguments goes into the same 4 KiB autoexec.
  std::error_code noFolder;
  const std::size_t commandBytes = DosboxArgumentBytes(args, fs::current_path(noFolder));
  if (!Report(configuration.value(), strict, commandBytes, err, !verbose)) {
    removeSession();
    return 1;
  }
  if (headless) {
    Complain(err, std::string(kNoDisplay) + ": DOSBox runs headless, on SDL's dummy drivers");
  }

  const ChosenDosbox chosen = DosboxToRun();
  std::string temporary = folder + "/" + dosbox::PrivatePrefix() + "XXXXXX";
  // mkstemp makes the file 0600, for this user alone.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    const int why = errno;
    removeSession();
    return Complain(err, "cannot make a temporary file in " + file::ShownHost(folder) + ": " +
                             std::strerror(why));
  }
  const bool written = host::WriteAll(fd, configuration.value().text);
  const int writeErrno = errno;
  if (::close(fd) != 0 || !written) {
    const int why = written ? errno : writeErrno;
    ::unlink(temporary.c_str());
    removeSession();
    return Complain(err, "cannot write " + file::ShownHost(temporary) + ": " + std::strerror(why));
  }
  const fs::path log = session / "dosbox.log";
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (logFd < 0) {
    const int why = errno;
    ::unlink(temporary.c_str());
    removeSession();
    return Complain(err,
                    "cannot write " + file::ShownHost(log.string()) + ": " + std::strerror(why));
  }
  std::vector<std::string> variables = EnvironmentFor(headless);
  std::vector<char*> environment = EnvironmentBlock(variables);

  // DRIVEMAP's requests, served while DOSBox runs.
  DosPromptServer server({.folder = session / "dos",
                          .drive = drive,
                          .workstation = workstation,
                          .configuration = &configuration.value(),
                          .err = &err});
  if (drive != 0) {
    if (const Status started = server.Start(); !started.ok()) {
      ::close(logFd);
      ::unlink(temporary.c_str());
      removeSession();
      return Complain(err, started.message());
    }
  }
  std::vector<std::string> words{chosen.program, "-conf", temporary};
  words.insert(words.end(), args.begin(), args.end());
  std::string said;
  host::ChildOptions options;
  if (configuration.value().held) {
    options.inherited = *configuration.value().held;
  }
  if (dosFolder.ok()) {
    options.inherited.push_back(dosFolder.get());
  }
  options.environment = environment.data();
  options.output = logFd;
  options.ownGroup = !Interactive();
  options.endsWithThis = true;
  options.cleanup = [&] {
    server.Stop();
    ::unlink(temporary.c_str());
    said = ReadSmallFile(log).value_or("");
    removeSession();
  };
  const host::ChildOutcome ran = host::RunChild(words, options);
  ::close(logFd);
  if (ran.status < 0) {
    return NotStarted(err, chosen, ran.error);
  }
  SayDosbox(err, said, verbose || ran.status != 0, verbose);
  return ran.status;
}

int DosboxExecCommand(const std::optional<fs::path>& file, bool strict, const DosboxExec& exec,
                      const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (const std::string refusal = ExecLineRefusal(exec.line); !refusal.empty()) {
    Complain(err, "dosbox: --exec " + file::Shown(exec.line) + ": " + refusal);
    return 2;
  }
  if (exec.window && !HasDisplay()) {
    return Complain(err, std::string("dosbox: --window: ") + kNoDisplay +
                             ": DOSBox's window cannot open; leave --window out to run the line "
                             "headless");
  }
  fs::path workstation;
  Result<DosboxConfiguration> configuration =
      ConfigurationOf(file, true, kPromptOnSpareDrive, &workstation);
  if (!configuration.ok()) {
    return Complain(err, configuration.message());
  }
  const char drive = configuration.value().spareDrive;
  if (drive == 0) {
    return Complain(err,
                    "dosbox: --exec needs a drive letter that the workstation leaves free, to "
                    "mount its own folder on; D: to Y: are all in use");
  }

  const std::string parent = TemporaryParent();
  dosbox::RemoveLeftovers(parent);
  std::string made = parent + "/" + dosbox::PrivatePrefix() + "XXXXXX";
  // mkdtemp makes the folder 0700, for this user alone.
  if (::mkdtemp(made.data()) == nullptr) {
    return Complain(err, "cannot make a temporary folder in " + file::ShownHost(parent) + ": " +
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
    return Complain(err, "cannot create " + file::ShownHost(host) + ": " + error.message());
  }
  if (host.find('"') != std::string::npos || HasControlByte(host) ||
      host.size() > kDosboxMountPathMax) {
    removeAll();
    return Complain(err, "dosbox: --exec cannot mount its folder " + file::ShownHost(host) +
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
    const bool written = fd >= 0 && host::WriteAll(fd, text);
    const int why = errno;
    if (fd < 0 || ::close(fd) != 0 || !written) {
      removeAll();
      return Complain(err,
                      "cannot write " + file::ShownHost(path.string()) + ": " + std::strerror(why));
    }
  }
  // DRIVEMAP at DOS's prompt, from the same folder.
  if (const Status prepared = dosbox::PrepareDosPrompt(dos, drive); !prepared.ok()) {
    removeAll();
    return Complain(err, prepared.message());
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
              DosboxArgumentBytes(commands, fs::current_path(noFolder)), err, !exec.verbose)) {
    removeAll();
    return 1;
  }

  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (logFd < 0) {
    const int why = errno;
    removeAll();
    return Complain(err,
                    "cannot write " + file::ShownHost(log.string()) + ": " + std::strerror(why));
  }
  // Without a window, SDL's dummy drivers: no display and no sound needed.
  std::vector<std::string> variables = EnvironmentFor(!exec.window);
  std::vector<char*> environment = EnvironmentBlock(variables);

  const ChosenDosbox chosen = DosboxToRun();
  std::vector<std::string> words{chosen.program, "-conf", conf.string()};
  words.insert(words.end(), commands.begin(), commands.end());

  // What DOS left in the folder is read before the folder goes.
  std::optional<std::string> output;
  bool outputCut = false;
  std::optional<std::string> level;
  std::string said;
  // DRIVEMAP's requests, served while DOSBox runs.
  DosPromptServer server({.folder = dos,
                          .drive = drive,
                          .workstation = workstation,
                          .configuration = &configuration.value(),
                          .err = &err});
  if (const Status started = server.Start(); !started.ok()) {
    ::close(logFd);
    removeAll();
    return Complain(err, started.message());
  }
  host::ChildOptions options;
  if (configuration.value().held) {
    options.inherited = *configuration.value().held;
  }
  options.environment = environment.data();
  options.output = logFd;
  options.limit = std::chrono::seconds(exec.timeoutSeconds);
  options.ownGroup = true;
  options.endsWithThis = true;
  options.cleanup = [&] {
    server.Stop();
    ::unlink(conf.c_str());
    output = ReadSmallFile(dos / "OUT.TXT", &outputCut);
    level = ReadSmallFile(dos / "LEVEL.TXT");
    said = ReadSmallFile(log).value_or("");
    removeAll();
  };
  const host::ChildOutcome ran = host::RunChild(words, options);
  const int status = ran.status;
  ::close(logFd);
  if (status < 0) {
    return NotStarted(err, chosen, ran.error);
  }
  if (output) {
    out << UnixLineEnds(*output);
  }
  out.flush();
  if (outputCut) {
    Complain(err, "the output of " + file::Shown(exec.line) + " is longer than " +
                      std::to_string(kExecOutputMax / (1024 * 1024)) +
                      " MiB; only its first 16 MiB are printed");
  }
  auto explain = [&](const std::string& message) {
    Complain(err, message);
    SayDosbox(err, said, true, exec.verbose);
  };
  if (ran.timedOut) {
    explain("DOSBox did not come back within " + std::to_string(exec.timeoutSeconds) +
            (exec.timeoutSeconds == 1 ? " second" : " seconds") +
            " and was ended: " + file::Shown(exec.line) +
            " may wait for a key or never return (--timeout gives it longer)");
    return kExecTimedOut;
  }
  if (status > 128) {
    explain("DOSBox was ended by signal " + std::to_string(status - 128) + " before " +
            file::Shown(exec.line) + " came back");
    return status;
  }
  const std::optional<int> errorlevel = level ? LevelOf(*level) : std::nullopt;
  if (!errorlevel) {
    explain("DOSBox ended (status " + std::to_string(status) + ") before " +
            file::Shown(exec.line) + " came back, so its ERRORLEVEL is not known");
    return kExecNoLevel;
  }
  if (exec.verbose) {
    SayDosbox(err, said, true, true);
  }
  // A line whose program DOS did not find ends as a shell's would.
  if (*errorlevel == 0 && output && NotFound(exec.line, *output)) {
    for (const std::string& problem : configuration.value().problems) {
      Complain(err, problem);  // what DOSBox was not given may be why
    }
    return kExecNotFound;
  }
  return *errorlevel;
}

}  // namespace ws::cmd
