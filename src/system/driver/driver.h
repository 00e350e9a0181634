// The command driver: program entry, the parameter file, command
// interpretation, dispatch and report.
#pragma once

#include "system/types.h"

namespace drivemap {

// Longest argument, and longest parameter-file line without its line end.
inline constexpr int kMaxArgumentLength = 253;
// Most tokens one parameter-file line may hold.
inline constexpr int kMaxLineTokens = 20;

// The driver's procedure: one command from the command line, or every line of
// the "@" parameter file. Returns the exit status, 0 or 1.
std::int16_t main(int argc, char** argv);

// Splits one parameter-file line (ended by NUL or a line feed) into tokens at
// spaces, into argarray[1] to argarray[20], buffers of at least 254 bytes, and
// stores the number of tokens found in argcount. Returns FALSE when the line
// holds more than 20 tokens or a token longer than 253 characters; nothing is
// ever written past element 20 nor past 254 bytes of a buffer.
boolean MakeArgs(const char* argstr, std::int16_t* argcount, char** argarray);

// Processes one command: 0 when the drive was mapped and reported, else 1.
std::int16_t ProcessArgs(std::int16_t argcount, char** argarray);

// Echoes and interprets the arguments into the mapping request. FALSE at the
// first argument that makes the command fail.
boolean GetArguments(std::int16_t argcount, char** argarray);

// Takes an upper-cased drive specification of at most 253 characters (changed
// in place) into the mapping request. FALSE when it is refused.
boolean MakeDrive(char* DriveArg);

// What ProcessArgs hands the reconciled request to; null restores
// DispatchAndReport. Lets tests see the request that a command leaves.
using DispatchProcedure = std::int16_t (*)();
void SetDispatchProcedure(DispatchProcedure procedure);

}  // namespace drivemap
