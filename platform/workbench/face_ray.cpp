/*
 * Intersects many lines with one trimmed face, preparing everything that does not depend on the
 * line once. The constructor picks one of three routes by the surface: a direct intersection for
 * analytic types, a sampled polyhedron for the others, or the kernel's face intersector where a
 * direction has no extent. On the first two routes, perform collects raw surface hits, has Impl
 * judge each against the trim, and sorts the survivors along the line. Part of the kept state is
 * filled in during perform without a lock, so calls on one object must not overlap.
 */
#include "platform/workbench/face_ray.hpp"

#include <BRepAdaptor_Surface.hxx>
#include <BRepTopAdaptor_TopolTool.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_BoundSortBox.hxx>
#include <Bnd_Box.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Line.hxx>
#include <IntCurveSurface_HInter.hxx>
#include <IntCurveSurface_IntersectionPoint.hxx>
#include <IntCurveSurface_ThePolygonOfHInter.hxx>
#include <IntCurveSurface_ThePolyhedronOfHInter.hxx>
#include <IntCurveSurface_ThePolyhedronToolOfHInter.hxx>
#include <IntCurvesFace_Intersector.hxx>
#include <Intf_Tool.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>

#include <algorithm>
#include <cmath>
#include <optional>

namespace platform::workbench {

namespace {

// Sample parameters along one direction: each C2 interval of the surface gets a share of the
// `count` samples in proportion to its length, at least one.
std::vector<double> intervalSamples(const Handle(BRepAdaptor_Surface)& s, bool along_u, int count) {
  // Breaking at the C2 interval ends puts a sample exactly on each break, so no facet of the
  // polyhedron spans one. With count 20 and intervals of length 1 and 3, the pieces are 5 + 1 = 6
  // and 15 + 1 = 16, giving 23 values with the closing end: rounding up lets the total exceed
  // count.
  const int n = along_u ? s->NbUIntervals(GeomAbs_C2) : s->NbVIntervals(GeomAbs_C2);
  TColStd_Array1OfReal ends(1, n + 1);
  if (along_u) {
    s->UIntervals(ends, GeomAbs_C2);
  } else {
    s->VIntervals(ends, GeomAbs_C2);
  }
  const double inverse = 1.0 / (ends(n + 1) - ends(1));
  std::vector<double> out;
  for (int i = 1; i <= n; ++i) {
    const double length = ends(i + 1) - ends(i);
    const int pieces = static_cast<int>(count * length * inverse) + 1;
    out.push_back(ends(i));
    const double step = length / pieces;
    double t = ends(i);
    // Stops one step short of the interval's end, which the next interval, or the final push, adds
    // exactly and without a duplicate.
    for (int j = 1; j < pieces; ++j) {
      t += step;
      out.push_back(t);
    }
  }
  out.push_back(ends(n + 1));
  return out;
}

// The kernel's arrays count from 1, hence the shift by one.
TColStd_Array1OfReal asArray(const std::vector<double>& values) {
  TColStd_Array1OfReal a(1, static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) a(static_cast<int>(i) + 1) = values[i];
  return a;
}

bool analytic(GeomAbs_SurfaceType t) {
  return t == GeomAbs_Plane || t == GeomAbs_Cylinder || t == GeomAbs_Cone || t == GeomAbs_Sphere || t == GeomAbs_Torus;
}

}  // namespace

// At most one of polyhedron and kernel is set; with both null the surface is analytic. perform
// tells the routes apart by these pointers.
struct FaceRay::Impl {
  TopoDS_Face face;
  double tolerance = 0.0;
  Handle(BRepAdaptor_Surface) surface;
  Handle(BRepTopAdaptor_TopolTool) trim;  // classifies at the smallest boundary tolerance
  Handle(BRepTopAdaptor_TopolTool) wide;  // at the largest, made when first needed
  std::unique_ptr<IntCurveSurface_ThePolyhedronOfHInter> polyhedron;
  std::unique_ptr<Bnd_BoundSortBox> sorted;
  // A surface with no extent along a direction: the kernel's own intersector answers.
  std::unique_ptr<IntCurvesFace_Intersector> kernel;

  struct Tolerances {
    double min2d, max2d, max3d;
  };
  std::optional<Tolerances> tolerances;

