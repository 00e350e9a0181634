/*
 * Runs drivemap against a machine built in memory from the loaded state, and prints the captured
 * console text followed by the differences between two snapshots of that machine. The snapshots
 * bracket the run, and ChangeReport compares them. No path here calls Save, which is what keeps
 * the file as it was.
 */
#include "commands/try.h"

#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "commands/report.h"
#include "commands/show.h"
#include "pc/workstation.h"
#include "session/usage.h"
#include "state/change.h"
#include "state/model.h"
#include "system/driver/console.h"
#include "system/driver/driver.h"
#include "system/shell/bound_machine.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::cmd {

namespace {

namespace fs = std::filesystem;
using ws::State;

std::string HostFolderText(const State& state, std::size_t drive) {
  if (state.drives[drive].status == 0) {
    return "-";
  }
  const std::optional<std::string> host = ws::cmd::DriveHostFolder(state, drive);
  if (host) {
    return ws::file::ShownHost(*host);
  }
  // A network drive counts as having a folder even when its folder field is empty, so a failed
  // lookup is reported for it; a local drive with an empty field gets a dash.
  const bool hasFolder =
      (state.drives[drive].status & ws::kStatusNetwork) != 0 || !state.drives[drive].folder.empty();
  return hasFolder ? "(host folder not found)" : "-";
}

}  // namespace

std::string ChangeReport(const State& before, const State& after) {
  return ws::ChangeReport(
      before, after, {[](std::string_view text) { return ws::file::Shown(text); }, HostFolderText});
}

int TryCommand(const std::vector<std::string>& args, const std::optional<fs::path>& file,
               std::ostream& out, std::ostream& err) {
  // drivemap answers --help and --version before it looks for a workstation;
  // so does try, and the run changes nothing.
  if (const std::optional<std::string> answer = ws::session::DrivemapHostAnswer(args)) {
    out << *answer << "\nThe run would change nothing (nothing was saved)\n";
    return 0;
  }
  ws::Result<ws::file::WorkstationFile> opened = OpenForReading(file);
  if (!opened.ok()) {
    return Complain(err, opened.message());
  }
  std::unique_ptr<ws::pc::Workstation> pc;
  try {
    pc = std::make_unique<ws::pc::Workstation>(opened.value().state());
  } catch (const std::exception& e) {
    return Complain(err, opened.value().path().string() + ": " + e.what());
  }
  // Taken from the machine, not from the loaded state, so anything that building the machine
  // altered is not reported as the run's doing.
  const State before = pc->Snapshot();

  std::vector<std::string> words{"drivemap"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not grow or change from here on. One
  // argument gives argc 2 and three argv entries, the last of them null.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  std::string console;
  // The capture and the binding point at locals of this function, so both are cleared after the
  // run, before those locals go away.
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

}  // namespace ws::cmd
