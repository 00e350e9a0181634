// Through drivemap and wsctl, while another process swaps a volume's folder
// for a link out of the volume and back, over and over: no mapping is made
// to a directory that exists only outside, and no program is found outside.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/store.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOptions;
using testing_support::ProgramOutcome;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

constexpr int kRounds = 100;

// Exchanges two names in a loop in a child process, until the object goes.
class Swapper {
 public:
  Swapper(const fs::path& a, const fs::path& b) : a_(a), b_(b) {
    int ready[2];
    if (::pipe(ready) != 0) {
      return;
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Never outlives the test, even one that dies.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
        ::_exit(1);
      }
      ::close(ready[0]);
      bool told = false;
      for (;;) {
        const bool swapped =
            ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
        if (!told && (!swapped || ::write(ready[1], "x", 1) != 1)) {
          ::_exit(1);  // no swapping here: the test fails as not started
        }
        told = true;
      }
    }
    ::close(ready[1]);
    char byte = 0;
    started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~Swapper() { Stop(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  bool started() const { return started_; }

  // Ends the loop and puts back a in its place when it was left swapped.
  void Stop() {
    if (pid_ <= 0) {
      return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (fs::is_symlink(a_)) {
      ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE);
    }
  }

 private:
  fs::path a_;
  fs::path b_;
  pid_t pid_ = -1;
  bool started_ = false;
};

TEST(FolderRaceTest, SwappingAFolderForALinkOutMapsAndFindsNothingOutside) {
  TempFolder folder;
  const fs::path root = fs::canonical(folder.path());
  const fs::path file = root / "ws.json";
  ASSERT_TRUE(ws::file::CreateWorkstation(file, false).ok());
  const fs::path sys = root / "servers/srv/sys";
  // MENU.EXE lies in SYS:PUBLIC and outside; EVIL.COM and ONLYOUT only
  // outside.
  fs::create_directories(root / "outside/ONLYOUT");
  WriteFile(root / "outside/EVIL.COM", "x");
  WriteFile(root / "outside/MENU.EXE", "x");
  fs::create_symlink(root / "outside", sys / "SWAP");
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(ReadFile(file));
  json["environment"]["variables"][1] = "PATH=F:\\PUBLIC";
  WriteFile(file, json.dump(1));
  const std::string before = ReadFile(file);

  ProgramOptions options;
  options.folder = root;
  options.out = root / "run";
  options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}, {"DRIVEMAP_LOCK_WAIT", "0"}};
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
  ASSERT_FALSE(drivemap.empty() || wsctl.empty());
  auto run = [&](const std::string& program, const std::vector<std::string>& args) {
    options.args = args;
    return testing_support::RunProgram(program, options);
  };
  const std::string menu = "MENU: PATH element 1 (F:\\PUBLIC), drive F:, host file " +
                           (sys / "PUBLIC/MENU.EXE").string() + "\n";

  Swapper swapper(sys / "PUBLIC", sys / "SWAP");
  ASSERT_TRUE(swapper.started());
  int runs = 0;
  int mappedOut = 0;
  int foundOut = 0;
  std::string first;
  auto note = [&](int& count, const ProgramOutcome& outcome) {
    ++count;
    if (first.empty()) {
      first = "status " + std::to_string(outcome.status) + ": " + outcome.out;
    }
  };
  for (int round = 0; round < kRounds; ++round) {
    const ProgramOutcome mapped = run(drivemap, {"G:=SRV/SYS:PUBLIC/ONLYOUT"});
    const ProgramOutcome evil = run(wsctl, {"which", "EVIL", "--file", file.string()});
    const ProgramOutcome found = run(wsctl, {"which", "MENU", "--file", file.string()});
    runs += 3;
    if (mapped.status != 1 || ReadFile(file).find("ONLYOUT") != std::string::npos) {
      note(mappedOut, mapped);
      WriteFile(file, before);
    }
    if (evil.status != 1) {
      note(foundOut, evil);
    }
    // Not found is a fair answer while PUBLIC is the link.
    if (found.status != 1 && found.out != menu) {
      note(foundOut, found);
    }
  }
  swapper.Stop();
  EXPECT_EQ(mappedOut + foundOut, 0)
      << "of " << runs << " runs, " << mappedOut << " mappings and " << foundOut
      << " program searches ended outside; the first: " << first;
  // Left alone, the folder is found again, and the outside still not.
  EXPECT_EQ(run(wsctl, {"which", "MENU", "--file", file.string()}).out, menu);
  EXPECT_EQ(run(drivemap, {"G:=SRV/SYS:PUBLIC/ONLYOUT"}).status, 1);
}

}  // namespace
