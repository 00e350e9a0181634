// The search list in the path variable: lookups, and the three edits, each
// of which ends with the rebuild of the shell's search drive vector.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_workstation.h"
#include "system/directry/map_vector.h"
#include "system/misc/_fndpve.h"
#include "system/misc/algdrvpt.h"
#include "system/misc/gmaxso.h"
#include "system/misc/gsofdl.h"

namespace {

// A path variable of elements elements: search drive elements of the
// network and free drives F: to Z: among local directories, ending with G:.
std::string PathOf(int elements) {
  std::string value;
  for (int n = 0; n < elements; ++n) {
    if (!value.empty()) {
      value += ';';
    }
    if (n + 1 == elements) {
      value += "G:.";
    } else if (n % 2 == 0) {
      value += "C:\\DIR" + std::to_string(n);
    } else {
      value += std::string(1, static_cast<char>('H' + (n / 2) % 19)) + ":.";
    }
  }
  return value;
}

// The caller's buffer: the value and the 256 bytes of room that the path
// variable copy has.
struct PathBuffer {
  std::string value;
  std::vector<char> buffer;
  explicit PathBuffer(int elements) : value(PathOf(elements)), buffer(value.size() + 256, 0) {
    Reset();
  }
  void Reset() { std::memcpy(buffer.data(), value.c_str(), value.size() + 1); }
  char* data() { return buffer.data(); }
  drivemap::WORD size() const { return static_cast<drivemap::WORD>(buffer.size()); }
};

void Elements(benchmark::internal::Benchmark* b) {
  b->Arg(4)->Arg(16)->Arg(64);
}

void BM_GetSearchOrderFromDriveLetter(benchmark::State& state) {
  PathBuffer path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(drivemap::GetSearchOrderFromDriveLetter(path.data(), 'G'));
  }
}
BENCHMARK(BM_GetSearchOrderFromDriveLetter)->Apply(Elements);

void BM_GetMaxSearchOrder(benchmark::State& state) {
  PathBuffer path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(drivemap::GetMaxSearchOrder(path.data()));
  }
}
BENCHMARK(BM_GetMaxSearchOrder)->Apply(Elements);

void BM_FindPathVariableElement(benchmark::State& state) {
  PathBuffer path(static_cast<int>(state.range(0)));
  const auto last = static_cast<std::int16_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(drivemap::_FindPathVariableElement(path.data(), last));
  }
}
BENCHMARK(BM_FindPathVariableElement)->Apply(Elements);

void BM_AllignDriveVectorToPath(benchmark::State& state) {
  bench::Workstation pc;
  PathBuffer path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    drivemap::AllignDriveVectorToPath(path.data());
  }
}
BENCHMARK(BM_AllignDriveVectorToPath)->Apply(Elements);

// Each edit starts from the same value: the copy back into the buffer is
// part of the figure (a memcpy of at most 400 bytes).
void BM_InsertSearchDrive(benchmark::State& state) {
  bench::Workstation pc;
  PathBuffer path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    path.Reset();
    benchmark::DoNotOptimize(
        drivemap::AddDriveToVector('X', 2, path.data(), "APPS", 2, path.size()));
  }
}
BENCHMARK(BM_InsertSearchDrive)->Apply(Elements);

void BM_ReplaceSearchDrive(benchmark::State& state) {
  bench::Workstation pc;
  PathBuffer path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    path.Reset();
    benchmark::DoNotOptimize(
        drivemap::AddDriveToVector('X', 2, path.data(), "APPS", 1, path.size()));
  }
}
BENCHMARK(BM_ReplaceSearchDrive)->Apply(Elements);

void BM_DeleteSearchDrive(benchmark::State& state) {
  bench::Workstation pc;
  PathBuffer path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    path.Reset();
    drivemap::DeleteDriveFromVector(2, path.data());
  }
}
BENCHMARK(BM_DeleteSearchDrive)->Apply(Elements);

}  // namespace
