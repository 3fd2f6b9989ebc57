// Surface evaluators on every fixture and on the real models: points, parameters and normals
// agree with each other and with the shapes' known geometry.
#include <gtest/gtest.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Surface.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <memory>

#include "geometry_helpers.hpp"
#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/fixtures.hpp"

using namespace wbtest;
using platform::Point2D;
using platform::Point3D;
namespace fx = platform::workbench::fixtures;

namespace {

double periodOf(const Ptr<platform::SurfaceEvaluator>& surface, bool inU) {
  const Box2 r = range(surface);
  if (inU) return surface->isClosedInU() ? r.u1 - r.u0 : 0.0;
  return surface->isClosedInV() ? r.v1 - r.v0 : 0.0;
}

double moduloDiff(double a, double b, double period) {
  double d = a - b;
  if (period > 0.0) d -= std::round(d / period) * period;
  return std::abs(d);
}

// Round trip at a 5 x 5 lattice inside the face's parameter box, through both evaluators.
void checkRoundTrip(const Ptr<platform::BRepFace>& face, const std::string& what) {
  auto faceEval = face->evaluator();
  auto surfEval = face->geometry()->evaluator();
  ASSERT_TRUE(faceEval && surfEval) << what;
  const Box2 b = range(faceEval);
  const double up = periodOf(surfEval, true), vp = periodOf(surfEval, false);
  for (int i = 1; i <= 5; ++i) {
    for (int j = 1; j <= 5; ++j) {
      const double u = b.u0 + (b.u1 - b.u0) * i / 6.0, v = b.v0 + (b.v1 - b.v0) * j / 6.0;
      for (const auto& eval : {faceEval, surfEval}) {
        const V3 p = pointAt(eval, u, v);
        Ptr<Point2D> back;
        ASSERT_TRUE(eval->getParameterAtPoint(Point3D::create(p.x, p.y, p.z), back)) << what;
        const V3 q = pointAt(eval, back->x(), back->y());
        EXPECT_LT(norm(q - p), 1e-7) << what << " at " << u << "," << v;
        // Away from poles (where a small step in u moves the point) the parameters agree.
        const double h = 1e-3 * std::max(1.0, b.u1 - b.u0);
        const bool pole = norm(pointAt(eval, u + h, v) - p) < 1e-3 * h;
        if (!pole) {
          EXPECT_LT(moduloDiff(back->x(), u, up), 1e-6) << what << " u at " << u << "," << v;
          EXPECT_LT(moduloDiff(back->y(), v, vp), 1e-6) << what << " v at " << u << "," << v;
        }
      }
    }
  }
}

}  // namespace

TEST(WorkbenchEvaluators, ParameterRoundTripOnEveryFixtureFace) {
  for (const auto& name : fx::names()) {
    auto design = fx::byName(name);
    int index = 0;
    for (const auto& face : allFaces(design)) checkRoundTrip(face, name + " face " + std::to_string(index++));
  }
}

TEST(WorkbenchEvaluators, ParameterRoundTripOnRealModels) {
  for (const char* file : {"face_recognition_sample_part.stp", "splinecage.stp", "as1_pe_203.stp"}) {
    auto design = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(file));
    int index = 0;
    for (const auto& face : allFaces(design))
      checkRoundTrip(face, std::string(file) + " face " + std::to_string(index++));
  }
}

TEST(WorkbenchEvaluators, CylinderReportsItsClosedDirections) {
  auto design = fx::cylinder(3.0, 8.0);
  int sides = 0, caps = 0;
  for (const auto& face : allFaces(design)) {
    auto type = face->geometry()->surfaceType();
    auto fe = face->evaluator();
    auto se = face->geometry()->evaluator();
    if (type == platform::SurfaceTypes::CylinderSurfaceType) {
      ++sides;
      EXPECT_TRUE(fe->isClosedInU());
      EXPECT_FALSE(fe->isClosedInV());
      EXPECT_TRUE(se->isClosedInU());
      EXPECT_FALSE(se->isClosedInV());
      const Box2 b = range(fe);
      EXPECT_NEAR(b.u1 - b.u0, 2 * M_PI, 1e-9);
      EXPECT_NEAR(b.v1 - b.v0, 8.0, 1e-9);
      // Every point lies at the radius, whatever (u, v).
      for (double u : {-7.0, 0.3, 2.0, 9.5}) {
        const V3 p = pointAt(fe, u, 3.0);
        EXPECT_NEAR(std::hypot(p.x, p.y), 3.0, 1e-12);
      }
    } else {
      ++caps;
      EXPECT_EQ(type, platform::SurfaceTypes::PlaneSurfaceType);
      EXPECT_FALSE(fe->isClosedInU());
      EXPECT_FALSE(fe->isClosedInV());
      EXPECT_FALSE(se->isClosedInU());
      // The plane's own range is unbounded (reported as huge finite numbers).
      const Box2 r = range(se);
      EXPECT_GE(r.u1, 1e99);
      EXPECT_LE(r.u0, -1e99);
    }
  }
  EXPECT_EQ(sides, 1);
  EXPECT_EQ(caps, 2);
}

