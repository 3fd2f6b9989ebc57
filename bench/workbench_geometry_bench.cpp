// Cost of the workbench host's geometry members, as the add-in calls them per grid node.
#include <benchmark/benchmark.h>

#include "platform/api/geometry.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/mesh.hpp"
#include "platform/workbench/query_cache.hpp"

namespace {

using platform::Ptr;
using platform::Point2D;
using platform::Point3D;
namespace fx = platform::workbench::fixtures;

platform::Ptr<platform::BRepFace> firstFaceOfType(const platform::Ptr<platform::Design>& d, platform::SurfaceTypes t) {
  auto faces = d->rootComponent()->bRepBodies()->item(0)->faces();
  for (std::size_t i = 0; i < faces->count(); ++i)
    if (faces->item(i)->geometry()->surfaceType() == t) return faces->item(i);
  return nullptr;
}

platform::Ptr<platform::BRepFace> benchFace(int which) {
  switch (which) {
    case 0: return firstFaceOfType(fx::boxWithHole(), platform::SurfaceTypes::CylinderSurfaceType);
    case 1: return firstFaceOfType(fx::sphere(), platform::SurfaceTypes::SphereSurfaceType);
    default: return firstFaceOfType(fx::bsplinePatch(), platform::SurfaceTypes::NurbsSurfaceType);
  }
}

const char* kNames[] = {"cylinder", "sphere", "bspline"};

void BM_PointAtParameter(benchmark::State& state) {
  auto face = benchFace(static_cast<int>(state.range(0)));
  auto eval = face->evaluator();
  auto r = eval->parametricRange();
  const double u0 = r->minPoint()->x(), du = r->maxPoint()->x() - u0;
  const double v0 = r->minPoint()->y(), dv = r->maxPoint()->y() - v0;
  int k = 0;
  for (auto _ : state) {
    Ptr<Point3D> p;
    const double t = (k++ % 97) / 97.0;
    benchmark::DoNotOptimize(eval->getPointAtParameter(Point2D::create(u0 + t * du, v0 + (1 - t) * dv), p));
  }
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_PointAtParameter)->DenseRange(0, 2);

void BM_ParameterAtPoint(benchmark::State& state) {
  auto face = benchFace(static_cast<int>(state.range(0)));
  auto eval = face->evaluator();
  auto r = eval->parametricRange();
  std::vector<Ptr<Point3D>> pts;
  for (int i = 0; i < 97; ++i) {
    const double t = i / 97.0;
    Ptr<Point3D> p;
    eval->getPointAtParameter(Point2D::create(r->minPoint()->x() + t * (r->maxPoint()->x() - r->minPoint()->x()),
                                              r->minPoint()->y() + (1 - t) * (r->maxPoint()->y() - r->minPoint()->y())),
                              p);
    pts.push_back(p);
  }
  int k = 0;
  for (auto _ : state) {
    Ptr<Point2D> uv;
    benchmark::DoNotOptimize(eval->getParameterAtPoint(pts[k++ % pts.size()], uv));
  }
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ParameterAtPoint)->DenseRange(0, 2);

void BM_IsParameterOnFace(benchmark::State& state) {
  auto face = firstFaceOfType(fx::plateWithHole(), platform::SurfaceTypes::PlaneSurfaceType);
  auto eval = face->evaluator();
  int k = 0;
  for (auto _ : state) {
    const double t = (k++ % 97) / 97.0;
    benchmark::DoNotOptimize(eval->isParameterOnFace(Point2D::create(10.0 * t, 8.0 * (1 - t))));
  }
}
BENCHMARK(BM_IsParameterOnFace);

// Every call meshes the face: with the query caches on, the face would keep its mesh at this
// tolerance and each call after the first would only copy it out.
void BM_MeshAtTwoHundredthsOfAMillimetre(benchmark::State& state) {
  platform::workbench::QueryCachingScope meshEveryCall(false);
  auto face = benchFace(static_cast<int>(state.range(0)));
  auto calc = face->meshManager()->createMeshCalculator();
  calc->surfaceTolerance(0.002);
  int nodes = 0;
  for (auto _ : state) nodes = calc->calculate()->nodeCount();
  state.counters["nodes"] = nodes;
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_MeshAtTwoHundredthsOfAMillimetre)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A large curved face meshed finely: the torus (radii 6 and 2 cm) at 40, 20, 10, 5 and 2.5 um,
// the last the tolerance its block grid's projection asks at the default settings. The time
// should grow about as the node count does (the face is meshed in pieces of bounded size).
void BM_MeshFineTorus(benchmark::State& state) {
  auto face = firstFaceOfType(fx::torus(), platform::SurfaceTypes::TorusSurfaceType);
  auto calc = face->meshManager()->createMeshCalculator();
  calc->surfaceTolerance(0.004 / static_cast<double>(1 << state.range(0)));
  int nodes = 0, pieces = 0, largest = 0;
  for (auto _ : state) {
    auto mesh = calc->calculate();
    nodes = mesh->nodeCount();
    const auto assembly = platform::workbench::meshAssembly(mesh);
    pieces = assembly ? assembly->pieces : 0;
    largest = assembly ? assembly->largestPieceNodes : 0;
  }
  state.counters["nodes"] = nodes;
  state.counters["pieces"] = pieces;
  state.counters["largestPiece"] = largest;
}
BENCHMARK(BM_MeshFineTorus)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
