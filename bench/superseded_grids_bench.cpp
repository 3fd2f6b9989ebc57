// The earlier tolerance-cell grid of one face: one pass (seeds at the cap) at 64^2, 256^2 and
// 1024^2 cells on the workbench's free-form patch, and the cell mask alone over a 500-point
// outer loop. items_per_second counts lattice points (cells for the mask), so a flat rate
// across sizes means cost linear in the lattice.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/superseded/cell_mask.hpp"
#include "zr_vx_core/superseded/tol_cell_grid.hpp"

namespace {

void BM_TolCellOnePass(benchmark::State& state) {
  const long long n = state.range(0);
  auto design = platform::workbench::fixtures::bsplinePatch();
  auto face = design->rootComponent()->bRepBodies()->item(0)->faces()->item(0);
  long long points = 0;
  for (auto _ : state) {
    // Seeds at the cap: exactly one pass.
    const auto r = zr_vx_core::_build_tol_cell_uv_grid(face, double(n), double(n), 12, 1e-6, double(n));
    benchmark::DoNotOptimize(r.info.max_err);
    points = static_cast<long long>(r.grid.size() * r.grid.front().size());
  }
  state.SetItemsProcessed(state.iterations() * points);
  state.counters["lattice_points"] = static_cast<double>(points);
}
BENCHMARK(BM_TolCellOnePass)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

void BM_CellMask500(benchmark::State& state) {
  const long long n = state.range(0);
  // A wavy closed loop of 500 samples inside the unit square.
  std::vector<zr_vx_core::Vec2> loop;
  for (int k = 0; k < 500; ++k) {
    const double t = 2.0 * M_PI * k / 500.0;
    const double r = 0.4 + 0.05 * std::sin(7.0 * t);
    loop.push_back({0.5 + r * std::cos(t), 0.5 + r * std::sin(t)});
  }
  const auto u = zr_vx_core::_make_uv_values(0.0, 1.0, double(n));
  const auto v = zr_vx_core::_make_uv_values(0.0, 1.0, double(n));
  for (auto _ : state) {
    const auto [mask, kept] = zr_vx_core::_cell_mask_from_outer_poly(loop, u, v);
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_CellMask500)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

}  // namespace
