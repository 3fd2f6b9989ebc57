// A solid's containment answered by rays is the kernel classifier's answer where the conversion
// asks it: just off every face and along every edge of real moulded and
// machined solids, at the distances the outward-normal decision probes, on the boundary itself
// and beyond the body; and a body's area and box, summed from what its faces keep, are the
// numbers the kernel gives for the whole body.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "geometry_helpers.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/query_cache.hpp"

using namespace wbtest;
using platform::Point3D;
using platform::PointContainment;
using platform::workbench::QueryCachingScope;

namespace {

// The kernel's classifier alone, for as long as the scope lives.
class ClassifierOnly {
 public:
  ClassifierOnly() { platform::workbench::setRayContainment(false); }
  ~ClassifierOnly() { platform::workbench::setRayContainment(true); }
};

// Points where the outward-normal decision and the region code ask: every face's point on the
// face, and two points along every edge, each itself and off it along the normal of every face
// at it, to both sides, at 1 and 100 times the body's diagonal x 1e-5; and points past the
// body's box.
std::vector<V3> probesOf(const Ptr<platform::BRepBody>& body) {
  std::vector<V3> probes;
  const auto box = body->boundingBox();
  const V3 lo = v3(box->minPoint()), hi = v3(box->maxPoint());
  const double eps0 = std::max(1e-5 * norm(hi - lo), 1e-6);
  auto around = [&](const Ptr<platform::BRepFace>& face, const Ptr<Point3D>& p) {
    probes.push_back(v3(p));
    Ptr<platform::Vector3D> n;
    if (!face->evaluator()->getNormalAtPoint(p, n) || !n) return;
    for (const double k : {1.0, 100.0})
      for (const double side : {1.0, -1.0}) probes.push_back(v3(p) + v3(n) * (side * k * eps0));
  };
  auto faces = body->faces();
  for (std::size_t i = 0; i < faces->count(); ++i) {
    auto face = faces->item(i);
    if (auto p = face->pointOnFace()) around(face, p);
    auto edges = face->edges();
    for (std::size_t e = 0; e < edges->count(); ++e) {
      auto ev = edges->item(e)->evaluator();
      double t0 = 0.0, t1 = 0.0;
      if (!ev->getParameterExtents(t0, t1)) continue;
      for (const double t : {0.35, 0.65}) {
        Ptr<Point3D> p;
        if (ev->getPointAtParameter(t0 + (t1 - t0) * t, p)) around(face, p);
      }
    }
  }
  const V3 mid = (lo + hi) * 0.5;
  for (const double off : {1e-3, 0.1, 10.0}) {
    probes.push_back(V3{lo.x - off, mid.y, mid.z});
    probes.push_back(V3{mid.x, hi.y + off, mid.z});
    probes.push_back(V3{mid.x, mid.y, lo.z - off});
  }
  return probes;
}

std::vector<int> answers(const Ptr<platform::BRepBody>& body, const std::vector<V3>& probes) {
  std::vector<int> out;
  for (const V3& q : probes) out.push_back(static_cast<int>(body->pointContainment(Point3D::create(q.x, q.y, q.z))));
  return out;
}

// The kernel's classifier chooses its rays by what it was asked before, so that a point it can
// hardly tell (next to an edge, say) may get another answer in another order of questions. The
// rays must give the classifier's answer wherever the classifier gives one answer in both orders,
// but for a few points of the handset's knife-thin flanks, a fraction of a millimetre off an edge,
// that the classifier calls inside and every ray sees outside: there the answers may differ, one
// in a thousand at most. On the machined part (planes and cylinders) they never do.
TEST(RayContainment, AnswersAsTheKernelsClassifierAroundTheFacesAndEdgesOfRealSolids) {
  struct Model {
    std::string name;
    std::size_t per_thousand;
  };
  for (const Model& m : {Model{"bug27693_cornetta-step.stp", 1}, Model{"face_recognition_sample_part.stp", 0}}) {
    SCOPED_TRACE(m.name);
    // A load of the model for each way of asking, so that none answers from what another kept.
    auto rays = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(m.name));
    auto forward = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(m.name));
    auto backward = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(m.name));
    auto body = bodies(rays)[0];
    ASSERT_TRUE(body->isSolid());
    const std::vector<V3> probes = probesOf(body);
    const std::vector<int> byRays = answers(body, probes);
    std::vector<int> first, second;
    {
      ClassifierOnly only;
      first = answers(bodies(forward)[0], probes);
      const std::vector<V3> reversed(probes.rbegin(), probes.rend());
      second = answers(bodies(backward)[0], reversed);
      std::reverse(second.begin(), second.end());
    }
    ASSERT_EQ(byRays.size(), first.size());
    std::size_t stable = 0, differ = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      if (first[i] != second[i]) continue;
      ++stable;
      if (byRays[i] == first[i]) continue;
      ++differ;
      if (m.per_thousand == 0)
        ADD_FAILURE() << "probe " << i << " at " << probes[i].x << " " << probes[i].y << " " << probes[i].z
                      << ": rays " << byRays[i] << ", classifier " << first[i];
    }
    EXPECT_GT(stable, probes.size() * 99 / 100);
    EXPECT_LE(differ, stable * m.per_thousand / 1000);
    // The probes meet every state: in the material, on the boundary and outside.
    for (const auto state : {PointContainment::PointInsidePointContainment, PointContainment::PointOnPointContainment,
                             PointContainment::PointOutsidePointContainment})
      EXPECT_TRUE(std::count(first.begin(), first.end(), static_cast<int>(state))) << static_cast<int>(state);
  }
}

TEST(RayContainment, ABodysAreaAndBoxAreTheKernelsOwnForTheWholeBody) {
  for (const std::string name : {"bug27693_cornetta-step.stp", "ec_soapbox-A.stp", "as1_pe_203.stp",
                                 "bug28366_fuselage.stp"}) {
    SCOPED_TRACE(name);
    auto kept = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(name));
    auto fresh = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(name));
    const auto a = bodies(kept), b = bodies(fresh);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Some faces measured before the body, as a run measures its selected faces first.
      a[i]->faces()->item(0)->area();
      a[i]->faces()->item(0)->boundingBox();
      const double area = a[i]->area();
      const auto box = a[i]->boundingBox();
      QueryCachingScope uncached(false);
      EXPECT_EQ(area, b[i]->area()) << "body " << i;
      const auto whole = b[i]->boundingBox();
      EXPECT_EQ(box->minPoint()->x(), whole->minPoint()->x()) << "body " << i;
      EXPECT_EQ(box->minPoint()->y(), whole->minPoint()->y()) << "body " << i;
      EXPECT_EQ(box->minPoint()->z(), whole->minPoint()->z()) << "body " << i;
      EXPECT_EQ(box->maxPoint()->x(), whole->maxPoint()->x()) << "body " << i;
      EXPECT_EQ(box->maxPoint()->y(), whole->maxPoint()->y()) << "body " << i;
      EXPECT_EQ(box->maxPoint()->z(), whole->maxPoint()->z()) << "body " << i;
    }
  }
}

}  // namespace
