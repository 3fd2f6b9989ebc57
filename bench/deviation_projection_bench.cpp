// The projection a cage's deviation is measured on, for a free-form face of the moulded handset
// at a quarter of the default 0.01 mm fit tolerance: within the triangle budget (the mesh asked,
// after the one coarse mesh that tells it keeps within), and under a budget a few hundred
// triangles wide (the finest coarser mesh tried that keeps within it). The face's meshes are kept
// by the host after the first iteration, as in a run that measures several cages of one face, so
// the time is that of the meshes' look-up and the projection's build.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_host.hpp"
#include "platform/workbench/design.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/pipeline/cage_deviation.hpp"

namespace {

// Argument: the budget of triangles a face (0: the run's DEVIATION_FACE_TRIANGLES).
void BM_DeviationProjectionOfAFreeFormFace(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_bench_deviation_projection");
  const auto design =
      platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("bug27693_cornetta-step.stp"));
  const auto face = zrv_test::faces_of(design).at(8);
  const std::int64_t budget = state.range(0) > 0 ? state.range(0) : zr_vx_core::DEVIATION_FACE_TRIANGLES;
  double uncertainty = 0.0;
  for (auto _ : state) {
    const zr_vx_core::DeviationProjection p = zr_vx_core::_item_deviation_projection({face}, 0.001, budget);
    if (!p.projection) state.SkipWithError("no projection");
    uncertainty = p.uncertainty_cm;
    benchmark::DoNotOptimize(p.projection.get());
  }
  state.counters["uncertainty_mm"] = uncertainty * 10.0;
}
BENCHMARK(BM_DeviationProjectionOfAFreeFormFace)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
