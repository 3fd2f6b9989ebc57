// Loop decomposition and patch layout on growing inputs: the neck search on dog-bone outlines
// of 200 to 12,000 items (the coarse pass samples at most 799 positions, so its pair count stays
// bounded), the convex decomposition of combs and chains of dog-bones with necks on and off, and
// the midpoint layout of N-gons for N = 3 .. 8 and k = 8 .. 20 (quads per second should stay flat:
// the work is linear in N k^2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/decompose.hpp"
#include "zr_vantro_engine/midpoint_layout.hpp"
#include "zr_vantro_engine/neck_search.hpp"

namespace zve = zr_vantro_engine;
using zve::Vec2;

namespace {

// A chain of `pads` square pads 6 wide joined by necks 6 long and 1 wide, counter-clockwise.
std::vector<Vec2> bone_chain_corners(int pads) {
  // Pads start every 12 units (pad 6 plus neck 6), and the neck runs from y 2.5 to 3.5, centred on
  // the pad's height of 6. The outline has 8 * pads - 4 corners: 4 for one pad, 12 for two.
  const double pad = 6, neck = 6, y0 = 2.5, y1 = 3.5;
  auto x0_of = [&](int p) { return p * (pad + neck); };
  std::vector<Vec2> out{{0, 0}};
  for (int p = 0; p < pads; ++p) {
    const double x0 = x0_of(p), x1 = x0 + pad;
    // The first pad's lower left corner is already in the list, so only later pads add a left side
    // here, coming off the neck and down to the base.
    if (p > 0) {
      out.push_back({x0, y0});
      out.push_back({x0, 0});
    }
    out.push_back({x1, 0});
    if (p + 1 < pads) out.push_back({x1, y0});
  }
  // The way back runs right to left along the top, which closes the outline counter-clockwise
  // without repeating the first corner.
  for (int p = pads - 1; p >= 0; --p) {
    const double x0 = x0_of(p), x1 = x0 + pad;
    out.push_back({x1, pad});
    out.push_back({x0, pad});
    if (p > 0) {
      out.push_back({x0, y1});
      out.push_back({x0_of(p - 1) + pad, y1});
    }
  }
  return out;
}

void BM_FindNeck(benchmark::State& state) {
  const long long n = state.range(0);
  const auto outline = zrv_test::resampled_outline(zrv_test::dog_bone_corners(), n);
  const zve::ItemLoop loop = zrv_test::flat_loop(outline);
  zve::NeckSearchDiagnostics d;
  for (auto _ : state) {
    // Cleared for each search, so the counters below describe the last search alone and not a sum
    // over iterations.
    d = {};
    auto neck = zve::_find_neck(loop, outline, 0.12, 0.01, 0.28, 2.5, 1.18, 0.82, 0.42, 1.45, &d);
    benchmark::DoNotOptimize(neck);
  }
  const long long stride = zve::neck_search_stride(n);
  // Division rounded up: 10 items at stride 3 are sampled at 0, 3, 6 and 9, which is 4 positions.
  const long long samples = (n + stride - 1) / stride;
  state.counters["items"] = static_cast<double>(n);
  // Unordered pairs worked out from the stride, not counted by the search; 799 samples give
  // 318,801.
  state.counters["pairs"] = static_cast<double>(samples * (samples - 1) / 2);
  // A count the search left unset is shown as 0, the same as a true zero.
  state.counters["candidates"] = static_cast<double>(d.coarse_candidate_count.value_or(0));
  state.counters["trials"] = static_cast<double>(d.containment_trial_count.value_or(0));
  state.counters["refined_evals"] = static_cast<double>(d.refinement_metric_count.value_or(0));
}
// 799 and 800 stand on either side of the sampling limit, so the step to a longer stride shows
// between them.
BENCHMARK(BM_FindNeck)->Arg(200)->Arg(799)->Arg(800)->Arg(4000)->Arg(12000)->Unit(benchmark::kMillisecond);

// Reads the neck switch from the second argument, so a benchmark that calls this must register
// two; the first is the caller's own size.
void run_decompose(benchmark::State& state, const std::vector<Vec2>& outline) {
  const bool necks = state.range(1) != 0;
  zve::DecomposeOptions opt;
  opt.split_necks = necks;
  opt.to2d = zrv_test::flat_to2d;
  std::size_t pieces = 0;
  zve::DecomposeBudget last;
  for (auto _ : state) {
    // Loop and budget are made anew outside the timing. The budget goes in by pointer and its call
    // count is read back, so each run needs its own.
    state.PauseTiming();
    zve::ItemLoop loop = zrv_test::flat_loop(outline);
    zve::DecomposeBudget budget;
    budget.max_calls = 1000;
    budget.max_leaves = 500;
    state.ResumeTiming();
    pieces = zve::decompose_convex(loop, zrv_test::flat_project, zrv_test::flat_to3d, opt, &budget).size();
    // The budget ends with the iteration; this copy keeps its call count for the counters.
    last = budget;
  }
  state.counters["items"] = static_cast<double>(outline.size());
  state.counters["pieces"] = static_cast<double>(pieces);
  state.counters["calls"] = static_cast<double>(last.calls);
}

void BM_DecomposeComb(benchmark::State& state) {
  run_decompose(state, zrv_test::sampled_polygon(zrv_test::comb_corners(static_cast<int>(state.range(0))), 0.5));
}
BENCHMARK(BM_DecomposeComb)->ArgsProduct({{2, 4, 8, 12}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_DecomposeBoneChain(benchmark::State& state) {
  run_decompose(state, zrv_test::sampled_polygon(bone_chain_corners(static_cast<int>(state.range(0))), 0.5));
}
BENCHMARK(BM_DecomposeBoneChain)->ArgsProduct({{2, 3, 4, 6}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_MidpointLayout(benchmark::State& state) {
  const int corners = static_cast<int>(state.range(0));
  const long long k = state.range(1);
  std::vector<Vec2> c;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < corners; ++i) c.push_back({10 * std::cos(2 * pi * i / corners), 10 * std::sin(2 * pi * i / corners)});
  const auto outline = zrv_test::sampled_polygon(c, 0.25);
  std::vector<long long> idx;
  // Finds each corner's index in the sampled outline by exact comparison, so the sampling must
  // keep corner coordinates unchanged; a corner with no equal point would add no index. The
  // indices follow corner order.
  for (const Vec2& v : c)
    for (std::size_t i = 0; i < outline.size(); ++i)
      if (outline[i] == v) idx.push_back(static_cast<long long>(i));
  const zve::ItemLoop loop = zrv_test::flat_loop(outline);
  std::size_t quads = 0;
  for (auto _ : state) {
    // A new mesh and side cache each time, so no iteration starts from the previous one's vertices
    // or sides.
    zve::QuadMesh mesh;
    zve::SideCache cache;
    zve::build_midpoint_layout(mesh, loop, idx, k, zrv_test::flat_project, zrv_test::flat_to3d, cache, "sub0",
                               zrv_test::flat_to2d);
    quads = mesh.quads.size();
    benchmark::DoNotOptimize(mesh.verts.data());
  }
  state.counters["quads"] = static_cast<double>(quads);
  // The library multiplies this by the iteration count and divides by the time: 200 quads in 100
  // microseconds read as 2 million per second.
  state.counters["quads_per_s"] = benchmark::Counter(static_cast<double>(quads), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MidpointLayout)->ArgsProduct({{3, 4, 5, 6, 7, 8}, {8, 12, 16, 20}})->Unit(benchmark::kMicrosecond);

}  // namespace
