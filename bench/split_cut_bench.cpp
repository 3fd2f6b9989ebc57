// One closest-point split attempt as the split-cut strategies make it: the cut spline sketch,
// Split Face, the success test, and the deletion of feature and sketch. On one face of a box
// whose vertical edges are filleted, and on three (a side, a fillet and the next side).
#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

#include "bench_host.hpp"
#include "platform/api/geometry.hpp"
#include "platform/api/sketches.hpp"
#include "platform/api/split_face.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/cut_spline_sketch.hpp"
#include "zr_vx_core/host/split_success.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

namespace {

using platform::Ptr;
using zr_vx_core::Vec3;

// The faces of the design that contain every point (within 1e-6 of the face).
std::vector<Ptr<platform::BRepFace>> faces_through(const Ptr<platform::Design>& d, const std::vector<Vec3>& probes) {
  std::vector<Ptr<platform::BRepFace>> out;
  auto bodies = d->rootComponent()->bRepBodies();
  auto faces = bodies->item(0)->faces();
  // Results follow the order of the probes. A probe on an edge shared by two faces can add both,
  // which is why the probes used below lie inside their faces.
  for (const auto& p : probes) {
    for (std::size_t i = 0; i < faces->count(); ++i) {
      auto f = faces->item(i);
      auto ev = f->evaluator();
      Ptr<platform::Point2D> uv;
      Ptr<platform::Point3D> q;
      // A face is skipped when the point has no parameter on its surface, when that parameter
      // falls outside the trimmed face, or when it cannot be evaluated back to a point.
      if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !ev->isParameterOnFace(uv) ||
          !ev->getPointAtParameter(uv, q))
        continue;
      // A parameter can be found for a point that is merely near the surface, so the point
      // evaluated from it must coincide with the probe before the face counts.
      if (std::hypot(q->x() - p[0], q->y() - p[1], q->z() - p[2]) < 1e-6) out.push_back(f);
    }
  }
  return out;
}

// Builds the cut and finds its target faces once, then times whole attempts. Each iteration must
// leave the body unsplit, because the next one reuses the same face handles and tokens.
void split_attempt(benchmark::State& state, bool three) {
  zrv_bench::BenchHost host("zrv_split_cut_bench");
  zr_vx_core::_ensure_engine();
  auto d = platform::workbench::fixtures::boxFilletedVerticalEdges(1.5);  // 10 x 8 x 5
  std::vector<Vec3> cut;
  std::vector<Vec3> probes;
  if (!three) {
    // Climbs the side y = 0 from z = 0 to z = 5 in 21 points, so the cut reaches both ends of the
    // face. Point 10 is the probe at z = 2.5.
    for (int i = 0; i <= 20; ++i) cut.push_back({5.0, 0.0, 5.0 * i / 20});
    probes = {{5.0, 0.0, 2.5}};
  } else {
    // Covers the flat part of the side, from x = 1.5 to x = 8.5, which is what the 1.5 fillets
    // leave of the length 10.
    for (int i = 0; i <= 14; ++i) cut.push_back({1.5 + 0.5 * i, 0.0, 2.5});
    // Follows the fillet round its axis at (8.5, 1.5). Angle -pi/2 is left out because it repeats
    // (8.5, 0, 2.5), and step 12 ends at (10, 1.5, 2.5).
    for (int i = 1; i <= 12; ++i) {
      const double a = -M_PI / 2 + (M_PI / 2) * i / 12;
      cut.push_back({8.5 + 1.5 * std::cos(a), 1.5 + 1.5 * std::sin(a), 2.5});
    }
    // Goes on from y = 2 to y = 6.5, where the next fillet begins on the width of 8.
    for (int i = 1; i <= 10; ++i) cut.push_back({10.0, 1.5 + 0.5 * i, 2.5});
    probes = {{5.0, 0.0, 2.5}, {8.5 + 1.5 * std::cos(-M_PI / 4), 1.5 + 1.5 * std::sin(-M_PI / 4), 2.5}, {10.0, 4.0, 2.5}};
  }
  const auto faces = faces_through(d, probes);
  // Stops before any timing when a probe found no face or a surplus one, since the split would
  // then be asked of the wrong set.
  if (faces.size() != probes.size()) throw std::runtime_error("the benchmark's target faces were not found");
  std::vector<std::string> tokens;
  for (const auto& f : faces) tokens.push_back(f->entityToken());
  zr_vx_core::CutJobView job;
  job.mesh_tol = 0.001;
  auto root = d->rootComponent();
  for (auto _ : state) {
    // Must be taken before the split, as the success test receives these counts as its starting
    // state.
    const auto counts = zr_vx_core::_body_face_counts_v161(faces);
    auto sk = zr_vx_core::_create_cut_spline_sketch_v161(root, job, cut, 0.06);
    auto coll = platform::ObjectCollection::create();
    for (const auto& f : faces) coll->add(f);
    auto sf = root->features()->splitFaceFeatures();
    auto in = sf->createInput(coll, sk.spline, true);
    in->setClosestPointSplitType();
    auto feat = sf->add(in);
    host.app->doEvents();
    const bool ok = zr_vx_core::_split_succeeded_v161(d, counts, tokens, static_cast<long long>(faces.size()));
    if (!ok) throw std::runtime_error("the benchmark's split did not split");
    benchmark::DoNotOptimize(ok);
    // The feature goes before the sketch because it was built from that sketch's spline. Both
    // deletions are part of the timed attempt.
    feat->deleteMe();
    sk.sketch->deleteMe();
  }
  state.counters["faces"] = static_cast<double>(faces.size());
}

void BM_SplitAttemptOneFace(benchmark::State& state) { split_attempt(state, false); }
void BM_SplitAttemptThreeFaces(benchmark::State& state) { split_attempt(state, true); }

}  // namespace

BENCHMARK(BM_SplitAttemptOneFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAttemptThreeFaces)->Unit(benchmark::kMillisecond);
