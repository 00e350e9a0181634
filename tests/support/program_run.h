// Runs the built programs (drivemap, wsctl) as a user would, one at a time or
// many at once, with what a test needs around them: a working folder, the
// environment, a file size limit, another user, a command in front (such as
// a tracer), a standard output that fails or is closed. Signals are left as
// a shell leaves them for a command: every one at its default action and
// none blocked, so the programs meet SIGPIPE and SIGXFSZ as they would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace testing_support {

struct ProgramOptions {
  std::vector<std::string> args;
  // Set in the program's environment (after DRIVEMAP_WORKSTATION and
  // XDG_STATE_HOME are removed and HOME is the working folder).
  std::vector<std::pair<std::string, std::string>> environment;
  std::filesystem::path folder;    // working folder and HOME; required
  std::filesystem::path out;       // stdout and stderr go to out.stdout and out.stderr
  rlim_t fileSizeLimit = 0;        // RLIMIT_FSIZE in bytes, 0 for none
  bool asNobody = false;           // when root: run as user and group 65534
  std::vector<std::string> front;  // a command the program runs under, e.g. a tracer
  // Where stdout goes instead of out.stdout (such as /dev/full); or, with
  // brokenPipe, a pipe whose reading end is closed before the program starts.
  std::filesystem::path stdoutTo;
  bool brokenPipe = false;
  std::vector<int> closedFds;  // of 0, 1 and 2: closed when the program starts
  // A terminal (a pseudo-terminal's other end) as the program's standard
  // input and controlling terminal, in a session of its own, the program
  // in the terminal's foreground.
  std::filesystem::path terminal;
};

struct ProgramOutcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, -1 when killed
  int signal = 0;   // the signal that ended it, 0 when it exited
};

// The program a test variable names: DRIVEMAP_BIN or WSCTL_BIN.
inline std::string ProgramPath(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr) {
    ADD_FAILURE() << variable << " is not set";
    return {};
  }
  return path;
}

// The dosbox that PATH finds, as a shell would find it; "" when none is.
inline std::string DosboxOnPath() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate =
        std::filesystem::path(folder.empty() ? "." : folder) / "dosbox";
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return "";
}

// Starts the program and returns its process id; the caller waits for it.
inline pid_t StartProgram(const std::string& program, const ProgramOptions& options) {
  const std::string out = options.out.string() + ".stdout";
  const std::string err = options.out.string() + ".stderr";
  std::vector<std::string> words = options.front;
  words.push_back(program);
  words.insert(words.end(), options.args.begin(), options.args.end());
  const pid_t pid = ::fork();
  if (pid != 0) {
    return pid;
  }
  ::unsetenv("DRIVEMAP_WORKSTATION");
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", options.folder.c_str(), 1);
  for (const auto& [name, value] : options.environment) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  if (!options.front.empty()) {
    // A program built with the address sanitizer cannot check for leaks
    // while it is traced.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0").c_str(),
             1);
  }
  for (int number = 1; number < NSIG; ++number) {
    ::signal(number, SIG_DFL);  // fails harmlessly for SIGKILL, SIGSTOP and unused numbers
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0 ||
      ::chdir(options.folder.c_str()) != 0) {
    ::_exit(127);
  }
  if (!options.stdoutTo.empty()) {
    const int to = ::open(options.stdoutTo.c_str(), O_WRONLY | O_CLOEXEC);
    if (to < 0 || ::dup2(to, 1) < 0) {
      ::_exit(127);
    }
  }
  if (options.brokenPipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0 || ::close(ends[0]) != 0 || ::dup2(ends[1], 1) < 0) {
      ::_exit(127);
    }
  }
  if (options.fileSizeLimit != 0) {
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(127);
    }
  }
  if (options.asNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    ::_exit(127);
  }
  for (int fd : options.closedFds) {
    ::close(fd);
  }
  if (!options.terminal.empty()) {
    // The first terminal that a session's leader opens becomes its own.
    const int fd = ::setsid() < 0 ? -1 : ::open(options.terminal.c_str(), O_RDWR);
    if (fd < 0 || ::dup2(fd, 0) < 0) {
      ::_exit(127);
    }
  }
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Whether a run with asNobody can reach every path (a program to start, a
// folder to work in): each must be searchable or executable for user and
// group 65534, whom such a run becomes. False below a folder closed to other
// users, such as a checkout in a home folder of mode 0700. True when not
// root, since such a run is then made as the caller.
inline bool NobodyCanReach(const std::vector<std::string>& paths) {
  if (::geteuid() != 0) {
    return true;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(1);
    }
    for (const std::string& path : paths) {
      if (::access(path.c_str(), X_OK) != 0) {
        ::_exit(1);
      }
    }
    ::_exit(0);
  }
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits for a program started with StartProgram and collects what it wrote.
inline ProgramOutcome FinishProgram(pid_t pid, const ProgramOptions& options) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramOutcome outcome;
  if (WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  outcome.out = ReadFile(options.out.string() + ".stdout");
  outcome.err = ReadFile(options.out.string() + ".stderr");
  return outcome;
}

inline ProgramOutcome RunProgram(const std::string& program, const ProgramOptions& options) {
  return FinishProgram(StartProgram(program, options), options);
}

// The entries of folder whose names begin with prefix.
inline std::vector<std::string> EntriesStartingWith(const std::filesystem::path& folder,
                                                    const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

// The state and start time of a process, from /proc/PID/stat; "" when
// there is no such process.
inline std::pair<std::string, std::string> StateAndStart(pid_t pid) {
  // A file of /proc, whose size says nothing.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat(std::istreambuf_iterator<char>(in), {});
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) {
    return {};
  }
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  std::string field;
  fields >> state;
  for (int number = 4; number <= 22 && fields >> field; ++number) {
  }
  return {state, field};
}

// Whether the process that started at start is gone (a zombie is), once
// it has had up to ten seconds to end.
inline bool Ends(pid_t pid, const std::string& start) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto [state, now] = StateAndStart(pid);
    if (state.empty() || state == "Z" || now != start) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The processes whose ids a script wrote into file (when it is there, within
// ten seconds), with their start times.
inline std::vector<std::pair<pid_t, std::string>> Recorded(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<std::pair<pid_t, std::string>> recorded;
  std::istringstream ids(ReadFile(file));
  for (pid_t pid = 0; ids >> pid;) {
    recorded.emplace_back(pid, StateAndStart(pid).second);
  }
  return recorded;
}

}  // namespace testing_support
