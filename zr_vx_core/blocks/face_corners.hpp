// The four logical corners of a face: the places at which its outer loop is divided into the
// four sides of its block, each named as a location on a BRep edge (the edge's key and the
// arc-length fraction from the edge's start vertex), so that two faces sharing an edge name
// one place in one way.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/blocks/outer_loop.hpp"

namespace zr_vx_core {

struct CornerSpec {
  std::string physical_edge_key;
  // From the edge's start vertex (0.0) to its end vertex (1.0), rounded to 9 decimals.
  double canonical_arc_fraction = 0.0;
  bool operator==(const CornerSpec&) const = default;
};

struct FaceCornerInfo {
  std::int64_t raw_corners = 0;
  std::int64_t final_corners = 0;
  std::int64_t virtual_corners = 0;
  // "BRep junction corners", "virtual corner augmentation", "strongest-corner reduction";
  // "empty outer loop" or "outer-loop sampling failed" on the early results.
  std::string method;
  // The turn (degrees) at each item's first point; absent from the early results.
  std::optional<std::vector<double>> junction_angles;
};

// The fraction rounding shared by every user of corner fractions (9 decimal places).
double _corner_fraction_round(double f);

// Whether the loop runs its edge forward: the ends of the oriented polyline against the ends
// of the canonical one (ties count as forward). On a closed edge, whose ends coincide, the
// oriented polyline's second point decides: forward when it lies no farther from the
// canonical second point than from the canonical second-to-last point.
bool _loop_runs_edge_forward(const Polyline3& oriented, const Polyline3& canonical);

// The closed loop that the corners are chosen on: every item's points but its last, each
// point with its edge key and canonical fraction (clamped to [0, 1], not rounded), the loop
// index of each item's first point and the turn there. `usable` is false when an item was
// skipped (key missing from the cache, fewer than two points) or fewer than four points remain.
struct FaceCornerLoop {
  Polyline3 points;
  std::vector<std::pair<std::string, double>> refs;
  std::vector<std::int64_t> edge_start_indices;
  std::vector<double> junction_angles;
  bool usable = false;
};
FaceCornerLoop _face_corner_loop_v1752(const std::vector<OuterLoopEdge>& items,
                                       const EdgePolylineCache& physical_edge_cache);

// The face's corner specs (ascending loop order from the first item's first point) and its
// corner record. `items` is the face's outer loop as _face_outer_edges_v1751 gives it and
// `physical_edge_cache` the run's canonical edge polylines. Writes at most one log entry.
std::pair<std::vector<CornerSpec>, FaceCornerInfo> _face_corner_specs_v1752(
    const platform::Ptr<platform::BRepFace>& face, const std::vector<OuterLoopEdge>& items,
    const EdgePolylineCache& physical_edge_cache, double corner_deg = 32.0);

}  // namespace zr_vx_core
