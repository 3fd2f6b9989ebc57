// Cutting one region outline at a waist: the faired surface chord between the waist's ends, the
// split of the outline into two closed sides that share that chord, and the insertion of a
// part-way far end as a real outline node so that the split can work on node indices.
// Pure geometry: no state, no logging; the caller's functions run on the caller's thread.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "zr_vantro_engine/corner_waist.hpp"
#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// The interior points of a chord from `a3` to `b3` that lies on the surface: the straight model
// chord and (with `a2`, `b2` and `to3d`) the straight domain path, each sampled at
// max(2, int(divisions)) segments, projected and faired by max(0, int(relax_iters)) Gauss-Seidel
// sweeps of neighbour averaging and re-projection; the shorter wins (the model chord on a tie).
// `divisions` and `relax_iters` are truncated toward zero. Failures of `to3d` and `project` pass
// through; a missing `project` raises std::bad_function_call.
std::vector<Vec3> fair_surface_chord(const Vec3& a3, const Vec3& b3, const std::optional<Vec2>& a2,
                                     const std::optional<Vec2>& b2, const To3dFn& to3d,
                                     const SurfaceProjectFn& project, double divisions = 24,
                                     double relax_iters = 60);

// One side of a split outline. `tags` is present only when the split was given one tag per
// outline point (outline points keep theirs, chord points carry none).
struct SplitSide {
  std::vector<Vec3> points3;
  std::optional<std::vector<Vec2>> points2;
  std::optional<PointTags> tags;
};

// The number of chord segments a split of an outline of n points uses: one per 20 points,
// clamped to 8 .. 48.
long long neck_split_divisions(std::size_t n);

// Splits the closed outline `loop_pts` between nodes `ia` and `ib` (taken modulo n, floored)
// along one faired surface chord. Side a walks ia forward to ib and returns along the chord
// reversed; side b walks ib forward to ia and then the chord in its own order (from the ia end).
// Raises std::invalid_argument "region perimeter is too short to split" (fewer than 4 points),
// "waist endpoints are identical", IndexError for a `pts2` shorter than the outline; failures of
// the fairing and of `to2d` pass through.
std::pair<SplitSide, SplitSide> split_region_at_neck(const std::vector<Vec3>& loop_pts,
                                                     const std::optional<std::vector<Vec2>>& pts2,
                                                     const To3dFn& to3d, const To2dFn& to2d,
                                                     const SurfaceProjectFn& project, long long ia,
                                                     long long ib,
                                                     const std::optional<PointTags>& tags = std::nullopt);

// The outline after a part-way far end of a fired waist has been made a node.
struct WaistEndpointInsertion {
  std::vector<Vec3> pts3;
  std::optional<std::vector<Vec2>> pts2;
  std::optional<PointTags> tags;
  NeckPreflight preflight;
  bool inserted = false;  // false: the four values are the inputs, unchanged
};

// Inserts the far end (`ib_point3`, `ib_point2`) of `preflight` after node `ib_segment` when
// `ib_exact` is false and the point lies farther than 1e-9 cm from both ends of its segment; the
// new node takes the tag of the segment's first node, `ia` moves up when it lay after the
// segment, `ib` names the new node. Unchanged when the far end is exact, missing, off the
// outline's segments, or when a 2-D outline is given without the point's domain image.
WaistEndpointInsertion insert_waist_endpoint_v1798(const std::vector<Vec3>& pts3,
                                                   const std::optional<std::vector<Vec2>>& pts2,
                                                   const NeckPreflight& preflight,
                                                   const std::optional<PointTags>& tags = std::nullopt);

}  // namespace zr_vantro_engine
