// The region quad mesher: the closed perimeter of one trimmed region becomes a quad-only cage
// whose quad count is fixed before any interior vertex exists. The loop is decomposed into
// convex sub-regions (or taken whole with the caller's corners), each sub-region's corners are
// completed or reduced, one division count k is chosen for the whole region under a quad
// budget, a single four-cornered region becomes one tensor patch and every other sub-region a
// midpoint layout of N k^2 quads, and the cage is relaxed on the surface under an update budget.
//
// Values the caller gives as counts ("truncated") are taken as numbers and cut toward zero, as
// the region build hands them on; a value that is not a finite number fails the conversion.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zr_vantro_engine/decompose.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/outline_tongues.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vantro_engine {

// The region's layout domain as the caller knows it: one 2-D point per perimeter point, the lift
// to the surface and, when known, the way back. Without to2d (the two-entry form) the
// decomposition skips fairing its cuts and only the tensor layout can fill the region.
struct RegionMeshMapping {
  std::vector<Vec2> pts2;
  To3dFn to3d;
  To2dFn to2d;  // empty: the two-entry form
};

// The region's loop and mapping as the mesher and the estimate use them.
struct RegionLoop {
  ItemLoop loop;
  To3dFn to3d;
  To2dFn to2d;
  bool lift_project = true;  // true for the best-fit plane: lifted points still need projecting
};

// No mapping: the best-fit plane of the perimeter (make_plane_mapping) and make_loop. With a
// mapping: one locked, unforced item per perimeter point with p2 = the mapping's 2-D point.
// Raises std::invalid_argument "mapping: 2-D and 3-D perimeter lengths differ" for differing
// point counts and "mapping: to3d is missing" for a mapping without a lift; DegenerateInputError
// for an empty perimeter without a mapping.
RegionLoop _region_mesh_loop(const std::vector<Vec3>& perimeter_pts3,
                             const std::optional<RegionMeshMapping>& mapping);

// Half the 3-D length of the longest side (corner to next corner, wrapping) over all pieces.
double _longest_half_side(const std::vector<ConvexPiece>& pieces);

// k from the longest half side: with k given, k truncated; else ceil(longest_half / cell) with
// cell = target_cell when positive, else longest_half / 8 (1.0 when that is 0), at least 1e-12;
// then bounded to 2 .. max(2, k_max truncated).
long long _region_division_count(double longest_half, std::optional<double> target_cell,
                                 std::optional<double> k, double k_max);

// Everything but the perimeter and the projection, with the defaults of a direct call. The region
// build passes reflex 28, its corner threshold, relax_update_budget 60000, max_subregions 32,
// max_corners 4 for four-cornered regions, its forced corners and grid and its part budget.
struct RegionMeshOptions {
  std::optional<double> target_cell;  // cm; none, 0 or negative: derived (longest half side / 8)
  std::optional<double> k;            // explicit division count; none: from target_cell
  double corner_thresh_deg = 32.0;
  double reflex_thresh_deg = 28.0;
  double relax_iters = 40;
  double k_max = 24;  // below 2 counts as 2
  std::optional<RegionMeshMapping> mapping;
  std::function<Vec3(const Vec3&)> normal_at;  // empty: corners from the 2-D outline
  bool split_necks = true;
  std::optional<double> quad_budget;  // none, 0 or negative: no limit; below 16 counts as 16
  ProgressFn progress;
  std::optional<double> relax_update_budget = 80000.0;  // none: no cap; negative counts as 0
  double max_subregions = 32;                           // clamped to 1 .. 64
  std::optional<double> max_corners;                    // none or 0: no limit
  std::optional<std::vector<double>> forced_corners;    // perimeter positions
  std::optional<std::vector<double>> forced_grid;       // (cu, cv), only with forced corners
  // Perimeter positions of the outline's own sharp corners (a four-edged face's vertices): a
  // sub-region whose corner search finds fewer than three and that holds all of them takes them
  // as its corners instead of completing its set, so that a short side the search sees as one
  // corner (a narrow strip's end) keeps its ends where the faces beside it meet.
  std::optional<std::vector<double>> outline_corners;
  // Thin tongues of the perimeter (outline_tongues.hpp) are cut off at their bases before the
  // decomposition; not with forced corners, which name perimeter positions.
  bool trim_thin_tongues = false;
  // The caller moves the cage's open rim after the build (the region build's cage of a region
  // whose walled holes it opens takes the vertices of the cages beside it on its rims): with a
  // normal_at, a first row along that rim laid a small part of a cell high is relaxed further,
  // pass by pass while the passes raise it, so that those moves do not fold it over.
  bool raise_rim_slivers = false;
};

