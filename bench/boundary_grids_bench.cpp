// The boundary-conforming fallback grids: the region grid over the filleted box's top, fillet
// and side (cost per relaxation pass and node), the perimeter grid's candidate search on a
// face that tries every candidate (sample-part face 10; the L-shaped face 2 for comparison) and
// on one whose first
// candidate is clean (a box top), and the four-corner choice on large loops.
// items_per_second counts passes x nodes (region grid), candidates (perimeter grid) and loop
// points (corner choice), so a flat rate across sizes means linear cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/region/boundary_fallback_grids.hpp"
#include "zr_vx_core/region/corner_extent.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/region/perimeter_grid.hpp"
#include "zr_vx_core/region/perimeter_sides.hpp"

namespace {

using platform::Ptr;
using zr_vx_core::Vec3;

std::vector<Ptr<platform::BRepFace>> all_faces(const Ptr<platform::workbench::WorkbenchDesign>& d) {
  std::vector<Ptr<platform::BRepFace>> out;
  auto bodies = d->rootComponent()->bRepBodies();
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto faces = bodies->item(b)->faces();
    for (std::size_t i = 0; i < faces->count(); ++i) out.push_back(faces->item(i));
  }
  return out;
}

// The faces whose bounding boxes are exactly these.
std::vector<Ptr<platform::BRepFace>> by_box(const Ptr<platform::workbench::WorkbenchDesign>& d,
                                            const std::vector<std::pair<Vec3, Vec3>>& boxes) {
  std::vector<Ptr<platform::BRepFace>> out;
  for (const auto& [lo, hi] : boxes)
    for (const auto& f : all_faces(d)) {
      auto bb = f->boundingBox();
      const Vec3 flo{bb->minPoint()->x(), bb->minPoint()->y(), bb->minPoint()->z()};
      const Vec3 fhi{bb->maxPoint()->x(), bb->maxPoint()->y(), bb->maxPoint()->z()};
      bool same = true;
      for (int k = 0; k < 3; ++k) same = same && std::abs(flo[k] - lo[k]) < 1e-6 && std::abs(fhi[k] - hi[k]) < 1e-6;
      if (same) out.push_back(f);
    }
  return out;
}

// Args: divisions, relaxation passes.
void BM_RegionGridFillet(benchmark::State& state) {
  const long long n = state.range(0), passes = state.range(1);
  auto d = platform::workbench::fixtures::boxAllEdgesFilleted(1.0);
  const auto faces = by_box(d, {{{1, 1, 5}, {9, 7, 5}}, {{0, 1, 4}, {1, 7, 5}}, {{0, 1, 1}, {0, 7, 4}}});
  long long nodes = 0, done = 0;
  for (auto _ : state) {
    const auto r = zr_vx_core::_build_region_boundary_grid(faces, double(n), double(n), 16, 0.001, 48, double(passes),
                                                           std::nullopt, 48);
    benchmark::DoNotOptimize(r.info.folds);
    nodes = (r.info.grid_u - 1) * (r.info.grid_v - 1);
    done = r.info.relax_iters;
  }
  state.SetItemsProcessed(state.iterations() * std::max(1LL, done) * nodes);
  state.counters["interior_nodes"] = double(nodes);
  state.counters["passes"] = double(done);
}
BENCHMARK(BM_RegionGridFillet)
    ->Args({24, 30})
    ->Args({48, 30})
    ->Args({48, 60})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2);

void run_perimeter(benchmark::State& state, const Ptr<platform::BRepFace>& face, long long n) {
  auto& faults = platform::workbench::Faults::instance();
  long long evals = 0;
  std::string method;
  long long tried = 0;
  for (auto _ : state) {
    faults.clear();
    const auto r = zr_vx_core::_build_v26_perimeter_uv_coons_grid(face, double(n), double(n), 16, 0.001, 48);
    evals = faults.calls("SurfaceEvaluator.getPointAtParameter");
    method = r.info.method;
    // A search whose best has a defect never stopped early: it tried every start of every
    // division pair. A clean best was the last one tried; its record lists them all (<= 8).
    const bool clean = r.info.bad_cells.value_or(1) == 0 && r.info.off_face.value_or(1) == 0 &&
                       r.info.folds.value_or(1) == 0 && r.info.eval_fail.value_or(1) == 0;
    if (clean) {
      const std::string reports = r.info.candidates.value_or("");
      tried = 1;
      for (std::size_t p = reports.find("; "); p != std::string::npos; p = reports.find("; ", p + 2)) ++tried;
    } else {
      const auto starts = zr_vx_core::_candidate_boundary_start_indices(
          zr_vx_core::_sample_outer_boundary(face, 16, 0.001).pts, face);
      tried = static_cast<long long>(zr_vx_core::_perimeter_div_pairs(n, n).size() * starts.size());
    }
  }
  faults.clear();
  state.SetItemsProcessed(state.iterations() * tried);
  state.counters["surface_evaluations"] = double(evals);
  state.counters["candidates_tried"] = double(tried);
  state.SetLabel(method);
}

void BM_PerimeterSearchEveryCandidate(benchmark::State& state) {
  auto d = platform::workbench::WorkbenchDesign::fromStepFile(std::string(ZRV_STEP_MODELS_DIR) +
                                                              "/face_recognition_sample_part.stp");
  run_perimeter(state, all_faces(d)[static_cast<std::size_t>(state.range(0))], state.range(1));
}
// Args: sample-part face, divisions. Face 10 never gets a defect-free candidate (every one is
// tried, then the geometric-corner fallback); face 2, the L-shaped one, finds its first clean
// candidate at the fourth start.
BENCHMARK(BM_PerimeterSearchEveryCandidate)
    ->Args({10, 16})
    ->Args({10, 48})
    ->Args({2, 48})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2);

void BM_PerimeterSearchCleanFirst(benchmark::State& state) {
  auto d = platform::workbench::fixtures::box(10, 4, 3);
  Ptr<platform::BRepFace> top;
  for (const auto& f : all_faces(d))
    if (std::abs(f->boundingBox()->minPoint()->z() - 3) < 1e-9 && std::abs(f->boundingBox()->maxPoint()->z() - 3) < 1e-9)
      top = f;
  run_perimeter(state, top, state.range(0));
}
BENCHMARK(BM_PerimeterSearchCleanFirst)->Arg(16)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

void BM_CornerChoice(benchmark::State& state) {
  const long long n = state.range(0);
  std::vector<Vec3> loop;
  loop.reserve(static_cast<std::size_t>(n));
  for (long long k = 0; k < n; ++k) {
    const double t = 2.0 * M_PI * double(k) / double(n);
    loop.push_back({5.0 * std::cos(t), 2.0 * std::sin(t) + 0.3 * std::sin(5 * t), 0.1 * std::cos(3 * t)});
  }
  for (auto _ : state) {
    const auto c = zr_vx_core::_choose_four_corners_by_extent(loop);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CornerChoice)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
