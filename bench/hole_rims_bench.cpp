// The check a region or per-face run makes before it builds anything: for every face taken as
// an item of its own, the hole loops that another selected face stands on. On the holed box
// (7 faces, two holes on the wall), the box with every edge filleted (26 faces, no hole) and the
// sample part (23 faces, two holed faces); and on a perforated plate of rows x cols holes (2 holed
// faces of rows * cols + 1 loops, a wall per hole, 4 sides), both with the outside faces handed
// over per item and with every face's edge identities read once, as a region run does (at
// 17 x 17: 17.1 s when each item read every other face's edges and measured every edge against
// every loop, 0.29 s now).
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

void check_every_face(benchmark::State& state, const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                      bool keys_once = false) {
  zrv_bench::BenchHost host("zrv_hole_rims_bench");
  host.app->setActiveProduct(design);
  const Faces faces = faces_of(design);
  std::size_t holes = 0;
  for (auto _ : state) {
    holes = 0;
    std::vector<std::vector<std::string>> keys;
    if (keys_once)
      for (const auto& f : faces) keys.push_back(zr_vx_core::_face_edge_keys(f));
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (keys_once) {
        std::vector<const std::vector<std::string>*> others;
        for (std::size_t j = 0; j < faces.size(); ++j)
          if (j != i) others.push_back(&keys[j]);
        holes += zr_vx_core::_hole_loops_on_other_faces({faces[i]}, others, 24, 0.001).size();
        continue;
      }
      Faces others = faces;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
      holes += zr_vx_core::_hole_loops_on_other_faces({faces[i]}, others, 24, 0.001).size();
    }
  }
  state.counters["faces"] = static_cast<double>(faces.size());
  state.counters["per_face"] = benchmark::Counter(static_cast<double>(faces.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
  state.counters["holes_on_selected_faces"] = static_cast<double>(holes);
}

// Every face of the assembly (many bodies) checked against all the others with their edge
// identities read once and the faces handed over, as a region run checks its items: the edges of
// the other bodies' faces sampled for each check (range 0) or once for all checks (range 1).
void BM_AssemblyFacesByPosition(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_hole_rims_bench");
  const auto design =
      platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("as1_pe_203.stp"));
  host.app->setActiveProduct(design);
  const Faces faces = faces_of(design);
  std::size_t holes = 0;
  for (auto _ : state) {
    holes = 0;
    std::vector<std::vector<std::string>> keys;
    for (const auto& f : faces) keys.push_back(zr_vx_core::_face_edge_keys(f));
    zr_vx_core::FaceEdgeSamples samples;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      std::vector<const std::vector<std::string>*> other_keys;
      Faces others;
      for (std::size_t j = 0; j < faces.size(); ++j) {
        if (j == i) continue;
        other_keys.push_back(&keys[j]);
        others.push_back(faces[j]);
      }
      holes += zr_vx_core::_hole_loops_on_other_faces({faces[i]}, other_keys, 24, 0.001, &others,
                                                      state.range(0) ? &samples : nullptr)
                   .size();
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

void BM_PlateFacesPerItem(benchmark::State& state) {
  check_every_face(state, fx::plateWithManyHoles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}
void BM_PlateEdgeKeysOnce(benchmark::State& state) {
  check_every_face(state, fx::plateWithManyHoles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))),
                   true);
}

BENCHMARK(BM_PlateFacesPerItem)->Args({2, 2})->Args({5, 5})->Args({10, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateEdgeKeysOnce)->Args({2, 2})->Args({5, 5})->Args({10, 10})->Args({17, 17})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssemblyFacesByPosition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoledBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilletedBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplePart)->Unit(benchmark::kMillisecond);

}  // namespace
