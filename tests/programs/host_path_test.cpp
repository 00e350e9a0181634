// A workstation whose folders are named in UTF-8, and one byte that is not,
// through every command, drivemap and DOSBox.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/default.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DosboxOnPath;
using testing_support::ProgramOutcome;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
using Environment = std::vector<std::pair<std::string, std::string>>;

// Each test gets its own temporary folder, with a workstation file, drive C and volume DATA all
// under names that hold multi-byte UTF-8 characters, two of them with a space as well. The
// programs run as separate processes, so a change made by one reaches the next only through the
// file.
class HostPathTest : public ::testing::Test {
 protected:
  // The steps build on each other: the file must exist before drive C and the volume are set in
  // it. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    fs::create_directories(base);
    ASSERT_EQ(Wsctl({"init", file.string()}).out,
              "Created the default workstation " + file.string() + "\n");
    fs::create_directories(drive / "DOS");
    WriteFile(drive / "DOS/HELLO.COM", ws::file::DosLineProgram("hello", 0));
    fs::create_directories(volume / "APPS/SUB");
    // This run is also the entry that the history case below looks for, with the folder in quotes.
    ASSERT_EQ(Wsctl({"local-drive", "C", drive.string()}).out,
              "Drive C: is backed by " + drive.string() + "\n");
    ASSERT_EQ(Wsctl({"volume", "add", "SRV", "DATA", volume.string()}).status, 0);
  }

  // The caller's variables come first and the fixture's two are appended, so commands that name no
  // file still work on this test's workstation.
  ProgramOutcome Run(const char* variable, const std::vector<std::string>& args,
                     const Environment& environment = {}) {
    testing_support::ProgramOptions options;
    options.args = args;
    options.folder = folder.path();
    options.out = folder / "run";
    options.environment = environment;
    options.environment.emplace_back("DRIVEMAP_WORKSTATION", file.string());
    options.environment.emplace_back("DRIVEMAP_LOCK_WAIT", "0");
    return testing_support::RunProgram(testing_support::ProgramPath(variable), options);
  }
  ProgramOutcome Wsctl(const std::vector<std::string>& args, const Environment& environment = {}) {
    return Run("WSCTL_BIN", args, environment);
  }

  // Members are initialized in the order they are declared, so folder must stay before base, and
  // base before the three paths built from it.
  TempFolder folder;
  fs::path base = folder / "d\xC3\xA9";  // dé
  fs::path file = base / "ws.json";
  fs::path drive = base / "c \xE2\x82\xAC";  // c €
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // e of "es" would become part of \xA9.
  fs::path volume = base /
                    "donn\xC3\xA9"
                    "es";  // données
};

