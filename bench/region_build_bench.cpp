// One region of 25 faces (the box with every edge filleted, without its bottom face): the time
// of each stage of the region build (preparation with its harmonic disk domain, the neck
// preflight, the budgets and layout with compensation) and the surface-evaluator calls per quad
// of the cage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_host.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "platform/workbench/app.hpp"
#include "zr_vx_core/neck/region_build.hpp"
#include "zr_vx_core/neck/waist_memo.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

namespace fx = platform::workbench::fixtures;
using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

Faces box_without_bottom() {
  static const auto design = fx::boxAllEdgesFilleted();
  Faces all = zrv_test::faces_of(design), out;
  double bottom = 1e300;
  for (const auto& f : all) bottom = std::min(bottom, zrv_test::face_bounds(f).second[2]);
  for (const auto& f : all)
    if (zrv_test::face_bounds(f).second[2] > bottom + 1e-6) out.push_back(f);
  return out;
}

int evaluator_calls() {
  auto& f = platform::workbench::Faults::instance();
  int n = 0;
  for (const char* m : {"SurfaceEvaluator.getPointAtParameter", "SurfaceEvaluator.getNormalAtParameter",
                        "SurfaceEvaluator.getNormalAtPoint", "SurfaceEvaluator.getParameterAtPoint",
                        "SurfaceEvaluator.isParameterOnFace"})
    n += f.calls(m);
  return n;
}

// Stages 5 and 6 on the region's whole loop as one part, with the run's defaults.
zr_vx_core::RegionPartBuilds whole_loop_builds(const zr_vx_core::RegionPrep& prep) {
  std::optional<std::vector<zr_vx_core::Vec2>> pts2;
  if (prep.mapping) pts2 = prep.mapping->pts2;
  return zr_vx_core::_region_part_builds_v52(prep, {zr_vx_core::RegionPartOutline{prep.loop_pts, pts2}}, {0}, false,
                                             std::monostate{}, 40, 0.01, true, "Region 1");
}

