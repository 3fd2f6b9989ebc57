// The partition of a cut by faces on the block with every edge filleted: a cut at y = 4 over
// the top, the upper fillet of x = 10, the side x = 10, the lower fillet, the bottom and the
// lower fillet of x = 0, taken over its first 2 .. 6 faces. The counters give the dense samples
// and samples x faces, so the time per membership query shows the cost stays linear.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_host.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/cut_partition.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

namespace {

using platform::Ptr;
using zr_vx_core::Vec3;

struct AroundTheBlock {
  Ptr<platform::Design> design;
  std::vector<Ptr<platform::BRepFace>> faces;  // in cut order
  std::vector<std::vector<Vec3>> pieces;       // the cut's part on each face
};

Ptr<platform::BRepFace> face_where(const Ptr<platform::Design>& d, const std::function<bool(const Ptr<platform::BRepFace>&)>& pick) {
  auto bodies = d->rootComponent()->bRepBodies();
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto fs = bodies->item(b)->faces();
    for (std::size_t i = 0; i < fs->count(); ++i)
      if (pick(fs->item(i))) return fs->item(i);
  }
  return nullptr;
}

std::vector<Vec3> line(Vec3 a, Vec3 b, int n) {
  std::vector<Vec3> out;
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n;
    out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t});
  }
  return out;
}
std::vector<Vec3> arc(double cx, double cz, double from, double to) {
  std::vector<Vec3> out;
  for (int i = 1; i <= 12; ++i) {
    const double a = from + (to - from) * i / 12;
    out.push_back({cx + std::cos(a), 4.0, cz + std::sin(a)});
  }
  return out;
}

AroundTheBlock around_the_block() {
  AroundTheBlock out;
  out.design = platform::workbench::fixtures::boxAllEdgesFilleted(1.0);
  auto box_is = [](const Ptr<platform::BRepFace>& f, double x0, double x1, double z0, double z1) {
    auto bb = f->boundingBox();
    return std::abs(bb->minPoint()->x() - x0) < 1e-6 && std::abs(bb->maxPoint()->x() - x1) < 1e-6 &&
           std::abs(bb->minPoint()->z() - z0) < 1e-6 && std::abs(bb->maxPoint()->z() - z1) < 1e-6 &&
           bb->maxPoint()->y() - bb->minPoint()->y() > 5.0;
  };
  const double h = M_PI / 2;
  struct Part {
    double x0, x1, z0, z1;
    std::vector<Vec3> pts;
  };
  std::vector<Vec3> top{{1, 4, 5}};
  for (const auto& p : line({1, 4, 5}, {9, 4, 5}, 16)) top.push_back(p);
  const std::vector<Part> parts = {
      {1, 9, 5, 5, top},
      {9, 10, 4, 5, arc(9, 4, h, 0)},
      {10, 10, 1, 4, line({10, 4, 4}, {10, 4, 1}, 12)},
      {9, 10, 0, 1, arc(9, 1, 0, -h)},
      {1, 9, 0, 0, line({9, 4, 0}, {1, 4, 0}, 16)},
      {0, 1, 0, 1, arc(1, 1, -h, -2 * h)},
  };
  for (const auto& p : parts) {
    out.faces.push_back(face_where(out.design, [&](const Ptr<platform::BRepFace>& f) { return box_is(f, p.x0, p.x1, p.z0, p.z1); }));
    out.pieces.push_back(p.pts);
  }
  return out;
}

void BM_PartitionAcrossFilletedBlockFaces(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_cut_partition_bench");
  zr_vx_core::_ensure_engine();
  const auto shape = around_the_block();
  const int k = static_cast<int>(state.range(0));
  std::vector<Ptr<platform::BRepFace>> faces(shape.faces.begin(), shape.faces.begin() + k);
  std::vector<Vec3> cut;
  for (int i = 0; i < k; ++i) cut.insert(cut.end(), shape.pieces[i].begin(), shape.pieces[i].end());
  zr_vx_core::CutJobView job;
  job.mesh_tol = 0.01;
  job.diag = 14.0;
  zr_vx_core::CutPartition p;
  for (auto _ : state) {
    p = zr_vx_core::_partition_cut_by_faces_v1758(faces, cut, job);
    benchmark::DoNotOptimize(p);
  }
  if (p.segments.size() != static_cast<std::size_t>(k)) state.SkipWithError(p.note.c_str());
  const int samples = p.segments.empty() ? 0 : p.segments.back().sample_range.second + 1;
  state.counters["faces"] = k;
  state.counters["samples"] = samples;
  state.counters["queries"] = static_cast<double>(samples) * k;
  state.counters["per_query"] =
      benchmark::Counter(static_cast<double>(samples) * k, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PartitionAcrossFilletedBlockFaces)->DenseRange(2, 6)->Unit(benchmark::kMillisecond);

}  // namespace
