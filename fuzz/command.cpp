// Whole commands, parameter-file lines through ProcessArgs and the mapping
// engine, on a fresh emulated workstation per input. Whatever a command
// does, the PC stays in a state that saves, the preferred connection is
// what it was, and the shell's search drive vector mirrors PATH.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/workstation.h"
#include "support.h"
#include "system/driver/console.h"
#include "system/driver/driver.h"
#include "system/driver/request.h"
#include "system/shell/bound_machine.h"
#include "wsfile/wsfile.h"

namespace {

constexpr int kBuffers = drivemap::kMaxLineTokens + 1;
constexpr std::size_t kBufferSize = drivemap::kMaxArgumentLength + 1;

const ws::State& Base() {
  static const ws::State state = fuzz::StandardState();
  return state;
}

// The drive elements of PATH whose drives lie above the local ones, in
// order. (A local letter enters the vector only while it points at a
// server, and the vector is rebuilt only when PATH is edited, so local
// letters are left out of the comparison.)
std::vector<std::uint8_t> NetworkElements(const ws::State& state, std::size_t& elements) {
  std::string path;
  for (const std::string& entry : state.environment) {
    if (entry.rfind("PATH=", 0) == 0) {
      path = entry.substr(5);
      break;
    }
  }
  std::vector<std::uint8_t> vector;
  elements = 0;
  std::size_t at = 0;
  for (;;) {
    char letter = at < path.size() ? path[at] : '\0';
    letter = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    if (letter >= 'A' && letter <= 'Z' && at + 1 < path.size() && path[at + 1] == ':') {
      ++elements;
      if (letter - 'A' >= state.localDrives) {
        vector.push_back(static_cast<std::uint8_t>(letter - 'A'));
      }
    }
    const std::size_t semicolon = path.find(';', at);
    if (semicolon == std::string::npos) {
      break;
    }
    at = semicolon + 1;
  }
  return vector;
}

void Check(ws::pc::Workstation& pc, const std::string& console) {
  const ws::State state = pc.Snapshot();
  const ws::Status valid = ws::file::ValidateState(state);
  if (!valid.ok()) {
    std::fprintf(stderr, "after the command: %s\n", valid.message().c_str());
  }
  FUZZ_CHECK(valid.ok());
  FUZZ_CHECK(state.preferredConnection == Base().preferredConnection);
  std::size_t elements = 0;
  const std::vector<std::uint8_t> expected = NetworkElements(state, elements);
  std::vector<std::uint8_t> vector;
  for (std::uint8_t drive : state.searchDriveVector) {
    if (drive >= state.localDrives) {
      vector.push_back(drive);
    }
  }
  // The shell keeps 16 drives; past that, which ones depends on the local
  // letters too.
  FUZZ_CHECK(elements > 16 || vector == expected);
  FUZZ_CHECK(console.size() >= 2 && console.compare(console.size() - 2, 2, "\n\r") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  drivemap::SetDispatchProcedure(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, input.find('\0'));
  ws::pc::Workstation pc(Base());
  drivemap::BindMachine(&pc);
  std::memset(drivemap::driveLetter, 0, sizeof drivemap::driveLetter);
  std::memset(drivemap::dirPath, 0, sizeof drivemap::dirPath);
  std::memset(drivemap::serverName, 0, sizeof drivemap::serverName);
  drivemap::connectionID = 0;

  std::vector<std::unique_ptr<char[]>> buffers;
  char* fargarray[kBuffers];
  for (int i = 0; i < kBuffers; ++i) {
    buffers.emplace_back(new char[kBufferSize]());
    fargarray[i] = buffers.back().get();
  }
  for (int lines = 0; lines < 8 && !input.empty(); ++lines) {
    const std::size_t end = input.find('\n');
    const std::string line(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    std::int16_t count = 0;
    if (!drivemap::MakeArgs(line.c_str(), &count, fargarray) || count == 0) {
      continue;
    }
    std::string console;
    drivemap::SetConsoleCapture(&console);
    const std::int16_t result =
        drivemap::ProcessArgs(static_cast<std::int16_t>(count + 1), fargarray);
    drivemap::SetConsoleCapture(nullptr);
    FUZZ_CHECK(result == 0 || result == 1);
    Check(pc, console);
  }
  drivemap::BindMachine(nullptr);
  return 0;
}
