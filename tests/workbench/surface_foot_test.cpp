// The point inversion of faces: getParameterAtPoint (and the projections that use it) answers the
// foot that the kernel's search over the whole surface finds, on the real faces of the models
// (the handset's B-splines, periodic B-splines across their seams, surfaces of revolution and
// extrusion, planes, cylinders, tori), for points on a face, off it, on and beside its trim, and
// beyond it; the seeded foot answers the points on and near a free-form face itself, and finds
// the nearer side of a surface that folds back on itself.
#include <gtest/gtest.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Surface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geometry_helpers.hpp"
#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/surface_foot.hpp"

using namespace wbtest;
using platform::Point2D;
using platform::Point3D;
using platform::workbench::ParameterBox;
using platform::workbench::SeededSurfaceFoot;

namespace {

bool isFinite(double x) { return std::abs(x) < 1e99; }

// The box the workbench searches the whole surface over: its range, a generous box round the face
// in a direction where the surface is unbounded.
ParameterBox wholeBox(const Handle(Geom_Surface)& surface, const ParameterBox& face) {
  ParameterBox b;
  surface->Bounds(b.u0, b.u1, b.v0, b.v1);
  const double du = std::max(face.u1 - face.u0, 1.0), dv = std::max(face.v1 - face.v0, 1.0);
  if (!isFinite(b.u0)) b.u0 = face.u0 - 10 * du;
  if (!isFinite(b.u1)) b.u1 = face.u1 + 10 * du;
  if (!isFinite(b.v0)) b.v0 = face.v0 - 10 * dv;
  if (!isFinite(b.v1)) b.v1 = face.v1 + 10 * dv;
  return b;
}

double periodOf(const Handle(Geom_Surface)& s, bool inU) {
  double u0, u1, v0, v1;
  s->Bounds(u0, u1, v0, v1);
  if (inU) return s->IsUPeriodic() ? s->UPeriod() : s->IsUClosed() ? u1 - u0 : 0.0;
  return s->IsVPeriodic() ? s->VPeriod() : s->IsVClosed() ? v1 - v0 : 0.0;
}

bool freeForm(const Ptr<platform::BRepFace>& face) {
  return face->geometry()->surfaceType() == platform::SurfaceTypes::NurbsSurfaceType;
}

TopoDS_Face shapeOf(const Ptr<platform::BRepFace>& face) {
  const auto wb = std::dynamic_pointer_cast<platform::workbench::WbFace>(face);
  EXPECT_TRUE(wb);
  return wb ? TopoDS::Face(wb->face()) : TopoDS_Face();
}

// The points a face is asked about. `near`: on the face or just off its inside, where the seeded
// foot itself answers.
struct Probe {
  V3 p;
  std::string kind;
  bool near = false;
};

std::vector<Probe> probesOf(const Ptr<platform::BRepFace>& face, const TopoDS_Face& shape) {
  std::vector<Probe> out;
  const auto e = face->evaluator();
  const Box2 b = range(e);
  auto size = face->boundingBox();
  const double diag = norm(v3(size->maxPoint()) - v3(size->minPoint()));
  for (double s : {0.2, 0.4, 0.6, 0.8})
    for (double t : {0.2, 0.4, 0.6, 0.8}) {
      const double u = b.u0 + s * (b.u1 - b.u0), v = b.v0 + t * (b.v1 - b.v0);
      if (!e->isParameterOnFace(Point2D::create(u, v))) continue;
      const V3 p = pointAt(e, u, v), n = normalAt(e, u, v);
      out.push_back({p, "on the face", true});
      for (double k : {1e-6, 1e-3, -1e-3}) out.push_back({p + n * (k * diag), "off the face by " + std::to_string(k), true});
      out.push_back({p + n * (0.05 * diag), "well off the face", false});
    }
  // The trim: points of the edges and points beside them, off the face across its boundary.
  for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
    if (BRep_Tool::Degenerated(edge)) continue;
    const BRepAdaptor_Curve curve(edge);
    for (double at : {0.25, 0.5, 0.75}) {
      const gp_Pnt q = curve.Value(curve.FirstParameter() + at * (curve.LastParameter() - curve.FirstParameter()));
      const V3 p{q.X(), q.Y(), q.Z()};
      out.push_back({p, "on the trim", false});
      Ptr<Point2D> uv;
      if (e->getParameterAtPoint(Point3D::create(p.x, p.y, p.z), uv))
        out.push_back({p + normalAt(e, uv->x(), uv->y()) * (1e-3 * diag), "beside the trim", false});
    }
  }
  // The surface beyond the face's box, where its range goes on.
  const auto se = face->geometry()->evaluator();
  const Box2 whole = range(se);
  for (double s : {-0.6, 1.6}) {
    const double u = b.u0 + s * (b.u1 - b.u0), v = 0.5 * (b.v0 + b.v1);
    if (u > whole.u0 && u < whole.u1 && isFinite(whole.u0) && isFinite(whole.u1))
      out.push_back({pointAt(se, u, v), "beyond the face", false});
  }
  // Both sides of a periodic seam, in the face's own range and one period on.
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(shape);
  for (bool inU : {true, false}) {
    const double period = periodOf(surface, inU);
    if (!(period > 0.0)) continue;
    for (double t : {0.3, 0.7})
      for (double off : {-1e-7, 0.0, 1e-7, 0.01}) {
        const double seam = inU ? whole.u0 : whole.v0;
        const double u = inU ? seam + off * period : b.u0 + t * (b.u1 - b.u0);
        const double v = inU ? b.v0 + t * (b.v1 - b.v0) : seam + off * period;
        out.push_back({pointAt(se, u, v), "at the seam", false});
      }
  }
  return out;
}

