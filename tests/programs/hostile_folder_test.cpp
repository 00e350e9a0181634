// Host folders laid out to lead out of their drive or volume: '..' chains,
// links out (direct, relative, through other links, to a file, in a loop),
// names with control and 8-bit bytes, very deep trees and very long names.
// Through drivemap and wsctl, nothing outside a folder is ever mapped,
// found, reported, opened or listed. Where strace is at hand, every file
// call of each run is traced and checked as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/default.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOptions;
using testing_support::ProgramOutcome;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

bool HaveStrace() {
  static const bool have = std::system("strace -V >/dev/null 2>&1") == 0;
  return have;
}

class HostileFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drivemap_ = testing_support::ProgramPath("DRIVEMAP_BIN");
    wsctl_ = testing_support::ProgramPath("WSCTL_BIN");
    ASSERT_FALSE(drivemap_.empty() || wsctl_.empty());
    root_ = fs::canonical(folder_.path());
    ASSERT_TRUE(ws::file::CreateWorkstation(file_, false).ok());
    // What must stay out of reach: a folder beside the workstation, and one
    // between the volumes of SRV.
    for (const fs::path& secret : {root_ / "outside", root_ / "servers/srv/STASH"}) {
      forbidden_.push_back(secret);
      fs::create_directories(secret / "SECRET");
      WriteFile(secret / "EVIL.COM", "x");
      WriteFile(secret / "SECRET/EVIL.COM", "x");
    }
    for (const char* at : {"drives/c", "servers/srv/sys"}) {
      const fs::path top = root_ / at;
      fs::create_directories(top / "PUBLIC");
      WriteFile(top / "PUBLIC/GOOD.COM", "x");
      fs::create_symlink(root_ / "outside", top / "OUT");
      fs::create_symlink(fs::relative(root_ / "outside", top), top / "REL");
      fs::create_symlink("HOP2", top / "HOP");
      fs::create_symlink(root_ / "outside", top / "HOP2");
      fs::create_symlink("../..", top / "UP");
      fs::create_symlink("LOOP", top / "LOOP");
      fs::create_symlink("PUBLIC", top / "IN");
      fs::create_symlink("..", top / "PUBLIC/BACK");
      fs::create_symlink(root_ / "outside/EVIL.COM", top / "PUBLIC/EVIL.COM");
    }
    fs::create_symlink("../STASH", root_ / "servers/srv/sys/STASH");
    fs::create_symlink("../vol1", root_ / "servers/srv/sys/VOL1");
    options_.folder = root_;
    options_.out = root_ / "run";
    options_.environment = {{"DRIVEMAP_WORKSTATION", file_.string()}, {"DRIVEMAP_LOCK_WAIT", "0"}};
  }

  // Rewrites the workstation file with one edit of its JSON.
  void Edit(const std::function<void(nlohmann::ordered_json&)>& edit) {
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(ReadFile(file_));
    edit(json);
    WriteFile(file_, json.dump(1));
  }

  // Runs a program, traced when strace is at hand; fails the test when its
  // output names a forbidden folder or, traced, it opened, listed, looked
  // at or changed into anything in one. Resolving where a link leads
  // (readlink) is the one call that may name such a path.
  ProgramOutcome Run(const std::string& program, const std::vector<std::string>& args) {
    ProgramOptions options = options_;
    options.args = args;
    const fs::path trace = root_ / "trace";
    if (HaveStrace()) {
      options.front = {"strace", "-f",           "-qq", "-y",
                       "-o",     trace.string(), "-e",  "trace=%file,%desc,chdir,getdents64"};
    }
    ProgramOutcome run = testing_support::RunProgram(program, options);
    ++runs_;
    std::istringstream calls(HaveStrace() ? ReadFile(trace) : "");
    for (std::string line; std::getline(calls, line);) {
      if (line.find("readlink") != std::string::npos) {
        continue;
      }
      for (const fs::path& secret : forbidden_) {
        EXPECT_EQ(line.find(secret.string()), std::string::npos) << line;
      }
    }
    for (const fs::path& secret : forbidden_) {
      EXPECT_EQ(run.out.find(secret.string()), std::string::npos) << run.out;
      EXPECT_EQ(run.err.find(secret.string()), std::string::npos) << run.err;
    }
    return run;
  }

  TempFolder folder_;
  fs::path root_;
  fs::path file_ = folder_ / "ws.json";
  std::vector<fs::path> forbidden_;
  ProgramOptions options_;
  std::string drivemap_;
  std::string wsctl_;
  int runs_ = 0;
};

