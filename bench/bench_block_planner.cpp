// The block planner on every face of a real assembly (as1_pe_203.stp, 160 faces): one full
// plan per iteration, in the settings of a default tolerance run. Reports the faces planned
// per second and the plan's blocks, segments and estimated quads. BM_PlanAssembly plans the
// same design each time (after the first, the host has the faces' meshes); BM_PlanFreshAssembly
// reads the model again before each plan, so every plan meshes every face for its cell.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"

namespace {

std::vector<platform::Ptr<platform::BRepFace>> assembly_faces(platform::Ptr<platform::Design>& keep) {
  keep = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("as1_pe_203.stp"));
  return zrv_test::design_faces(keep);
}

zr_vx_core::BlockAnalysisOptions default_run() {
  zr_vx_core::BlockAnalysisOptions opts;
  opts.max_face_div = 1024;
  opts.verbose = false;
  opts.min_mesh_pitch_cm = 0.1;
  opts.sampling_tol_cm = 0.0001;
  opts.density_mode = "tolerance";
  return opts;
}

void BM_PlanAssembly(benchmark::State& st) {
  zr_vx_core::reset_addin_state_for_tests();
  zr_vx_core::state().LOG_PATH = "/dev/null";
  platform::Ptr<platform::Design> design;
  const auto faces = assembly_faces(design);
  const zr_vx_core::BlockAnalysisOptions opts = default_run();
  std::size_t blocks = 0, segments = 0;
  std::int64_t quads = 0;
  for (auto _ : st) {
    auto plan = zr_vx_core::_face_block_analysis_v1752(faces, 0.005, 0.005, 4, 4, opts);
    benchmark::DoNotOptimize(plan);
    if (plan) {
      blocks = plan->blocks.size();
      segments = plan->edge_lengths.size();
      quads = plan->estimated_quads;
    }
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * faces.size()));
  st.counters["faces"] = static_cast<double>(faces.size());
  st.counters["blocks"] = static_cast<double>(blocks);
  st.counters["segments"] = static_cast<double>(segments);
  st.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_PlanAssembly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlanFreshAssembly(benchmark::State& st) {
  zr_vx_core::reset_addin_state_for_tests();
  zr_vx_core::state().LOG_PATH = "/dev/null";
  const zr_vx_core::BlockAnalysisOptions opts = default_run();
  std::int64_t triangles = 0;
  std::size_t faces_planned = 0;
  for (auto _ : st) {
    st.PauseTiming();
    platform::Ptr<platform::Design> design;
    const auto faces = assembly_faces(design);
    st.ResumeTiming();
    auto plan = zr_vx_core::_face_block_analysis_v1752(faces, 0.005, 0.005, 4, 4, opts);
    benchmark::DoNotOptimize(plan);
    faces_planned = faces.size();
    triangles = 0;
    if (plan)
      for (const auto& fp : plan->face_plans) triangles += fp.tolerance_triangles;
    st.PauseTiming();
    plan.reset();
    design.reset();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * faces_planned));
  st.counters["faces"] = static_cast<double>(faces_planned);
  st.counters["blockTriangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_PlanFreshAssembly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
