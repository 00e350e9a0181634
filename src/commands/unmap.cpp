#include "commands/unmap.h"

#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "commands/report.h"
#include "pc/workstation.h"
#include "state/names.h"
#include "system/directry/map.h"
#include "system/driver/messages.h"
#include "system/maproot.h"
#include "system/misc/gpthevar.h"
#include "system/misc/gsofdl.h"
#include "system/shell/bound_machine.h"
#include "system/shell/shell.h"
#include "system/types.h"
#include "wsfile/store.h"

namespace ws::cmd {

namespace {

namespace fs = std::filesystem;
using drivemap::BYTE;
using drivemap::CCODE;
using drivemap::WORD;

using drivemap::kDriveLocal;
using drivemap::kNoBaseDrive;
using drivemap::kSearchDelete;

// The drive's position in PATH as the mapping procedure finds it, 0 for none
// (or when PATH cannot be read: the deletion then reports why).
int SearchPositionOf(char letter) {
  char* path = nullptr;
  const CCODE ccode = drivemap::GetPathEnvironmentVariable(&path);
  const std::unique_ptr<char[]> owner(path);
  return ccode == 0 ? drivemap::GetSearchOrderFromDriveLetter(path, letter) : 0;
}

// The completion message without the line end that the console wants.
std::string MessageOf(int ccode) {
  std::string text = drivemap::CompletionMessage(static_cast<CCODE>(ccode));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::vector<UnmapOutcome> UnmapDrives(const std::vector<char>& letters,
                                      const std::vector<bool>& fakeRoot) {
  std::vector<UnmapOutcome> outcomes;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    UnmapOutcome outcome;
    outcome.letter = letters[i];
    const BYTE drive = static_cast<BYTE>(letters[i] - 'A');
    outcome.status = drivemap::GetDriveInformation(drive, nullptr, nullptr);
    // A local drive keeps an element such as C:\DOS: it is no search drive.
    outcome.searchPosition = outcome.status == kDriveLocal ? 0 : SearchPositionOf(letters[i]);
    char letter[2] = {letters[i], '\0'};
    const auto order = static_cast<std::int16_t>(outcome.searchPosition);
    // The connection is the default one: a deletion frees the drive's handle
    // over the drive's own connection whichever is given.
    outcome.ccode = i < fakeRoot.size() && fakeRoot[i]
                        ? drivemap::MapDriveRoot(0, "", kSearchDelete, order, letter)
                        : drivemap::MapDrive(0, kNoBaseDrive, "", kSearchDelete, order, letter);
    outcomes.push_back(outcome);
  }
  return outcomes;
}

std::vector<char> NetworkDrives() {
  std::vector<char> letters;
  for (BYTE drive = 0; drive < 26; ++drive) {
    const BYTE status = drivemap::GetDriveInformation(drive, nullptr, nullptr);
    if (status != 0 && status != kDriveLocal) {
      letters.push_back(static_cast<char>('A' + drive));
    }
  }
  return letters;
}

std::string UnmapLine(const UnmapOutcome& outcome) {
  std::string drive = LetterName(outcome.letter);
  if (outcome.ccode == 0) {
    if (outcome.searchPosition != 0) {
      return "SEARCH" + std::to_string(outcome.searchPosition) + " = " + drive +
             " deleted; its element is gone from PATH";
    }
    return drive + " deleted";
  }
  std::string why;
  if (outcome.status == kDriveLocal) {
    why = " (a local drive)";
  } else if (outcome.status == 0) {
    why = " (a free drive)";
  }
  return drive + " not deleted" + why + ": completion code " + std::to_string(outcome.ccode) +
         ", " + MessageOf(outcome.ccode);
}

int UnmapCommand(const std::vector<std::string>& words, bool all,
                 const std::optional<fs::path>& file, std::ostream& out, std::ostream& err) {
  if (all == !words.empty()) {
    Complain(err, "unmap: name the drives to delete, or give --all");
    return 2;  // a command line wsctl does not understand
  }
  std::vector<char> letters;
  for (const std::string& word : words) {
    char letter = LetterOf(word);
    if (letter == 0) {
      return Complain(err, "unmap: " + word + " is not a drive letter; nothing changed");
    }
    letters.push_back(letter);
  }
  ws::Result<fs::path> located = ws::file::WorkstationFileOf(file);
  if (!located.ok()) {
    return Complain(err, located.message());
  }
  const fs::path& path = located.value();
  // The same lock and save as a drivemap run: exclusive for the whole run,
  // written back only when the state changed. The file drivemap finds is made
  // on first use, as drivemap would; one named on the command line must exist.
  ws::Result<ws::file::WorkstationFile> opened = ws::file::WorkstationFile::Open(
      path, {ws::file::Access::kWrite, ws::file::LockWaitFromEnvironment(), !file, nullptr});
  if (!opened.ok()) {
    return Complain(err, opened.message());
  }
  ws::file::WorkstationFile& workstationFile = opened.value();
  std::unique_ptr<ws::pc::Workstation> pc;
  try {
    pc = std::make_unique<ws::pc::Workstation>(workstationFile.state());
  } catch (const std::exception& e) {
    return Complain(err, workstationFile.path().string() + ": " + e.what());
  }
  std::vector<bool> fakeRoot;
  drivemap::BindMachine(pc.get());
  if (all) {
    letters = NetworkDrives();
  }
  {
    const ws::State before = pc->Snapshot();
    for (char letter : letters) {
      fakeRoot.push_back(!before.drives[static_cast<std::size_t>(letter - 'A')].fakeRoot.empty());
    }
  }
  std::vector<UnmapOutcome> outcomes = UnmapDrives(letters, fakeRoot);
  drivemap::BindMachine(nullptr);
  // Saved before the report: a deletion that could not be saved did not
  // happen.
  ws::State now = pc->Snapshot();
  if (now != workstationFile.state()) {
    ws::Status saved = workstationFile.Save(std::move(now));
    if (!saved.ok()) {
      return Complain(err, saved.message());
    }
  }
  int status = 0;
  for (const UnmapOutcome& outcome : outcomes) {
    out << UnmapLine(outcome) << "\n";
    if (outcome.ccode != 0) {
      status = 1;
    }
  }
  if (all && outcomes.empty()) {
    out << "No network drives are mapped\n";
  }
  return status;
}

}  // namespace ws::cmd
