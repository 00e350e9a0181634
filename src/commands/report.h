// How wsctl's commands report: every message opens with the program's name,
// which the program gives once (SetProgramName) and the commands never type.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace ws::cmd {

// The name the messages open with ("wsctl"); empty until the program sets it.
void SetProgramName(std::string_view name);
const std::string& ProgramName();

// "NAME: message" and a line end on err. Returns 1, a failed command's
// status; a usage error returns UsageFailure's 2.
int Complain(std::ostream& err, std::string_view message);
int UsageFailure(std::ostream& err, std::string_view message);

}  // namespace ws::cmd
