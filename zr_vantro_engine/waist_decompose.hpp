// Recursive decomposition of one region outline at its waists (necks): pieces are taken first
// in, first out; each piece of at least 24 points gets a neck preflight, an accepted waist is
// size-checked, its far end made a node, and the piece split along one faired surface chord into
// two sides that are queued in turn, until no piece has a waist left or a bound is reached.
// Pure geometry: no state between calls, no host calls, no logging.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "zr_vantro_engine/corner_waist.hpp"
#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// The position of a piece in the cut tree: (cut id, side) pairs from the first cut down, side 0
// for side a and 1 for side b. The whole outline has the empty lineage.
using WaistLineage = std::vector<std::pair<long long, int>>;

// One returned region outline (no 2-D outline when the call had none).
struct WaistPart {
  std::vector<Vec3> points3;
  std::optional<std::vector<Vec2>> points2;
};

// One accepted cut, numbered from 0 in acceptance order.
struct WaistCut {
  long long id = 0;
  WaistLineage parent_path;
  std::vector<Vec3> parent3;  // the cut piece after the far end's insertion
  std::optional<std::vector<Vec2>> parent2;
  std::vector<Vec3> side_a3;
  std::optional<std::vector<Vec2>> side_a2;
  std::vector<Vec3> side_b3;
  std::optional<std::vector<Vec2>> side_b2;
  std::vector<Vec3> cut_points;  // node ia, the chord's interior points, node ib
  NeckPreflight preflight;
};

// The waist diagnosis of one examined piece with its lineage.
struct WaistDiagnostic {
  NeckPreflight preflight;
  WaistLineage path;
};

// How one decomposition ended: the pieces it examined, whether a bound (the region count or the
// iteration count) left pieces unexamined, and the bounds it ran under (after truncation).
struct WaistDecomposeRun {
  long long examined = 0;
  bool bounded = false;
  long long max_regions = 0;
  long long max_iterations = 0;
};

struct WaistDecomposeOptions {
  double max_regions = 8;  // truncated, at least 2
  double neck_ratio = 0.18;
  double min_region_fraction = 0.06;     // of the whole outline's perimeter, at least 0
  std::optional<double> max_iterations;  // none: 4 x max_regions; truncated, at least 4
  std::vector<WaistCut>* cuts_out = nullptr;
  std::vector<WaistLineage>* part_paths_out = nullptr;
  // A cut the caller prescribes as two outline positions (truncated, taken modulo n); it
  // replaces the waist search of the whole outline.
  std::optional<std::vector<double>> first_cut_indices;
  std::vector<WaistDiagnostic>* diagnostics_out = nullptr;
  std::optional<PointTags> point_tags;  // used only with one tag per outline point
  std::vector<InteriorEdgePair> interior_edge_pairs;
  double interior_edge_tol = 0.0;
  WaistDecomposeRun* run_out = nullptr;
};

// Whether a fired waist leaves both sides big enough: each side's perimeter estimated with a
// straight cut (arc + width) must reach min_region_fraction x orig_per and 2.2 widths for the
// corner-break rule (5 widths for any other rule and for a prescribed cut).
bool waist_size_check_passes(const NeckPreflight& pf, double orig_per, double min_region_fraction);

// The identity of a piece: point count, closed perimeter and up to 12 sample points, rounded to
// 8 decimals (ties to even).
struct WaistSignature {
  std::size_t n = 0;
  double per = 0.0;
  std::vector<double> flat;
  auto operator<=>(const WaistSignature&) const = default;
};
WaistSignature waist_signature(const std::vector<Vec3>& points);

// Whether a decomposition that ended as `run` with `part_count` parts gives what one asked with
// the bounds of `options` would on the same outline, projection and rules: it ran under the same
// bounds, or it examined every piece without coming near the asked ones. Pieces are taken in the
// same order whatever the bounds, so a run that no bound stopped is the run of any bounds that
// allow its parts and its examined pieces.
bool waist_run_answers(const WaistDecomposeRun& run, std::size_t part_count,
                       const WaistDecomposeOptions& options);

// The region parts, in the order they were finished (breadth first over the cut tree), then the
// pieces a bound left pending. Errors: std::invalid_argument "manual waist selection requires two
// perimeter indices", "manual waist endpoints resolve to the same perimeter point", "manual waist
// chord does not stay inside the selected region", "manual waist selection would create a region
// below the minimum safe size", DegenerateInputError for a prescribed cut on a perimeter of zero
// length. Failures of the preflight and of an automatic split are absorbed (the piece stays
// whole); an EngineInterrupt always passes.
std::vector<WaistPart> decompose_by_waists(const std::vector<Vec3>& loop_pts,
                                           const std::optional<std::vector<Vec2>>& pts2,
                                           const To3dFn& to3d, const To2dFn& to2d,
                                           const SurfaceProjectFn& project,
                                           const WaistDecomposeOptions& options = {});

}  // namespace zr_vantro_engine
