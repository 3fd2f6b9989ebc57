// Surface and curve evaluators on the kernel's surfaces, p-curves and edge curves.
#include <BRepAdaptor_Curve.hxx>
#include <BRep_Tool.hxx>
#include <Extrema_ExtPC.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GCPnts_QuasiUniformDeflection.hxx>
#include <Geom2d_Curve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <GeomLib.hxx>
#include <Geom_Surface.hxx>
#include <Precision.hxx>
#include <Standard_Failure.hxx>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/workbench/face_geometry.hpp"
#include "platform/workbench/query_cache.hpp"

namespace platform::workbench {
namespace {

// Guards used on both sides of a kernel call: a NaN or infinite input is refused before it reaches
// the kernel, and a result that is not finite is reported as a failure instead of becoming a
// point.
bool finite2(double a, double b) { return std::isfinite(a) && std::isfinite(b); }
bool finite3(double a, double b, double c) { return finite2(a, b) && std::isfinite(c); }

// Brings x into [lo, lo + period) by whole periods (one computed step, no loop).
double wrapInto(double x, double lo, double period, double slack) {
  // The negated test also catches a NaN period. A direction without a period passes x through
  // unchanged.
  if (!(period > 0.0)) return x;
  // Subtracting the slack keeps a value that rounding put just below lo from jumping a whole turn.
  // With lo 0, period 10 and slack 1e-9, x = 23 gives k = 2 and 3, while x = -1e-10 gives k = 0
  // and stays. The result therefore lies in [lo - slack, lo + period - slack).
  const double k = std::floor((x - (lo - slack)) / period);
  return x - k * period;
}

// Answers for a face or for the untrimmed surface under it, depending on faceMode_. The mode
// changes the parameter range, closedness, the turn that parameters are wrapped into and the test
// for being on the face; points and normals are the same in both. Methods with an output pointer
// throw on a null argument, then reset the output, so a false return leaves it null.
class WbSurfaceEvaluator : public SurfaceEvaluator {
 public:
  // The parameter has been moved from once geometry_ is set, so the later initialisers read
  // through the member. That relies on geometry_ being declared before the members that use it.
  WbSurfaceEvaluator(std::shared_ptr<FaceGeometry> geometry, bool faceMode)
      : geometry_(std::move(geometry)), faceMode_(faceMode), info_(geometry_->info()), fu0_(geometry_->fu0),
        fu1_(geometry_->fu1), fv0_(geometry_->fv0), fv1_(geometry_->fv1) {
    if (info_.surface.IsNull()) throw HostError("the face has no surface");
  }

  Ptr<BoundingBox2D> parametricRange() override {
    if (faulted("SurfaceEvaluator.parametricRange")) return nullptr;
    if (faceMode_)
      return std::make_shared<BoundingBox2D>(Point2D::create(fu0_, fv0_), Point2D::create(fu1_, fv1_));
    return std::make_shared<BoundingBox2D>(Point2D::create(info_.u0, info_.v0),
                                           Point2D::create(info_.u1, info_.v1));
  }

  bool isClosedInU() override {
    if (faulted("SurfaceEvaluator.isClosedInU")) return false;
    return closed(info_.uPeriod, fu1_ - fu0_);
  }

  bool isClosedInV() override {
    if (faulted("SurfaceEvaluator.isClosedInV")) return false;
    return closed(info_.vPeriod, fv1_ - fv0_);
  }

  // Evaluates the surface without looking at the trim, so a parameter outside the face still gives
  // a point.
  bool getPointAtParameter(const Ptr<Point2D>& uv, Ptr<Point3D>& point) override {
    if (!uv) throw ArgumentError("SurfaceEvaluator.getPointAtParameter: no parameter");
    point.reset();
    if (faulted("SurfaceEvaluator.getPointAtParameter")) return false;
    if (!finite2(uv->x(), uv->y())) return false;
    try {
      const gp_Pnt p = info_.surface->Value(uv->x(), uv->y());
      if (!finite3(p.X(), p.Y(), p.Z())) return false;
      point = Point3D::create(p.X(), p.Y(), p.Z());
      return true;
    } catch (const Standard_Failure&) {
      return false;
    }
  }

