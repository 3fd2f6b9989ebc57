/*
 * Turns a cut into a fitted spline lying in a new sketch. The points are thinned first, one extra
 * point is placed beyond either end, and the whole row is converted from model to sketch space
 * before the fit. The short-cut check comes before the sketch is made, so that failure leaves
 * nothing behind.
 */
#include "zr_vx_core/host/cut_spline_sketch.hpp"

#include <algorithm>
#include <stdexcept>

#include "zr_vx_core/host/cut_polyline.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

using platform::Ptr;

CutSplineSketch _create_cut_spline_sketch_v161(const Ptr<platform::Component>& root_comp, const CutJobView& job,
                                               const std::vector<Vec3>& points, double extend_frac) {
  const double mesh_tol = job.mesh_tol;
  const auto pts = _decimate_open_polyline_v152(points, 64, std::max(mesh_tol * 0.02, CUT_DECIMATE_FLOOR));
  if (pts.size() < 2) throw std::runtime_error("cut polyline is too short");
  const double cut_length = std::max(_polyline_length3(pts), CUT_LENGTH_FLOOR);
  // With mesh_tol 0.01 and extend_frac 0.02, a 10 cm cut is extended by max(0.2, 0.05) = 0.2 cm at
  // both ends, while for a 1 cm cut the tolerance term wins with 0.05 cm.
  const double ext = std::max(cut_length * extend_frac, mesh_tol * 5.0);
  // Both directions run from the inner neighbour to the end point, that is outwards; reversed, the
  // extra points would fold the spline back over the cut.
  const Vec3 head_dir = _normalize(_sub(pts[0], pts[1]));
  const Vec3 tail_dir = _normalize(_sub(pts[pts.size() - 1], pts[pts.size() - 2]));
  std::vector<Vec3> fit;
  fit.reserve(pts.size() + 2);
  fit.push_back(_add(pts.front(), _scale(head_dir, ext)));
  fit.insert(fit.end(), pts.begin(), pts.end());
  fit.push_back(_add(pts.back(), _scale(tail_dir, ext)));

  auto sketches = root_comp->sketches();
  if (!sketches) throw platform::HostError("the root component has no sketches");
  Ptr<platform::Sketch> sketch = sketches->add(root_comp->xYConstructionPlane());
  if (!sketch) throw platform::HostError("the host made no sketch");
  // The name is a convenience: a host that refuses it does not cost the caller the sketch.
  absorb_failure([&] { sketch->name("ZR Neck Cut Curve"); });
  try {
    auto collection = platform::ObjectCollection::create();
    for (const auto& p : fit) {
      auto q = sketch->modelToSketchSpace(platform::Point3D::create(p[0], p[1], p[2]));
      if (!q) throw platform::HostError("the sketch converted no point");
      collection->add(q);
    }
    auto curves = sketch->sketchCurves();
    auto splines = curves ? curves->sketchFittedSplines() : nullptr;
    if (!splines) throw platform::HostError("the sketch has no fitted splines");
    auto spline = splines->add(collection);
    if (!spline) throw std::runtime_error("fitted spline creation failed");
    return {sketch, spline};
  } catch (...) {
    // A failing delete is absorbed so that the error rethrown below is the one that stopped the
    // spline.
    absorb_failure([&] { sketch->deleteMe(); });
    throw;
  }
}

}  // namespace zr_vx_core