// Every face of the model: each probe's foot through the face's evaluator is the kernel's nearest
// foot of the whole surface (or nearer, where the kernel's settles short of it), and a probe on
// the face inside gets parameters on the face.
void checkModel(const std::string& file) {
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(file));
  int index = -1, asked = 0, seededAsked = 0;
  for (const auto& face : allFaces(design)) {
    ++index;
    const std::string name = file + " face " + std::to_string(index);
    const TopoDS_Face shape = shapeOf(face);
    const Handle(Geom_Surface) surface = BRep_Tool::Surface(shape);
    ParameterBox box;
    BRepTools::UVBounds(shape, box.u0, box.u1, box.v0, box.v1);
    const ParameterBox whole = wholeBox(surface, box);
    GeomAPI_ProjectPointOnSurf kernel;
    kernel.Init(surface, whole.u0, whole.u1, whole.v0, whole.v1, 1e-11);
    SeededSurfaceFoot seeded(surface, box, whole, periodOf(surface, true), periodOf(surface, false));
    const auto e = face->evaluator();
    for (const Probe& probe : probesOf(face, shape)) {
      const std::string what = name + ", " + probe.kind;
      const gp_Pnt p(probe.p.x, probe.p.y, probe.p.z);
      kernel.Perform(p);
      ASSERT_TRUE(kernel.IsDone() && kernel.NbPoints() > 0) << what;
      const gp_Pnt g = kernel.NearestPoint();
      const V3 nearest{g.X(), g.Y(), g.Z()};
      Ptr<Point2D> uv;
      ASSERT_TRUE(e->getParameterAtPoint(Point3D::create(p.X(), p.Y(), p.Z()), uv)) << what;
      const V3 foot = pointAt(e, uv->x(), uv->y());
      const double distance = norm(foot - probe.p);
      EXPECT_LE(distance, kernel.LowerDistance() + 1e-11) << what;
      if (distance > kernel.LowerDistance() - 1e-9) {
        EXPECT_LT(norm(foot - nearest), 1e-7) << what;
      }
      if (probe.kind == "on the face") {
        EXPECT_TRUE(e->isParameterOnFace(uv)) << what;
      }
      ++asked;
      if (!probe.near || !freeForm(face)) continue;
      // The seeded foot answers these itself, with the same point.
      const auto answer = seeded.foot(p);
      ASSERT_TRUE(answer) << what;
      const gp_Pnt s = surface->Value(answer->first, answer->second);
      EXPECT_LE(s.Distance(p), kernel.LowerDistance() + 1e-11) << what;
      EXPECT_LT(s.Distance(g), 1e-7) << what;
      ++seededAsked;
    }
  }
  EXPECT_GT(asked, 0) << file;
  EXPECT_GT(seededAsked, 0) << file;
}

}  // namespace