  // Gathers the smallest and largest tolerance over the face and its edges, once per face. The
  // classifiers take a single parameter tolerance, so the coarser direction decides: on a cylinder
  // of radius 10, 0.01 in space is about 0.001 in u but 0.01 in v, giving 0.01. max3d stays a
  // length in space, for the distance test in classify.
  const Tolerances& boundaryTolerances() {
    if (!tolerances) {
      double min3d = BRep_Tool::Tolerance(face), max3d = min3d;
      for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const double t = BRep_Tool::Tolerance(TopoDS::Edge(ex.Current()));
        min3d = std::min(min3d, t);
        max3d = std::max(max3d, t);
      }
      const double min_res = std::max(surface->UResolution(min3d), surface->VResolution(min3d));
      const double max_res = std::max(surface->UResolution(max3d), surface->VResolution(max3d));
      tolerances = Tolerances{std::max(min_res, tolerance), std::max(max_res, tolerance), max3d};
    }
    return *tolerances;
  }

  // The trim's verdict on a crossing of the surface: IN, ON, or OUT.
  TopAbs_State classify(const IntCurveSurface_IntersectionPoint& p) {
    const Tolerances& tol = boundaryTolerances();
    const gp_Pnt2d uv(p.U(), p.V());
    TopAbs_State state = trim->Classify(uv, tol.min2d);
    // With equal tolerances a second look could not differ, so OUT is final.
    if (state != TopAbs_OUT || !(tol.max2d > tol.min2d)) return state;
    // A separate tool is needed because a topology tool keeps the classifier built at its first
    // call's tolerance.
    if (wide.IsNull()) wide = new BRepTopAdaptor_TopolTool(surface);
    if (wide->Classify(uv, tol.max2d) != TopAbs_ON) return TopAbs_OUT;
    // On the trim at the largest tolerance: on it only where an edge passes that near in space.
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
      double first = 0.0, last = 0.0;
      // An edge without a curve in space (a degenerated one) fails the look-up as the kernel's does.
      const Handle(Geom_Curve) curve = BRep_Tool::Curve(TopoDS::Edge(ex.Current()), first, last);
      GeomAPI_ProjectPointOnCurve nearest(p.Pnt(), curve, first, last);
      // The count is tested first, since there is no lowest distance without a perpendicular foot
      // on the edge's range.
      if (nearest.NbPoints() > 0 && nearest.LowerDistance() <= tol.max3d) return TopAbs_ON;
    }
    return TopAbs_OUT;
  }
};

FaceRay::FaceRay(const TopoDS_Face& face, double tolerance) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.face = face;
  m.tolerance = tolerance;
  BRepAdaptor_Surface restricted;
  // Restricting to the face's parameter bounds makes the samples cover the face's own box instead
  // of the whole surface.
  restricted.Initialize(face, Standard_True);
  m.surface = new BRepAdaptor_Surface(restricted);
  m.trim = new BRepTopAdaptor_TopolTool(m.surface);
  if (analytic(m.surface->GetType())) return;
  // A sampled surface: as many samples as the kernel's intersector takes, 20 to 40 a direction,
  // shared out by the surface's proportions when one direction is a hundred times the other.
  const double u0 = m.surface->FirstUParameter(), u1 = m.surface->LastUParameter();
  const double v0 = m.surface->FirstVParameter(), v1 = m.surface->LastVParameter();
  int nu = std::clamp(m.trim->NbSamplesU(), 20, 40), nv = std::clamp(m.trim->NbSamplesV(), 20, 40);
  // Dividing each range by the parameter step of one unit of length gives approximate sizes in
  // space, so that u and v can be compared.
  const double du = (u1 - u0) / m.surface->UResolution(1.0), dv = (v1 - v0) / m.surface->VResolution(1.0);
  // Written as a negation so that a NaN size also goes to the kernel's intersector.
  if (!(du > 1e-7 && dv > 1e-7)) {
    m.kernel = std::make_unique<IntCurvesFace_Intersector>(face, tolerance);
    return;
  }
  // The budget stays at 1600 points. For du/dv = 400, nu starts at 800 and nv at 2, which becomes
  // 160 by 10; for 1/400, nu is 2, raised to 10, and nv is 160.
  if (std::max(du, dv) > std::min(du, dv) * 100.0) {
    nu = std::max(static_cast<int>(std::sqrt(du / dv) * 40), 10);
    nv = 1600 / nu;
    if (nv < 10) {
      nv = 10;
      nu = 160;
    }
  }
  if (m.surface->NbUIntervals(GeomAbs_C2) > 1 || m.surface->NbVIntervals(GeomAbs_C2) > 1) {
    const TColStd_Array1OfReal us = asArray(intervalSamples(m.surface, true, nu));
    const TColStd_Array1OfReal vs = asArray(intervalSamples(m.surface, false, nv));
    m.polyhedron = std::make_unique<IntCurveSurface_ThePolyhedronOfHInter>(m.surface, us, vs);
  } else {
    m.polyhedron = std::make_unique<IntCurveSurface_ThePolyhedronOfHInter>(m.surface, nu, nv, u0, v0, u1, v1);
  }
}

