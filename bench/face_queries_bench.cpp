// Per-call cost of the face queries the conversion asks most often, the way it asks them: a
// fresh evaluator from the face for every question (as the region build's probes do), and the
// body's containment test at probe points just off the face. Faces (first argument): the top of
// the box with a hole (a plane with a hole), the cylinder's side, the STEP sample part's holed
// face 0 and its cylinder face 11, and a free-form patch. Second argument: 0 with the query
// caches off (every query builds its kernel objects afresh, as before the caches), 1 with them on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/api/geometry.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/query_cache.hpp"
#include "tests/support/step_models.hpp"

namespace {

using platform::Point2D;
using platform::Point3D;
using platform::Ptr;
namespace fx = platform::workbench::fixtures;

struct Case {
  const char* name;
  Ptr<platform::Design> design;  // keeps the face's design alive
  Ptr<platform::BRepFace> face;
  std::vector<Ptr<Point2D>> uvs;     // a lattice over the face's parameter box
  std::vector<Ptr<Point3D>> points;  // the surface points at those parameters
  std::vector<Ptr<Point3D>> probes;  // points a little off the surface, on both sides
};

Ptr<platform::BRepFace> faceAt(const Ptr<platform::Design>& d, std::size_t index) {
  return d->rootComponent()->bRepBodies()->item(0)->faces()->item(index);
}

// The face of `d` whose surface is of type `t` and whose box centre lies highest (top faces).
Ptr<platform::BRepFace> highestOfType(const Ptr<platform::Design>& d, platform::SurfaceTypes t) {
  auto faces = d->rootComponent()->bRepBodies()->item(0)->faces();
  Ptr<platform::BRepFace> best;
  double bestZ = -1e300;
  for (std::size_t i = 0; i < faces->count(); ++i) {
    auto f = faces->item(i);
    if (f->geometry()->surfaceType() != t) continue;
    auto b = f->boundingBox();
    const double z = 0.5 * (b->minPoint()->z() + b->maxPoint()->z());
    if (z > bestZ) bestZ = z, best = f;
  }
  return best;
}

Case makeCase(int which) {
  Case c;
  switch (which) {
    case 0:
      c.name = "plane with hole (box top)";
      c.design = fx::boxWithHole();
      c.face = highestOfType(c.design, platform::SurfaceTypes::PlaneSurfaceType);
      break;
    case 1:
      c.name = "cylinder side";
      c.design = fx::cylinder();
      c.face = highestOfType(c.design, platform::SurfaceTypes::CylinderSurfaceType);
      break;
    case 2:
    case 3: {
      static auto sample = platform::workbench::WorkbenchDesign::fromStepFile(
          zrv_test::step_model_path("face_recognition_sample_part.stp"));
      c.name = which == 2 ? "sample face 0 (plane, 2 loops)" : "sample face 11 (cylinder)";
      c.design = sample;
      c.face = faceAt(sample, which == 2 ? 0 : 11);
      break;
    }
    default:
      c.name = "bspline patch";
      c.design = fx::bsplinePatch();
      c.face = faceAt(c.design, 0);
      break;
  }
  auto ev = c.face->evaluator();
  auto r = ev->parametricRange();
  const double u0 = r->minPoint()->x(), du = r->maxPoint()->x() - u0;
  const double v0 = r->minPoint()->y(), dv = r->maxPoint()->y() - v0;
  auto box = c.face->body()->boundingBox();
  const double dx = box->maxPoint()->x() - box->minPoint()->x(), dy = box->maxPoint()->y() - box->minPoint()->y(),
               dz = box->maxPoint()->z() - box->minPoint()->z();
  const double eps = std::max(1e-5 * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-6);
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j) {
      auto uv = Point2D::create(u0 + du * (i + 0.5) / 11.0, v0 + dv * (j + 0.5) / 11.0);
      Ptr<Point3D> p;
      Ptr<platform::Vector3D> n;
      if (!ev->getPointAtParameter(uv, p) || !ev->getNormalAtParameter(uv, n)) continue;
      c.uvs.push_back(uv);
      c.points.push_back(p);
      for (double s : {eps, -eps})
        c.probes.push_back(Point3D::create(p->x() + s * n->x(), p->y() + s * n->y(), p->z() + s * n->z()));
    }
  return c;
}

const Case& caseFor(int which) {
  static std::vector<Case> cases = [] {
    std::vector<Case> out;
    for (int i = 0; i < 5; ++i) out.push_back(makeCase(i));
    return out;
  }();
  return cases[static_cast<std::size_t>(which)];
}

