// A perforated plate of rows x cols through holes with every face selected (2 holed faces with
// rows * cols + 1 loops each, rows * cols walls, 4 sides): the dialog's candidate grouping of
// the selection (the hole-rim check of the same selection is in hole_rims_bench). Every probe of
// the grouping's outward normals is a containment query of the whole body, so the time per face
// grows with the plate: at 17 x 17, 22.5 s when the body's classifier looked up every planar
// edge's curve afresh and every normal asked both probes, 9.3 s now.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_host.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vx_core/neck/presplit_candidates.hpp"

namespace {

namespace fx = platform::workbench::fixtures;
using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

void plate_counters(benchmark::State& state, const Faces& faces) {
  state.counters["faces"] = static_cast<double>(faces.size());
  state.counters["per_face"] = benchmark::Counter(static_cast<double>(faces.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_CandidateGrouping(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_many_holes_bench");
  auto design = fx::plateWithManyHoles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  host.app->setActiveProduct(design);
  const Faces faces = zrv_test::faces_of(design);
  std::size_t candidates = 0;
  for (auto _ : state) {
    // A fresh design each time: the workbench keeps answers of its body queries.
    state.PauseTiming();
    auto fresh = fx::plateWithManyHoles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    host.app->setActiveProduct(fresh);
    const Faces fresh_faces = zrv_test::faces_of(fresh);
    state.ResumeTiming();
    candidates = zr_vx_core::_presplit_candidate_groups_v1753(fresh_faces, 0.001, 32.0, 20.0).first.size();
  }
  plate_counters(state, faces);
  state.counters["candidates"] = static_cast<double>(candidates);
}

BENCHMARK(BM_CandidateGrouping)->Args({2, 2})->Args({5, 5})->Args({10, 10})->Args({17, 17})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
