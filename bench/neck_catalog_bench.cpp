// The neck region catalog of an accepted plan and the descendant-face classification of a neck
// split job. The catalog: 12 parts (three components of four lobes) with 500 .. 3,000 points per
// outline, as the dialog builds it when a plan is accepted; the time per outline point stays
// flat (linear in the outline points). The classification: the 50 faces of a plate with 44
// holes against one selected outline of 500 .. 2,000 points; the counter divides the time by
// samples x outline edges.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench_host.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/neck/region_catalog.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

namespace {

using zr_vx_core::Vec2;
using zr_vx_core::Vec3;

// `count` points at equal steps around the rectangle [x0, x1] x [y0, y1].
std::vector<Vec2> rectangle(double x0, double y0, double x1, double y1, long long count) {
  const Vec2 c[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const double w = x1 - x0, h = y1 - y0, per = 2 * (w + h);
  std::vector<Vec2> out;
  for (long long i = 0; i < count; ++i) {
    double d = per * static_cast<double>(i) / static_cast<double>(count);
    int e = 0;
    for (; e < 3; ++e) {
      const double len = (e % 2 == 0) ? w : h;
      if (d < len) break;
      d -= len;
    }
    const Vec2 a = c[e], b = c[(e + 1) % 4];
    const double len = (e % 2 == 0) ? w : h;
    out.push_back({a[0] + (b[0] - a[0]) * d / len, a[1] + (b[1] - a[1]) * d / len});
  }
  return out;
}

zr_vx_core::NeckPlan twelve_part_plan(long long points) {
  zr_vx_core::NeckPlan plan;
  for (int c = 0; c < 3; ++c) {
    zr_vx_core::NeckPlanComponent comp;
    comp.candidate_tokens = {"face" + std::to_string(c)};
    comp.cuts.resize(3);
    comp.to2d = [](const Vec3& p) { return Vec2{p[0], p[1]}; };
    comp.prep = std::make_shared<zr_vx_core::RegionPrep>();
    comp.prep->mapping = zr_vx_core::RegionMapping{
        {}, [](const Vec2& q) { return Vec3{q[0], q[1], 0.0}; }, [](const Vec3& p) { return Vec2{p[0], p[1]}; }};
    for (int k = 0; k < 4; ++k) {
      zr_vantro_engine::WaistPart part;
      part.points2 = rectangle(8.0 * k, 10.0 * c, 8.0 * k + 6.0, 10.0 * c + 6.0, points);
      for (const Vec2& q : *part.points2) part.points3.push_back({q[0], q[1], 0.0});
      comp.parts.push_back(std::move(part));
    }
    plan.components.push_back(std::move(comp));
  }
  return plan;
}

void BM_NeckRegionCatalog(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_neck_catalog_bench");
  if (!zr_vx_core::_ensure_engine()) {
    state.SkipWithError("the engine could not be loaded");
    return;
  }
  const long long points = state.range(0);
  zr_vx_core::NeckPlan plan = twelve_part_plan(points);
  std::size_t listed = 0;
  for (auto _ : state) {
    const auto catalog = zr_vx_core::_neck_region_catalog_v1783(&plan);
    listed = catalog.size();
    benchmark::DoNotOptimize(catalog.data());
  }
  if (listed != 12) state.SkipWithError("not every region was proven");
  state.SetComplexityN(points);
  state.counters["outline_points"] = static_cast<double>(12 * points);
  // Seconds per outline point, shown with an SI prefix.
  state.counters["time_per_point"] = benchmark::Counter(static_cast<double>(12 * points),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_NeckRegionCatalog)->Arg(500)->Arg(1000)->Arg(2000)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ClassifyFiftyFaces(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_neck_classify_bench");
  if (!zr_vx_core::_ensure_engine()) {
    state.SkipWithError("the engine could not be loaded");
    return;
  }
  auto design = platform::workbench::fixtures::plateWithManyHoles(4, 11);  // 6 + 44 faces
  zr_vx_core::SourceTopologyJob job;
  auto bodies = design->rootComponent()->bRepBodies();
  std::size_t samples = 0;
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto faces = bodies->item(b)->faces();
    for (std::size_t i = 0; i < faces->count(); ++i) {
      job.face_tokens.push_back(faces->item(i)->entityToken());
      samples += zr_vx_core::_face_classification_samples_v152(faces->item(i), 0.015).size();
    }
  }
  job.to2d = [](const Vec3& p) { return Vec2{p[0], p[1]}; };
  job.mesh_tol = 0.01;
  const long long edges = state.range(0);
  job.selected_boundaries2 = {rectangle(0.5, 0.5, 6.5, 4.5, edges)};
  std::size_t classified = 0;
  for (auto _ : state) {
    const auto c = zr_vx_core::_classify_job_faces_v152(design, job);
    classified = c.descendants.size();
    benchmark::DoNotOptimize(c.inside.data());
  }
  state.counters["faces"] = static_cast<double>(classified);
  state.counters["samples"] = static_cast<double>(samples);
  // Seconds per (sample x outline edge), the tessellation of the faces included.
  state.counters["time_per_sample_edge"] = benchmark::Counter(static_cast<double>(samples * edges),
                                                              benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
  state.SetComplexityN(edges);
}
BENCHMARK(BM_ClassifyFiftyFaces)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
