// Region domains: the harmonic disk domain of a curved region (a hemisphere) at about 1k, 6k
// and 12k triangles, stage by stage (combined tessellation, disk-domain construction, solve,
// perimeter mapping) and whole; the exact-parameter domain of a free-form face of the spline
// cage model with 1,000 and 5,000 perimeter points; ear clipping of convex and comb rims of
// 100 to 1,000 points. The counter `tris` is the domain's triangle count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "platform/workbench/app.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vantro_engine/tri_mesh_domain.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/region/harmonic_domain.hpp"
#include "zr_vx_core/region/hole_caps.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/region/uv_domain.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

namespace zv = zr_vantro_engine;
using zr_vx_core::Vec2;
using zr_vx_core::Vec3;

// A loaded add-in in a workbench host, once per process.
void ensure_host() {
  static bool done = false;
  // The flag is set before the loading starts, so each later call returns here and every benchmark
  // can call this function without loading the engine again.
  if (done) return;
  done = true;
  auto app = std::make_shared<platform::workbench::WorkbenchApp>();
  platform::Application::set(app);
  zr_vx_core::reset_addin_state_for_tests();
  zr_vx_core::_ensure_engine();
}

// Surface tolerances (cm) of the hemisphere of radius 5 giving about 1k, 6k and 12k triangles.
double tolerance_for(int tris) {
  // The argument is a nominal size, not a measured count. The triangle count grows about as the
  // tolerance shrinks: 0.05 / 0.0085 is about 5.9 for the step from 1k to 6k, and 0.0085 / 0.0042
  // about 2 for the step to 12k. A value without a case of its own gets the finest tolerance.
  switch (tris) {
    case 1000: return 0.05;
    case 6000: return 0.0085;
    default: return 0.0042;
  }
}

struct Region {
  platform::Ptr<platform::workbench::WorkbenchDesign> design;
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  std::vector<Vec3> loop;
};

Region& hemisphere_region() {
  // Built by the first benchmark that asks for it, before its timed loop, and then shared by
  // reference. The loop does not depend on the tessellation tolerance, so all three sizes map the
  // same perimeter.
  static Region r = [] {
    ensure_host();
    Region g;
    g.design = platform::workbench::fixtures::hemisphere(5.0);
    g.faces = zrv_test::faces_of(g.design);
    const auto per = zr_vx_core::_region_perimeter_loop(g.faces, 96, 1e-4);
    // The spacing is the perimeter's length over 400. For a rim of radius 5 that is about 31.4 /
    // 400 = 0.08 cm, hence about 400 points.
    g.loop = zr_vx_core::_densify_closed_loop_v50(per.outer_loop, zr_vx_core::_closed_perimeter_length_v50(per.outer_loop) / 400);
    return g;
  }();
  return r;
}

struct Soup {
  std::vector<Vec3> verts;
  std::vector<zr_vx_core::TriIndex> tris;
};

// Joins the meshes of all faces into one indexed list. Nodes are not merged here, so a point on an
// edge between two faces can appear once for each face.
Soup tessellate(const Region& g, double tol) {
  Soup s;
  for (const auto& f : g.faces) {
    const auto t = zr_vx_core::_triangle_mesh_nodes_and_indices(f, tol);
    // Must be read before the insertion below. If the first face brings 10 nodes, the second
    // face's local index 0 becomes 10.
    const auto off = static_cast<long long>(s.verts.size());
    s.verts.insert(s.verts.end(), t.nodes.begin(), t.nodes.end());
    // Adding 2 to i, rather than subtracting from the unsigned size, keeps an empty index list
    // from wrapping round. An incomplete last triple is dropped: 7 indices give the triples at 0
    // and 3.
    for (std::size_t i = 0; i + 2 < t.indices.size(); i += 3)
      s.tris.push_back({t.indices[i] + off, t.indices[i + 1] + off, t.indices[i + 2] + off});
  }
  return s;
}

