// One face converted out of a large body against the same face alone: a hole's wall of a solid
// plate with 17 x 17 holes (295 faces) and a copy of that wall as a sheet body of its own, each
// converted with the dialog's defaults into an OBJ file. The designs are built outside the timing:
// once for runs that follow each other on one design, or anew for every run ("Fresh"). The large
// body should cost about what the face costs. Also the body's bounding box, asked as the build
// asks it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/zrvantro/convert_command.hpp"
#include "bench/bench_host.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/transaction.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Ptr;

// The plate, built once, and the first of its hole walls.
struct Plate {
  Ptr<platform::workbench::WorkbenchDesign> design = platform::workbench::fixtures::plateWithManyHoles();
  Ptr<platform::BRepFace> wall;
  Plate() {
    auto faces = design->rootComponent()->bRepBodies()->item(0)->faces();
    for (std::size_t i = 0; i < faces->count() && !wall; ++i)
      if (faces->item(i)->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType) wall = faces->item(i);
  }
};

Plate& plate() {
  static Plate p;
  return p;
}

// A design and the face of it to convert.
struct Job {
  Ptr<platform::workbench::WorkbenchDesign> design;
  Ptr<platform::BRepFace> face;
};

Job plate_wall() {
  Plate p;
  return {p.design, p.wall};
}

Job wall_alone() {
  auto alone = platform::workbench::fixtures::faceAlone(plate().wall);
  return {alone, alone->rootComponent()->bRepBodies()->item(0)->faces()->item(0)};
}

// Converts the job's face once per iteration. `fresh`: every iteration on a newly built design
// (its building untimed), so nothing the first run of a design learns serves the next.
void convert_one_face(benchmark::State& state, const std::function<Job()>& make, bool fresh) {
  zrv_bench::BenchHost host("zrv_one_face_bench");
  Job job = make();
  zrvantro::ConvertSettings settings;
  settings.output_mode = "obj";
  std::int64_t quads = 0;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      job = make();
      state.ResumeTiming();
    }
    host.app->setActiveProduct(job.design);
    platform::workbench::DesignTransaction tx(job.design);
    const auto outcome = zr_vx_core::_execute_build(zrvantro::dialog_request(settings, {job.face}));
    state.PauseTiming();
    quads = zr_vx_core::_verify_obj_quad_only(outcome.obj_path).quad;
    fs::remove(outcome.obj_path);
    tx.rollback();
    state.ResumeTiming();
  }
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["body_faces"] = static_cast<double>(job.face->body()->faces()->count());
}

void BM_OneHoleWallOfThePlate(benchmark::State& state) {
  convert_one_face(state, [] { return Job{plate().design, plate().wall}; }, false);
}
void BM_TheSameHoleWallAlone(benchmark::State& state) { convert_one_face(state, wall_alone, false); }
void BM_OneHoleWallOfAFreshPlate(benchmark::State& state) { convert_one_face(state, plate_wall, true); }
void BM_TheSameHoleWallAloneFresh(benchmark::State& state) { convert_one_face(state, wall_alone, true); }

void BM_PlateBodyBoundingBox(benchmark::State& state) {
  auto body = plate().wall->body();
  double diagonal = 0.0;
  for (auto _ : state) {
    auto box = body->boundingBox();
    diagonal = box->minPoint()->distanceTo(box->maxPoint());
    benchmark::DoNotOptimize(diagonal);
  }
  state.counters["diagonal_cm"] = diagonal;
}

}  // namespace

BENCHMARK(BM_OneHoleWallOfThePlate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TheSameHoleWallAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneHoleWallOfAFreshPlate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TheSameHoleWallAloneFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateBodyBoundingBox)->Unit(benchmark::kMicrosecond);