  // The face's orientation plays no part: the normal is the surface's own, and a reversed face
  // gets no flipped one.
  bool getNormalAtParameter(const Ptr<Point2D>& uv, Ptr<Vector3D>& normal) override {
    if (!uv) throw ArgumentError("SurfaceEvaluator.getNormalAtParameter: no parameter");
    normal.reset();
    if (faulted("SurfaceEvaluator.getNormalAtParameter")) return false;
    return normalAt(uv->x(), uv->y(), normal);
  }

  // The point need not lie on the surface: it is projected to its nearest foot and the normal is
  // taken there. The foot is not wrapped, since a whole period does not change the normal.
  bool getNormalAtPoint(const Ptr<Point3D>& point, Ptr<Vector3D>& normal) override {
    if (!point) throw ArgumentError("SurfaceEvaluator.getNormalAtPoint: no point");
    normal.reset();
    if (faulted("SurfaceEvaluator.getNormalAtPoint")) return false;
    if (!finite3(point->x(), point->y(), point->z())) return false;
    try {
      double u = 0, v = 0;
      if (!project(gp_Pnt(point->x(), point->y(), point->z()), u, v)) return false;
      return normalAt(u, v, normal);
    } catch (const Standard_Failure&) {
      return false;
    }
  }

  bool getParameterAtPoint(const Ptr<Point3D>& point, Ptr<Point2D>& uv) override {
    if (!point) throw ArgumentError("SurfaceEvaluator.getParameterAtPoint: no point");
    uv.reset();
    if (faulted("SurfaceEvaluator.getParameterAtPoint")) return false;
    if (!finite3(point->x(), point->y(), point->z())) return false;
    try {
      const gp_Pnt p(point->x(), point->y(), point->z());
      double u = 0, v = 0;
      if (!project(p, u, v)) return false;
      // Wrapping is done here and not in FaceGeometry::project, because evaluators of both modes
      // can share one geometry while their ranges start at different values. For a face with u
      // from 5 to 8 on a period of 6.2832, a foot at u = 1 becomes 7.2832, inside the face's
      // range.
      const double uLo = faceMode_ ? fu0_ : info_.u0;
      const double vLo = faceMode_ ? fv0_ : info_.v0;
      u = wrapInto(u, uLo, info_.uPeriod, 1e-9);
      v = wrapInto(v, vLo, info_.vPeriod, 1e-9);
      uv = Point2D::create(u, v);
      return true;
    } catch (const Standard_Failure&) {
      return false;
    }
  }

  bool isParameterOnFace(const Ptr<Point2D>& uv) override {
    if (!uv) throw ArgumentError("SurfaceEvaluator.isParameterOnFace: no parameter");
    if (faulted("SurfaceEvaluator.isParameterOnFace")) return false;
    if (!finite2(uv->x(), uv->y())) return false;
    if (!faceMode_) {
      const double eps = 1e-9;
      // Without a trim, any finite value is accepted in a periodic direction; elsewhere the
      // surface's bounds apply, widened by eps for rounding.
      const bool uIn = info_.uPeriod > 0.0 || (uv->x() >= info_.u0 - eps && uv->x() <= info_.u1 + eps);
      const bool vIn = info_.vPeriod > 0.0 || (uv->y() >= info_.v0 - eps && uv->y() <= info_.v1 + eps);
      return uIn && vIn;
    }
    try {
      const TopAbs_State st = geometry_->trimState(gp_Pnt2d(uv->x(), uv->y()));
      // A parameter on the face's boundary, within the classifier's tolerance, counts as on the
      // face.
      return st == TopAbs_IN || st == TopAbs_ON;
    } catch (const Standard_Failure&) {
      return false;
    }
  }

 private:
  // The unit normal dS/du x dS/dv at (u, v), or false where the surface has none.
  bool normalAt(double u, double v, Ptr<Vector3D>& normal) const {
    if (!finite2(u, v)) return false;
    try {
      gp_Dir n;
      // The estimate can also give a normal where a derivative vanishes, as at the pole of a
      // sphere, where the plain cross product would be zero. Status 0 and 1 are accepted; a higher
      // one means no normal.
      if (GeomLib::NormEstim(info_.surface, gp_Pnt2d(u, v), 1e-9, n) > 1) return false;
      normal = Vector3D::create(n.X(), n.Y(), n.Z());
      return true;
    } catch (const Standard_Failure&) {
      return false;
    }
  }

