// A whole mapping on the emulated workstation: MapDrive and MapDriveRoot
// alone, and a whole command (interpretation, mapping and report), on
// environment blocks of 512 B (the default workstation's), 4 KiB and 32 KiB.
// Every mapping reads the block five times and writes it once, so the block
// size shows in every figure; the target is that a mapping on 32 KiB costs
// at most four times one on 4 KiB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_workstation.h"
#include "system/directry/map.h"
#include "system/driver/console.h"
#include "system/driver/driver.h"
#include "system/maproot.h"

namespace {

constexpr char kPath[] = "F:.;C:\\DOS";
constexpr drivemap::WORD kSrv = 1;  // SRV's connection on the default workstation

void BlockSizes(benchmark::internal::Benchmark* b) {
  b->Arg(512)->Arg(4096)->Arg(32768);
}

void Count(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// SEARCH2 = G: [SRV\VOL1:  \APPS], mapped again on each iteration: the
// same permanent handle is pointed at the same directory, and G:. replaces
// itself in PATH.
void BM_MapDrive(benchmark::State& state) {
  bench::Workstation pc(static_cast<std::size_t>(state.range(0)), kPath);
  char letter[3] = "G";
  if (drivemap::MapDrive(kSrv, 255, "SRV/VOL1:APPS", 1, 2, letter) != 0) {
    state.SkipWithError("MapDrive failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(drivemap::MapDrive(kSrv, 255, "SRV/VOL1:APPS", 1, 2, letter));
  }
  Count(state);
}
BENCHMARK(BM_MapDrive)->Apply(BlockSizes);

// SEARCH3 = H: [SRV\VOL1:HOME  \], a fake root.
void BM_MapDriveRoot(benchmark::State& state) {
  bench::Workstation pc(static_cast<std::size_t>(state.range(0)), kPath);
  char letter[3] = "H";
  if (drivemap::MapDriveRoot(kSrv, "SRV/VOL1:HOME", 1, 3, letter) != 0) {
    state.SkipWithError("MapDriveRoot failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(drivemap::MapDriveRoot(kSrv, "SRV/VOL1:HOME", 1, 3, letter));
  }
  Count(state);
}
BENCHMARK(BM_MapDriveRoot)->Apply(BlockSizes);

// One parameter-file line as the driver takes it: tokens, interpretation,
// MapDrive and the report, with the console output captured.
void BM_MapCommand(benchmark::State& state) {
  bench::Workstation pc(static_cast<std::size_t>(state.range(0)), kPath);
  std::vector<std::vector<char>> storage(21, std::vector<char>(255));
  std::vector<char*> tokens;
  for (auto& buffer : storage) {
    tokens.push_back(buffer.data());
  }
  std::string console;
  drivemap::SetConsoleCapture(&console);
  auto run = [&] {
    console.clear();
    std::int16_t count = 0;
    drivemap::MakeArgs("G:=SRV/VOL1:APPS SEARCH2\n", &count, tokens.data());
    return drivemap::ProcessArgs(static_cast<std::int16_t>(count + 1), tokens.data());
  };
  if (run() != 0) {
    drivemap::SetConsoleCapture(nullptr);
    state.SkipWithError(("the command failed: " + console).c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(run());
  }
  drivemap::SetConsoleCapture(nullptr);
  Count(state);
}
BENCHMARK(BM_MapCommand)->Apply(BlockSizes);

}  // namespace
