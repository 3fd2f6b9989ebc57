// The interval solver on a synthetic 100 x 100 grid of four-sided blocks (10,000 blocks).
// Every horizontal edge of the grid is split into two segments, so the top and bottom sides
// of each block hold two keys and stay open constraints; vertical edges merge into column
// classes. Some segments want other counts than their neighbours, so the repair must work.
#include <benchmark/benchmark.h>

#include <random>

#include "zr_vx_core/blocks/interval_solver.hpp"

using namespace zr_vx_core;

namespace {

struct Grid {
  std::vector<IABlock> blocks;
  IAValueMap targets, weights;
};

Grid make_grid(int n, double disturbed, bool real_weights) {
  Grid g;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto h = [](int i, int j, int s) { return IAKey::tuple({std::string("h"), std::int64_t(i), std::int64_t(j), std::int64_t(s)}); };
  auto v = [](int i, int j) { return IAKey::tuple({std::string("v"), std::int64_t(i), std::int64_t(j)}); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      g.blocks.emplace_back(IAKey("face" + std::to_string(j * n + i + 1)),
                            std::vector<std::vector<IAKey>>{{h(i, j, 0), h(i, j, 1)}, {v(i + 1, j)},
                                                            {h(i, j + 1, 0), h(i, j + 1, 1)}, {v(i, j)}});
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i < n; ++i)
      for (int s = 0; s < 2; ++s) {
        g.targets[h(i, j, s)] = u(rng) < disturbed ? 2 + static_cast<int>(u(rng) * 4) : 3;
        g.weights[h(i, j, s)] = real_weights ? 1.0 + u(rng) : 1.0;
      }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= n; ++i) {
      g.targets[v(i, j)] = 4;
      g.weights[v(i, j)] = real_weights ? 1.0 + u(rng) : 1.0;
    }
  return g;
}

void BM_SolveGrid10k(benchmark::State& st) {
  const bool real_weights = st.range(0) != 0;
  Grid g = make_grid(100, st.range(1) / 1000.0, real_weights);  // share of disturbed segments
  IntervalSolveReport last;
  for (auto _ : st) {
    auto result = _ia_solve_intervals(g.blocks, g.targets, {.weights = &g.weights});
    last = result.second;
    benchmark::DoNotOptimize(result.first.size());
  }
  st.counters["blocks"] = static_cast<double>(g.blocks.size());
  st.counters["classes"] = static_cast<double>(last.classes);
  st.counters["steps"] = static_cast<double>(last.steps);
  st.counters["ok"] = last.ok ? 1 : 0;
}
BENCHMARK(BM_SolveGrid10k)->Args({0, 2})->Args({1, 2})->Args({0, 30})->Args({1, 30})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
