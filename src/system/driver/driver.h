// The command driver: program entry, the parameter file, command
// interpretation, dispatch and report.
#pragma once

#include "types.h"

namespace drivemap {

// The driver's procedure: one command from the command line, or every line of
// the "@" parameter file. Returns the exit status, 0 or 1.
std::int16_t main(int argc, char** argv);

// Splits one parameter-file line into tokens at spaces, into argarray[1]..;
// stores the token count in argcount. Each buffer holds at least 254 bytes.
void MakeArgs(const char* argstr, std::int16_t* argcount, char** argarray);

// Processes one command: 0 when the drive was mapped and reported, else 1.
std::int16_t ProcessArgs(std::int16_t argcount, char** argarray);

// Echoes and interprets the arguments into the mapping request. FALSE at the
// first argument that makes the command fail.
boolean GetArguments(std::int16_t argcount, char** argarray);

// Takes an upper-cased drive specification (changed in place) into the
// mapping request. FALSE when it is refused.
boolean MakeDrive(char* DriveArg);

}  // namespace drivemap
