#include <benchmark/benchmark.h>

// A trivial benchmark so the benchmark build is exercised until real ones land.
static void BM_Noop(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_Noop);
