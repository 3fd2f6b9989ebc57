// The check a region or per-face run makes before it builds anything: for every face taken as
// an item of its own, the hole loops that another selected face stands on. On the holed box
// (7 faces, two holes on the wall), the box with every edge filleted (26 faces, no hole) and the
// sample part (23 faces, two holed faces).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_host.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/region/hole_rims.hpp"

namespace {

namespace fx = platform::workbench::fixtures;
using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

using zrv_test::faces_of;

void check_every_face(benchmark::State& state, const platform::Ptr<platform::workbench::WorkbenchDesign>& design) {
  zrv_bench::BenchHost host("zrv_hole_rims_bench");
  host.app->setActiveProduct(design);
  const Faces faces = faces_of(design);
  std::size_t holes = 0;
  for (auto _ : state) {
    holes = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      Faces others = faces;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
      holes += zr_vx_core::_hole_loops_on_other_faces({faces[i]}, others, 24, 0.001).size();
    }
  }
  state.counters["faces"] = static_cast<double>(faces.size());
  state.counters["holes_on_selected_faces"] = static_cast<double>(holes);
}

void BM_HoledBox(benchmark::State& state) { check_every_face(state, fx::boxWithHole()); }
void BM_FilletedBox(benchmark::State& state) { check_every_face(state, fx::boxAllEdgesFilleted()); }
void BM_SamplePart(benchmark::State& state) {
  check_every_face(state, platform::workbench::WorkbenchDesign::fromStepFile(
                              zrv_test::step_model_path("face_recognition_sample_part.stp")));
}

BENCHMARK(BM_HoledBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilletedBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplePart)->Unit(benchmark::kMillisecond);

}  // namespace
