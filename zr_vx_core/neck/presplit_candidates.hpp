#pragma once
// The candidate groups of selected faces that may need a split at a neck before conversion:
// every smooth connected group of two or more faces, then every face whose own outer loop is
// not a plain four-cornered patch. Reads host geometry only.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"

namespace zr_vx_core {

// Whether a single face must be considered for a pre-split: more than 4 outer edges, or else
// a corner count other than 4.
bool _needs_presplit_v1752(std::int64_t outer_edge_count, std::int64_t corner_count);

// The junctions of the face's outer loop (last edge back to the first included) that turn by
// at least `corner_deg`; 0 when the loop has fewer than two sampled edges.
std::int64_t _face_outer_corner_count_v1752(const platform::Ptr<platform::BRepFace>& face, double tol_cm,
                                            double corner_deg = 32.0);

// The candidate list (multi-face groups first, in the grouping's order, then single faces in
// selection order) and the grouping statistics. A smooth grouping that fails gives way to the
// edge-connected grouping (marked in the statistics and in each multi-face candidate).
std::pair<std::vector<PresplitCandidate>, PresplitGroupingStats> _presplit_candidate_groups_v1753(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces, double tol_cm, double corner_deg = 32.0,
    double crease_deg = 20.0);

}  // namespace zr_vx_core