  // Untrimmed, a direction with a period is closed. A face must also span the whole period: half a
  // cylinder spans 3.14 of 6.28 and is open in face mode, closed in surface mode.
  bool closed(double period, double faceSpan) const {
    if (!(period > 0.0)) return false;
    if (!faceMode_) return true;
    // The tolerance is relative for periods above 1 and stays at 1e-9 below that, so rounding in
    // the face's bounds does not open a full turn.
    return faceSpan >= period - 1e-9 * std::max(1.0, period);
  }

  bool project(const gp_Pnt& p, double& u, double& v) { return geometry_->project(p, u, v); }

  std::shared_ptr<FaceGeometry> geometry_;
  bool faceMode_;
  // Refers into the object geometry_ holds, so it is valid for as long as that pointer is kept.
  const SurfaceInfo& info_;
  double fu0_, fu1_, fv0_, fv1_;
};

class WbSurface : public Surface {
 public:
  explicit WbSurface(std::shared_ptr<FaceGeometry> geometry) : geometry_(std::move(geometry)) {}
  SurfaceTypes surfaceType() override {
    // A faulted query answers with the general type, the same answer surfaceTypeOf gives for a
    // surface it has no closer name for.
    if (faulted("Surface.surfaceType")) return SurfaceTypes::NurbsSurfaceType;
    return surfaceTypeOf(geometry_->face());
  }
  Ptr<SurfaceEvaluator> evaluator() override {
    if (faulted("Surface.evaluator")) return nullptr;
    // With caching on, the evaluators share this geometry and the projections it keeps. With it
    // off, each gets a fresh one, so nothing carries over between them.
    return makeSurfaceEvaluator(queryCaching() ? geometry_ : std::make_shared<FaceGeometry>(geometry_->face()));
  }

 private:
  std::shared_ptr<FaceGeometry> geometry_;
};

// Evaluates an edge's curve in the parameter plane of one face, in the direction the edge is
// oriented. The extents stay ascending for a reversed edge; eval mirrors the parameter instead.
class WbCoEdgeEvaluator : public CurveEvaluator2D {
 public:
  WbCoEdgeEvaluator(const TopoDS_Edge& edge, const TopoDS_Face& face)
      : opposed_(edge.Orientation() == TopAbs_REVERSED) {
    // A seam edge has two curves on the same face and the kernel picks one by orientation, so the
    // edge must be passed with the orientation it has in the face.
    curve_ = BRep_Tool::CurveOnSurface(edge, face, f_, l_);
    if (curve_.IsNull()) throw HostError("the coedge has no curve on its face");
  }
  bool getParameterExtents(double& s, double& e) override {
    if (faulted("CurveEvaluator2D.getParameterExtents")) return false;
    s = f_;
    e = l_;
    return true;
  }
  bool getPointAtParameter(double t, Ptr<Point2D>& point) override {
    point.reset();
    if (faulted("CurveEvaluator2D.getPointAtParameter")) return false;
    return eval(t, point);
  }
  // All or nothing: one parameter that fails empties the list, so points always match ts index by
  // index when true is returned.
  bool getPointsAtParameters(const std::vector<double>& ts, std::vector<Ptr<Point2D>>& points) override {
    points.clear();
    if (faulted("CurveEvaluator2D.getPointsAtParameters")) return false;
    for (double t : ts) {
      Ptr<Point2D> p;
      if (!eval(t, p)) {
        points.clear();
        return false;
      }
      points.push_back(p);
    }
    return true;
  }

