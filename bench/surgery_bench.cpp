// The source surgery on real shapes: the unstitch removal of two faces of a box (unstitch,
// classification, restitch, face budget) and of the planar faces of a body of the sample
// assembly, the removal of one face of a large moulded body with the snapshot the run takes
// before it (a cost that should follow the face, not the body), and the shared-edge grouping of
// the sheets of that body.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_host.hpp"
#include "platform/api/surface_features.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/body_inventory.hpp"
#include "zr_vx_core/host/source_surgery.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"
#include "zr_vx_core/host/unstitch.hpp"

namespace {

using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

Faces faces_of(const platform::Ptr<platform::BRepBody>& b, std::size_t n) {
  Faces out;
  for (std::size_t i = 0; i < n && i < b->faces()->count(); ++i) out.push_back(b->faces()->item(i));
  return out;
}

platform::Ptr<platform::workbench::WorkbenchDesign> sample() {
  return platform::workbench::WorkbenchDesign::fromStepFile(std::string(ZRV_STEP_MODELS_DIR) + "/as1_pe_203.stp");
}

void BM_UnstitchRemovalTwoFacesOfABox(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_bench_surgery");
  for (auto _ : state) {
    state.PauseTiming();
    auto d = platform::workbench::fixtures::box(10, 8, 5);
    auto box = d->rootComponent()->bRepBodies()->item(0);
    const Faces faces = faces_of(box, 2);
    state.ResumeTiming();
    auto r = zr_vx_core::_remove_selected_faces_by_unstitch_v1740(d->rootComponent(), d, faces);
    benchmark::DoNotOptimize(r.open_bodies.size());
  }
}
BENCHMARK(BM_UnstitchRemovalTwoFacesOfABox)->Unit(benchmark::kMillisecond);

void BM_UnstitchRemovalHalfTheFacesOfASampleBody(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_bench_surgery");
  for (auto _ : state) {
    state.PauseTiming();
    auto d = sample();
    auto body = d->rootComponent()->bRepBodies()->item(0);
    const Faces faces = faces_of(body, body->faces()->count() / 2);
    state.ResumeTiming();
    auto r = zr_vx_core::_remove_selected_faces_by_unstitch_v1740(d->rootComponent(), d, faces);
    benchmark::DoNotOptimize(r.detached_bodies.size());
  }
}
BENCHMARK(BM_UnstitchRemovalHalfTheFacesOfASampleBody)->Unit(benchmark::kMillisecond);

// One face of the cornetta handset (110 faces) and of the soapbox housing (86 faces), each read
// afresh, as `zrvantro convert MODEL --faces 0:N` removes it.
void BM_OneFaceRemovalOfAMouldedBody(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_bench_surgery");
  const bool soapbox = state.range(0) == 1;
  const std::string model = std::string(ZRV_STEP_MODELS_DIR) + (soapbox ? "/ec_soapbox-A.stp" : "/bug27693_cornetta-step.stp");
  const std::size_t face = soapbox ? 10 : 8;
  for (auto _ : state) {
    state.PauseTiming();
    auto d = platform::workbench::WorkbenchDesign::fromStepFile(model);
    auto body = d->rootComponent()->bRepBodies()->item(0);
    const Faces faces = {body->faces()->item(face)};
    state.ResumeTiming();
    const auto before = zr_vx_core::_local_topology_snapshot(body, faces);
    auto r = zr_vx_core::_remove_selected_faces_by_unstitch_v1740(d->rootComponent(), d, faces);
    benchmark::DoNotOptimize(before.state.area);
    benchmark::DoNotOptimize(r.open_bodies.size());
  }
  state.SetLabel(soapbox ? "soapbox face 10" : "cornetta face 8");
}
BENCHMARK(BM_OneFaceRemovalOfAMouldedBody)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SharedEdgeGroupingOfSampleSheets(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_bench_surgery");
  auto d = sample();
  auto body = d->rootComponent()->bRepBodies()->item(0);
  zr_vx_core::_try_unstitch_selected_faces(d->rootComponent(), faces_of(body, body->faces()->count()));
  const auto sheets = zr_vx_core::_all_root_brep_bodies(d->rootComponent());
  for (auto _ : state) {
    auto groups = zr_vx_core::_group_bodies_by_shared_edges_v1739(sheets, 0.001);
    benchmark::DoNotOptimize(groups.size());
  }
  state.counters["bodies"] = static_cast<double>(sheets.size());
}
BENCHMARK(BM_SharedEdgeGroupingOfSampleSheets)->Unit(benchmark::kMicrosecond);

}  // namespace
