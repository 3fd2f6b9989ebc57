// The waist decomposition of a comb outline (four teeth on a base strip, every tooth root a neck)
// resampled to 1000 and 5000 nodes, with a lift and a projection that count their calls: each
// examined piece of 24 points or more costs one neck preflight (lift calls for its node normals,
// nine projections for its void test), each accepted cut one chord fairing (at most 47 interior
// points, 61 projections each, per candidate).
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/waist_decompose.hpp"

namespace zve = zr_vantro_engine;

namespace {

void BM_DecomposeByWaistsComb(benchmark::State& state) {
  const std::vector<zve::Vec2> p2 = zrv_test::resampled_outline(zrv_test::comb_corners(4), state.range(0));
  std::vector<zve::Vec3> pts;
  for (const zve::Vec2& p : p2) pts.push_back({p[0], p[1], 0.0});
  long long lifts = 0, projections = 0, parts = 0, cuts = 0;
  const zve::To3dFn to3d = [&](const zve::Vec2& q) {
    ++lifts;
    return zve::Vec3{q[0], q[1], 0.0};
  };
  const zve::SurfaceProjectFn project = [&](const zve::Vec3& p) {
    ++projections;
    return zve::Vec3{p[0], p[1], 0.0};
  };
  for (auto _ : state) {
    std::vector<zve::WaistCut> cut_list;
    zve::WaistDecomposeOptions o;
    o.cuts_out = &cut_list;
    const auto r = zve::decompose_by_waists(pts, p2, to3d, zrv_test::flat_to2d, project, o);
    parts += static_cast<long long>(r.size());
    cuts += static_cast<long long>(cut_list.size());
    benchmark::DoNotOptimize(r);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["to3d_calls"] = static_cast<double>(lifts) / runs;
  state.counters["project_calls"] = static_cast<double>(projections) / runs;
  state.counters["parts"] = static_cast<double>(parts) / runs;
  state.counters["cuts"] = static_cast<double>(cuts) / runs;
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecomposeByWaistsComb)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
