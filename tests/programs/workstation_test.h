// A fixture for whole-program tests on one workstation file of their own: a
// fresh folder holding the default workstation, and the programs run on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/store.h"

namespace testing_support {

class WorkstationTest : public ::testing::Test {
 protected:
  using Args = std::vector<std::string>;

  void SetUp() override { ASSERT_TRUE(ws::file::CreateWorkstation(file, false).ok()); }

  // Runs the program that variable names on workstation (the fixture's file
  // by default), never waiting for a lock.
  ProgramOutcome Run(const char* variable, const Args& args) { return Run(variable, file, args); }
  ProgramOutcome Run(const char* variable, const std::filesystem::path& workstation,
                     const Args& args) {
    ProgramOptions options;
    options.args = args;
    options.folder = folder.path();
    options.out = folder / "run";
    options.environment = {{"DRIVEMAP_WORKSTATION", workstation.string()},
                           {"DRIVEMAP_LOCK_WAIT", "0"}};
    return RunProgram(ProgramPath(variable), options);
  }
  ProgramOutcome Wsctl(const Args& args) { return Run("WSCTL_BIN", args); }

  TempFolder folder;
  std::filesystem::path file = folder / "ws.json";
};

}  // namespace testing_support
