// The whole build run on the box whose vertical edges are filleted, with the time of each stage:
// its top and eight side faces at a 0.05 mm mesh tolerance, and all ten faces at the dialog's
// defaults (the demo's run).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_host.hpp"
#include "platform/api/application.hpp"
#include "platform/api/os.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/transaction.hpp"
#include "platform/workbench/ui_os.hpp"
#include "apps/zrvantro/convert_command.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An empty tolerance is passed on to the settings as it is; a value such as 0.05 is in
// millimetres.
void run_bench(benchmark::State& state, bool all_faces, std::optional<double> tolerance_mm) {
  zrv_bench::BenchHost host("zrv_pipeline_bench");
  auto& app = host.app;

  auto design = platform::workbench::fixtures::boxFilletedVerticalEdges();
  app->setActiveProduct(design);
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  auto all = design->rootComponent()->bRepBodies()->item(0)->faces();
  // Without `all_faces` a face stays only if its box reaches above z = 0. This drops the bottom,
  // while the side faces pass because their upper ends count.
  for (std::size_t i = 0; i < all->count(); ++i)
    if (all_faces || all->item(i)->boundingBox()->maxPoint()->z() > 1e-9) faces.push_back(all->item(i));

  // The sums run over all iterations. The map sorts by name, so `order` remembers the sequence in
  // which the stages first appeared.
  std::map<std::string, double> stage_seconds;
  std::vector<std::string> order;
  std::string current;
  Clock::time_point since;
  zrvantro::ConvertSettings settings;
  settings.tolerance_mm = tolerance_mm;
  zr_vx_core::BuildRequest req = zrvantro::dialog_request(settings, faces);
  // A stage has no end signal: the start of the next one closes it. If one stage is reported at 0
  // s and the next at 2 s, the first is credited with 2 s. The callback holds references to the
  // locals above, so the request must not outlive this function.
  req.on_stage = [&](const std::string& name) {
    const auto now = Clock::now();
    if (!current.empty()) stage_seconds[current] += std::chrono::duration<double>(now - since).count();
    // This test has to come before the emplace, which would make every name look known and leave
    // `order` empty. In later runs the emplace finds the name present and leaves its sum alone.
    if (!stage_seconds.count(name)) order.push_back(name);
    stage_seconds.emplace(name, 0.0);
    current = name;
    since = now;
  };
  std::int64_t bodies = 0, quads = 0;
  for (auto _ : state) {
    platform::workbench::DesignTransaction tx(design);
    // Without this, the first stage of a run would book the time since the last stage of the
    // previous run, rollback included.
    current.clear();
    const auto outcome = zr_vx_core::_execute_build(req);
    // No further stage follows to close the last one, so it is closed here, before the OBJ file is
    // read back; the check is thus in no stage's time.
    stage_seconds[current] += std::chrono::duration<double>(Clock::now() - since).count();
    bodies = static_cast<std::int64_t>(outcome.mesh_body_names.size());
    quads = zr_vx_core::_verify_obj_quad_only(outcome.obj_path).quad;
    state.PauseTiming();
    tx.rollback();  // the next run starts from the same design
    state.ResumeTiming();
  }
  for (const auto& name : order) {
    std::string key = name;
    // Counter names get underscores: a stage called "a b-c" is reported as "a_b_c_s".
    for (char& c : key)
      if (c == ' ' || c == '-') c = '_';
    // Dividing the sum by the iterations gives the mean seconds per run.
    state.counters[key + "_s"] = benchmark::Counter(stage_seconds[name] / static_cast<double>(state.iterations()));
  }
  state.counters["mesh_bodies"] = static_cast<double>(bodies);
  state.counters["quads"] = static_cast<double>(quads);
}
void BM_FilletedBoxTopAndSides(benchmark::State& state) { run_bench(state, false, 0.05); }
void BM_FilletedBoxAllFacesDefaults(benchmark::State& state) { run_bench(state, true, std::nullopt); }
BENCHMARK(BM_FilletedBoxTopAndSides)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilletedBoxAllFacesDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
