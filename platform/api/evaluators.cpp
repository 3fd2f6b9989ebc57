/*
 * Turns surface kinds into text and holds the non-pure members of the evaluator and surface
 * interfaces, leaving the evaluation itself to implementing classes.
 */
#include "platform/api/evaluators.hpp"

namespace platform {

std::string surfaceTypeName(SurfaceTypes type) {
  // Without a default label, a compiler can warn when a new enumerator has no case.
  switch (type) {
    case SurfaceTypes::PlaneSurfaceType: return "Plane";
    case SurfaceTypes::CylinderSurfaceType: return "Cylinder";
    case SurfaceTypes::ConeSurfaceType: return "Cone";
    case SurfaceTypes::SphereSurfaceType: return "Sphere";
    case SurfaceTypes::TorusSurfaceType: return "Torus";
    case SurfaceTypes::EllipticalCylinderSurfaceType: return "EllipticalCylinder";
    case SurfaceTypes::EllipticalConeSurfaceType: return "EllipticalCone";
    case SurfaceTypes::NurbsSurfaceType: return "Nurbs";
  }
  // Reached only by a value outside the enumerators, such as static_cast<SurfaceTypes>(8), since
  // the named ones run from 0 to 7.
  return "Unknown";
}

CurveEvaluator2D::~CurveEvaluator2D() = default;
std::string CurveEvaluator2D::objectType() const { return "CurveEvaluator2D"; }
CurveEvaluator3D::~CurveEvaluator3D() = default;
std::string CurveEvaluator3D::objectType() const { return "CurveEvaluator3D"; }
SurfaceEvaluator::~SurfaceEvaluator() = default;
std::string SurfaceEvaluator::objectType() const { return "SurfaceEvaluator"; }
Surface::~Surface() = default;
std::string Surface::objectType() const { return "Surface"; }

}  // namespace platform