// Names that lead out of the folder they start in (a drive's or a volume's
// root), '\'-separated as DOS writes them.
const std::vector<std::string>& WaysOut() {
  static const std::vector<std::string> ways = {
      "..",
      "..\\outside",
      "..\\..\\outside",
      "PUBLIC\\..\\..\\..\\outside",
      "PUBLIC\\BACK\\..\\..\\outside",
      "OUT",
      "OUT\\SECRET",
      "REL\\SECRET",
      "HOP",
      "HOP\\SECRET",
      "UP",
      "UP\\outside",
      "UP\\srv\\STASH",
      "STASH",
      "LOOP",
      "IN\\BACK\\UP",
      "VOL1",
  };
  return ways;
}

TEST_F(HostileFolderTest, ProgramSearchFindsNothingOutside) {
  // EVIL.COM lies only in the forbidden folders (PUBLIC\EVIL.COM links
  // there); GOOD.COM lies in PUBLIC, reached directly or through IN.
  std::string path = "PATH=";
  for (const std::string& way : WaysOut()) {
    path += "C:\\" + way + ";F:\\" + way + ";C:" + way + ";";
  }
  path += "C:\\PUBLIC\\EVIL.COM;F:\\IN";
  Edit([&](nlohmann::ordered_json& j) {
    j["environment"]["paragraphs"] = 128;
    j["environment"]["variables"][1] = path;
    j["connections"][0]["handles"][0]["directory"] = "SYS:";
  });
  for (const char* name : {"EVIL", "EVIL.COM", "SECRET"}) {
    SCOPED_TRACE(name);
    const ProgramOutcome found = Run(wsctl_, {"which", name, "--file", file_.string()});
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(found.out,
              std::string(name) + ": not found in the current directory of drive C: or in PATH\n");
  }
  const ProgramOutcome good = Run(wsctl_, {"which", "GOOD", "--file", file_.string()});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "GOOD: PATH element " + std::to_string(3 * WaysOut().size() + 2) +
                          " (F:\\IN), drive F:, host file " +
                          (root_ / "servers/srv/sys/PUBLIC/GOOD.COM").string() + "\n");
}

TEST_F(HostileFolderTest, KeptDirectoriesThatLeadOutAreNeitherUsedNorShown) {
  // The file may hold any name a workstation once had; one that leads out
  // now must not become a way out.
  for (const std::string& way : WaysOut()) {
    SCOPED_TRACE(way);
    std::string server = way;
    std::replace(server.begin(), server.end(), '\\', '/');
    ASSERT_TRUE(ws::file::CreateWorkstation(file_, true).ok());
    Edit([&](nlohmann::ordered_json& j) {
      j["drives"]["C"]["currentDirectory"] = way.rfind("..", 0) == 0 ? "PUBLIC" : way;
      j["connections"][0]["handles"][0]["directory"] = "SYS:" + server;
      j["environment"]["variables"][1] = "PATH=C:.;F:.;C:SECRET;F:SECRET";
    });
    const std::string before = ReadFile(file_);
    if (ws::file::ParseWorkstation(before, root_).ok()) {
      const ProgramOutcome evil = Run(wsctl_, {"which", "EVIL", "--file", file_.string()});
      EXPECT_EQ(evil.status, 1) << evil.out;
      const ProgramOutcome shown = Run(wsctl_, {"show", file_.string()});
      EXPECT_EQ(shown.status, 0) << shown.err;
    }
    EXPECT_EQ(ReadFile(file_), before);
  }
}

