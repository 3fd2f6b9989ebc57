#pragma once
// Sampling a face's outer trim loop into parallel sequences of parameter pairs and model points,
// in loop order, joined across coedges, continuous across periodic seams, without a closing
// duplicate.
#include <optional>
#include <vector>

#include "platform/api/geometry.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Samples of one coedge, in the coedge's direction, both ends included, neither unwrapped nor
// cleaned; uvs[k] and pts[k] describe the same sample.
struct CoedgeSamples {
  std::vector<Vec2> uvs;
  std::vector<Vec3> pts;
};

// The outer loop of one face: parameter pairs (unwrapped across seams, so they may leave the
// surface's base range) and model points (cm), in loop order. Empty when the face has no usable
// outer loop. `gaps` counts the coedges of the loop that gave fewer than two samples and were
// left out: the samples then jump across the missing coedge, and callers that need a closed
// boundary must not take such a loop as complete.
struct OuterBoundarySamples {
  std::vector<Vec2> uvs;
  std::vector<Vec3> pts;
  int gaps = 0;
};

// The loop flagged outer; else loop 0 when the face has loops; else, or when the loops cannot
// be read, no value. Never fails.
platform::Ptr<platform::BRepLoop> _outer_loop(const platform::Ptr<platform::BRepFace>& face);

// The loop's coedges in `next` order when the chain yields exactly count() distinct coedges;
// else in the collection's order; empty when neither can be read. Never fails.
std::vector<platform::Ptr<platform::BRepCoEdge>> _ordered_coedges(
    const platform::Ptr<platform::BRepLoop>& loop);

// max(2, trunc(n)) equal parameter steps along the coedge's parameter-space curve, each pair
// evaluated on `face_eval`; when that gives fewer than two samples, along the edge's model
// curve (run in the coedge's direction) with each point inverted on `face_eval`. Failures are
// logged ("coedge UV sample failed: {}", "coedge 3D fallback failed: {}") and cost the samples
// concerned only. Never fails.
CoedgeSamples _sample_coedge_uv(const platform::Ptr<platform::BRepCoEdge>& coedge,
                                const platform::Ptr<platform::SurfaceEvaluator>& face_eval,
                                double n);

// The outer loop of `face` sampled on the face's own evaluator with `samples_per_coedge` steps
// per coedge, joined with the tolerance max(tol_cm, 1e-7) cm, unwrapped, cleaned of samples
// within the tolerance of the last kept one, and without a closing duplicate. Each coedge is
// turned to start at the end of the one before it; with `closed_coedges_as_they_run`, one that
// ends where it starts (a tube's rim circle) keeps the way its coedge runs instead: which of its
// ends lies nearer is rounding noise, and a rim turned the wrong way winds the unwrapped loop
// round the period once more. A failure reading the face's evaluator or unwrapping the samples
// reaches the caller.
OuterBoundarySamples _sample_outer_boundary(const platform::Ptr<platform::BRepFace>& face,
                                            double samples_per_coedge, double tol_cm,
                                            bool closed_coedges_as_they_run = false);

// The diagonal of the bounding box of the finite points (cm); 1.0 when there are none.
double _estimate_outer_diag_cm(const std::vector<Vec3>& outer_pts);
double _estimate_outer_diag_cm(const std::optional<std::vector<Vec3>>& outer_pts);

}  // namespace zr_vx_core
