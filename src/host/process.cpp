#include "host/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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

// Reads one byte, through signals; false at the end of the pipe.
bool ReadByte(int fd) {
  char byte = 0;
  ssize_t got = 0;
  while ((got = ::read(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  return got == 1;
}

// In the child, before anything else: SIGKILL when the parent goes (and at
// once when it went before this was set); with a keeper, the wait until
// the parent has started it. Only calls that are safe after fork.
void EndWithParent(pid_t parent, int go) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent || (go >= 0 && !ReadByte(go))) {
    ::_exit(127);
  }
  if (go >= 0) {
    ::close(go);
  }
}

// The keeper, in a copy of this process that holds nothing but the reading
// end of the pipe from it: a byte says the run is over; the end of the pipe
// without one says that this process is gone, and the group gets SIGKILL.
// The signals that end this process stay blocked in it, so that a
// terminal's keys, which reach it too, leave it to this process.
[[noreturn]] void Keep(pid_t group, int pipe) {
  ::dup2(pipe, 0);
  ::syscall(SYS_close_range, 1U, ~0U, 0U);
  if (!ReadByte(0)) {
    ::kill(-group, SIGKILL);
  }
  ::_exit(0);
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
  // With a keeper, the child waits for a byte on go before it execs.
  const bool kept = options.ownGroup && options.endsWithThis;
  int go[2] = {-1, -1};
  if (kept && ::pipe2(go, O_CLOEXEC) != 0) {
    const int why = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(why);
  }
  const bool searched = words.front().find('/') == std::string::npos;
  char** environment = options.environment != nullptr ? options.environment : environ;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    if (options.ownGroup) {
      ::setpgid(0, 0);
    }
    if (options.endsWithThis) {
      ::close(go[1]);
      EndWithParent(parent, go[0]);
    }
    StartAsFromAShell(options.inherited);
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
  // The keeper, started before the child may exec; told when the run is over.
  int keep[2] = {-1, -1};
  pid_t keeper = -1;
  int keeperErrno = 0;
  if (kept) {
    ::close(go[0]);
    if (pid > 0 && ::pipe2(keep, O_CLOEXEC) == 0) {
      keeper = ::fork();
      if (keeper == 0) {
        Keep(pid, keep[0]);
      }
      keeperErrno = errno;
      ::close(keep[0]);
    } else {
      keeperErrno = errno;
    }
    if (keeper > 0) {
      [[maybe_unused]] const ssize_t sent = ::write(go[1], "g", 1);
    }
    ::close(go[1]);  // without the byte the child ends before exec
  }
  auto release = [&] {
    if (keeper > 0) {
      [[maybe_unused]] const ssize_t sent = ::write(keep[1], "d", 1);
      ::close(keep[1]);
      while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
      }
    } else if (keep[1] >= 0) {
      ::close(keep[1]);
    }
  };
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
  if (kept && pid > 0 && keeper <= 0 && execErrno == 0) {
    execErrno = keeperErrno;  // no keeper: the child ended before exec
  }
  if (pid < 0 || execErrno != 0) {
    if (pid > 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    release();
    return fail(pid < 0 ? forkErrno : execErrno);
  }

  const pid_t target = options.ownGroup ? -pid : pid;
  int status = 0;
  const bool limited = options.limit.count() > 0;
  auto deadline = std::chrono::steady_clock::now() + (limited ? options.limit : options.grace);
  for (;;) {
    // Seen ended but not reaped yet, so that its group's id stays its own
    // until what is left of the group has been ended.
    siginfo_t ended{};
    const int done = ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT);
    if ((done == 0 && ended.si_pid == pid) || (done < 0 && errno != EINTR)) {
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
  if (options.ownGroup) {
    ::kill(-pid, SIGKILL);
  }
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  release();
  restore();
  if (WIFSIGNALED(status)) {
    outcome.status = 128 + WTERMSIG(status);
  } else {
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  return outcome;
}

}  // namespace ws::host
