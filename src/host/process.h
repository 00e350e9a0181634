// Child processes: a program started as a shell starts a command and
// waited for, with the signals that would end this process passed on to it
// meanwhile, within an optional time limit.
//
// Sequence of RunChild: block the signals that end this process (and
// SIGCHLD); fork; in the child, optionally a process group of its own and
// a parent-death signal, then (with both) a wait until this process has
// started the keeper that ends the group should this process die; every
// signal at its default and none blocked, the inherited descriptors left
// open; exec; then in this process wait, passing each blocked signal on,
// ending the child once the limit has passed; end what is left of the
// child's own group; run the caller's cleanup; drop the signals that came
// meanwhile; unblock.
//
// Errors: what the caller handles is in ChildOutcome (a child that could
// not be started says why in its errno).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ws::host {

// How long a child has to end after SIGTERM, once the limit has passed,
// before SIGKILL.
inline constexpr std::chrono::seconds kChildGrace{5};

// How a child is started and waited for.
struct ChildOptions {
  char** environment = nullptr;  // its environment; null: this process's
  int output = -1;               // its standard output and error, when >= 0
  std::vector<int> inherited;    // descriptors left open in it (close-on-exec cleared)
  // The longest wait; 0: no limit. Past it the child gets SIGTERM, and
  // SIGKILL when it is still there grace later.
  std::chrono::seconds limit{0};
  std::chrono::seconds grace = kChildGrace;
  // The child in a process group of its own: the signals passed on and
  // those of the limit go to the whole group, and what is left of the group
  // once the child has ended gets SIGKILL, so that what the child starts
  // ends with it. The group is not the terminal's foreground group, so the
  // child must not read the terminal.
  bool ownGroup = false;
  // The child ends when this process does, even by SIGKILL: it gets SIGKILL
  // as its parent-death signal, and with ownGroup a small process (the
  // keeper, a copy of this one holding nothing but a pipe from it) gives
  // the whole group SIGKILL once this process is gone.
  bool endsWithThis = false;
  // Run once the child has ended (or could not be started), before the
  // signals that came meanwhile are dropped: where the caller removes what
  // it made for the child, which a signal to this process cannot stop.
  std::function<void()> cleanup;
};

struct ChildOutcome {
  // The exit status; 128 + the signal when a signal ended it; -1 when it
  // could not be started.
  int status = -1;
  int error = 0;          // why it could not be started (an errno)
  bool timedOut = false;  // the limit ended it
};

// Runs words[0] (found through PATH when it holds no '/') with words as its
// arguments, as options say, and waits for it. While it runs, every signal
// whose default action would end this process (but those this process
// ignores) is passed on to it instead; a terminal's SIGINT or SIGQUIT,
// which reaches both, comes to it twice, as once. What came meanwhile is
// dropped when it has ended.
ChildOutcome RunChild(const std::vector<std::string>& words, const ChildOptions& options);

}  // namespace ws::host
