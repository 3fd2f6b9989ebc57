// Per-point cost of the point inversion of the handset's free-form faces, for points whose
// projection no earlier question kept: the face evaluator's getParameterAtPoint with the foot
// seeded from the face's samples (the search over the whole surface where it does not answer)
// and with the kernel's search over the whole surface alone. First argument: how far the points
// lie off the faces, in parts of each face's size: 0 (on the face), 1 (a thousandth), 2 (a
// twentieth); second: 1 seeded, 0 the whole search alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/api/geometry.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/query_cache.hpp"
#include "tests/support/step_models.hpp"

namespace {

using platform::Point2D;
using platform::Point3D;
using platform::Ptr;

struct Question {
  std::size_t face;
  Ptr<Point3D> point;
};

struct Faces {
  Ptr<platform::Design> design;
  std::vector<Ptr<platform::BRepFace>> faces;  // the free-form faces
};

const Faces& handset() {
  static const Faces faces = [] {
    Faces f;
    f.design = platform::workbench::WorkbenchDesign::fromStepFile(
        zrv_test::step_model_path("bug27693_cornetta-step.stp"));
    auto all = f.design->rootComponent()->bRepBodies()->item(0)->faces();
    for (std::size_t i = 0; i < all->count(); ++i) {
      auto face = all->item(i);
      if (face->geometry()->surfaceType() == platform::SurfaceTypes::NurbsSurfaceType) f.faces.push_back(face);
    }
    return f;
  }();
  return faces;
}

// Distinct points over every free-form face, `offset` of each face's size off it, enough that
// none is asked twice; each `salt` gives points of its own.
std::vector<Question> questions(int offset, int salt) {
  const Faces& f = handset();
  const double part = offset == 0 ? 0.0 : offset == 1 ? 1e-3 : 0.05;
  std::vector<Question> out;
  constexpr int kSide = 40;
  for (std::size_t k = 0; k < f.faces.size(); ++k) {
    auto ev = f.faces[k]->evaluator();
    auto r = ev->parametricRange();
    auto box = f.faces[k]->boundingBox();
    const double dx = box->maxPoint()->x() - box->minPoint()->x(), dy = box->maxPoint()->y() - box->minPoint()->y(),
                 dz = box->maxPoint()->z() - box->minPoint()->z();
    const double size = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double u0 = r->minPoint()->x(), du = r->maxPoint()->x() - u0;
    const double v0 = r->minPoint()->y(), dv = r->maxPoint()->y() - v0;
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j) {
        auto uv = Point2D::create(u0 + du * (i + 0.37 + 0.1 * salt) / kSide, v0 + dv * (j + 0.61) / kSide);
        Ptr<Point3D> p;
        Ptr<platform::Vector3D> n;
        if (!ev->getPointAtParameter(uv, p) || !ev->getNormalAtParameter(uv, n)) continue;
        const double s = ((i + j) % 2 == 0 ? 1.0 : -1.0) * part * size;
        out.push_back({k, Point3D::create(p->x() + s * n->x(), p->y() + s * n->y(), p->z() + s * n->z())});
      }
  }
  return out;
}

void BM_ParameterAtNewPoint(benchmark::State& state) {
  const Faces& f = handset();
  const std::vector<Question> asked = questions(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  platform::workbench::SeededFeetScope seeded(state.range(1) != 0);
  std::vector<Ptr<platform::SurfaceEvaluator>> evaluators;
  for (const auto& face : f.faces) evaluators.push_back(face->evaluator());
  // Every face's samples and search are made before the clock runs: one question of each, not
  // asked again.
  for (const auto& ev : evaluators) {
    Ptr<Point2D> uv;
    ev->getParameterAtPoint(Point3D::create(1e3, 2e3, 3e3), uv);
  }
  std::size_t k = 0;
  for (auto _ : state) {
    const Question& q = asked[k++];
    Ptr<Point2D> uv;
    benchmark::DoNotOptimize(evaluators[q.face]->getParameterAtPoint(q.point, uv));
  }
  state.counters["points"] = static_cast<double>(asked.size());
}
// Each run asks a point set of its own, of more points than it asks.
BENCHMARK(BM_ParameterAtNewPoint)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
