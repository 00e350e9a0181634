// ParsePath: the forms a user writes, each resolved against the default
// workstation (server names, volume and current-directory requests).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_workstation.h"
#include "system/misc/getpath.h"

namespace {

struct PathForm {
  const char* label;
  const char* path;
};

// BM_ParsePath picks a form by its index here, so the range at its registration must grow or
// shrink with this table.
const PathForm kForms[] = {
    {"server/volume:dir", "srv/vol1:apps\\util"},
    {"volume:dir", "VOL1:APPS"},
    {"network drive, relative", "F:..\\PUBLIC\\UTIL"},
    {"local drive", "C:\\DOS"},
    {"default drive, relative", "bin"},
    {"long, with dot runs",
     "SRV/SYS:A/B/C/../D/./E/F/G/H/I/J/K/L/M/N/O/P/Q/R/S/T/U/V/W/X/Y/Z/"
     "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/HHHHHHHH/"
     "IIIIIIII/JJJJJJJJ/KKKKKKKK/LLLLLLLL/MMMMMMMM/NNNNNNNN/OOOOOOOO/PPPPPPPP"},
};

void BM_ParsePath(benchmark::State& state) {
  // Built outside the timed loop and kept alive through it, since its destructor unbinds the
  // machine that ParsePath resolves against.
  bench::Workstation pc;
  const PathForm& form = kForms[state.range(0)];
  state.SetLabel(form.label);
  char server[50];
  char volume[16];
  char directory[256];
  // One untimed call proves that the form resolves; the loop doesn't check results, so a failing
  // form would otherwise be timed as if it worked.
  if (drivemap::ParsePath(form.path, server, volume, directory) != 0) {
    state.SkipWithError("ParsePath failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(drivemap::ParsePath(form.path, server, volume, directory));
    benchmark::ClobberMemory();
  }
}
// Both ends are included: 0 to 5 covers the six forms.
BENCHMARK(BM_ParsePath)->DenseRange(0, 5);

}  // namespace