TEST(WorkbenchEvaluators, PartialCylinderFaceIsNotClosedButItsSurfaceIs) {
  auto design = fx::boxFilletedVerticalEdges(1.5);
  int fillets = 0;
  for (const auto& face : allFaces(design)) {
    if (face->geometry()->surfaceType() != platform::SurfaceTypes::CylinderSurfaceType) continue;
    ++fillets;
    EXPECT_FALSE(face->evaluator()->isClosedInU());
    EXPECT_TRUE(face->geometry()->evaluator()->isClosedInU());
    const Box2 b = range(face->evaluator());
    EXPECT_NEAR(b.u1 - b.u0, M_PI / 2, 1e-9);
  }
  EXPECT_EQ(fillets, 4);
}

TEST(WorkbenchEvaluators, SphereNormalIsRadialAndUnit) {
  auto design = fx::sphere(5.0);
  auto faces = allFaces(design);
  ASSERT_EQ(faces.size(), 1u);
  auto e = faces[0]->evaluator();
  EXPECT_TRUE(e->isClosedInU());
  EXPECT_FALSE(e->isClosedInV());
  for (double u : {0.1, 1.0, 4.0})
    for (double v : {-1.2, 0.0, 0.7}) {
      const V3 p = pointAt(e, u, v);
      EXPECT_NEAR(norm(p), 5.0, 1e-12);
      const V3 n = outwardNormalAt(faces[0], u, v);
      EXPECT_NEAR(norm(n), 1.0, 1e-12);
      EXPECT_NEAR(dot(n, p * (1.0 / 5.0)), 1.0, 1e-9);
    }
}

TEST(WorkbenchEvaluators, OutwardNormalsOfABoxPointAwayFromItsCentre) {
  auto design = fx::box(10.0, 8.0, 5.0);
  const V3 centre{5.0, 4.0, 2.5};
  auto faces = allFaces(design);
  ASSERT_EQ(faces.size(), 6u);
  int reversed = 0;
  for (const auto& face : faces) {
    const Box2 b = range(face->evaluator());
    const double u = (b.u0 + b.u1) / 2, v = (b.v0 + b.v1) / 2;
    const V3 p = pointAt(face->evaluator(), u, v);
    const V3 n = outwardNormalAt(face, u, v);
    EXPECT_NEAR(norm(n), 1.0, 1e-12);
    // The outward normal points from the centre to the face and is perpendicular to the face.
    const V3 d = p - centre;
    EXPECT_NEAR(dot(n, d), std::max({std::abs(d.x), std::abs(d.y), std::abs(d.z)}), 1e-9);
    reversed += face->isParamReversed() ? 1 : 0;
  }
  // A box made by the kernel has faces on both sides of their planes.
  EXPECT_GT(reversed, 0);
  EXPECT_LT(reversed, 6);
}

