/*
 * Creates a workstation file by settling its path first and then leaving the work to the file
 * store, which gets force and empty unchanged; nothing here tests for an existing file, and
 * success is reported only after the store has succeeded.
 */
#include "commands/init.h"

#include <ostream>

#include "commands/report.h"
#include "state/result.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::cmd {

namespace fs = std::filesystem;

int InitCommand(const std::optional<fs::path>& file, bool force, bool empty, std::ostream& out,
                std::ostream& err) {
  Result<fs::path> path = file::WorkstationFileOf(file);
  if (!path.ok()) {
    return Complain(err, path.message());
  }
  Status created = file::CreateWorkstation(path.value(), force, nullptr, empty);
  if (!created.ok()) {
    return Complain(err, created.message());
  }
  out << (empty ? "Created an empty workstation " : "Created the default workstation ")
      << file::ShownHost(path.value().string()) << "\n";
  return 0;
}

}  // namespace ws::cmd
