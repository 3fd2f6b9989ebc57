// The split-cut strategy chain: to its first success (the segmented split of a cut across the
// filleted block's top, fillet and side, rolled back after each run) and to exhaustion (a cut
// beside the box that every strategy and variant tries and fails to split).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "bench_host.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/partial_source_preparation.hpp"
#include "zr_vx_core/host/split_cut_chain.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

namespace {

using platform::Ptr;
using zr_vx_core::Vec3;

// Walks the faces of the design's first body in order and returns the first whose bounding box
// satisfies the predicate, or null when none does. The benchmarks below dereference the result at
// once, so each predicate has to match a face of its fixture.
Ptr<platform::BRepFace> face_where(const Ptr<platform::Design>& d,
                                   const std::function<bool(const Ptr<platform::BoundingBox3D>&)>& pick) {
  auto fs = d->rootComponent()->bRepBodies()->item(0)->faces();
  for (std::size_t i = 0; i < fs->count(); ++i)
    if (pick(fs->item(i)->boundingBox())) return fs->item(i);
  return nullptr;
}

// The face tokens and the cut are prepared once, outside the timed loop. The rollback sits inside
// the loop, so its cost is part of the measured time.
void BM_ChainToFirstSuccess(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_split_chain_bench");
  zr_vx_core::_ensure_engine();
  auto d = platform::workbench::fixtures::boxAllEdgesFilleted(1.0);
  auto top = face_where(d, [](auto bb) { return bb->minPoint()->z() > 4.99; });
  auto fillet = face_where(d, [](auto bb) {
    // The bounds sit 0.1 below the fillet's tangent lines at x = 9 and z = 4. The y extent above 5
    // picks the long fillet rather than a small corner patch.
    return bb->minPoint()->x() > 8.9 && bb->minPoint()->z() > 3.9 && bb->maxPoint()->y() - bb->minPoint()->y() > 5.0;
  });
  auto side = face_where(d, [](auto bb) { return bb->minPoint()->x() > 9.99; });
  zr_vx_core::NeckSplitJob job;
  job.mesh_tol = 0.01;
  job.diag = 14.0;
  job.face_tokens = {top->entityToken(), fillet->entityToken(), side->entityToken()};
  std::vector<Vec3> cut;
  for (int i = 0; i <= 16; ++i) cut.push_back({1.0 + 0.5 * i, 4.0, 5.0});
  // Starts at 1 because angle pi/2 would repeat (9, 4, 5), the last point on the top. Step 6 gives
  // about (9.707, 4, 4.707) and step 12 ends at (10, 4, 4).
  for (int i = 1; i <= 12; ++i) {
    const double a = M_PI / 2 - (M_PI / 2) * i / 12;
    cut.push_back({9.0 + std::cos(a), 4.0, 4.0 + std::sin(a)});
  }
  // Runs down the side from z = 3.75 to z = 1, again without repeating the point where the fillet
  // ends.
  for (int i = 1; i <= 12; ++i) cut.push_back({10.0, 4.0, 4.0 - 0.25 * i});
  std::string label;
  for (auto _ : state) {
    auto r = zr_vx_core::_try_split_cut_v152(d->rootComponent(), d, job, cut);
    label = r.label;
    // The next iteration looks up the same face tokens, so the faces have to be whole again by
    // then.
    zr_vx_core::_rollback_split_features_v152({r.feature});
  }
  state.SetLabel(label.substr(0, 40));
}
BENCHMARK(BM_ChainToFirstSuccess)->Unit(benchmark::kMillisecond);

void BM_ChainToExhaustion(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_split_chain_bench");
  zr_vx_core::_ensure_engine();
  auto d = platform::workbench::fixtures::box();
  auto top = face_where(d, [](auto bb) { return bb->minPoint()->z() > 4.99; });
  zr_vx_core::NeckSplitJob job;
  job.mesh_tol = 0.01;
  job.diag = 14.0;
  job.face_tokens = {top->entityToken()};
  job.normal_at = [](const Vec3&) -> std::optional<Vec3> { return Vec3{0, 0, 1}; };
  std::vector<Vec3> cut;
  for (int i = 0; i < 8; ++i) cut.push_back({30.0 + i, 30.0, 40.0});
  std::size_t attempts = 0;
  for (auto _ : state) {
    try {
      zr_vx_core::_try_split_cut_v152(d->rootComponent(), d, job, cut);
    } catch (const std::runtime_error& e) {
      const std::string m = e.what();
      // The message separates its entries with bars, so three bars count as four attempts. The
      // figure stays 0 if the call returns without throwing.
      attempts = 1 + static_cast<std::size_t>(std::count(m.begin(), m.end(), '|'));
    }
  }
  state.counters["attempts_in_message"] = static_cast<double>(attempts);
}
BENCHMARK(BM_ChainToExhaustion)->Unit(benchmark::kMillisecond);

}  // namespace
