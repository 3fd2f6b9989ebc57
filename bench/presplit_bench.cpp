// The source pre-split of a run: a four-lobe region whose three waists are all cut (every
// region kept), per required cut, rolled back after each run; and the fresh waist planning of
// 20 separate two-lobe faces (ten outer edges each), for the growth with the candidate count.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_host.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/partial_source_preparation.hpp"
#include "zr_vx_core/neck/neck_plan_calc.hpp"
#include "zr_vx_core/neck/presplit_source.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

using platform::Ptr;

// Both the lowest and the highest z must lie within 1e-9 of `z`, so only faces lying flat in that
// plane are taken. A side wall that merely ends there fails one of the two tests.
std::vector<Ptr<platform::BRepFace>> faces_at_z(const Ptr<platform::Design>& d, double z) {
  std::vector<Ptr<platform::BRepFace>> out;
  auto bodies = d->rootComponent()->bRepBodies();
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto fs = bodies->item(b)->faces();
    for (std::size_t i = 0; i < fs->count(); ++i) {
      auto box = fs->item(i)->boundingBox();
      if (std::abs(box->minPoint()->z() - z) < 1e-9 && std::abs(box->maxPoint()->z() - z) < 1e-9)
        out.push_back(fs->item(i));
    }
  }
  return out;
}

void BM_PresplitThreeCutRegion(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_presplit_bench");
  zr_vx_core::_ensure_engine();
  auto d = platform::workbench::fixtures::lobedPrism(4);
  host.app->setActiveProduct(d);
  const auto top = faces_at_z(d, 1.0);
  // Planned once outside the loop and passed to each run, so the planning does not count towards
  // the cost per cut.
  auto plan = zr_vx_core::_calculate_neck_preview_plan_v1772(top, 24, 24, 48, 0.001, 0.001, 1024, 512);
  plan->accepted = true;
  std::int64_t cuts = 0;
  // A new report for each run, so its lines do not pile up over the iterations.
  for (auto _ : state) {
    std::vector<std::string> report;
    const auto out = zr_vx_core::_presplit_necks_on_source_v1757(d->rootComponent(), d, top, 24, 24, 48, 0.001,
                                                                 0.001, 1024, 512, report, nullptr, "merge_all", plan);
    cuts = out.cut_count;
    state.PauseTiming();
    // The split features are found through the shared state, so they are rolled back before the
    // list is cleared; the other order would lose track of them. Every run reuses the plan and the
    // faces in `top`, which were taken from the uncut design, so the cuts have to be gone before
    // the next run.
    zr_vx_core::_rollback_split_features_v152(zr_vx_core::state().SOURCE_NECK_SPLIT_FEATURES_V1775);
    zr_vx_core::state().SOURCE_NECK_SPLIT_FEATURES_V1775.clear();
    state.ResumeTiming();
  }
  state.counters["cuts"] = static_cast<double>(cuts);
  // The rate multiplies the cuts by the iterations and divides by the time, and the inversion
  // turns that into seconds per cut: 3 cuts in a run of 0.6 s give 0.2 s.
  state.counters["per_cut"] =
      benchmark::Counter(static_cast<double>(cuts), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_PresplitThreeCutRegion)->Unit(benchmark::kMillisecond);

void BM_FreshPlanningOfSingleFaces(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_presplit_plan_bench");
  zr_vx_core::_ensure_engine();
  const int count = static_cast<int>(state.range(0));
  auto d = platform::workbench::fixtures::twoLobeSheets(count);
  host.app->setActiveProduct(d);
  const auto faces = faces_at_z(d, 0.0);
  std::int64_t components = 0;
  for (auto _ : state) {
    // The loop makes a new plan each time and splits nothing, so there is nothing to roll back.
    auto plan = zr_vx_core::_calculate_neck_preview_plan_v1772(faces, 24, 24, 48, 0.001, 0.001, 1024, 512);
    components = static_cast<std::int64_t>(plan->components.size());
  }
  state.counters["candidates"] = static_cast<double>(components);
  // The growth is fitted against the number of sheets asked for, while the counter above shows the
  // components actually planned.
  state.SetComplexityN(count);
}
// With no order given, the library picks the curve that fits the three sizes best.
BENCHMARK(BM_FreshPlanningOfSingleFaces)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
