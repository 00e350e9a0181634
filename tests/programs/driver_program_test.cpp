// The built program's refusals that come before any command: the exact console
// bytes, the exit status, and no workstation file made or read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/program_run.h"

namespace {

using testing_support::ProgramOptions;
using testing_support::ProgramOutcome;
using testing_support::ProgramPath;
using testing_support::RunProgram;

// Both cases pin the whole console text, with its line feed before the carriage return, and share
// one exit status, so only the text tells the two refusals apart.
TEST(DrivemapProgram, RefusalsBeforeAnyCommandLeaveTheWorkstationAlone) {
  // The process id keeps test runs that overlap in separate folders; the removal below clears what
  // an earlier process with the same id may have left.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("drivemap-program-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  // This lies beside the home folder, not in it: captured output written inside would make the
  // emptiness check at the end fail.
  const std::filesystem::path out = home.string() + ".out";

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
    ProgramOptions options;
    // With no text the argument list stays empty; adding the string anyway would pass one empty
    // argument, which is a different command line.
    if (!c.arguments.empty()) {
      options.args = {c.arguments};
    }
    options.environment = {{"DRIVEMAP_WORKSTATION", (home / "ws.json").string()},
                           {"XDG_STATE_HOME", (home / "state").string()}};
    options.folder = home;
    options.out = out;
    const ProgramOutcome run = RunProgram(ProgramPath("DRIVEMAP_BIN"), options);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, 1);
  }
  // Both paths in the environment point into this folder, so a workstation file or a state folder
  // made by either run would show here.
  EXPECT_TRUE(std::filesystem::is_empty(home));
  std::filesystem::remove_all(home);
  std::filesystem::remove(out.string() + ".stdout");
  std::filesystem::remove(out.string() + ".stderr");
}

}  // namespace
