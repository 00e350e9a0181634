// The built program's refusals that come before any command: the exact console
// bytes, the exit status, and no workstation file made or read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Outcome {
  std::string out;
  int status = -1;
};

Outcome RunDrivemap(const std::string& arguments) {
  const char* bin = std::getenv("DRIVEMAP_BIN");
  Outcome run;
  if (bin == nullptr) {
    ADD_FAILURE() << "DRIVEMAP_BIN is not set";
    return run;
  }
  const std::string command = "'" + std::string(bin) + "' " + arguments + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return run;
  }
  char buffer[256];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    run.out.append(buffer, n);
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(DrivemapProgram, RefusalsBeforeAnyCommandLeaveTheWorkstationAlone) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("drivemap-program-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  setenv("DRIVEMAP_WORKSTATION", (home / "ws.json").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  setenv("HOME", home.c_str(), 1);

  struct Case {
    std::string arguments;
    std::string out;
  };
  const Case cases[] = {
      {"", "No parameters were specified.\n\r"},
      {"@nofile", "Could not open parameter file nofile.\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = RunDrivemap(c.arguments);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(home));
  std::filesystem::remove_all(home);
}

}  // namespace
