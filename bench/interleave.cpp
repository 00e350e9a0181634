// Times programs run by run in turn, so that a machine whose speed drifts
// slows them all alike: run i of every program comes before run i + 1 of
// any. Each run is made ready by its own command first, untimed (for
// drivemap: a mapping of the other target, so that every timed run changes
// the workstation and saves it).
//
// Usage: drivemap_interleave RUNS NAME 'PREPARE' 'COMMAND' [NAME 'PREPARE' 'COMMAND' ...]
//
// A command is words split at spaces; leading words NAME=VALUE are set in
// its environment. The order of the programs turns by one with every run.
// Each timed run prints a line: its run number, the program's name, its
// wall time and its CPU time (user and system) in milliseconds. A command
// that fails stops the whole with status 1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

struct Timing {
  double wall = 0;  // ms
  double cpu = 0;   // ms, user and system
};

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', at);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > at) {
      words.push_back(text.substr(at, stop - at));
    }
    at = stop + 1;
  }
  return words;
}

double Milliseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

// Runs command with its output thrown away; false when it cannot start or
// does not exit with 0.
bool Run(const std::string& command, Timing& timing) {
  std::vector<std::string> words = Words(command);
  std::vector<std::string> settings;
  std::size_t first = 0;
  while (first < words.size() && words[first].find('=') != std::string::npos &&
         words[first][0] != '/') {
    settings.push_back(words[first++]);
  }
  if (first == words.size()) {
    std::fprintf(stderr, "drivemap_interleave: no program in: %s\n", command.c_str());
    return false;
  }
  // A setting replaces the variable of the same name: with both in the
  // environment, the program would see the first, the inherited one.
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry = *variable;
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& setting : settings) {
      replaced = replaced || std::string_view(setting).substr(0, setting.find('=')) == name;
    }
    if (!replaced) {
      environment.push_back(*variable);
    }
  }
  for (std::string& setting : settings) {
    environment.push_back(setting.data());
  }
  environment.push_back(nullptr);
  std::vector<char*> arguments;
  for (std::size_t i = first; i < words.size(); ++i) {
    arguments.push_back(words[i].data());
  }
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "drivemap_interleave: cannot start %s: %s\n", arguments[0],
                 std::strerror(error));
    return false;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    return false;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  timing.wall = static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 +
                static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6;
  timing.cpu = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "drivemap_interleave: %s failed\n", command.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 2) % 3 != 0) {
    std::fprintf(stderr,
                 "usage: drivemap_interleave RUNS NAME 'PREPARE' 'COMMAND' "
                 "[NAME 'PREPARE' 'COMMAND' ...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  struct Program {
    std::string name;
    std::string prepare;
    std::string command;
  };
  std::vector<Program> programs;
  for (int i = 2; i + 2 < argc; i += 3) {
    programs.push_back({argv[i], argv[i + 1], argv[i + 2]});
  }
  Timing timing;
  for (int run = -5; run < runs; ++run) {  // five untimed runs first, to warm up
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const Program& program = programs[(k + static_cast<std::size_t>(run + 5)) % programs.size()];
      if ((!program.prepare.empty() && !Run(program.prepare, timing)) ||
          !Run(program.command, timing)) {
        return 1;
      }
      if (run >= 0) {
        std::printf("%d\t%s\t%.4f\t%.4f\n", run, program.name.c_str(), timing.wall, timing.cpu);
      }
    }
  }
  return 0;
}
