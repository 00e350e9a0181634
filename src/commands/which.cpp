/*
 * Looks a program name up in the loaded state and prints where it was found, then one line for
 * each case twin met. A name that is not found is an answer on out with status 1, while a failed
 * load or lookup goes to Complain.
 */
#include "commands/which.h"

#include <exception>
#include <ostream>

#include "commands/report.h"
#include "commands/show.h"
#include "pc/which.h"
#include "state/result.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::cmd {

namespace fs = std::filesystem;

int WhichCommand(const std::string& name, const std::optional<fs::path>& file, std::ostream& out,
                 std::ostream& err) {
  Result<file::WorkstationFile> opened = OpenForReading(file);
  if (!opened.ok()) {
    return Complain(err, opened.message());
  }
  // A reference into opened, which must therefore outlive it.
  const State& state = opened.value().state();
  pc::WhichResult found;
  try {
    found = pc::FindProgram(state, name);
  } catch (const std::exception& e) {
    return Complain(err, opened.value().path().string() + ": " + e.what());
  }
  std::string shown = file::Shown(name);
  if (!found.found) {
    out << shown << ": not found in the current directory of drive " << state.defaultDrive
        << ": or in PATH\n";
    return 1;
  }
  out << shown << ": ";
  // Element 0 stands for the current directory, so a hit in PATH has a nonzero element number.
  if (found.element == 0) {
    out << "in the current directory of drive " << found.drive << ":";
  } else {
    out << "PATH element " << found.element << " (" << file::Shown(found.elementText) << "), drive "
        << found.drive << ":";
  }
  out << ", host file " << file::ShownHost(found.file.string()) << "\n";
  // Twins are only notes: the status stays 0 however many there are.
  for (const pc::CaseTwin& twin : found.twins) {
    out << shown << ": " << TwinNote(twin) << "\n";
  }
  return 0;
}

}  // namespace ws::cmd
