#pragma once
// Parameter boxes: the rectangle of surface parameters that the trimmed region of one face
// occupies, from the samples of its outer loop or from its display mesh.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/geometry.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// (u0, u1, v0, v1): the U interval, then the V interval (never u0, v0, u1, v1).
using UvBox = std::array<double, 4>;

// (box or no value, label naming the source of the box or why there is none):
//   "outer-loop UV bbox / samples={}", "outer loop UV unavailable", "outer loop interval failed",
//   "outer loop bbox degenerate", "mesh UV bbox", "mesh UV unavailable",
//   "mesh UV interval failed".
struct UvBoxResult {
  std::optional<UvBox> box;
  std::string label;
};

// False for no box, for an entry that is not finite or has |x| >= 1e100, and for a span
// |u1 - u0| or |v1 - v0| of 1e-12 or less.
bool _bbox_is_valid(const std::optional<UvBox>& bbox);
// A sequence form of the box: empty is false; any length other than four throws
// std::invalid_argument.
bool _bbox_is_valid(const std::vector<double>& bbox);

// Each interval widened on both sides by frac * max(span, 1.0); neither tested nor reordered.
UvBox _expand_uv_bbox(const UvBox& bbox, double frac);

// The box of the outer loop's parameter samples; in periodic directions the shortest covering
// interval, starting inside the surface's range (its end may lie beyond the range). Tested with
// _bbox_is_valid. Failures of the evaluator read and of the sampling reach the caller.
UvBoxResult _uv_bbox_from_outer(const platform::Ptr<platform::BRepFace>& face,
                                double samples_per_coedge, double tol_cm);

// The box of the face's display mesh at a 0.002 cm surface tolerance: texture coordinates
// (surface parameters), else every node inverted on the face's evaluator. A failure of the
// mesh calculation is logged once ("mesh UV bbox failed: {}"). The box is not tested here.
UvBoxResult _uv_bbox_from_mesh(const platform::Ptr<platform::BRepFace>& face);

}  // namespace zr_vx_core