TEST(SurfaceFoot, EveryFaceOfRealModelsAnswersTheNearestFootOfItsWholeSurface) {
  // The handset's B-splines; periodic B-splines (the shell's, the tube's), surfaces of revolution
  // and extrusion with planes, cylinders, cones and tori beside them.
  for (const char* file : {"bug27693_cornetta-step.stp", "bug24595_281390.stp", "trj3_t2-db-214.stp",
                           "trj6_k1-ec-214.stp", "divided_revolution_pair.stp"})
    checkModel(file);
}

// A sheet that turns back on itself: two layers 0.06 apart over x in [0, 10], joined round x = 10.
// A point between the layers is nearest the layer on its side, however the samples of the two
// layers fall beside it.
TEST(SurfaceFoot, APointBetweenTheLayersOfAFoldedSheetFindsTheNearerLayer) {
  const double gap = 0.06;
  // The layers' poles are spaced unlike each other, so that their samples do not lie in pairs
  // one above the other.
  const std::vector<std::pair<double, double>> profile = {
      {0, 0}, {3, 0}, {7, 0}, {10.2, 0}, {10.4, gap / 2}, {10.2, gap}, {9, gap}, {7.5, gap}, {5, gap}, {2, gap}, {0, gap}};
  const int nu = static_cast<int>(profile.size());
  TColgp_Array2OfPnt poles(1, nu, 1, 2);
  for (int i = 1; i <= nu; ++i)
    for (int j = 1; j <= 2; ++j) poles(i, j) = gp_Pnt(profile[i - 1].first, 5.0 * (j - 1), profile[i - 1].second);
  TColStd_Array1OfReal uKnots(1, nu - 2), vKnots(1, 2);
  TColStd_Array1OfInteger uMults(1, nu - 2), vMults(1, 2);
  for (int k = 1; k <= nu - 2; ++k) {
    uKnots(k) = k - 1;
    uMults(k) = k == 1 || k == nu - 2 ? 4 : 1;
  }
  vKnots(1) = 0, vKnots(2) = 1, vMults(1) = vMults(2) = 2;
  const Handle(Geom_BSplineSurface) sheet = new Geom_BSplineSurface(poles, uKnots, vKnots, uMults, vMults, 3, 1);
  double u0, u1, v0, v1;
  sheet->Bounds(u0, u1, v0, v1);
  const ParameterBox box{u0, u1, v0, v1};
  SeededSurfaceFoot seeded(sheet, box, box, 0.0, 0.0);
  GeomAPI_ProjectPointOnSurf kernel;
  kernel.Init(sheet, u0, u1, v0, v1, 1e-11);
  int answered = 0;
  for (double x = 0.5; x < 5.5; x += 0.0731)
    for (double z : {0.2 * gap, 0.4 * gap, 0.6 * gap, 0.8 * gap}) {
      const gp_Pnt p(x, 2.0 + 0.1 * x, z);
      const double nearer = std::min(z, gap - z);
      kernel.Perform(p);
      ASSERT_TRUE(kernel.IsDone() && kernel.NbPoints() > 0);
      ASSERT_NEAR(kernel.LowerDistance(), nearer, 1e-3) << x << "," << z;
      const auto answer = seeded.foot(p);
      if (!answer) continue;
      ++answered;
      const gp_Pnt s = sheet->Value(answer->first, answer->second);
      EXPECT_NEAR(s.Distance(p), kernel.LowerDistance(), 1e-11) << x << "," << z;
      EXPECT_LT(s.Distance(kernel.NearestPoint()), 1e-7) << x << "," << z;
      EXPECT_LT(std::abs(s.Z() - (z < gap / 2 ? 0.0 : gap)), 1e-3) << x << "," << z;
    }
  EXPECT_GT(answered, 0);
}

