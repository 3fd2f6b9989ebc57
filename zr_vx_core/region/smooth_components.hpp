// Smooth groups of selected faces: edge-connected faces joined across edges whose dihedral stays
// within a crease angle.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"

namespace zr_vx_core {

struct SmoothComponentStats {
  std::int64_t interior_edges = 0;  // measured face pairs across shared edges
  std::int64_t crease_edges = 0;    // pairs turning by more than the crease angle (not joined)
  std::int64_t failed_edges = 0;    // pairs whose dihedral could not be measured (joined)
  double max_dihedral = 0.0;        // degrees, over the measured pairs
  double crease_deg = 20.0;         // the crease angle used
  std::int64_t groups = 0;          // number of groups returned
};

struct SmoothComponents {
  std::vector<std::vector<std::size_t>> groups;
  SmoothComponentStats stats;
};

// Groups of face positions (ascending within a group), largest total area first (equal areas in
// order of their smallest position). Two faces are joined across a shared edge when the edge's
// dihedral is at most crease_deg or cannot be measured; each later face on an edge is measured
// against the first face listing it. A face whose area cannot be read counts 0. Failures of the
// edge listing, the edge keys or the dihedral reach the caller.
SmoothComponents _smooth_region_components_v50(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                               double crease_deg = 20.0);

}  // namespace zr_vx_core