void BM_HarmonicTessellation(benchmark::State& state) {
  Region& g = hemisphere_region();
  const double tol = tolerance_for(static_cast<int>(state.range(0)));
  std::size_t tris = 0;
  for (auto _ : state) {
    Soup s = tessellate(g, tol);
    tris = s.tris.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["tris"] = static_cast<double>(tris);
}

void BM_HarmonicDomainConstruction(benchmark::State& state) {
  Region& g = hemisphere_region();
  const double tol = tolerance_for(static_cast<int>(state.range(0)));
  const Soup s = tessellate(g, tol);
  for (auto _ : state) {
    // The domain lives for one iteration, so the time covers its destruction as well as its
    // construction. The tessellation above stays outside.
    zv::TriMeshDomain d(s.verts, s.tris, tol * 0.35, true);
    benchmark::DoNotOptimize(d.tris.data());
  }
  state.counters["tris"] = static_cast<double>(s.tris.size());
}

void BM_HarmonicSolve(benchmark::State& state) {
  Region& g = hemisphere_region();
  const double tol = tolerance_for(static_cast<int>(state.range(0)));
  const Soup s = tessellate(g, tol);
  for (auto _ : state) {
    // solve() leaves its result in the domain itself, so each iteration needs a newly built one,
    // and the pause keeps that construction out of the figure. The domain's destruction at the end
    // of the iteration is still timed.
    state.PauseTiming();
    auto d = std::make_unique<zv::TriMeshDomain>(s.verts, s.tris, tol * 0.35, true);
    state.ResumeTiming();
    d->solve();
    benchmark::DoNotOptimize(d->uv);
  }
  state.counters["tris"] = static_cast<double>(s.tris.size());
}

void BM_HarmonicPerimeterMapping(benchmark::State& state) {
  Region& g = hemisphere_region();
  const double tol = tolerance_for(static_cast<int>(state.range(0)));
  const Soup s = tessellate(g, tol);
  zv::TriMeshDomain d(s.verts, s.tris, tol * 0.35, true);
  // Solved once and untimed, so that the loop measures just the point look-ups and the filling of
  // the result vector.
  d.solve();
  for (auto _ : state) {
    std::vector<Vec2> pts2;
    pts2.reserve(g.loop.size());
    for (const Vec3& p : g.loop) pts2.push_back(d.uv_of_point(p));
    benchmark::DoNotOptimize(pts2);
  }
  // This is the count the domain itself holds, whereas the construction and solve benchmarks
  // report that of the tessellation given to it.
  state.counters["tris"] = static_cast<double>(d.tris.size());
  state.counters["perimeter"] = static_cast<double>(g.loop.size());
}

void BM_HarmonicDomainWhole(benchmark::State& state) {
  Region& g = hemisphere_region();
  const double tol = tolerance_for(static_cast<int>(state.range(0)));
  double tris = 0;
  for (auto _ : state) {
    auto d = zr_vx_core::_harmonic_domain_v50(g.faces, g.loop, std::nullopt, tol, 14.2);
    // The result is dereferenced unchecked, so the domain's statistics must hold this entry.
    tris = *d.stats.number("domain_tris");
    benchmark::DoNotOptimize(d);
  }
  state.counters["tris"] = tris;
}

// The five benchmarks take the same three sizes, so the stage times of one size can be set against
// the whole.
BENCHMARK(BM_HarmonicTessellation)->Arg(1000)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarmonicDomainConstruction)->Arg(1000)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarmonicSolve)->Arg(1000)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarmonicPerimeterMapping)->Arg(1000)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarmonicDomainWhole)->Arg(1000)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond);

// The exact-parameter domain of the first face of the spline cage model, its perimeter
// densified to about `n` points.
void BM_ExactUvDomain(benchmark::State& state) {
  ensure_host();
  // The model, its faces and the perimeter are static, so both point counts share one reading of
  // the file. They are initialised on the first pass, after the host is up.
  static auto design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("splinecage.stp"));
  static auto faces = zrv_test::faces_of(design);
  static const auto per = zr_vx_core::_region_perimeter_loop({faces[0]}, 96, 1e-5);
  const auto n = static_cast<double>(state.range(0));
  const auto loop = zr_vx_core::_densify_closed_loop_v50(
      per.outer_loop, zr_vx_core::_closed_perimeter_length_v50(per.outer_loop) / n, 100000);
  // One iteration without a domain turns this to false for the rest of the run, so the counter is
  // 1 only if every iteration gave one.
  bool ok = true;
  for (auto _ : state) {
    auto d = zr_vx_core::_single_face_uv_domain_v50(faces[0], loop, 0.001);
    ok = ok && d.has_value();
    benchmark::DoNotOptimize(d);
  }
  state.counters["points"] = static_cast<double>(loop.size());
  state.counters["ok"] = ok ? 1 : 0;
}
BENCHMARK(BM_ExactUvDomain)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Rims of n points: 0 a convex circle, 1 a comb of n / 4 teeth.
std::vector<Vec3> rim(int kind, int n) {
  std::vector<Vec3> out;
  if (kind == 0) {
    for (int i = 0; i < n; ++i) out.push_back({std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n), 0.0});
    return out;
  }
  // The comb has 4 * (n / 4) + 2 points, because two more close it below the teeth: n = 100 gives
  // 25 teeth and 102 points. The counter `points` therefore reports the rim's real size.
  const int teeth = n / 4;
  for (int t = 0; t < teeth; ++t) {  // along the bottom, each tooth 4 points
    out.push_back({2.0 * t, 0.0, 0.0});
    out.push_back({2.0 * t + 0.5, 5.0, 0.0});
    out.push_back({2.0 * t + 1.0, 5.0, 0.0});
    // This corner and the start of the next tooth are both reflex, so neither can be cut as an ear
    // at first. That makes the comb the harder case for the clipping.
    out.push_back({2.0 * t + 1.5, 0.5, 0.0});
  }
  out.push_back({2.0 * teeth, -1.0, 0.0});
  out.push_back({0.0, -1.0, 0.0});
  return out;
}

void BM_EarClipping(benchmark::State& state) {
  ensure_host();
  const auto r = rim(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t tris = 0;
  for (auto _ : state) {
    auto t = zr_vx_core::_triangulate_cap_loop_v50(r);
    // A complete triangulation of a simple loop of p points has p - 2 triangles, so the circle of
    // 100 should show 98 and the comb of 102 should show 100.
    tris = t.size();
    benchmark::DoNotOptimize(t);
  }
  state.counters["points"] = static_cast<double>(r.size());
  state.counters["tris"] = static_cast<double>(tris);
}
BENCHMARK(BM_EarClipping)
    ->ArgsProduct({{0, 1}, {100, 200, 500, 1000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
