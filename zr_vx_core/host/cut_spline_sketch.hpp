#pragma once
// The curve tool of the closest-point splits: a fitted 3-D spline through the cut, both ends
// extended tangentially so that the host's projection crosses the face boundary, in a new
// sketch of the root component named "ZR Neck Cut Curve". The caller owns the sketch.
#include <utility>
#include <vector>

#include "platform/api/design.hpp"
#include "platform/api/sketches.hpp"
#include "zr_vx_core/host/cut_job.hpp"

namespace zr_vx_core {

struct CutSplineSketch {
  platform::Ptr<platform::Sketch> sketch;
  platform::Ptr<platform::SketchFittedSpline> spline;
};

// Fits the spline through the decimated cut (at most 64 points) and two end points moved out
// by max(length x extend_frac, mesh_tol x 5) along the end segments. Fails with "cut polyline
// is too short" before anything is made, or "fitted spline creation failed"; when the points
// or the spline fail, the new sketch is deleted before the error goes on.
CutSplineSketch _create_cut_spline_sketch_v161(const platform::Ptr<platform::Component>& root_comp,
                                               const CutJobView& job, const std::vector<Vec3>& points,
                                               double extend_frac = 0.02);

}  // namespace zr_vx_core
