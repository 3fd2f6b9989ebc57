// The region strategy on many faces, stage by stage: the box with every edge filleted less its
// bottom (25 faces, one smooth region with a perimeter), and 1, 10 and 50 separate triangles
// (one region each). Block analysis and the synchronized stage are timed as a run meets them;
// the region strategy then runs on the same faces with the time of every region build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "apps/zrvantro/convert_command.hpp"
#include "bench/bench_host.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/neck/region_result.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fx = platform::workbench::fixtures;
using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Adds up the stage times over all iterations and divides them at the end. The caller keeps the
// host alive for the whole call.
void run_strategy(benchmark::State& state, const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                  const Faces& faces, zrv_bench::BenchHost& host) {
  host.app->setActiveProduct(design);
  zrvantro::ConvertSettings settings;
  zr_vx_core::BuildRequest req = zrvantro::dialog_request(settings, faces);
  req.confirm_neck_split = false;
  double blocks_s = 0.0, synced_s = 0.0, region_s = 0.0, region_max_s = 0.0, region_sum_s = 0.0;
  std::int64_t regions = 0, quads = 0, failed = 0;
  for (auto _ : state) {
    // The setup stays outside the timed spans, which start at the clock readings below.
    zr_vx_core::BuildRunState s(req);
    zr_vx_core::stage_setup(s);
    auto t0 = Clock::now();
    zr_vx_core::stage_block_analysis(s);
    blocks_s += since(t0);
    t0 = Clock::now();
    // A std::exception from this stage does not end the benchmark: the time until the throw still
    // counts, and the region strategy below runs regardless.
    try {
      zr_vx_core::stage_synchronized_blocks(s);
    } catch (const std::exception&) {
    }
    synced_s += since(t0);

    // A second state from the same request, so the region strategy starts without anything the two
    // stages above left in theirs.
    zr_vx_core::BuildRunState r(req);
    zr_vx_core::stage_setup(r);
    zr_vx_core::StrategyCalls calls;
    // Passes its arguments on unchanged and times each build. A build that throws skips the sums,
    // so `regions` counts only builds that returned. The sums are plain variables without a lock,
    // which relies on the builds being called one at a time.
    calls.region_build = [&](const Faces& fs, const zr_vx_core::RegionBuildSettings& set,
                             const zr_vx_core::QuadBudgetValue& b, bool confirm, const std::string& label,
                             bool follow) {
      const auto t = Clock::now();
      auto built = zr_vx_core::_build_vantro_region_mesh_v52(fs, set, b, confirm, label, follow);
      const double dt = since(t);
      region_sum_s += dt;
      region_max_s = std::max(region_max_s, dt);
      ++regions;
      return built;
    };
    t0 = Clock::now();
    zr_vx_core::stage_region_strategy(r, calls);
    // This span contains the builds timed in the hook, so its excess over their sum is the
    // strategy's own work.
    region_s += since(t0);
    quads = static_cast<std::int64_t>(r.builder.quads.size());
    failed = static_cast<std::int64_t>(r.failed.size());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["block_analysis_s"] = blocks_s / n;
  state.counters["synchronized_s"] = synced_s / n;
  state.counters["region_strategy_s"] = region_s / n;
  state.counters["regions"] = static_cast<double>(regions) / n;
  // Both the sum and the count run over all iterations, so this is a mean per build: 20 builds
  // taking 1 s together give 0.05 s. The maximum below is likewise the slowest build of the whole
  // run, not divided by n.
  state.counters["per_region_mean_s"] = regions ? region_sum_s / static_cast<double>(regions) : 0.0;
  state.counters["per_region_max_s"] = region_max_s;
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["failed"] = static_cast<double>(failed);
}

using zrv_test::faces_of;

void BM_FilletedBoxLessBottom(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_region_strategy_bench");
  auto design = fx::boxAllEdgesFilleted();
  Faces faces;
  // The test looks at each face's highest point, so a side face or fillet that merely touches z =
  // 0 is kept, and only a face lying wholly at or below it is left out.
  for (const auto& f : faces_of(design))
    if (f->boundingBox()->maxPoint()->z() > 1e-9) faces.push_back(f);  // every face but the bottom
  state.counters["faces"] = static_cast<double>(faces.size());
  run_strategy(state, design, faces, host);
}

void BM_SeparateTriangles(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_region_strategy_bench");
  auto design = fx::separateTriangles(static_cast<int>(state.range(0)));
  run_strategy(state, design, faces_of(design), host);
}

// One fixed iteration keeps the library from repeating these long runs, so the averages per
// iteration are the figures of that single run.
BENCHMARK(BM_FilletedBoxLessBottom)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeparateTriangles)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
