#include "system/driver/driver.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "system/driver/console.h"
#include "system/driver/dispatch.h"
#include "system/driver/messages.h"
#include "system/driver/request.h"
#include "system/misc/conupper.h"
#include "system/shell/shell.h"
#include "system/wrkstn/conn_id.h"
#include "system/wrkstn/gconnid.h"

namespace drivemap {

namespace {

constexpr int kTokenBuffers = kMaxLineTokens + 1;  // element 0 is never used
constexpr int kMaxServerNameLength = kServerNameSize - 1;
constexpr int kCtrlZ = 0x1A;

// Parameter-file state for the run.
std::FILE* in = nullptr;
char in_rec[kPathSize];
char* fargarray[kTokenBuffers];
std::int16_t fargcount = 0;

// Whether the command being interpreted has named its drive.
boolean driveSpecified = FALSE;

DispatchProcedure dispatch = nullptr;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

enum class LineRead { kLine, kTooLong, kHasNul, kEnd, kError };

// The parameter file is taken a block at a time; lines are cut from it.
struct Block {
  char bytes[4096];
  std::size_t at = 0;
  std::size_t size = 0;
};

// How many of the count bytes at text come before the first one that a line
// must look at on its own: a line feed, a CR, a NUL or Ctrl-Z.
std::size_t PlainBytes(const char* text, std::size_t count) {
  for (const char special : {'\n', '\r', '\0', static_cast<char>(kCtrlZ)}) {
    if (const void* at = std::memchr(text, special, count)) {
      count = static_cast<std::size_t>(static_cast<const char*>(at) - text);
    }
  }
  return count;
}

// Reads one line in text mode: every CR is dropped, Ctrl-Z ends the file and
// a last line without its line feed is a line like the others. The line,
// without its line feed, goes into record (kPathSize bytes). A line of more
// than 253 characters is consumed up to its line feed and reported as too
// long, so that it is never taken in pieces.
LineRead ReadLine(std::FILE* file, Block& block, bool& ended, char* record) {
  if (ended) {
    return LineRead::kEnd;
  }
  constexpr auto kLongest = static_cast<std::size_t>(kMaxArgumentLength);
  std::size_t length = 0;
  bool tooLong = false;
  bool hasNul = false;
  bool lineFeed = false;
  for (;;) {
    if (block.at == block.size) {
      block.at = 0;
      block.size = std::fread(block.bytes, 1, sizeof block.bytes, file);
      if (block.size == 0) {
        if (std::ferror(file)) {
          return LineRead::kError;
        }
        ended = true;
        break;
      }
    }
    // The bytes up to the next one that needs a look of its own are taken
    // in one piece, as far as the record has room.
    const std::size_t plain = PlainBytes(block.bytes + block.at, block.size - block.at);
    const std::size_t room = kLongest - length;
    std::memcpy(record + length, block.bytes + block.at, plain < room ? plain : room);
    if (plain > room) {
      tooLong = true;
    }
    length += plain < room ? plain : room;
    block.at += plain;
    if (block.at == block.size) {
      continue;
    }
    const int c = static_cast<unsigned char>(block.bytes[block.at++]);
    if (c == kCtrlZ) {
      ended = true;
      break;
    }
    if (c == '\r') {
      continue;
    }
    if (c == '\n') {
      lineFeed = true;
      break;
    }
    hasNul = true;  // the only other byte that stops the plain ones
    if (length < kLongest) {
      record[length++] = static_cast<char>(c);
    } else {
      tooLong = true;
    }
  }
  if (!lineFeed && length == 0 && !tooLong) {
    return LineRead::kEnd;
  }
  record[length] = '\0';
  if (tooLong) {
    return LineRead::kTooLong;
  }
  return hasNul ? LineRead::kHasNul : LineRead::kLine;
}

// Copies an argument into HoldArg (kPathSize bytes); false when it is longer
// than an argument may be.
bool CopyArgument(char* HoldArg, const char* argument) {
  const std::size_t length = std::strlen(argument);
  if (length > kMaxArgumentLength) {
    return false;
  }
  std::memcpy(HoldArg, argument, length + 1);
  return true;
}

// The decimal number at text: leading white space and a sign allowed, reading
// stops at the first character that is no digit, no digits give 0. Numbers
// beyond any search position saturate instead of overflowing.
int ReadDecimal(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) {
    ++text;
  }
  int sign = 1;
  if (*text == '+' || *text == '-') {
    sign = *text == '-' ? -1 : 1;
    ++text;
  }
  int value = 0;
  while (*text >= '0' && *text <= '9') {
    if (value < 1000) {
      value = value * 10 + (*text - '0');
    }
    ++text;
  }
  return sign * value;
}

bool IsDriveSpecification(const char* arg) {
  return arg[0] != '\0' && (arg[1] == ':' || (arg[1] != '\0' && arg[2] == ':'));
}

// One parameter-file line that cannot be taken as a command.
std::int16_t RefuseLine(unsigned long lineNumber, const char* reason) {
  ConsolePrintf("Line %lu of the parameter file %s\n\r", lineNumber, reason);
  ConsolePrintf(kNotCompleted);
  return 1;
}

std::int16_t RunParameterFile(const char* name) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name, "rb"));
  if (file == nullptr) {
    ConsolePrintf("Could not open parameter file %s.\n\r", name);
    return 1;
  }
  std::unique_ptr<char[]> buffers[kTokenBuffers];
  for (int counter = 0; counter < kTokenBuffers; ++counter) {
    buffers[counter].reset(new (std::nothrow) char[kPathSize]);
    if (buffers[counter] == nullptr) {
      ConsolePrintf("Could not allocate needed memory.\n\r");
      return 1;
    }
  }
  for (int counter = 0; counter < kTokenBuffers; ++counter) {
    fargarray[counter] = buffers[counter].get();
  }
  in = file.get();

  std::int16_t HoldReturn = 0;
  bool ended = false;
  Block block;
  unsigned long lineNumber = 0;
  for (;;) {
    const LineRead read = ReadLine(in, block, ended, in_rec);
    if (read == LineRead::kEnd) {
      break;
    }
    if (read == LineRead::kError) {
      ConsolePrintf("Could not read parameter file %s.\n\r", name);
      HoldReturn = 1;
      break;
    }
    ++lineNumber;
    std::int16_t CheckReturn = 0;
    if (read == LineRead::kTooLong) {
      CheckReturn = RefuseLine(lineNumber, "is longer than 253 characters");
    } else if (read == LineRead::kHasNul) {
      CheckReturn = RefuseLine(lineNumber, "holds a NUL character");
    } else if (!MakeArgs(in_rec, &fargcount, fargarray)) {
      CheckReturn = RefuseLine(lineNumber, "holds more than 20 arguments");
    } else if (fargcount == 0) {
      continue;  // an empty or all-space line is no command
    } else {
      ++fargcount;
      CheckReturn = ProcessArgs(fargcount, fargarray);
    }
    if (CheckReturn != 0) {
      HoldReturn = CheckReturn;
    }
  }
  in = nullptr;
  for (char*& element : fargarray) {
    element = nullptr;
  }
  return HoldReturn;
}

}  // namespace