// A point whose nearest foot lies beyond the face's widened box is left to the whole surface's
// search; the face's evaluator still answers it.
TEST(SurfaceFoot, APointNearestThePartOfTheSurfaceBeyondTheFaceIsLeftToTheWholeSearch) {
  int tried = 0;
  for (const char* file : {"bug27693_cornetta-step.stp", "trj6_k1-ec-214.stp", "bug24595_281390.stp", "splinecage.stp"}) {
    auto design = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(file));
    for (const auto& face : allFaces(design)) {
      if (!freeForm(face)) continue;
      const TopoDS_Face shape = shapeOf(face);
      const Handle(Geom_Surface) surface = BRep_Tool::Surface(shape);
      ParameterBox box;
      BRepTools::UVBounds(shape, box.u0, box.u1, box.v0, box.v1);
      const ParameterBox whole = wholeBox(surface, box);
      SeededSurfaceFoot seeded(surface, box, whole, periodOf(surface, true), periodOf(surface, false));
      const ParameterBox& d = seeded.domain();
      // Surface points well beyond the widened box, where the surface's range goes on.
      std::vector<std::pair<double, double>> beyond;
      if (periodOf(surface, true) == 0.0)
        for (double u : {d.u1 + 0.5 * (d.u1 - d.u0), d.u0 - 0.5 * (d.u1 - d.u0)})
          if (u > whole.u0 && u < whole.u1) beyond.emplace_back(u, 0.5 * (box.v0 + box.v1));
      if (periodOf(surface, false) == 0.0)
        for (double v : {d.v1 + 0.5 * (d.v1 - d.v0), d.v0 - 0.5 * (d.v1 - d.v0)})
          if (v > whole.v0 && v < whole.v1) beyond.emplace_back(0.5 * (box.u0 + box.u1), v);
      for (const auto& [u, v] : beyond) {
        const gp_Pnt p = surface->Value(u, v);
        const std::string what = std::string(file) + " at " + std::to_string(u) + "," + std::to_string(v);
        EXPECT_FALSE(seeded.foot(p)) << what;
        Ptr<Point2D> uv;
        ASSERT_TRUE(face->evaluator()->getParameterAtPoint(Point3D::create(p.X(), p.Y(), p.Z()), uv)) << what;
        EXPECT_LT(norm(pointAt(face->evaluator(), uv->x(), uv->y()) - V3{p.X(), p.Y(), p.Z()}), 1e-7) << what;
        EXPECT_FALSE(face->evaluator()->isParameterOnFace(uv)) << what;
        ++tried;
      }
    }
  }
  EXPECT_GT(tried, 0);
}

// The answer to a point does not depend on the points asked before it: the same foot asked the
// probes of a face in turn, and again the other way round, answers each bit for bit as a foot
// made for that point alone does, far points (whose search follows many samples down their
// lattice) among them.
TEST(SurfaceFoot, AnAnswerDoesNotDependOnTheQuestionsBeforeIt) {
  int compared = 0;
  for (const char* file : {"bug27693_cornetta-step.stp", "trj6_k1-ec-214.stp"}) {
    auto design = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(file));
    int index = -1;
    for (const auto& face : allFaces(design)) {
      ++index;
      if (!freeForm(face) || index % 3 != 0) continue;
      const TopoDS_Face shape = shapeOf(face);
      const Handle(Geom_Surface) surface = BRep_Tool::Surface(shape);
      ParameterBox box;
      BRepTools::UVBounds(shape, box.u0, box.u1, box.v0, box.v1);
      const ParameterBox whole = wholeBox(surface, box);
      const double up = periodOf(surface, true), vp = periodOf(surface, false);
      std::vector<gp_Pnt> points;
      for (const Probe& probe : probesOf(face, shape)) points.emplace_back(probe.p.x, probe.p.y, probe.p.z);
      SeededSurfaceFoot asked(surface, box, whole, up, vp);
      for (const bool backwards : {false, true})
        for (std::size_t i = 0; i < points.size(); ++i) {
          const gp_Pnt& p = points[backwards ? points.size() - 1 - i : i];
          const auto inTurn = asked.foot(p);
          SeededSurfaceFoot alone(surface, box, whole, up, vp);
          const auto fresh = alone.foot(p);
          const std::string what = std::string(file) + " face " + std::to_string(index) + " point " + std::to_string(i);
          ASSERT_EQ(inTurn.has_value(), fresh.has_value()) << what;
          if (!fresh) continue;
          EXPECT_EQ(inTurn->first, fresh->first) << what;
          EXPECT_EQ(inTurn->second, fresh->second) << what;
          ++compared;
        }
    }
  }
  EXPECT_GT(compared, 0);
}
