// A perforated plate of rows x cols through holes with every face selected, converted as the
// dialog runs it: the top and the bottom each keep their rows x cols walled holes open, cut out
// of their filled cages and ringed to the walls' rim vertices. At 17 x 17 the run stopped at the
// walled-hole check after 11-13 s before the holes could be left open.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "apps/zrvantro/convert_command.hpp"
#include "bench/bench_host.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace {

namespace fx = platform::workbench::fixtures;

void BM_PlateWithItsWallsConverts(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_walled_holes_bench");
  std::size_t converted = 0, faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto design = fx::plateWithManyHoles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    host.app->setActiveProduct(design);
    const auto all = zrv_test::faces_of(design);
    faces = all.size();
    zr_vx_core::BuildRequest req = zrvantro::dialog_request(zrvantro::ConvertSettings{}, all);
    req.confirm_neck_split = false;
    state.ResumeTiming();
    try {
      converted = zr_vx_core::_execute_build(req).obj_path.empty() ? 0 : 1;
    } catch (...) {
      zr_vx_core::rethrow_interrupt();
      converted = 0;  // the run stopped
    }
  }
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["converted"] = static_cast<double>(converted);
}

BENCHMARK(BM_PlateWithItsWallsConverts)->Args({2, 4})->Args({5, 5})->Args({17, 17})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
