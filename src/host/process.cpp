#include "host/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace ws::host {

namespace {

// The signals whose default action ends a process, but those this process
// ignores (a caller may ignore SIGPIPE and SIGXFSZ, to see failed writes):
// each would end this process while the child runs.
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
void StartAsFromAShell(const std::vector<int>& inherited, bool ownGroup) {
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
  if (ownGroup) {
    ::setpgid(0, 0);
  }
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& words, const ChildOptions& options) {
  ChildOutcome outcome;
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (std::string& word : copies) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  const sigset_t ending = EndingSignals();
  sigset_t watched = ending;
  sigaddset(&watched, SIGCHLD);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &watched, &before);
  // An ignored SIGCHLD would reap the child before it could be waited for.
  struct sigaction childAction {};
  ::sigaction(SIGCHLD, nullptr, &childAction);
  const bool childIgnored = childAction.sa_handler == SIG_IGN;
  if (childIgnored) {
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &dflt, nullptr);
  }
  auto restore = [&] {
    if (options.cleanup) {
      options.cleanup();
    }
    const timespec now{};
    while (::sigtimedwait(&ending, nullptr, &now) > 0) {
    }
    if (childIgnored) {
      ::sigaction(SIGCHLD, &childAction, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
  };
  auto fail = [&](int why) {
    restore();
    outcome.error = why;
    return outcome;
  };

  // The child says why exec failed through a pipe that exec closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return fail(errno);
  }
  const bool searched = words.front().find('/') == std::string::npos;
  char** environment = options.environment != nullptr ? options.environment : environ;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    StartAsFromAShell(options.inherited, options.ownGroup);
    if (options.output >= 0) {
      ::dup2(options.output, 1);
      ::dup2(options.output, 2);
    }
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
  if (pid > 0 && options.ownGroup) {
    // Here too, so that the group is there before a signal is passed on to
    // it; after the child's exec this fails, the child having made it.
    ::setpgid(pid, pid);
  }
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
    return fail(pid < 0 ? forkErrno : execErrno);
  }

  const pid_t target = options.ownGroup ? -pid : pid;
  int status = 0;
  const bool limited = options.limit.count() > 0;
  auto deadline = std::chrono::steady_clock::now() + (limited ? options.limit : options.grace);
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
      // Past the limit: SIGTERM, then SIGKILL when the child takes longer
      // than the grace to end.
      ::kill(target, outcome.timedOut ? SIGKILL : SIGTERM);
      outcome.timedOut = true;
      deadline = std::chrono::steady_clock::now() + options.grace;
    }
    if (signal > 0 && signal != SIGCHLD) {
      ::kill(target, signal);
    }
  }
  restore();
  if (WIFSIGNALED(status)) {
    outcome.status = 128 + WTERMSIG(status);
  } else {
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  return outcome;
}

}  // namespace ws::host