TEST(WorkbenchEvaluators, PlateWithHoleEvaluatesInsideTheHoleButIsNotOnFaceThere) {
  auto design = fx::plateWithHole(2.0);
  auto faces = allFaces(design);
  ASSERT_EQ(faces.size(), 1u);
  auto face = faces[0];
  auto fe = face->evaluator();
  auto se = face->geometry()->evaluator();
  EXPECT_EQ(face->loops()->count(), 2u);
  // The parameter box is the trimmed face's: the 10 x 8 plate.
  const Box2 b = range(fe);
  EXPECT_NEAR(b.u1 - b.u0, 10.0, 1e-7);
  EXPECT_NEAR(b.v1 - b.v0, 8.0, 1e-7);
  // The hole's centre still evaluates (on the untrimmed plane) but is off the face.
  Ptr<Point2D> uvCentre;
  ASSERT_TRUE(fe->getParameterAtPoint(Point3D::create(5, 4, 0), uvCentre));
  const V3 c = pointAt(fe, uvCentre->x(), uvCentre->y());
  EXPECT_LT(norm(c - V3{5, 4, 0}), 1e-9);
  EXPECT_FALSE(fe->isParameterOnFace(uvCentre));
  EXPECT_TRUE(se->isParameterOnFace(uvCentre));
  // A point projected from above lands on the plane.
  Ptr<Point2D> uvAbove;
  ASSERT_TRUE(fe->getParameterAtPoint(Point3D::create(1, 1, 3), uvAbove));
  EXPECT_LT(norm(pointAt(fe, uvAbove->x(), uvAbove->y()) - V3{1, 1, 0}), 1e-9);
  EXPECT_TRUE(fe->isParameterOnFace(uvAbove));
  // Beyond the trim: evaluates, not on the face.
  Ptr<Point2D> uvBeyond;
  ASSERT_TRUE(fe->getParameterAtPoint(Point3D::create(12, 4, 0), uvBeyond));
  EXPECT_LT(norm(pointAt(fe, uvBeyond->x(), uvBeyond->y()) - V3{12, 4, 0}), 1e-9);
  EXPECT_FALSE(fe->isParameterOnFace(uvBeyond));
  // Just inside and just outside the hole's rim.
  for (auto [r, on] : std::vector<std::pair<double, bool>>{{2.01, true}, {1.99, false}}) {
    Ptr<Point2D> uv;
    ASSERT_TRUE(fe->getParameterAtPoint(Point3D::create(5 + r, 4, 0), uv));
    EXPECT_EQ(fe->isParameterOnFace(uv), on) << r;
  }
}

TEST(WorkbenchEvaluators, BoxWithHoleHasAReversedHoleWallWhoseOutwardNormalFacesTheAxis) {
  auto design = fx::boxWithHole(2.0);
  int walls = 0;
  for (const auto& face : allFaces(design)) {
    if (face->geometry()->surfaceType() != platform::SurfaceTypes::CylinderSurfaceType) continue;
    ++walls;
    EXPECT_TRUE(face->isParamReversed());
    auto e = face->evaluator();
    const Box2 b = range(e);
    for (double t : {0.2, 0.5, 0.9}) {
      const double u = b.u0 + t * (b.u1 - b.u0), v = (b.v0 + b.v1) / 2;
      const V3 p = pointAt(e, u, v);
      const V3 radial = V3{p.x - 5.0, p.y - 5.0, 0.0};
      EXPECT_NEAR(norm(radial), 2.0, 1e-9);
      // The surface's own normal points away from the axis; the face's outward side (out of
      // the material, into the hole) is the opposite.
      EXPECT_NEAR(dot(normalAt(e, u, v), radial * 0.5), 1.0, 1e-9);
      EXPECT_NEAR(dot(outwardNormalAt(face, u, v), radial * 0.5), -1.0, 1e-9);
    }
    // The top and bottom faces each have the hole as a second loop.
  }
  EXPECT_EQ(walls, 1);
  int holed = 0;
  for (const auto& face : allFaces(design)) holed += face->loops()->count() == 2 ? 1 : 0;
  EXPECT_EQ(holed, 2);
}

TEST(WorkbenchEvaluators, NullParametersAreRejectedAsArgumentErrors) {
  auto face = allFaces(fx::box())[0];
  Ptr<Point3D> p;
  EXPECT_THROW(face->evaluator()->getPointAtParameter(nullptr, p), platform::ArgumentError);
  Ptr<Point2D> uv;
  EXPECT_THROW(face->evaluator()->getParameterAtPoint(nullptr, uv), platform::ArgumentError);
  // Non-finite parameters answer without success instead.
  EXPECT_FALSE(face->evaluator()->getPointAtParameter(Point2D::create(NAN, 0.0), p));
  EXPECT_FALSE(p);
}

