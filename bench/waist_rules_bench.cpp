// The neck preflight on L outlines of 500 to 5000 nodes, with the best-fit plane lift and a
// projection that count their calls: the lift runs four times per node for the node normals, the
// projection nine times for the void test; the waist search itself is one pass over the segments
// and one sort per break point (about n log n). The scissor profile alone is timed beside it.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vantro_engine/waist_measures.hpp"

namespace zve = zr_vantro_engine;

namespace {

std::vector<zve::Vec3> l_points(long long n) {
  std::vector<zve::Vec3> out;
  for (const zve::Vec2& p : zrv_test::resampled_outline(zrv_test::l_corners(), n))
    out.push_back({p[0], p[1], 0.0});
  return out;
}

void BM_NeckPreflightL(benchmark::State& state) {
  const std::vector<zve::Vec3> pts = l_points(state.range(0));
  std::vector<zve::Vec2> p2;
  for (const zve::Vec3& p : pts) p2.push_back({p[0], p[1]});
  long long lifts = 0, projections = 0, fired = 0;
  zve::NeckPreflightOptions o;
  o.mapping = zve::NeckPreflightMapping{p2, [&](const zve::Vec2& q) {
                                          ++lifts;
                                          return zve::Vec3{q[0], q[1], 0.0};
                                        }};
  o.project = [&](const zve::Vec3& p) {
    ++projections;
    return p;
  };
  for (auto _ : state) {
    const auto r = zve::neck_preflight(pts, o);
    fired += r && r->fired ? 1 : 0;
    benchmark::DoNotOptimize(r);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["to3d_calls"] = static_cast<double>(lifts) / runs;
  state.counters["project_calls"] = static_cast<double>(projections) / runs;
  state.counters["fired"] = static_cast<double>(fired) / runs;
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NeckPreflightL)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Complexity();

void BM_ScissorProfileL(benchmark::State& state) {
  const zve::ItemLoop loop = zrv_test::flat_loop(zrv_test::resampled_outline(zrv_test::l_corners(), state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zve::scissor_profile_v1798(loop, zrv_test::flat_to3d));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScissorProfileL)->Arg(500)->Arg(5000)->Complexity();

}  // namespace