void SetDispatchProcedure(DispatchProcedure procedure) {
  dispatch = procedure;
}

std::int16_t main(int argc, char** argv) {
  if (argc <= 1) {
    ConsolePrintf("No parameters were specified.\n\r");
    return 1;
  }
  if (argv[1][0] == '@') {
    return RunParameterFile(argv[1] + 1);
  }
  if (argc > INT16_MAX) {
    ConsolePrintf("More than %d arguments were given\n\r", INT16_MAX - 1);
    ConsolePrintf(kNotCompleted);
    return 1;
  }
  return ProcessArgs(static_cast<std::int16_t>(argc), argv);
}

boolean MakeArgs(const char* argstr, std::int16_t* argcount, char** argarray) {
  std::int16_t count = 0;
  boolean stored = TRUE;
  const char* p = argstr;
  for (;;) {
    while (*p == ' ') {
      ++p;
    }
    if (*p == '\0' || *p == '\n') {
      break;
    }
    if (count < INT16_MAX) {
      ++count;
    }
    // Tokens past the last element are counted but never stored.
    char* token = count <= kMaxLineTokens ? argarray[count] : nullptr;
    int length = 0;
    for (; *p != ' ' && *p != '\0' && *p != '\n'; ++p, ++length) {
      if (token != nullptr && length < kMaxArgumentLength) {
        token[length] = *p;
      }
    }
    if (token != nullptr) {
      token[length < kMaxArgumentLength ? length : kMaxArgumentLength] = '\0';
    }
    if (token == nullptr || length > kMaxArgumentLength) {
      stored = FALSE;
    }
  }
  *argcount = count;
  return stored;
}

