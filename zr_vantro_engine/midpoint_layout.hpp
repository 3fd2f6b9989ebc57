// Patch layouts of convex sub-regions: side resampling through a side cache shared by the
// sub-regions of one region, and the midpoint layout that fills a sub-region of N corners with N
// four-sided patches of k x k quads around one centre.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vantro_engine {

// A side named by the identities of its first and last item; the reversed pair names the same
// side walked the other way.
using SideKey = std::pair<const LoopItem*, const LoopItem*>;
// Resampled sides of one region build, by side key. Holding the lists keeps their items alive.
using SideCache = std::map<SideKey, ItemLoop>;

inline SideKey side_key_of(const ItemLoop& side) {
  return {side.front().get(), side.back().get()};
}

// One side (corner to corner, both included) resampled to max(2, count) items: its own first
// and last records, and count - 2 new ones (p3 by arc length along the 3-D polyline, projected
// unless every item of the side is locked; p2 at the same segment parameter; locked = all
// locked; forced false) spaced uniformly, or by turning in the "tolerance" and "curvature"
// spacing modes on fully locked sides of enough points. A key already cached returns the cached
// list (whatever `count`), its reversal the cached list reversed; a new list is stored under
// `side_key`. Throws DegenerateInputError for an empty side and for a one-item side with
// count >= 3. NODE_SPACING_MODE and NODE_SPACING_TOL are read at each call that builds a side.
ItemLoop _resample_side_items(const ItemLoop& side_items, long long count,
                              const SurfaceProjectFn& project, SideCache& cache,
                              const SideKey& side_key);

// Fills the closed sub-loop `loop` with corners at `corner_idxs` (loop order, N >= 3) with N
// patches of k x k quads meeting at one centre: appends exactly N k^2 quads to `mesh`. Sides
// are resampled to 2k + 1 items through `side_cache`, so a side shared with another sub-region
// of the same build gets the same records; shared records become one vertex. The centre, seam
// and interior points are laid out in the 2-D domain and lifted by to3d (then project when
// `lift_project`). Throws std::invalid_argument "sub-region has fewer than 3 corners" for N < 3
// and for k < 1, before any effect; errors of the callables and services pass through, leaving
// what was already added. Progress: "subregion_start", "side_resample", "patch_start",
// "patch_row", "subregion_complete".
void build_midpoint_layout(QuadMesh& mesh, const ItemLoop& loop,
                           const std::vector<long long>& corner_idxs, long long k,
                           const SurfaceProjectFn& project, const To3dFn& to3d,
                           SideCache& side_cache, const std::string& region_tag,
                           const To2dFn& to2d = {}, const ProgressFn& progress = {},
                           bool lift_project = true);

}  // namespace zr_vantro_engine
