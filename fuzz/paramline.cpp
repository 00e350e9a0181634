// Parameter-file lines through MakeArgs, GetArguments and the front of
// ProcessArgs, on an emulated workstation; the dispatch is replaced by a
// check of the mapping request that the front hands on.
#include <algorithm>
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

namespace {

constexpr int kBuffers = drivemap::kMaxLineTokens + 1;
constexpr std::size_t kBufferSize = drivemap::kMaxArgumentLength + 1;  // as MakeArgs asks
constexpr char kUntouched = '\x5A';

bool dispatched = false;

bool Terminated(const char* text, std::size_t size) {
  return std::memchr(text, '\0', size) != nullptr;
}

// The request must be one the engine can take as it stands.
std::int16_t CheckRequest() {
  using namespace drivemap;
  dispatched = true;
  FUZZ_CHECK(driveLetter[0] >= 'A' && driveLetter[0] <= 'Z' && driveLetter[1] == '\0');
  FUZZ_CHECK(Terminated(dirPath, sizeof dirPath));
  FUZZ_CHECK(std::strlen(dirPath) <= static_cast<std::size_t>(kMaxArgumentLength));
  FUZZ_CHECK(Terminated(serverName, sizeof serverName));
  FUZZ_CHECK(std::strlen(serverName) < static_cast<std::size_t>(kServerNameSize));
  FUZZ_CHECK(searchOrder >= 0 && searchOrder <= 16);
  FUZZ_CHECK(searchFlag <= 2);
  FUZZ_CHECK(searchFlag == 0 || searchOrder > 0);
  FUZZ_CHECK(rootFlag <= 1 && nodotFlag <= 1);
  FUZZ_CHECK(nodotFlag == 0 || (rootFlag == 1 && searchOrder > 0));
  FUZZ_CHECK(baseDriveNumber == 255);
  FUZZ_CHECK(connectionID <= 8);
  return 0;
}

// The tokens a line holds: runs of characters other than a space, up to
// the line feed or the end.
std::vector<std::string> Tokens(std::string_view line) {
  line = line.substr(0, line.find('\n'));
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(line.find(' ', start), line.size());
    tokens.emplace_back(line.substr(start, end - start));
    at = end;
  }
  return tokens;
}

void RunLine(std::string_view line) {
  // Exact sizes, so that the sanitizer sees any byte read or written past them.
  std::vector<std::unique_ptr<char[]>> buffers;
  char* fargarray[kBuffers];
  for (int i = 0; i < kBuffers; ++i) {
    buffers.emplace_back(new char[kBufferSize]);
    std::memset(buffers.back().get(), kUntouched, kBufferSize);
    fargarray[i] = buffers.back().get();
  }
  const std::unique_ptr<char[]> text(new char[line.size() + 1]);
  std::memcpy(text.get(), line.data(), line.size());
  text[line.size()] = '\0';

  std::int16_t count = -1;
  const drivemap::boolean stored = drivemap::MakeArgs(text.get(), &count, fargarray);
  for (std::size_t i = 0; i < kBufferSize; ++i) {
    FUZZ_CHECK(fargarray[0][i] == kUntouched);
  }
  const std::vector<std::string> tokens = Tokens(std::string_view(text.get()));
  FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) == tokens.size());
  const bool fits = tokens.size() <= drivemap::kMaxLineTokens &&
                    std::all_of(tokens.begin(), tokens.end(), [](const std::string& t) {
                      return t.size() <= drivemap::kMaxArgumentLength;
                    });
  FUZZ_CHECK((stored != 0) == fits);
  if (!fits || count == 0) {
    return;
  }
  for (int i = 1; i <= count; ++i) {
    FUZZ_CHECK(fargarray[i] == tokens[static_cast<std::size_t>(i - 1)]);
  }

  std::string console;
  drivemap::SetConsoleCapture(&console);
  dispatched = false;
  const std::int16_t result =
      drivemap::ProcessArgs(static_cast<std::int16_t>(count + 1), fargarray);
  drivemap::SetConsoleCapture(nullptr);
  FUZZ_CHECK(result == 0 || result == 1);
  FUZZ_CHECK(dispatched == (result == 0));
  // Every argument is echoed, as given, before anything else.
  std::string echo;
  for (int i = 1; i <= count; ++i) {
    echo +=
        "Argument #" + std::to_string(i) + ": " + tokens[static_cast<std::size_t>(i - 1)] + "\n\r";
  }
  FUZZ_CHECK(console.compare(0, echo.size(), echo) == 0);
  FUZZ_CHECK(console.size() >= 2 && console.compare(console.size() - 2, 2, "\n\r") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static ws::pc::Workstation pc(fuzz::StandardState());
  drivemap::BindMachine(&pc);
  drivemap::SetDispatchProcedure(CheckRequest);
  return 0;
}

// The input is a parameter file: each line is one command, and a line
// starts from the target the one before it left.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, input.find('\0'));
  std::memset(drivemap::driveLetter, 0, sizeof drivemap::driveLetter);
  std::memset(drivemap::dirPath, 0, sizeof drivemap::dirPath);
  std::memset(drivemap::serverName, 0, sizeof drivemap::serverName);
  drivemap::connectionID = 0;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    RunLine(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  return 0;
}