TEST(WorkbenchEvaluators, PointsOffAFreeFormSurfaceProjectToTheirFootPoint) {
  auto face = allFaces(fx::bsplinePatch())[0];
  auto e = face->evaluator();
  EXPECT_EQ(face->geometry()->surfaceType(), platform::SurfaceTypes::NurbsSurfaceType);
  const Box2 b = range(e);
  for (double s : {0.2, 0.5, 0.8})
    for (double t : {0.3, 0.6}) {
      const double u = b.u0 + s * (b.u1 - b.u0), v = b.v0 + t * (b.v1 - b.v0);
      const V3 foot = pointAt(e, u, v);
      const V3 n = normalAt(e, u, v);
      for (double offset : {0.05, -0.05}) {
        const V3 off = foot + n * offset;
        Ptr<Point2D> uv;
        ASSERT_TRUE(e->getParameterAtPoint(Point3D::create(off.x, off.y, off.z), uv));
        EXPECT_LT(norm(pointAt(e, uv->x(), uv->y()) - foot), 1e-6) << s << "," << t << "," << offset;
      }
    }
}

// Points just off real free-form faces, as the points of their edges lie (within the edges'
// tolerances) and as points beside the face at fractions and multiples of those tolerances: the
// parameter found for each is the one of the nearest point among all the extrema (minima and
// maxima of the distance) that the kernel's search over the whole surface finds.
TEST(WorkbenchEvaluators, PointsJustOffRealFreeFormFacesFindTheNearestFootOfTheWholeSurface) {
  for (const char* file : {"bug27693_cornetta-step.stp", "trj6_k1-ec-214.stp"}) {
    auto design = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(file));
    int index = -1, asked = 0;
    for (const auto& face : allFaces(design)) {
      ++index;
      if (face->geometry()->surfaceType() != platform::SurfaceTypes::NurbsSurfaceType) continue;
      const auto wb = std::dynamic_pointer_cast<platform::workbench::WbFace>(face);
      ASSERT_TRUE(wb);
      const TopoDS_Face shape = wb->face();
      const Handle(Geom_Surface) surface = BRep_Tool::Surface(shape);
      double su0 = 0, su1 = 0, sv0 = 0, sv1 = 0;
      surface->Bounds(su0, su1, sv0, sv1);
      GeomAPI_ProjectPointOnSurf whole;
      whole.Init(surface, su0, su1, sv0, sv1, 1e-11);
      const auto e = face->evaluator();
      std::vector<V3> points;
      double tol = BRep_Tool::Tolerance(shape);
      for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
        if (BRep_Tool::Degenerated(edge)) continue;
        tol = std::max(tol, BRep_Tool::Tolerance(edge));
        const BRepAdaptor_Curve curve(edge);
        for (double at : {0.2, 0.5, 0.8}) {
          const gp_Pnt q = curve.Value(curve.FirstParameter() + at * (curve.LastParameter() - curve.FirstParameter()));
          points.push_back({q.X(), q.Y(), q.Z()});
        }
      }
      const Box2 b = range(e);
      for (double s : {0.3, 0.7})
        for (double t : {0.4, 0.6}) {
          const double u = b.u0 + s * (b.u1 - b.u0), v = b.v0 + t * (b.v1 - b.v0);
          for (double k : {0.01, 0.5, -0.5, 3.0}) points.push_back(pointAt(e, u, v) + normalAt(e, u, v) * (k * tol));
        }
      for (const V3& p : points) {
        const std::string what = std::string(file) + " face " + std::to_string(index);
        whole.Perform(gp_Pnt(p.x, p.y, p.z));
        ASSERT_TRUE(whole.IsDone() && whole.NbPoints() > 0) << what;
        const gp_Pnt g = whole.NearestPoint();
        Ptr<Point2D> uv;
        ASSERT_TRUE(e->getParameterAtPoint(Point3D::create(p.x, p.y, p.z), uv)) << what;
        const V3 foot = pointAt(e, uv->x(), uv->y());
        EXPECT_LT(norm(foot - V3{g.X(), g.Y(), g.Z()}), 1e-8) << what;
        EXPECT_NEAR(norm(foot - p), whole.LowerDistance(), 1e-11) << what;
        ++asked;
      }
    }
    EXPECT_GT(asked, 0) << file;
  }
}
