// How far the cages that the region and per-face strategies add lie from the faces they stand
// for: each item's quads measured against its own faces as the block strategy measures its
// cage, five samples per quad projected onto the faces' tessellation, with the holes the item
// fills covered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/tri_projection.hpp"

namespace zr_vx_core {

struct BuildRunState;

// One cage's deviation from its faces (cm): the largest distance of the five samples of each
// quad, the largest distance of the middle of an edge on the cage's rim (where it meets the
// faces' edges and the cages beside it), and the number of surface samples.
struct CageDeviation {
  double surface = 0.0;
  double rim = 0.0;
  std::int64_t samples = 0;
};

// The closest-point projection that an item's cage is measured against: the tessellation of
// `faces` at a quarter of the fit tolerance (as the block strategy's), each loop of their
// outline but the longest covered by a fan, as the region build fills it. None when the faces
// give no tessellation.
ProjectionPtr _item_deviation_projection(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                         double fit_tol_cm);

// The deviation of the quads [first_quad, end) of `cage` from `projection`. Throws
// std::runtime_error when a sample cannot be projected.
CageDeviation _added_cage_deviation(const QuadObjBuilder& cage, std::size_t first_quad, const ProjectionPtr& projection);

// Measures what one item (a region, a face, a fallback grid) added to the run's two cages since
// the quad counts `first_quad` and `first_raw_quad`, against `faces`, and folds it into the
// run's totals; logs one line for the item and returns the output cage's deviation. An item
// whose cage cannot be measured leaves the run's verdict undetermined and returns none. The raw
// cage is the output cage where the item added no raw twin. `projection`, where given, is the
// one `_item_deviation_projection` made of `faces` already.
std::optional<CageDeviation> _measure_item_deviation(BuildRunState& s, const std::string& item,
                             const std::vector<platform::Ptr<platform::BRepFace>>& faces, std::size_t first_quad,
                             std::size_t first_raw_quad, const ProjectionPtr& projection = nullptr);

// Whether a cage of deviation `d` lies further from its faces than FAR_OFF_TOLERANCE_FACTOR
// times the limits that the run's tolerance sets for the surface and for the rims.
bool _cage_far_off_faces(const BuildRunState& s, const CageDeviation& d);

// Writes the run's totals into its accuracy record: the largest deviations of the output and the
// raw cages and whether each keeps within the run's tolerance (the rims within the shared-edge
// division tolerance where that is larger). Nothing when no item was measured.
void _record_cage_deviation(BuildRunState& s);

}  // namespace zr_vx_core