struct SubRegionInfo {
  long long corners = 0;          // corner count after normalisation
  bool augmented = false;         // the corner set was completed
  long long boundary_points = 0;  // items of the sub-loop
};

// What a build did. Its keys, in order, are those keys() lists: `layout` and `tensor_cu_cv`
// appear only after a tensor layout.
struct LayoutInfo {
  std::vector<SubRegionInfo> sub_regions;
  long long k = 0;                // the division count the layouts used
  long long requested_k = 0;      // after the k_max bound, before the quad budget
  long long patch_factor = 0;     // sum of the corner counts; 1 after a tensor layout
  long long patch_count = 0;      // the same
  long long estimated_quads = 0;  // patch factor (as planned) x k^2
  long long predicted_quads = 0;  // the same
  std::optional<long long> quad_budget;  // the effective budget
  bool budget_limited = false;    // the budget lowered k
  bool k_reduced = false;         // the same
  long long decompose_calls = 0;  // 0 with forced corners
  long long decompose_leaves = 0;
  long long relax_iters_requested = 0;
  std::vector<OutlineTongue> trimmed_tongues;  // cut off the perimeter (not among keys())
  // Sub-regions whose corners the max_corners cap reduced (not among keys()): with none, the
  // same layout without the cap is this one. No value from a mesher that does not count them.
  std::optional<long long> corners_capped;
  std::optional<std::string> layout;         // "tensor4"
  std::optional<GridSize> tensor_cu_cv;      // the tensor grid
  long long relax_iters = 0;      // sweeps performed
  long long relax_actual = 0;     // the same
  long long vertices = 0;
  long long quads = 0;

  std::vector<std::string> keys() const;
};

// Builds the cage of one region perimeter (closed, no closing duplicate). Raises
// LayoutComplexityError "region perimeter has fewer than 3 points", the decomposition's budget
// errors, "quad decomposition produced too many regions ({}/{})", "sub-region has fewer than 3
// usable corners", "sub-region corner count is excessive ({})", "minimum quad layout exceeds
// generation budget (patches={}, minimum={}, budget={})" and "generated quad count exceeded the
// precomputed bound ({}>{})"; std::invalid_argument for a mapping that does not fit and "midpoint
// layout needs to2d ..." when a sub-region needs the midpoint layout and the mapping has no
// to2d. Absorbed: unreadable forced corners (the loop is decomposed), a failing corner reduction
// (the corners stay), a failing tensor attempt (fresh cage and side cache, midpoint layout);
// an EngineInterrupt always passes. Progress: "decompose_start", "decompose_complete",
// "layout_plan", the layouts' and the relaxation's own stages, "build_complete".
std::pair<QuadMesh, LayoutInfo> build_region_ngon_quadmesh(const std::vector<Vec3>& perimeter_pts3,
                                                           const ProjectFn& project,
                                                           const RegionMeshOptions& options = {});

// The k the mesher requests for the same perimeter, mapping, thresholds, target_cell and k_max
// when it gets no k, no forced corners and no corner limit and both decompositions stay within
// their budgets (the estimate's decomposition has the default budget of 96 calls and 32 leaves).
// Decomposes and completes short corner sets; builds no cage. Errors of the decomposition and
// of the mapping pass through.
long long estimate_region_k(const std::vector<Vec3>& perimeter_pts3, const SurfaceProjectFn& project,
                            std::optional<double> target_cell = std::nullopt, double k_max = 24,
                            const std::optional<RegionMeshMapping>& mapping = std::nullopt,
                            const std::function<Vec3(const Vec3&)>& normal_at = nullptr,
                            double corner_thresh_deg = 32.0, double reflex_thresh_deg = 28.0,
                            bool split_necks = true);

}  // namespace zr_vantro_engine
