#pragma once
// Curve and surface evaluators, and the underlying surface of a face.
//
// Every evaluation answers (success, value) as a bool result with an out-parameter; on a false
// answer the out-parameter is left empty. A member may also throw HostError. An empty point
// handle given as an argument throws ArgumentError.
//
// Surface evaluators. A face offers two, and both work in the same parameter space (the
// surface's own):
// - The face's own evaluator (BRepFace::evaluator). Its parametricRange is the parameter box
//   of the trimmed face; isClosedInU / isClosedInV are true only when the face itself wraps
//   all the way round the surface in that direction (a seam runs across it).
//   isParameterOnFace gives the trim verdict: true for parameters inside the face or on its
//   boundary, false inside a hole or beyond the trim.
// - The underlying surface's evaluator (BRepFace::geometry()->evaluator()). Its
//   parametricRange is the whole surface's range (unbounded directions of planes, cylinders
//   and cones report about +-2e100, finite numbers that a box check should reject);
//   isClosedInU / isClosedInV say whether the surface closes on itself in that direction;
//   isParameterOnFace is true for parameters inside that range.
// Both evaluate on the untrimmed surface: getPointAtParameter and getNormalAtParameter accept
// any parameter pair, including pairs inside a hole, beyond the trim or slightly outside the
// range (the surface is extended). getParameterAtPoint projects the point onto the untrimmed
// surface and answers the parameters of the nearest surface point; in a closed direction the
// answer lies within one period starting at the evaluator's range minimum.
// Normals: both evaluators give the surface's own normal (dS/du x dS/dv, scaled to unit length),
// never flipped for the face's side. BRepFace::isParamReversed is true exactly where the face's
// outward direction is opposite to that normal; code that wants the outward normal negates the
// answer when the flag is set.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <vector>

#include "platform/api/geometry_types.hpp"

namespace platform {

// Kinds of surface as the host names them. Surfaces the host has no analytic kind for
// (swept, offset, spline) are NurbsSurfaceType.
enum class SurfaceTypes {
  PlaneSurfaceType,
  CylinderSurfaceType,
  ConeSurfaceType,
  SphereSurfaceType,
  TorusSurfaceType,
  EllipticalCylinderSurfaceType,
  EllipticalConeSurfaceType,
  NurbsSurfaceType,
};
// "Plane", "Cylinder", "Cone", "Sphere", "Torus", "EllipticalCylinder", "EllipticalCone", "Nurbs".
std::string surfaceTypeName(SurfaceTypes type);

// Kinds of model-space curve.
enum class Curve3DTypes {
  Line3DCurveType,
  Arc3DCurveType,
  Circle3DCurveType,
  Ellipse3DCurveType,
  EllipticalArc3DCurveType,
  NurbsCurve3DCurveType,
};

// A curve in a face's parameter space (the curve of a coedge), running in the coedge's own
// direction: t from start to end walks the coedge from its first to its last point.
class CurveEvaluator2D : public Base {
 public:
  ~CurveEvaluator2D() override;
  virtual bool getParameterExtents(double& startParameter, double& endParameter) = 0;
  virtual bool getPointAtParameter(double parameter, Ptr<Point2D>& point) = 0;
  virtual bool getPointsAtParameters(const std::vector<double>& parameters,
                                     std::vector<Ptr<Point2D>>& points) = 0;
  std::string objectType() const override;
};

// A model-space curve (the curve of an edge), in the edge's own direction: start to end runs
// from the edge's startVertex to its endVertex.
class CurveEvaluator3D : public Base {
 public:
  ~CurveEvaluator3D() override;
  virtual bool getParameterExtents(double& startParameter, double& endParameter) = 0;
  virtual bool getPointAtParameter(double parameter, Ptr<Point3D>& point) = 0;
  virtual bool getPointsAtParameters(const std::vector<double>& parameters,
                                     std::vector<Ptr<Point3D>>& points) = 0;
  // Points along the curve from `fromParameter` to `toParameter`, both end points included, in
  // parameter order, no farther than `tolerance` (cm) from the curve between neighbours.
  virtual bool getStrokes(double fromParameter, double toParameter, double tolerance,
                          std::vector<Ptr<Point3D>>& points) = 0;
  // Arc length between two parameters.
  virtual bool getLengthAtParameter(double fromParameter, double toParameter, double& length) = 0;
  // The parameter of the curve point nearest to `point`.
  virtual bool getParameterAtPoint(const Ptr<Point3D>& point, double& parameter) = 0;
  std::string objectType() const override;
};

class SurfaceEvaluator : public Base {
 public:
  ~SurfaceEvaluator() override;
  // u in x, v in y; see the top of this file for which box each evaluator gives.
  virtual Ptr<BoundingBox2D> parametricRange() = 0;
  virtual bool isClosedInU() = 0;
  virtual bool isClosedInV() = 0;
  virtual bool getPointAtParameter(const Ptr<Point2D>& parameter, Ptr<Point3D>& point) = 0;
  virtual bool getNormalAtParameter(const Ptr<Point2D>& parameter, Ptr<Vector3D>& normal) = 0;
  virtual bool getParameterAtPoint(const Ptr<Point3D>& point, Ptr<Point2D>& parameter) = 0;
  // The surface's own normal at the parameter of the untrimmed-surface point nearest to `point`,
  // exactly as getNormalAtParameter gives it there (also for points beside the trim or over a
  // hole). No success only where the surface has no normal (a degenerate point such as a cone's
  // apex) or the nearest point cannot be found.
  virtual bool getNormalAtPoint(const Ptr<Point3D>& point, Ptr<Vector3D>& normal) = 0;
  virtual bool isParameterOnFace(const Ptr<Point2D>& parameter) = 0;
  std::string objectType() const override;
};

// The underlying (untrimmed) surface of a face.
class Surface : public Base {
 public:
  ~Surface() override;
  virtual SurfaceTypes surfaceType() = 0;
  virtual Ptr<SurfaceEvaluator> evaluator() = 0;
  std::string objectType() const override;
};

}  // namespace platform