void BM_PointOnFace(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(c.face->pointOnFace());
  state.SetLabel(c.name);
}
BENCHMARK(BM_PointOnFace)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_ParametricRange(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(c.face->evaluator()->parametricRange());
  state.SetLabel(c.name);
}
BENCHMARK(BM_ParametricRange)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_IsParameterOnFace(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(c.face->evaluator()->isParameterOnFace(c.uvs[k++ % c.uvs.size()]));
  state.SetLabel(c.name);
}
BENCHMARK(BM_IsParameterOnFace)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_ParameterAtPoint(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  std::size_t k = 0;
  for (auto _ : state) {
    Ptr<Point2D> uv;
    benchmark::DoNotOptimize(c.face->evaluator()->getParameterAtPoint(c.points[k++ % c.points.size()], uv));
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_ParameterAtPoint)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The kept projections of tens of thousands of points, as a region's relaxation asks its
// vertices again in every round: the points of a 173 x 173 lattice on the face, asked in turn
// round and round with the caches on, every answer after the first round a kept one.
void BM_KeptProjectionsOfManyPoints(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(true);
  auto ev = c.face->evaluator();
  auto r = ev->parametricRange();
  const double u0 = r->minPoint()->x(), du = r->maxPoint()->x() - u0;
  const double v0 = r->minPoint()->y(), dv = r->maxPoint()->y() - v0;
  std::vector<Ptr<Point3D>> points;
  constexpr int kSide = 173;
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j) {
      Ptr<Point3D> p;
      if (ev->getPointAtParameter(Point2D::create(u0 + du * (i + 0.5) / kSide, v0 + dv * (j + 0.5) / kSide), p))
        points.push_back(p);
    }
  for (const auto& p : points) {
    Ptr<Point2D> uv;
    ev->getParameterAtPoint(p, uv);
  }
  std::size_t k = 0;
  for (auto _ : state) {
    Ptr<Point2D> uv;
    benchmark::DoNotOptimize(ev->getParameterAtPoint(points[k++ % points.size()], uv));
  }
  state.counters["points"] = static_cast<double>(points.size());
  state.SetLabel(c.name);
}
BENCHMARK(BM_KeptProjectionsOfManyPoints)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_PointAtParameter(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  std::size_t k = 0;
  for (auto _ : state) {
    Ptr<Point3D> p;
    benchmark::DoNotOptimize(c.face->evaluator()->getPointAtParameter(c.uvs[k++ % c.uvs.size()], p));
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_PointAtParameter)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_NormalAtPoint(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  std::size_t k = 0;
  for (auto _ : state) {
    Ptr<platform::Vector3D> n;
    benchmark::DoNotOptimize(c.face->evaluator()->getNormalAtPoint(c.points[k++ % c.points.size()], n));
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_NormalAtPoint)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same questions on one evaluator kept by the caller.
void BM_HeldEvaluatorMembership(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  auto ev = c.face->evaluator();
  std::size_t k = 0;
  for (auto _ : state) {
    Ptr<Point2D> uv;
    ev->getParameterAtPoint(c.points[k++ % c.points.size()], uv);
    benchmark::DoNotOptimize(ev->isParameterOnFace(uv));
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_HeldEvaluatorMembership)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The conversion's membership probe: a fresh evaluator, the point's parameters, the trim test
// and the surface point back.
void BM_FaceMembershipProbe(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  std::size_t k = 0;
  for (auto _ : state) {
    auto ev = c.face->evaluator();
    Ptr<Point2D> uv;
    Ptr<Point3D> back;
    ev->getParameterAtPoint(c.points[k++ % c.points.size()], uv);
    benchmark::DoNotOptimize(ev->isParameterOnFace(uv));
    benchmark::DoNotOptimize(ev->getPointAtParameter(uv, back));
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_FaceMembershipProbe)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The first question of a face: its geometry made for a body of its own each time (outside the
// timing), so nothing is kept from an earlier call.
void BM_PointOnFaceFirstCall(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto alone = fx::faceAlone(c.face);
    auto face = faceAt(alone, 0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(face->pointOnFace());
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_PointOnFaceFirstCall)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Containment of probe points a little off the face, asked again and again (as the probes do).
void BM_BodyPointContainment(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  auto body = c.face->body();
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(body->pointContainment(c.probes[k++ % c.probes.size()]));
  state.SetLabel(c.name);
}
BENCHMARK(BM_BodyPointContainment)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Containment of points never asked before (each probe moved by a new tiny step).
void BM_BodyPointContainmentNewPoints(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  auto body = c.face->body();
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& p = c.probes[k % c.probes.size()];
    const double step = 1e-9 * static_cast<double>(++k);
    benchmark::DoNotOptimize(body->pointContainment(Point3D::create(p->x() + step, p->y(), p->z())));
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_BodyPointContainmentNewPoints)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_FaceBoundingBoxAndArea(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.face->boundingBox());
    benchmark::DoNotOptimize(c.face->area());
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_FaceBoundingBoxAndArea)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The face's triangulation within 0.01 from a fresh calculator.
void BM_Triangulation(benchmark::State& state) {
  const Case& c = caseFor(static_cast<int>(state.range(0)));
  platform::workbench::QueryCachingScope caching(state.range(1) != 0);
  int nodes = 0;
  for (auto _ : state) {
    auto calculator = c.face->meshManager()->createMeshCalculator();
    calculator->surfaceTolerance(0.01);
    nodes = calculator->calculate()->nodeCount();
  }
  state.counters["nodes"] = nodes;
  state.SetLabel(c.name);
}
BENCHMARK(BM_Triangulation)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