TEST_F(HostPathTest, UtfEightFoldersThroughEveryCommand) {
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("\"folder\": \"" + drive.string() + "\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"folder\": \"" + volume.string() + "\""), std::string::npos) << text;
  // drivemap maps through the volume's folder, a fake root too.
  ASSERT_EQ(Run("DRIVEMAP_BIN", {"G:=SRV/DATA:APPS"}).status, 0);
  // The fake root is mapped last, so that the single undo further down takes back this change and
  // not the mapping of G.
  ASSERT_EQ(Run("DRIVEMAP_BIN", {"H:=SRV/DATA:APPS/SUB", "ROOT"}).status, 0);
  const nlohmann::json shown = nlohmann::json::parse(Wsctl({"show", "--json"}).out);
  EXPECT_EQ(shown["file"], file.string());
  EXPECT_EQ(shown["localDrives"][2]["folder"], drive.string());
  std::map<std::string, std::string> hostFolders;
  for (const auto& entry : shown["drives"]) {
    // A null hostFolder is turned into an empty string, since converting a JSON null to
    // std::string throws.
    hostFolders[entry["drive"]] = entry["hostFolder"].is_null() ? "" : entry["hostFolder"];
  }
  EXPECT_EQ(hostFolders["C"], drive.string());
  EXPECT_EQ(hostFolders["G"], (volume / "APPS").string());
  EXPECT_EQ(hostFolders["H"], (volume / "APPS/SUB").string());
  struct Case {
    std::vector<std::string> args;
    std::string shows;  // a line or part of one in the output
    int status;
  };
  const std::vector<Case> cases = {
      {{"show"}, "  C:     80h     " + drive.string() + "  \\\n", 0},
      {{"show"}, "  SRV     DATA    " + volume.string() + "\n", 0},
      {{"show"}, "Workstation " + file.string() + "\n", 0},
      {{"which", "HELLO"}, ", host file " + (drive / "DOS/HELLO.COM").string() + "\n", 0},
      {{"try", "--", "I:=SRV/DATA:APPS"}, (volume / "APPS").string(), 0},
      {{"history"}, "local-drive C '" + drive.string() + "'", 0},
      {{"check"}, "No problems found in " + file.string() + "\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramOutcome ran = Wsctl(c.args);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_NE(ran.out.find(c.shows), std::string::npos) << ran.out;
  }
  // undo puts back the state before the fake root, folders and all.
  ASSERT_EQ(Wsctl({"undo"}).status, 0);
  // The folder was set in SetUp, before the undone change, so the restored state must still name
  // it byte for byte.
  EXPECT_NE(ReadFile(file).find("\"folder\": \"" + drive.string() + "\""), std::string::npos);
  // check names a missing folder by its real name.
  fs::remove_all(drive);
  const ProgramOutcome checked = Wsctl({"check"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("drive C: is backed by the folder " + drive.string() +
                             ", which does not exist\n"),
            std::string::npos)
      << checked.out;
}

// A byte that is not UTF-8 is kept, written as its escape, and shown as
// \xNN, as a C1 control is.
TEST_F(HostPathTest, OtherBytesAreKeptAndShownEscaped) {
  // Neither byte is valid here: 9B can only continue a character, and E9 starts one of three bytes
  // but nothing follows it.
  const fs::path odd = base / "x\x9B\xE9";
  fs::create_directories(odd);
  EXPECT_EQ(Wsctl({"local-drive", "C", odd.string()}).out,
            "Drive C: is backed by " + base.string() + "/x\\x9B\\xE9\n");
  EXPECT_NE(ReadFile(file).find("\"folder\": \"" + base.string() + "/x\\udc9b\\udce9\""),
            std::string::npos);
  const ProgramOutcome shown = Wsctl({"show"});
  EXPECT_NE(shown.out.find(base.string() + "/x\\x9B\\xE9  \\\n"), std::string::npos) << shown.out;
  // The output is searched as text because nlohmann's parser rejects a lone low surrogate.
  EXPECT_NE(
      Wsctl({"show", "--json"}).out.find("\"folder\": \"" + base.string() + "/x\\udc9b\\udce9\""),
      std::string::npos);
  // The escapes read back as the bytes: the drive is the folder.
  EXPECT_EQ(Wsctl({"check"}).status, 0);
}

TEST_F(HostPathTest, DosboxRunsFromUtfEightFolders) {
  const std::string dosbox = DosboxOnPath();
  if (dosbox.empty()) {
    GTEST_SKIP() << "no dosbox on PATH: install the Debian package dosbox to run this test";
  }
  const ProgramOutcome exported = Wsctl({"export", "dosbox"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.out.find("mount C \"" + drive.string() + "\"\n"), std::string::npos)
      << exported.out;
  // The run gets an empty TMPDIR of its own, also with a space and an accent, so the last check
  // can tell whether anything was left behind.
  const fs::path tmp = folder / "tmp \xC3\xA9";
  fs::create_directories(tmp);
  const ProgramOutcome ran =
      Wsctl({"dosbox", "--exec", "HELLO"}, {{"DOSBOX", dosbox}, {"TMPDIR", tmp.string()}});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "hello\n");
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
