// The superseded block passes at the sizes they meet: the 1.7.51 block analysis of every face of
// a real assembly (as1_pe_203.stp, 160 faces: one sampling of each edge, one tessellation of
// each face and one interval solve per iteration), and the directional pre-balance of the
// planned torus strip (one chord-error measure per edge polyline and one re-solve).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/superseded/block_analysis_v1751.hpp"
#include "zr_vx_core/superseded/directional_balance.hpp"
#include "zr_vx_core/superseded/directional_prebalance.hpp"

namespace {

void quiet_addin() {
  zr_vx_core::reset_addin_state_for_tests();
  zr_vx_core::state().LOG_PATH = "/dev/null";
}

void BM_LegacyAnalysisAssembly(benchmark::State& st) {
  quiet_addin();
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("as1_pe_203.stp"));
  const auto faces = zrv_test::design_faces(design);
  std::size_t blocks = 0, edges = 0;
  std::int64_t quads = 0;
  for (auto _ : st) {
    zr_vx_core::LegacyAnalysisOptions opts;
    opts.verbose = false;
    auto plan = zr_vx_core::_face_block_analysis_v1751(faces, 0.005, 0.005, 4, 4, opts);
    benchmark::DoNotOptimize(plan);
    if (plan) {
      blocks = plan->blocks.size();
      edges = plan->edge_lengths.size();
      quads = plan->estimated_quads.value_or(0);
    }
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * faces.size()));
  st.counters["faces"] = static_cast<double>(faces.size());
  st.counters["blocks"] = static_cast<double>(blocks);
  st.counters["edges"] = static_cast<double>(edges);
  st.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_LegacyAnalysisAssembly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrebalanceTorusStrip(benchmark::State& st) {
  quiet_addin();
  auto design = platform::workbench::fixtures::torusStrip();
  zr_vx_core::BlockAnalysisOptions opts;
  opts.verbose = false;
  opts.min_mesh_pitch_cm = 0.5;
  auto plan = zr_vx_core::_face_block_analysis_v1752(zrv_test::design_faces(design), 0.001, 0.001, 6, 6, opts);
  if (!plan || !plan->solution) {
    st.SkipWithError("the torus strip did not plan");
    return;
  }
  std::int64_t quads = 0;
  for (auto _ : st) {
    auto result = zr_vx_core::_prebalance_pitch_limited_directions_v1770(
        plan->blocks, plan->face_plans, *plan->solution, plan->targets, plan->weights, plan->pitch_caps,
        plan->edge_cache, 0.001);
    benchmark::DoNotOptimize(result);
    quads = zr_vx_core::_directional_solution_quads_v1770(plan->face_plans, result.solution);
  }
  st.counters["edges"] = static_cast<double>(plan->edge_cache.size());
  st.counters["quads_before"] = static_cast<double>(plan->estimated_quads);
  st.counters["quads_after"] = static_cast<double>(quads);
}
BENCHMARK(BM_PrebalanceTorusStrip)->Unit(benchmark::kMicrosecond);

}  // namespace
