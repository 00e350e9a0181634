#include "commands/try.h"

#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "commands/wsctl.h"
#include "pc/workstation.h"
#include "session/usage.h"
#include "state/change.h"
#include "state/model.h"
#include "system/driver/console.h"
#include "system/driver/driver.h"
#include "system/shell/machine.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace tools {

namespace {

namespace fs = std::filesystem;
using ws::State;

std::string HostFolderText(const State& state, std::size_t drive) {
  if (state.drives[drive].status == 0) {
    return "-";
  }
  const std::optional<std::string> host = ws::DriveHostFolder(state, drive);
  if (host) {
    return ws::ShownHost(*host);
  }
  const bool hasFolder =
      (state.drives[drive].status & ws::kStatusNetwork) != 0 || !state.drives[drive].folder.empty();
  return hasFolder ? "(host folder not found)" : "-";
}

int Complain(std::ostream& err, const std::string& message) {
  err << "wsctl: " << message << "\n";
  return 1;
}

}  // namespace

std::string ChangeReport(const State& before, const State& after) {
  return ws::ChangeReport(before, after,
                          {[](std::string_view text) { return ws::Shown(text); }, HostFolderText});
}

int TryCommand(const std::vector<std::string>& args, const std::optional<fs::path>& file,
               std::ostream& out, std::ostream& err) {
  // drivemap answers --help and --version before it looks for a workstation;
  // so does try, and the run changes nothing.
  if (const std::optional<std::string> answer = ws::DrivemapHostAnswer(args)) {
    out << *answer << "\nThe run would change nothing (nothing was saved)\n";
    return 0;
  }
  ws::Result<fs::path> located = ws::WorkstationFileOf(file);
  if (!located.ok()) {
    return Complain(err, located.message());
  }
  // Read as show reads, making nothing: a file that is not there is said to
  // be missing.
  ws::Result<ws::WorkstationFile> opened = ws::WorkstationFile::Open(
      located.value(), {ws::Access::kRead, ws::LockWaitFromEnvironment(), false, nullptr});
  if (!opened.ok()) {
    return Complain(err, opened.message());
  }
  std::unique_ptr<ws::Workstation> pc;
  try {
    pc = std::make_unique<ws::Workstation>(opened.value().state());
  } catch (const std::exception& e) {
    return Complain(err, opened.value().path().string() + ": " + e.what());
  }
  const State before = pc->Snapshot();

  std::vector<std::string> words{"drivemap"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  std::string console;
  drivemap::SetConsoleCapture(&console);
  drivemap::BindMachine(pc.get());
  const int status = drivemap::main(static_cast<int>(words.size()), argv.data());
  drivemap::BindMachine(nullptr);
  drivemap::SetConsoleCapture(nullptr);
  out << console;

  const std::string report = ChangeReport(before, pc->Snapshot());
  if (report.empty()) {
    out << "\nThe run would change nothing (nothing was saved)\n";
  } else {
    out << "\nWhat the run would change (nothing was saved):\n" << report;
  }
  return status;
}

}  // namespace tools
