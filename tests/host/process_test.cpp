// The child-process runner: what a child's end gives back, what the child
// starts with, the signals passed on to it, the time limit, and a process
// group of its own. The children are small shell scripts.
#include "host/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

using testing_support::Ends;
using testing_support::ReadFile;
using testing_support::Recorded;
using testing_support::TempFolder;
using testing_support::WriteFile;

std::vector<std::string> Shell(const std::string& script) {
  return {"sh", "-c", script};
}

// Everything a descriptor's writers wrote, once the last of them is gone.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[256];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    text.append(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  return text;
}

// The exit status, 128 and the signal, or why the child could not start;
// the cleanup runs once in each case.
TEST(RunChildTest, GivesBackHowTheChildEnded) {
  TempFolder folder;
  WriteFile(folder / "plain", "not a program\n");
  ::chmod((folder / "plain").c_str(), 0644);
  struct Case {
    std::vector<std::string> words;
    int status;
    int error;
  };
  const std::vector<Case> cases = {
      {Shell("exit 3"), 3, 0},
      {Shell("exit 0"), 0, 0},
      {Shell("kill -TERM $$"), 128 + SIGTERM, 0},
      {{"drivemap-no-such-program"}, -1, ENOENT},     // looked for on PATH
      {{(folder / "nothing").string()}, -1, ENOENT},  // a path, taken as it is
      {{(folder / "plain").string()}, -1, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    int cleanups = 0;
    ws::host::ChildOptions options;
    options.cleanup = [&] { ++cleanups; };
    const ws::host::ChildOutcome outcome = ws::host::RunChild(c.words, options);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(cleanups, 1);
  }
}

// The child gets the environment and the output given, the descriptors
// inherited and no other of this process's close-on-exec ones, and every
// signal at its default, even one that this process ignores.
TEST(RunChildTest, StartsTheChildAsAShellWould) {
  TempFolder folder;
  const int output = ::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int kept = ::open((folder / "kept").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int closed = ::open((folder / "closed").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(output, 0);
  ASSERT_GE(kept, 0);
  ASSERT_GE(closed, 0);
  std::string who = "WHO=the child";
  char* environment[] = {who.data(), nullptr};
  ws::host::ChildOptions options;
  options.environment = environment;
  options.output = output;
  options.inherited = {kept};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGUSR1, &ignore, &before);
  const ws::host::ChildOutcome outcome =
      ws::host::RunChild(Shell("echo \"$WHO\"; echo error >&2; echo kept >&" +
                               std::to_string(kept) + "; (echo leaked >&" + std::to_string(closed) +
                               ") 2>/dev/null || echo closed; kill -USR1 $$; echo survived"),
                         options);
  ::sigaction(SIGUSR1, &before, nullptr);
  ::close(output);
  ::close(kept);
  ::close(closed);
  EXPECT_EQ(outcome.status, 128 + SIGUSR1);
  EXPECT_EQ(ReadFile(folder / "out"), "the child\nerror\nclosed\n");
  EXPECT_EQ(ReadFile(folder / "kept"), "kept\n");
  EXPECT_EQ(ReadFile(folder / "closed"), "");
}

// A signal that would end this process goes to the child instead; this
// process lives on and gives back how the child ended.
TEST(RunChildTest, PassesOnASignalMeantForThisProcess) {
  const ws::host::ChildOutcome outcome =
      ws::host::RunChild(Shell("kill -TERM $PPID; exec sleep 30"), {});
  EXPECT_EQ(outcome.status, 128 + SIGTERM);
  EXPECT_FALSE(outcome.timedOut);
}

// Past the limit the child gets SIGTERM, and SIGKILL after the grace when
// it ignores that.
TEST(RunChildTest, EndsAChildPastTheLimit) {
  struct Case {
    std::string script;
    int status;
  };
  const std::vector<Case> cases = {
      {"exec sleep 30", 128 + SIGTERM},
      {"trap '' TERM; exec sleep 30", 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ws::host::ChildOptions options;
    options.limit = std::chrono::seconds(1);
    options.grace = std::chrono::seconds(1);
    const ws::host::ChildOutcome outcome = ws::host::RunChild(Shell(c.script), options);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_TRUE(outcome.timedOut);
  }
}

// The child runs in this process's group, or in a group of its own whose id
// is its own.
TEST(RunChildTest, RunsTheChildInAGroupOfItsOwnWhenAsked) {
  for (bool ownGroup : {false, true}) {
    SCOPED_TRACE(ownGroup ? "own group" : "this process's group");
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ws::host::ChildOptions options;
    options.output = pipe[1];
    options.ownGroup = ownGroup;
    // The fifth field of /proc/PID/stat is the process group.
    const ws::host::ChildOutcome outcome =
        ws::host::RunChild(Shell("echo $$ $(cut -d' ' -f5 /proc/$$/stat)"), options);
    ::close(pipe[1]);
    const std::string said = ReadToEnd(pipe[0]);
    ::close(pipe[0]);
    EXPECT_EQ(outcome.status, 0);
    const std::string pid = said.substr(0, said.find(' '));
    const std::string group = ownGroup ? pid : std::to_string(::getpgrp());
    EXPECT_EQ(said, pid + " " + group + "\n");
  }
}

// In a group of its own, the limit ends what the child started too: the
// output's last writer, a grandchild that would write after the limit, is
// gone when the run is over.
TEST(RunChildTest, EndsTheChildsGroupPastTheLimit) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  ws::host::ChildOptions options;
  options.output = pipe[1];
  options.ownGroup = true;
  options.limit = std::chrono::seconds(1);
  const ws::host::ChildOutcome outcome =
      ws::host::RunChild(Shell("(sleep 30; echo late) & echo started; wait"), options);
  ::close(pipe[1]);
  EXPECT_EQ(ReadToEnd(pipe[0]), "started\n");
  ::close(pipe[0]);
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_EQ(outcome.status, 128 + SIGTERM);
}

// With endsWithThis the child ends when this process does, even by
// SIGKILL: a child in this process's group that runs its program itself,
// and in a group of its own whatever the child started too. A run in a
// process here, which the test kills.
TEST(RunChildTest, EndsWithThisProcessEvenKilled) {
  struct Case {
    bool ownGroup;
    std::string script;  // writes the ids of what it runs into $0.ids
  };
  const std::vector<Case> cases = {
      {false, "echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0.ids\"; exec sleep 60"},
      {true, "sleep 60 & echo $$ $! > \"$0.tmp\"; mv \"$0.tmp\" \"$0.ids\"; wait"},
      {true,
       "(trap '' TERM HUP; exec sleep 60) & echo $$ $! > \"$0.tmp\"; mv \"$0.tmp\" "
       "\"$0.ids\"; wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TempFolder folder;
    const std::string run = (folder / "run").string();
    const pid_t parent = ::fork();
    if (parent == 0) {
      ws::host::ChildOptions options;
      options.ownGroup = c.ownGroup;
      options.endsWithThis = true;
      ws::host::RunChild({"sh", "-c", c.script, run}, options);
      ::_exit(0);
    }
    const auto recorded = Recorded(run + ".ids");
    ASSERT_FALSE(recorded.empty());
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    for (const auto& [pid, start] : recorded) {
      EXPECT_TRUE(Ends(pid, start)) << pid << " outlived the process that ran it";
    }
  }
}

// In a group of its own, what the child started and left running ends when
// the child ends, a process that ignores SIGTERM too.
TEST(RunChildTest, EndsWhatTheChildLeftInItsGroup) {
  TempFolder folder;
  const std::string ids = (folder / "ids").string();
  ws::host::ChildOptions options;
  options.ownGroup = true;
  const ws::host::ChildOutcome outcome = ws::host::RunChild(
      Shell("(trap '' TERM HUP; exec sleep 60) & echo $! > '" + ids + "'; exit 4"), options);
  EXPECT_EQ(outcome.status, 4);
  const auto recorded = Recorded(ids);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_TRUE(Ends(recorded[0].first, recorded[0].second));
}

}  // namespace
