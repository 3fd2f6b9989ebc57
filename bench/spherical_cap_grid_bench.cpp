// The synchronized block build of the spherical cap (one face whose parameters close round the
// pole and the seam; one 128 x 128 block at the dialog's defaults: mesh tolerance 0.01 mm,
// minimum element length 1 mm, no maximum element length, relaxation 30, per-edge cap 1024).
// Its grid candidates fold, so the build ends with "no unfolded mapping"; the time it takes to
// get there is what the user waits before the region strategy takes over.
//  - ProjectionMesh: the face's projection at the face grid's tolerance (a quarter of the mesh
//    tolerance), the step that dominates the build.
//  - ProjectionTree: the closest-point tree over that mesh, from its nodes and triangles.
//  - SyncedBuild: the whole build from a fresh copy of the plan, projection included.
//  - SyncedBuildProjectionReady: the same with the projection already in the plan's cache, so
//    only the grid candidates, their projections and checks are timed.
// Planning is done once outside the timed loops.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/synced_build.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/tri_projection.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

using namespace zr_vx_core;

constexpr double kFitTolCm = 0.001;  // 0.01 mm
constexpr double kBoundaryTolCm = 0.0001;
constexpr double kProjectionTolCm = 0.25 * kFitTolCm;  // the face grid's projection tolerance

struct CapPlan {
  platform::Ptr<platform::Design> design;  // keeps the faces alive
  std::optional<BlockPlan> plan;
};

CapPlan plan_cap() {
  reset_addin_state_for_tests();
  CapPlan out;
  out.design = platform::workbench::fixtures::sphericalCap();
  const auto faces = zrv_test::design_faces(out.design);
  BlockAnalysisOptions options;
  options.verbose = false;
  options.max_face_div = 1024;
  options.min_mesh_pitch_cm = 0.1;  // 1 mm
  options.max_element_len_cm = 0.0;
  out.plan = _face_block_analysis_v1752(faces, kFitTolCm, kFitTolCm, 2.0, 2.0, options);
  return out;
}

// Runs the build on a copy of `planned`; the number of quads, or -1 when it raised (the cap's
// candidates fold).
std::int64_t run_build(const BlockPlan& planned, const SyncedBuildPasses& passes) {
  BlockPlan plan = planned;
  try {
    SyncedBuildResult r = _build_synced_face_blocks_v1751(plan, kFitTolCm, kBoundaryTolCm, 30, true, false, passes);
    benchmark::DoNotOptimize(r.mesh.verts.data());
    return r.info.quads;
  } catch (const std::runtime_error&) {
    return -1;
  }
}

void BM_SphericalCapProjectionMesh(benchmark::State& st) {
  reset_addin_state_for_tests();
  auto design = platform::workbench::fixtures::sphericalCap();
  const auto face = zrv_test::design_faces(design).at(0);
  std::string note;
  for (auto _ : st) {
    auto [proj, n] = _build_projection_for_face(face, kProjectionTolCm);
    benchmark::DoNotOptimize(proj.get());
    note = n;
  }
  st.SetLabel(note);
}
BENCHMARK(BM_SphericalCapProjectionMesh)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SphericalCapProjectionTree(benchmark::State& st) {
  reset_addin_state_for_tests();
  auto design = platform::workbench::fixtures::sphericalCap();
  const auto face = zrv_test::design_faces(design).at(0);
  const FaceTessellation mesh = _triangle_mesh_nodes_and_indices(face, kProjectionTolCm);
  std::size_t tris = 0;
  for (auto _ : st) {
    TriProjection tree(mesh.nodes, mesh.indices);
    tris = tree.tris().size();
    benchmark::DoNotOptimize(tree.valid());
  }
  st.counters["tris"] = static_cast<double>(tris);
}
BENCHMARK(BM_SphericalCapProjectionTree)->Unit(benchmark::kMillisecond);

void BM_SphericalCapSyncedBuild(benchmark::State& st) {
  const CapPlan cap = plan_cap();
  if (!cap.plan || cap.plan->face_plans.size() != 1) {
    st.SkipWithError("no one-face block plan");
    return;
  }
  const SyncedBuildPasses passes = default_synced_build_passes();
  std::int64_t quads = 0;
  for (auto _ : st) quads = run_build(*cap.plan, passes);
  st.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_SphericalCapSyncedBuild)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SphericalCapSyncedBuildProjectionReady(benchmark::State& st) {
  CapPlan cap = plan_cap();
  if (!cap.plan || cap.plan->face_plans.size() != 1) {
    st.SkipWithError("no one-face block plan");
    return;
  }
  FaceBlockPlan& fp = cap.plan->face_plans[0];
  auto [proj, note] = _build_projection_for_face(fp.face, kProjectionTolCm);
  fp._projection_cache_v17102 = FaceProjectionCache{kProjectionTolCm, proj, note};
  const SyncedBuildPasses passes = default_synced_build_passes();
  std::int64_t quads = 0;
  for (auto _ : st) quads = run_build(*cap.plan, passes);
  st.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_SphericalCapSyncedBuildProjectionReady)->Unit(benchmark::kMillisecond);

}  // namespace
