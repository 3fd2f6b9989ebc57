// The region quad mesher on a sphere cap (radius 10 cm, exact closest point, the central
// projection from the pole's tangent plane as mapping) at perimeters of 500, 2,000 and 5,000
// points and cages of about 1k, 12k and 50k quads (k and k_max set to reach them). Two outlines:
// a disc (one tensor patch of (2k)^2 quads) and an L (midpoint layouts of N k^2 quads over its
// pieces). Counters: time per stage from the progress events (decomposition, corner
// normalisation and sizing, layout, relaxation), layout time per quad (flat when the layouts
// grow linearly), projections before the relaxation (the decomposition's cut samples and the
// layouts) and in it; a relaxation past its update budget (80,000 by default) fails the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/analytic_surfaces.hpp"
#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/region_mesh.hpp"

namespace zve = zr_vantro_engine;
using zve::Vec2;
using zve::Vec3;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<Vec2> disc_outline(long long n) { return zrv_test::ellipse_outline(6.0, 6.0, static_cast<int>(n)); }

std::vector<Vec2> l_outline(long long n) {
  std::vector<Vec2> c = zrv_test::l_corners(10.0, 4.0);
  for (auto& p : c) p = {p[0] - 4.0, p[1] - 4.0};
  return zrv_test::resampled_outline(c, n);
}

void run(benchmark::State& state, const std::vector<Vec2>& outline) {
  const long long k = state.range(1);
  const zrv_test::AnalyticSurface cap = zrv_test::sphere(10.0);
  const std::vector<Vec3> perimeter = cap.perimeter(outline);

  long long project_calls = 0;
  bool relaxing = false;
  long long relax_projections = 0;
  const zve::ProjectFn project{[&](const Vec3& p) {
                                 ++project_calls;
                                 if (relaxing) ++relax_projections;
                                 return cap.closest(p);
                               },
                               nullptr};
  std::string last_stage;
  Clock::time_point last_at;
  double t_decompose = 0, t_corners = 0, t_layout = 0, t_relax = 0;
  zve::RegionMeshOptions opt;
  opt.k = static_cast<double>(k);
  opt.k_max = static_cast<double>(k);
  opt.mapping = cap.mapping(outline);
  opt.normal_at = cap.normal;
  opt.progress = [&](const std::string& stage, const zve::ProgressData&) {
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - last_at).count();
    if (stage == "decompose_complete") t_decompose += dt;
    if (stage == "layout_plan") t_corners += dt;
    if (stage == "relax_start") {
      t_layout += dt;
      relaxing = true;
    }
    if (stage == "relax_complete") {
      t_relax += dt;
      relaxing = false;
    }
    if (stage == "decompose_start" || stage == "decompose_complete" || stage == "layout_plan" ||
        stage == "relax_start" || stage == "relax_complete") {
      last_stage = stage;
      last_at = now;
    }
  };
  zve::LayoutInfo info;
  long long calls_per_build = 0, relax_calls_per_build = 0;
  for (auto _ : state) {
    project_calls = 0;
    relax_projections = 0;
    last_at = Clock::now();
    auto result = zve::build_region_ngon_quadmesh(perimeter, project, opt);
    info = result.second;
    calls_per_build = project_calls;
    relax_calls_per_build = relax_projections;
    benchmark::DoNotOptimize(result.first.verts.data());
  }
  if (relax_calls_per_build > 80000) state.SkipWithError("relaxation exceeded its update budget");
  const double it = static_cast<double>(state.iterations());
  state.counters["perimeter"] = static_cast<double>(perimeter.size());
  state.counters["quads"] = static_cast<double>(info.quads);
  state.counters["pieces"] = static_cast<double>(info.sub_regions.size());
  state.counters["sweeps"] = static_cast<double>(info.relax_iters);
  state.counters["ms_decompose"] = 1e3 * t_decompose / it;
  state.counters["ms_corners_sizing"] = 1e3 * t_corners / it;
  state.counters["ms_layout"] = 1e3 * t_layout / it;
  state.counters["ms_relax"] = 1e3 * t_relax / it;
  state.counters["us_layout_per_quad"] = 1e6 * t_layout / it / static_cast<double>(std::max(1LL, info.quads));
  state.counters["project_before_relax"] = static_cast<double>(calls_per_build - relax_calls_per_build);
  state.counters["project_relax"] = static_cast<double>(relax_calls_per_build);
}

void BM_RegionMeshSphereCapDisc(benchmark::State& state) { run(state, disc_outline(state.range(0))); }
void BM_RegionMeshSphereCapL(benchmark::State& state) { run(state, l_outline(state.range(0))); }

// Disc: one tensor patch of (2k)^2 quads; L: 17 k^2 over its four pieces (4, 4, 4 and 5
// corners), k chosen for about the same sizes.
BENCHMARK(BM_RegionMeshSphereCapDisc)
    ->Args({500, 16})->Args({2000, 55})->Args({5000, 112})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionMeshSphereCapL)
    ->Args({500, 8})->Args({2000, 27})->Args({5000, 54})
    ->Unit(benchmark::kMillisecond);

}  // namespace
