// The environment operations on blocks of 256 B, 4 KiB and 32 KiB, filled
// with variables up to 64 bytes short of their end and PATH last. Every
// operation copies the whole block out of the PC's memory, and a change
// copies it back, so the cost is expected to grow with the block's size.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_workstation.h"
#include "system/misc/environ.h"
#include "system/misc/gpthevar.h"

namespace {

constexpr char kPath[] = "F:.;C:\\DOS;G:.";

void BlockSizes(benchmark::internal::Benchmark* b) {
  b->Arg(256)->Arg(4096)->Arg(32768)->Complexity(benchmark::oN);
}

void Count(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_GetEnvironmentVariableLength(benchmark::State& state) {
  bench::Workstation pc(static_cast<std::size_t>(state.range(0)), kPath);
  for (auto _ : state) {
    benchmark::DoNotOptimize(drivemap::GetEnvironmentVariableLength("PATH"));
  }
  Count(state);
}
BENCHMARK(BM_GetEnvironmentVariableLength)->Apply(BlockSizes);

void BM_GetEnvironmentVariable(benchmark::State& state) {
  bench::Workstation pc(static_cast<std::size_t>(state.range(0)), kPath);
  char value[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(drivemap::GetEnvironmentVariable("PATH", value));
  }
  Count(state);
}
BENCHMARK(BM_GetEnvironmentVariable)->Apply(BlockSizes);

// Two reads of the block: one for the length, one for the value.
void BM_GetPathEnvironmentVariable(benchmark::State& state) {
  bench::Workstation pc(static_cast<std::size_t>(state.range(0)), kPath);
  for (auto _ : state) {
    char* copy = nullptr;
    benchmark::DoNotOptimize(drivemap::GetPathEnvironmentVariable(&copy));
    delete[] copy;
  }
  Count(state);
}
BENCHMARK(BM_GetPathEnvironmentVariable)->Apply(BlockSizes);

// PATH set to its own value: removed, appended again at the list's end, and
// the whole block written back.
void BM_PutEnvironmentVariable(benchmark::State& state) {
  bench::Workstation pc(static_cast<std::size_t>(state.range(0)), kPath);
  for (auto _ : state) {
    benchmark::DoNotOptimize(drivemap::PutEnvironmentVariable("PATH", kPath));
  }
  Count(state);
}
BENCHMARK(BM_PutEnvironmentVariable)->Apply(BlockSizes);

}  // namespace
