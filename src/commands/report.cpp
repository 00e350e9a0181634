/*
 * Gives command messages a shared program name as prefix and turns a failure into an exit status.
 */
#include "commands/report.h"

#include <ostream>

namespace ws::cmd {

namespace {

// A static inside the function is built on first use, whatever the order of static initialisation.
std::string& Name() {
  static std::string name;
  return name;
}

}  // namespace

void SetProgramName(std::string_view name) {
  Name() = name;
}

const std::string& ProgramName() {
  return Name();
}

int Complain(std::ostream& err, std::string_view message) {
  err << Name() << ": " << message << "\n";
  return 1;
}

int UsageFailure(std::ostream& err, std::string_view message) {
  Complain(err, message);
  return 2;
}

}  // namespace ws::cmd