 private:
  bool eval(double t, Ptr<Point2D>& point) const {
    if (!std::isfinite(t)) return false;
    try {
      // Mirrors t within the range for a reversed edge: with f_ = 2 and l_ = 5, t = 2 reads the
      // curve at 5 and t = 5 reads it at 2. t is not checked against the range.
      const gp_Pnt2d p = curve_->Value(opposed_ ? f_ + l_ - t : t);
      if (!finite2(p.X(), p.Y())) return false;
      point = Point2D::create(p.X(), p.Y());
      return true;
    } catch (const Standard_Failure&) {
      return false;
    }
  }
  Handle(Geom2d_Curve) curve_;
  double f_ = 0, l_ = 0;
  bool opposed_;
};

// Evaluates an edge in space along its curve's own direction. Unlike the coedge evaluator it
// ignores the edge's orientation, so parameters of the two need not run the same way.
class WbEdgeEvaluator : public CurveEvaluator3D {
 public:
  explicit WbEdgeEvaluator(const TopoDS_Edge& edge) : curve_(edge) {}
  bool getParameterExtents(double& s, double& e) override {
    if (faulted("CurveEvaluator3D.getParameterExtents")) return false;
    s = curve_.FirstParameter();
    e = curve_.LastParameter();
    return true;
  }
  bool getPointAtParameter(double t, Ptr<Point3D>& point) override {
    point.reset();
    if (faulted("CurveEvaluator3D.getPointAtParameter")) return false;
    // A host evaluator of a trimmed or singular curve may reject the exact ends of its range.
    if ((t == curve_.FirstParameter() || t == curve_.LastParameter()) &&
        Faults::instance().take("CurveEvaluator3D.getPointAtParameter.rangeEnds"))
      return false;
    return eval(t, point);
  }
  // Calls eval directly, so the range-ends fault of getPointAtParameter does not act here. A
  // failing parameter empties the whole list.
  bool getPointsAtParameters(const std::vector<double>& ts, std::vector<Ptr<Point3D>>& points) override {
    points.clear();
    if (faulted("CurveEvaluator3D.getPointsAtParameters")) return false;
    for (double t : ts) {
      Ptr<Point3D> p;
      if (!eval(t, p)) {
        points.clear();
        return false;
      }
      points.push_back(p);
    }
    return true;
  }
  bool getStrokes(double from, double to, double tolerance, std::vector<Ptr<Point3D>>& points) override {
    points.clear();
    if (faulted("CurveEvaluator3D.getStrokes")) return false;
    if (!finite3(from, to, tolerance) || !(tolerance > 0.0)) return false;
    try {
      const bool flip = from > to;
      // The sampling runs on an ascending range. For from = 3 and to = 1 it covers 1 to 3 and the
      // points are reversed afterwards, so the first one still belongs to `from`.
      const double a = flip ? to : from, b = flip ? from : to;
      if (b - a <= 0.0) {
        Ptr<Point3D> p;
        if (!eval(a, p)) return false;
        // An empty range still gives two points, as a stroke needs. The second is a copy, so
        // changing one object does not move the other.
        points = {p, p->copy()};
        return true;
      }
      GCPnts_QuasiUniformDeflection d(curve_, tolerance, a, b);
      if (!d.IsDone() || d.NbPoints() < 2) return false;
      // The kernel numbers its points from 1.
      for (int i = 1; i <= d.NbPoints(); ++i) {
        const gp_Pnt p = d.Value(i);
        points.push_back(Point3D::create(p.X(), p.Y(), p.Z()));
      }
      if (flip) std::reverse(points.begin(), points.end());
      // Under-sampled strokes: only the two end points come back (any fault kind).
      if (faulted("CurveEvaluator3D.getStrokes.endsOnly")) points = {points.front(), points.back()};
      return true;
    } catch (const Standard_Failure&) {
      // The failure may come after some points were added; a false return must not leave a partial
      // stroke.
      points.clear();
      return false;
    }
  }
  bool getLengthAtParameter(double from, double to, double& length) override {
    if (faulted("CurveEvaluator3D.getLengthAtParameter")) return false;
    if (!finite2(from, to)) return false;
    try {
      // The order of the two parameters does not matter and the length is never negative.
      length = std::abs(GCPnts_AbscissaPoint::Length(curve_, std::min(from, to), std::max(from, to)));
      return true;
    } catch (const Standard_Failure&) {
      return false;
    }
  }
  // Finds the nearest place on the edge, with no limit on distance: a point far from the curve
  // still gets a parameter, so the caller has to check the distance if it matters.
  bool getParameterAtPoint(const Ptr<Point3D>& point, double& parameter) override {
    if (!point) throw ArgumentError("CurveEvaluator3D.getParameterAtPoint: no point");
    if (faulted("CurveEvaluator3D.getParameterAtPoint")) return false;
    try {
      const gp_Pnt p(point->x(), point->y(), point->z());
      // The ends are measured first because the extrema search looks for perpendicular feet and
      // finds none past an end. On a straight edge from x = 0 to 10, the point x = 12 has squared
      // distances 144 and 4, so the last parameter is the answer.
      double best = p.SquareDistance(curve_.Value(curve_.FirstParameter()));
      double bestT = curve_.FirstParameter();
      const double dl = p.SquareDistance(curve_.Value(curve_.LastParameter()));
      // The comma joins both assignments under the if. On a tie the first parameter stays.
      if (dl < best) best = dl, bestT = curve_.LastParameter();
      Extrema_ExtPC ext(p, curve_);
      // If the search does not finish, the nearer end stands as the answer.
      if (ext.IsDone()) {
        for (int i = 1; i <= ext.NbExt(); ++i) {
          if (ext.SquareDistance(i) < best) {
            best = ext.SquareDistance(i);
            bestT = ext.Point(i).Parameter();
          }
        }
      }
      parameter = bestT;
      return true;
    } catch (const Standard_Failure&) {
      return false;
    }
  }