TEST_F(HostileFolderTest, NoMappingLeadsOut) {
  Edit([](nlohmann::ordered_json& j) { j["connections"][0]["handles"][0]["directory"] = "SYS:"; });
  const std::string before = ReadFile(file_);
  for (const std::string& way : WaysOut()) {
    for (const std::string& command :
         {"G:=SRV/SYS:" + way, "G:=SRV/SYS:" + way + " ROOT", "G:=SYS:" + way + " SEARCH1",
          "G:=F:" + way, "G:=F:\\" + way + " ROOT SEARCH2 NODOT", "G:=C:\\" + way, "C:=C:\\" + way,
          "C:=F:" + way, "*1:=SRV2/SYS:" + way}) {
      SCOPED_TRACE(command);
      std::vector<std::string> args;
      std::istringstream words(command);
      for (std::string word; words >> word;) {
        args.push_back(word);
      }
      const ProgramOutcome mapped = Run(drivemap_, args);
      if (mapped.status == 0) {
        // '..' from a root stays at the root: the one mapping a way out may make.
        const std::string root = ":  \\]\n\r";
        EXPECT_EQ(way, "..");
        EXPECT_EQ(mapped.out.substr(mapped.out.size() - root.size()), root) << mapped.out;
        WriteFile(file_, before);
      } else {
        EXPECT_EQ(mapped.status, 1);
        EXPECT_NE(mapped.out.find("Drive mapping could not be completed\n\r"), std::string::npos)
            << mapped.out;
        EXPECT_TRUE(ReadFile(file_) == before);
      }
    }
  }
}

TEST_F(HostileFolderTest, OddNamesAreTakenOrRefusedWhole) {
  const fs::path sys = root_ / "servers/srv/sys";
  fs::create_directories(sys / "CTL\x01X");
  fs::create_directories(sys / "ESC\x1b[2J");
  fs::create_directories(sys / "\xc9T\xc9");
  WriteFile(sys / "\xc9T\xc9/GOOD.COM", "x");
  std::string deep = "DEEP";
  for (int level = 0; level < 100; ++level) {
    deep += "/D";
  }
  fs::create_directories(sys / deep);
  const std::string longName(200, 'L');
  fs::create_directories(sys / longName / longName);
  fs::create_directories(sys / std::string(255, 'M'));

  struct Case {
    std::vector<std::string> args;
    std::string last;  // the last line of the output
    int status;
  };
  std::string deepDos = deep;
  std::replace(deepDos.begin(), deepDos.end(), '/', '\\');
  const Case cases[] = {
      {{"G:=SRV/SYS:CTL\x01X"}, "The path is not locatable\n\r", 1},
      {{"G:=SRV/SYS:ESC\x1b[2J"}, "The path is not locatable\n\r", 1},
      {{"G:=SRV/SYS:\xc9T\xc9"}, "G: [SRV\\SYS:  \\\xc9T\xc9]\n\r", 0},
      {{"G:=SRV/SYS:\xe9t\xe9"}, "The path is not locatable\n\r", 1},  // no folding past ASCII
      {{"G:=SRV/SYS:" + deepDos}, "G: [SRV\\SYS:  \\" + deepDos + "]\n\r", 0},
      {{"H:=G:D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D"}, "", 1},
      {{"G:=SRV/SYS:" + longName}, "G: [SRV\\SYS:  \\" + longName + "]\n\r", 0},
      {{"H:=G:" + longName}, "", 1},
      {{"G:=SRV/SYS:" + std::string(255, 'M')},
       "Argument #1 is longer than 253 characters\n\rDrive mapping could not be completed\n\r",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string before = ReadFile(file_);
    const ProgramOutcome mapped = Run(drivemap_, c.args);
    EXPECT_EQ(mapped.status, c.status) << mapped.out;
    if (!c.last.empty()) {
      ASSERT_GE(mapped.out.size(), c.last.size());
      EXPECT_EQ(mapped.out.substr(mapped.out.size() - c.last.size()), c.last);
    }
    if (c.status != 0) {
      EXPECT_TRUE(ReadFile(file_) == before);
    }
  }
  // A program in the 8-bit folder is found through the drive mapped there.
  ASSERT_EQ(Run(drivemap_, {"G:=SRV/SYS:\xc9T\xc9"}).status, 0);
  Edit([](nlohmann::ordered_json& j) { j["environment"]["variables"][1] = "PATH=G:."; });
  const ProgramOutcome good = Run(wsctl_, {"which", "GOOD", "--file", file_.string()});
  EXPECT_EQ(good.status, 0) << good.out;
}

}  // namespace
