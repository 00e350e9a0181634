// The workstation file's text: what every run that reaches the workstation
// parses once, and a run that changed it formats and parses once more.
#include <benchmark/benchmark.h>

#include <string>

#include "wsfile/default.h"
#include "wsfile/wsfile.h"

namespace {

void BM_ParseWorkstation(benchmark::State& state) {
  const std::string text = ws::file::FormatWorkstation(ws::file::DefaultState());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ws::file::ParseWorkstation(text, "/tmp"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseWorkstation);

void BM_FormatWorkstation(benchmark::State& state) {
  const ws::State workstation = ws::file::DefaultState();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ws::file::FormatWorkstation(workstation));
  }
}
BENCHMARK(BM_FormatWorkstation);

}  // namespace