void BM_RegionStagesBoxWithoutBottom(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_region_build_bench");
  const Faces faces = box_without_bottom();
  double prep_s = 0, neck_s = 0, build_s = 0, quads = 0, calls = 0;
  for (auto _ : state) {
    platform::workbench::Faults::instance().clear();
    const auto t0 = std::chrono::steady_clock::now();
    const zr_vx_core::RegionPrep prep = zr_vx_core::_region_stage_prepare_v52(faces, {}, "Region 1");
    const auto t1 = std::chrono::steady_clock::now();
    zr_vx_core::_region_neck_stage_v52(prep, false);
    const auto t2 = std::chrono::steady_clock::now();
    const auto builds = whole_loop_builds(prep);
    const auto t3 = std::chrono::steady_clock::now();
    prep_s += std::chrono::duration<double>(t1 - t0).count();
    neck_s += std::chrono::duration<double>(t2 - t1).count();
    build_s += std::chrono::duration<double>(t3 - t2).count();
    quads += static_cast<double>(builds.mesh.quads.size());
    calls += evaluator_calls();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["faces"] = static_cast<double>(faces.size());
  state.counters["prepare_s"] = prep_s / runs;
  state.counters["neck_s"] = neck_s / runs;
  state.counters["layout_s"] = build_s / runs;
  state.counters["quads"] = quads / runs;
  state.counters["evaluator_calls_per_quad"] = calls / std::max(1.0, quads);
}
BENCHMARK(BM_RegionStagesBoxWithoutBottom)->Unit(benchmark::kMillisecond)->Iterations(2);

// A necked plate with the neck split confirmed and every part chosen (the scripted user answers
// OK and "all"): preparation, the neck stage with the decomposition and the part selection
// (stages 2 to 4), and the connected neck layout. Argument 0 is the sharp dog-bone plate (one
// face); argument n > 0 the chain of n + 1 pads and n necks, each a face of its own.
void BM_RegionStagesDogBoneSplitAll(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_region_build_bench");
  const int necks = static_cast<int>(state.range(0));
  const auto design = necks == 0 ? fx::dogBonePlate() : fx::dogBoneChainSheet(necks + 1);
  const Faces faces = zrv_test::faces_of(design);
  double prep_s = 0, neck_s = 0, build_s = 0, quads = 0, parts = 0;
  for (auto _ : state) {
    zr_vx_core::state().NECK_SPLIT_ANSWER.clear();
    // Each build decomposes the outline itself, as a build without a neck calculation before it.
    zr_vx_core::_forget_waist_decompositions();
    host.app->setActiveProduct(design);
    host.app->ui()->scriptInput("all");
    const auto t0 = std::chrono::steady_clock::now();
    const zr_vx_core::RegionPrep prep = zr_vx_core::_region_stage_prepare_v52(faces, {}, "Region 1");
    const auto t1 = std::chrono::steady_clock::now();
    const auto neck = zr_vx_core::_region_neck_stage_v52(prep, true, {}, "Region 1");
    const auto t2 = std::chrono::steady_clock::now();
    const auto builds = zr_vx_core::_region_part_builds_v52(prep, neck.parts, neck.selected_indices,
                                                            neck.split_applied, std::monostate{}, 40, 0.01, true,
                                                            "Region 1");
    const auto t3 = std::chrono::steady_clock::now();
    prep_s += std::chrono::duration<double>(t1 - t0).count();
    neck_s += std::chrono::duration<double>(t2 - t1).count();
    build_s += std::chrono::duration<double>(t3 - t2).count();
    quads += static_cast<double>(builds.mesh.quads.size());
    parts += static_cast<double>(neck.parts.size());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["faces"] = static_cast<double>(faces.size());
  state.counters["prepare_s"] = prep_s / runs;
  state.counters["neck_split_select_s"] = neck_s / runs;
  state.counters["layout_s"] = build_s / runs;
  state.counters["parts"] = parts / runs;
  state.counters["quads"] = quads / runs;
}
BENCHMARK(BM_RegionStagesDogBoneSplitAll)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// The large planar face of the sample part (two loops, parameter-reversed), its hole filled: the
// stages' times and the solid-containment probes per quad that the outward-normal queries of its
// exact-UV domain make (two per query off the boundary: ahead of the point and behind it).
void BM_RegionStagesSampleFaceWithHole(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_region_build_bench");
  static const auto design =
      platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("face_recognition_sample_part.stp"));
  const Faces faces{zrv_test::faces_of(design).at(0)};
  double prep_s = 0, build_s = 0, quads = 0, probes = 0;
  for (auto _ : state) {
    platform::workbench::Faults::instance().clear();
    const auto t0 = std::chrono::steady_clock::now();
    const zr_vx_core::RegionPrep prep = zr_vx_core::_region_stage_prepare_v52(faces, {}, "Region 1");
    const auto t1 = std::chrono::steady_clock::now();
    const int before = platform::workbench::Faults::instance().calls("BRepBody.pointContainment");
    const auto builds = whole_loop_builds(prep);
    const auto t2 = std::chrono::steady_clock::now();
    prep_s += std::chrono::duration<double>(t1 - t0).count();
    build_s += std::chrono::duration<double>(t2 - t1).count();
    quads += static_cast<double>(builds.mesh.quads.size());
    probes += platform::workbench::Faults::instance().calls("BRepBody.pointContainment") - before;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["prepare_s"] = prep_s / runs;
  state.counters["layout_s"] = build_s / runs;
  state.counters["quads"] = quads / runs;
  state.counters["containment_probes_per_quad"] = probes / std::max(1.0, quads);
}
BENCHMARK(BM_RegionStagesSampleFaceWithHole)->Unit(benchmark::kMillisecond)->Iterations(2);
