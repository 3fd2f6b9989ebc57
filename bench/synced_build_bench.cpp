// The whole synchronized block build on the box with filleted vertical edges (six faces; top and
// bottom with four virtual corners), at the dialog's defaults: mesh tolerance 0.01 mm, minimum
// element length 1 mm, no maximum element length, compensation on, relaxation 30, no quad limit
// (per-edge cap 1024). Planning is done once outside the timed loop; every iteration builds from
// a fresh copy of the plan, since the build changes its plan.
#include <benchmark/benchmark.h>

#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/synced_build.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

using namespace zr_vx_core;

void BM_SyncedBuildFilletedBox(benchmark::State& st) {
  reset_addin_state_for_tests();
  auto design = platform::workbench::fixtures::boxFilletedVerticalEdges();
  const auto faces = zrv_test::design_faces(design);
  const double fit_tol_cm = 0.001;       // 0.01 mm
  const double boundary_tol_cm = 0.0001;
  BlockAnalysisOptions options;
  options.verbose = false;
  options.max_face_div = 1024;
  options.min_mesh_pitch_cm = 0.1;  // 1 mm
  options.max_element_len_cm = 0.0;
  const std::optional<BlockPlan> planned = _face_block_analysis_v1752(faces, fit_tol_cm, fit_tol_cm, 2.0, 2.0, options);
  if (!planned) {
    st.SkipWithError("no block plan");
    return;
  }
  const SyncedBuildPasses passes = default_synced_build_passes();
  std::int64_t quads = 0;
  double residual = 0.0;
  for (auto _ : st) {
    BlockPlan plan = *planned;
    SyncedBuildResult r = _build_synced_face_blocks_v1751(plan, fit_tol_cm, boundary_tol_cm, 30, true, false, passes);
    quads = r.info.quads;
    residual = r.info.compensation.max_residual;
    benchmark::DoNotOptimize(r.mesh.verts.data());
  }
  st.counters["faces"] = static_cast<double>(faces.size());
  st.counters["quads"] = static_cast<double>(quads);
  st.counters["residual_cm"] = residual;
}
BENCHMARK(BM_SyncedBuildFilletedBox)->Unit(benchmark::kMillisecond);

}  // namespace
