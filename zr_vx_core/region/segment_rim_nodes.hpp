#pragma once
// The rim vertices of the cages built before a face that lie along one stretch of its edges: a
// face built after them divides that stretch on those vertices, so that the two cages meet on
// the same rim vertices there.
#include <cstddef>
#include <vector>

#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"

namespace zr_vx_core {

// How the rim runs along a stretch.
enum class RimCover {
  none,   // no rim point lies on it
  whole,  // the rim runs along it from end to end
  part,   // rim points lie on it, but the rim does not run along the whole of it
};

// The rim points along a stretch, from its start to its end (positions in CageRim::points).
struct StretchRimNodes {
  RimCover cover = RimCover::none;
  std::vector<std::size_t> points;  // set where `cover` is whole: the two ends and every point between
};

// The rim points of `rim` along the polyline `stretch` (from its start to its end; a closed one
// starts and ends at one point), each within `on_rim_tol` of it: the rim covers the stretch
// whole where a rim point lies at each of its ends and every two points next along it are
// joined by a rim edge, and then its points are the stretch's nodes in order. A stretch shorter
// than twice `on_rim_tol` has no nodes of its own to share and is never covered.
StretchRimNodes _rim_nodes_along(const std::vector<Vec3>& stretch, const CageRim& rim, double on_rim_tol);

}  // namespace zr_vx_core
