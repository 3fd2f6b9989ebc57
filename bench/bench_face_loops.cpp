// Reading the outer loop and the four logical corners of every face of a real assembly
// (as1_pe_203.stp, 160 faces), with one shared edge cache as a planning run keeps it.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/workbench/design.hpp"
#include "zr_vx_core/blocks/face_corners.hpp"
#include "zr_vx_core/blocks/outer_loop.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"

using namespace zr_vx_core;
using platform::Ptr;

namespace {

void BM_OuterLoopsAndCornersAs1(benchmark::State& st) {
  _ensure_engine();
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("as1_pe_203.stp"));
  auto faces = zrv_test::faces_of(design);
  const double tol = st.range(0) / 10000.0;  // cm
  std::size_t four = 0, points = 0;
  for (auto _ : st) {
    EdgePolylineCache cache;
    EdgeObjectMap objects;
    std::int64_t counter = 0;
    four = 0;
    points = 0;
    for (const auto& f : faces) {
      auto loop = _face_outer_edges_v1751(f, tol, cache, counter, objects);
      for (const auto& r : loop) points += r.points.size();
      auto corners = _face_corner_specs_v1752(f, loop, cache);
      four += corners.second.final_corners == 4;
    }
  }
  st.counters["faces"] = static_cast<double>(faces.size());
  st.counters["four_cornered"] = static_cast<double>(four);
  st.counters["loop_points"] = static_cast<double>(points);
}
BENCHMARK(BM_OuterLoopsAndCornersAs1)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