 private:
  bool eval(double t, Ptr<Point3D>& point) const {
    if (!std::isfinite(t)) return false;
    try {
      const gp_Pnt p = curve_.Value(t);
      if (!finite3(p.X(), p.Y(), p.Z())) return false;
      point = Point3D::create(p.X(), p.Y(), p.Z());
      return true;
    } catch (const Standard_Failure&) {
      return false;
    }
  }
  BRepAdaptor_Curve curve_;
};

}  // namespace

SurfaceTypes surfaceTypeOf(const TopoDS_Face& face) {
  Handle(Geom_Surface) s = BRep_Tool::Surface(face);
  if (s.IsNull()) return SurfaceTypes::NurbsSurfaceType;
  // The adaptor looks through a rectangular trim to the basis surface, so a trimmed plane still
  // counts as a plane. Types not listed here, such as extrusions and offsets, are reported as
  // NURBS.
  switch (GeomAdaptor_Surface(s).GetType()) {
    case GeomAbs_Plane: return SurfaceTypes::PlaneSurfaceType;
    case GeomAbs_Cylinder: return SurfaceTypes::CylinderSurfaceType;
    case GeomAbs_Cone: return SurfaceTypes::ConeSurfaceType;
    case GeomAbs_Sphere: return SurfaceTypes::SphereSurfaceType;
    case GeomAbs_Torus: return SurfaceTypes::TorusSurfaceType;
    default: return SurfaceTypes::NurbsSurfaceType;
  }
}

// Face mode: ranges and the on-face test follow the trimmed face. Throws HostError if the face has
// no surface.
Ptr<SurfaceEvaluator> makeFaceEvaluator(std::shared_ptr<FaceGeometry> geometry) {
  return std::make_shared<WbSurfaceEvaluator>(std::move(geometry), true);
}
// Surface mode: the same geometry, with the trim ignored.
Ptr<SurfaceEvaluator> makeSurfaceEvaluator(std::shared_ptr<FaceGeometry> geometry) {
  return std::make_shared<WbSurfaceEvaluator>(std::move(geometry), false);
}
Ptr<Surface> makeSurface(std::shared_ptr<FaceGeometry> geometry) {
  return std::make_shared<WbSurface>(std::move(geometry));
}
// Throws HostError when the edge has no curve on this face, so the two must belong together.
Ptr<CurveEvaluator2D> makeCoEdgeEvaluator(const TopoDS_Edge& edge, const TopoDS_Face& face) {
  return std::make_shared<WbCoEdgeEvaluator>(edge, face);
}
Ptr<CurveEvaluator3D> makeEdgeEvaluator(const TopoDS_Edge& edge) {
  return std::make_shared<WbEdgeEvaluator>(edge);
}

}  // namespace platform::workbench
