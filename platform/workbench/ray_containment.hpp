#pragma once
// Containment of points in a closed solid from the nearest crossing of a ray with its faces.
//
// The kernel's solid classifier intersects a ray with every face and, where the ray passes near
// an edge, tests it against every edge before it trusts it; building it meshes every face of the
// body. Here each face has a box that surely holds it; a ray from the point meets only the faces
// whose boxes it passes, nearest first, and each of those is intersected exactly, with an
// intersector made for that face (face_ray.hpp) when a ray first reaches it. The first crossing decides: the ray
// leaves the solid there (the point is inside) or enters it (outside), as the face's outward
// normal, its surface normal turned by the face's orientation in the solid, says.
//
// A ray that cannot decide plainly is not trusted: a crossing at the point itself (a point on
// the boundary), one on or near a face's trim, one that grazes its face, or crossings at about
// the same distance that disagree. Then another direction is tried; when none decides, the
// caller asks the kernel's classifier.
#include <TopAbs_State.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pnt.hxx>

#include <memory>
#include <optional>

namespace platform::workbench {

class RayContainment {
 public:
  // `solid`: a closed solid with faces oriented to it (no internal or external faces). A ray is
  // searched up to `firstReach` first (negative: a hundredth of the solid's diagonal) and to
  // its end only when that stretch does not decide; the answers are the same for any reach.
  explicit RayContainment(const TopoDS_Shape& solid, double firstReach = -1.0);
  ~RayContainment();
  RayContainment(const RayContainment&) = delete;
  RayContainment& operator=(const RayContainment&) = delete;

  // Whether the solid is one this containment serves: a single solid whose faces are all
  // forward or reversed in it.
  static bool serves(const TopoDS_Shape& shape);

  // TopAbs_IN or TopAbs_OUT when a ray decides; none when every ray tried is unclear.
  std::optional<TopAbs_State> classify(const gp_Pnt& p);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::workbench
