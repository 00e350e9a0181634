// Tokenising a parameter-file line and interpreting a command (the front of
// ProcessArgs, with the mapping itself left out).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_workstation.h"
#include "system/driver/console.h"
#include "system/driver/driver.h"

namespace {

const char* const kLines[] = {
    "G:=SRV/VOL1:APPS SEARCH2\n",
    "  *1:=SRV2\\SYS:PUBLIC   ROOT  NODOT SEARCH3 INS  \n",
    // Twenty tokens, the most a line may hold.
    "F:=SYS:PUBLIC A B C D E F G H I J K L M N O P Q R SEARCH16\n",
};

// The driver's own token buffers: 21 of 255 bytes.
struct TokenBuffers {
  std::vector<std::vector<char>> storage{21, std::vector<char>(255)};
  std::vector<char*> array;
  TokenBuffers() {
    for (auto& buffer : storage) {
      array.push_back(buffer.data());
    }
  }
};

void BM_MakeArgs(benchmark::State& state) {
  const char* line = kLines[state.range(0)];
  TokenBuffers tokens;
  std::int16_t count = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(drivemap::MakeArgs(line, &count, tokens.array.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::strlen(line)));
}
BENCHMARK(BM_MakeArgs)->DenseRange(0, 2);

std::int16_t NoMapping() {
  return 0;
}

// MakeArgs and the front of ProcessArgs (echo, options, drive specification
// with its connection lookup through the shell) on the default workstation;
// the console output is captured, the dispatch does nothing.
void BM_InterpretCommand(benchmark::State& state) {
  bench::Workstation pc;
  const char* line = kLines[state.range(0)];
  TokenBuffers tokens;
  std::string console;
  drivemap::SetConsoleCapture(&console);
  drivemap::SetDispatchProcedure(NoMapping);
  for (auto _ : state) {
    console.clear();
    std::int16_t count = 0;
    drivemap::MakeArgs(line, &count, tokens.array.data());
    benchmark::DoNotOptimize(
        drivemap::ProcessArgs(static_cast<std::int16_t>(count + 1), tokens.array.data()));
  }
  drivemap::SetDispatchProcedure(nullptr);
  drivemap::SetConsoleCapture(nullptr);
}
BENCHMARK(BM_InterpretCommand)->DenseRange(0, 2);

}  // namespace