FaceRay::~FaceRay() = default;

bool FaceRay::perform(const gp_Lin& line, double from, double to, std::vector<Crossing>& out) {
  Impl& m = *impl_;
  out.clear();
  if (m.kernel) {
    m.kernel->Perform(line, from, to);
    if (!m.kernel->IsDone()) return false;
    for (int i = 1; i <= m.kernel->NbPnt(); ++i)
      out.push_back({m.kernel->UParameter(i), m.kernel->VParameter(i), m.kernel->WParameter(i), m.kernel->Pnt(i),
                     m.kernel->Transition(i), m.kernel->State(i)});
    return true;
  }
  IntCurveSurface_HInter hits;
  const Handle(GeomAdaptor_Curve) curve = new GeomAdaptor_Curve(new Geom_Line(line));
  double lo = from, hi = to;
  if (!m.polyhedron) {
    // The whole line is intersected here; hits beyond from and to are dropped in the loop below.
    hits.Perform(curve, m.surface);
  } else {
    // The stretch of the line within the sampled surface's box, widened by a twentieth.
    Intf_Tool clip;
    Bnd_Box stretch;
    clip.LinBox(line, m.polyhedron->Bounding(), stretch);
    // A line that misses the box is an answer, not a failure: true with no crossings.
    if (clip.NbSegments() == 0) return true;
    for (int k = 1; k <= clip.NbSegments(); ++k) {
      double a = clip.BeginParam(k), b = clip.EndParam(k);
      const double widen = 0.05 * (b - a);
      a -= widen;
      b += widen;
      if (b - a < 1e-10) {
        a -= 1e-10;
        b += 1e-10;
      }
      if (k == 1) {
        lo = a;
        hi = b;
      } else {
        // Several segments merge into one stretch from the lowest start to the highest end.
        lo = std::min(lo, a);
        hi = std::max(hi, b);
      }
    }
    if (lo > to || hi < from) return true;
    // A box stretch of 10 to 30 was widened to 9 to 31; asked from 0 to 20, it leaves 9 to 20.
    lo = std::max(lo, from);
    hi = std::min(hi, to);
    if (lo > hi - 1e-9) return true;
    // Two points suffice, as the curve is a straight line.
    const IntCurveSurface_ThePolygonOfHInter polygon(curve, lo, hi, 2);
    // The sorted facet boxes depend on the polyhedron alone, so later lines reuse them.
    if (!m.sorted) {
      m.sorted = std::make_unique<Bnd_BoundSortBox>();
      m.sorted->Initialize(IntCurveSurface_ThePolyhedronToolOfHInter::Bounding(*m.polyhedron),
                           IntCurveSurface_ThePolyhedronToolOfHInter::ComponentsBounding(*m.polyhedron));
    }
    hits.Perform(curve, polygon, m.surface, *m.polyhedron, *m.sorted);
  }
  if (!hits.IsDone()) return true;
  const bool reversed = m.face.Orientation() == TopAbs_REVERSED;
  // Going backwards while inserting before equal parameters keeps hits at the same w in the
  // kernel's order: of two at w = 5, the second goes in first and the first lands ahead of it.
  for (int i = hits.NbPoints(); i >= 1; --i) {
    const IntCurveSurface_IntersectionPoint& p = hits.Point(i);
    const TopAbs_State state = m.classify(p);
    if (state != TopAbs_IN && state != TopAbs_ON) continue;
    const double w = p.W();
    if (w < lo || w > hi) continue;
    IntCurveSurface_TransitionOnCurve transition = p.Transition();
    // The hit's transition refers to the surface's normal; a reversed face points the other way,
    // so entering and leaving swap, while a tangent contact has no side to swap.
    if (transition != IntCurveSurface_Tangent && reversed)
      transition = transition == IntCurveSurface_In ? IntCurveSurface_Out : IntCurveSurface_In;
    // Before the first crossing at or beyond it along the line.
    const auto at = std::find_if(out.begin(), out.end(), [&](const Crossing& c) { return c.w >= w; });
    out.insert(at, Crossing{p.U(), p.V(), w, p.Pnt(), transition, state});
  }
  return true;
}

}  // namespace platform::workbench