boolean GetArguments(std::int16_t argcount, char** argarray) {
  rootFlag = 0;
  nodotFlag = 0;
  searchFlag = 0;
  baseDriveNumber = kNoBaseDrive;
  searchOrder = 0;
  driveSpecified = FALSE;

  for (int i = 1; i < argcount; ++i) {
    ConsolePrintf("Argument #%d: %s\n\r", i, argarray[i]);
  }
  for (int i = 1; i < argcount; ++i) {
    char HoldArg[kPathSize];
    if (!CopyArgument(HoldArg, argarray[i])) {
      ConsolePrintf("Argument #%d is longer than 253 characters\n\r", i);
      return FALSE;
    }
    ConvertToUpperCase(HoldArg);
    if (std::strcmp(HoldArg, "INS") == 0) {
      searchFlag = kSearchInsert;
    } else if (std::strcmp(HoldArg, "ROOT") == 0) {
      rootFlag = 1;
    } else if (std::strcmp(HoldArg, "NODOT") == 0) {
      nodotFlag = 1;
    } else if (std::strncmp(HoldArg, "SEARCH", 6) == 0) {
      const int order = ReadDecimal(HoldArg + 6);
      if (order < 1 || order > 16) {
        return FALSE;
      }
      searchOrder = static_cast<std::int16_t>(order);
    } else if (IsDriveSpecification(HoldArg)) {
      if (!MakeDrive(HoldArg)) {
        return FALSE;
      }
      driveSpecified = TRUE;
    } else {
      ConsolePrintf("Parameter %s misunderstood and ingnored\n\r", HoldArg);
    }
  }
  return TRUE;
}

boolean MakeDrive(char* DriveArg) {
  const std::size_t length = std::strlen(DriveArg);
  if (length > kMaxArgumentLength) {
    return FALSE;
  }
  for (std::size_t Counter = 0; DriveArg[Counter] != '\0'; ++Counter) {
    if (DriveArg[Counter] == '\\') {
      DriveArg[Counter] = '/';
    }
  }

  int letter = 0;
  std::size_t pathStart = 0;
  if (DriveArg[0] == '*') {
    const int n = DriveArg[1] >= '0' && DriveArg[1] <= '9' ? DriveArg[1] - '0' : 0;
    letter = 0x40 + GetNumberOfLocalDrives() + n;
    pathStart = 4;
  } else {
    letter = static_cast<unsigned char>(DriveArg[0]);
    pathStart = 3;
  }
  if (letter < 'A' || letter > 'Z') {
    return FALSE;
  }
  driveLetter[0] = static_cast<char>(letter);
  driveLetter[1] = '\0';

  // The character between the colon and the path part is never examined.
  const char* path = length > pathStart ? DriveArg + pathStart : "";
  const char* PlaceHolder = std::strchr(path, '/');
  const char* PlaceHolder2 = std::strchr(path, ':');
  // A slash names a server only when a colon follows it; without a colon the
  // path is a directory relative to a drive.
  if (PlaceHolder != nullptr && PlaceHolder2 != nullptr && PlaceHolder < PlaceHolder2) {
    const std::size_t nameLength = static_cast<std::size_t>(PlaceHolder - path);
    std::memcpy(serverName, path, nameLength);
    serverName[nameLength] = '\0';
    // No server has a name longer than 47 characters; such a name is never
    // looked up, since the lookup would send only its first 47.
    if (nameLength > kMaxServerNameLength || GetConnectionID(serverName, &connectionID) != 0) {
      ConsolePrintf("You are not attached to server %s\n\r", serverName);
      return FALSE;
    }
  } else {
    serverName[0] = '\0';
    connectionID = GetDefaultConnectionID();
  }
  std::memcpy(dirPath, path, std::strlen(path) + 1);
  return TRUE;
}

std::int16_t ProcessArgs(std::int16_t argcount, char** argarray) {
  if (!GetArguments(argcount, argarray)) {
    ConsolePrintf(kNotCompleted);
    return 1;
  }
  // The target must come from this command: one left by an earlier line, or
  // the empty initial one, is never mapped.
  if (!driveSpecified) {
    ConsolePrintf("No drive was specified\n\r");
    ConsolePrintf(kNotCompleted);
    return 1;
  }
  if (searchFlag != kSearchInsert && searchOrder > 0) {
    searchFlag = kSearchAssign;
  }
  if (rootFlag == 0 && nodotFlag != 0) {
    ConsolePrintf("'NODOT' parameter ignored\n\r");
    nodotFlag = 0;
  }
  if (searchOrder <= 0 && nodotFlag != 0) {
    ConsolePrintf("'NODOT' parameter ingored\n\r");
    nodotFlag = 0;
  }
  if (searchOrder <= 0 && searchFlag == kSearchInsert) {
    ConsolePrintf("'INS' parameter ingored\n\r");
    searchFlag = 0;
  }
  return dispatch != nullptr ? dispatch() : DispatchAndReport();
}

}  // namespace drivemap
