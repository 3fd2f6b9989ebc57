// The interval solver on a synthetic 100 x 100 grid of four-sided blocks (10,000 blocks).
// Every horizontal edge of the grid is split into two segments, so the top and bottom sides
// of each block hold two keys and stay open constraints; vertical edges merge into column
// classes. Some segments want other counts than their neighbours, so the repair must work.
#include <benchmark/benchmark.h>

#include <random>

#include "tests/blocks/faceloops/recorded_solves.hpp"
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

// Arguments: real weights (0/1), share of disturbed segments in per mille, exact phase (0/1).
void BM_SolveGrid10k(benchmark::State& st) {
  const bool real_weights = st.range(0) != 0;
  Grid g = make_grid(100, st.range(1) / 1000.0, real_weights);
  IntervalSolveReport last;
  for (auto _ : st) {
    auto result = _ia_solve_intervals(g.blocks, g.targets, {.weights = &g.weights, .exact_phase = st.range(2) != 0});
    last = result.second;
    benchmark::DoNotOptimize(result.first.size());
  }
  st.counters["blocks"] = static_cast<double>(g.blocks.size());
  st.counters["classes"] = static_cast<double>(last.classes);
  st.counters["steps"] = static_cast<double>(last.steps);
  st.counters["ok"] = last.ok ? 1 : 0;
}
BENCHMARK(BM_SolveGrid10k)
    ->ArgNames({"real_weights", "disturbed_permille", "exact"})
    ->Args({0, 2, 1})->Args({1, 2, 1})
    ->Args({0, 30, 0})->Args({0, 30, 1})->Args({1, 30, 0})->Args({1, 30, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// Copies of recorded cases, each copy's keys tagged apart.
faceloops_test::RecordedSolve copies_of(std::initializer_list<std::size_t> which) {
  const auto all = faceloops_test::recorded_file(ZRV_SOURCE_DIR);
  faceloops_test::RecordedSolve r;
  std::int64_t copy = 0;
  for (const std::size_t w : which) faceloops_test::append_recorded(all.at(w), r, ++copy);
  return r;
}

// 100 blocks on which the repair stalls: two copies of the filleted box's Form direction
// re-solve at 0.01 mm (45 blocks each) and one of its capped planner solve (10 blocks).
faceloops_test::RecordedSolve stalled_100() {
  return copies_of({0, 0, 4});
}

// Arguments: the block set (0: the 100 stalled blocks; 1: eleven copies of the recorded capped
// planner solve whose caps leave no balanced counts, 99 blocks), exact phase (0/1).
void BM_SolveStalled100(benchmark::State& st) {
  const auto r = st.range(0) == 0 ? stalled_100() : copies_of({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  IntervalSolveReport last;
  for (auto _ : st) {
    auto result = _ia_solve_intervals(r.blocks, r.targets,
                                      {.weights = &r.weights, .min_n = &r.min_n, .max_n = &r.max_n,
                                       .exact_phase = st.range(1) != 0});
    last = result.second;
    benchmark::DoNotOptimize(result.first.size());
  }
  st.counters["blocks"] = static_cast<double>(r.blocks.size());
  st.counters["steps"] = static_cast<double>(last.steps);
  st.counters["ok"] = last.ok ? 1 : 0;
  st.counters["cost"] = last.cost;
}
BENCHMARK(BM_SolveStalled100)
    ->ArgNames({"infeasible", "exact"})
    ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
