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
// `uncertainty` is how far the figures may stray from the faces beyond what the measure at a
// quarter of the fit tolerance allows: 0, or the tolerance of the coarser tessellation they were
// measured on (see DeviationProjection).
struct CageDeviation {
  double surface = 0.0;
  double rim = 0.0;
  std::int64_t samples = 0;
  double uncertainty = 0.0;
};

// A face whose tessellation at a quarter of the fit tolerance would hold more triangles than
// this (a large curved face of a model some metres across) is measured on a coarser one: the
// finest whose triangles keep within it (_triangle_mesh_within).
inline constexpr std::int64_t DEVIATION_FACE_TRIANGLES = 1000000;

// The closest-point projection that an item's cage is measured against: the tessellation of
// `faces` at a quarter of the fit tolerance (as the block strategy's), each face's within
// `max_face_triangles`, each loop of their outline but the longest covered by a fan, as the
// region build fills it; no projection when the faces give no tessellation. `uncertainty_cm` is
// the largest tolerance of a face tessellated coarser than asked, 0 where none is: a distance
// measured on it lies within that of the distance to the faces.
struct DeviationProjection {
  ProjectionPtr projection;
  double uncertainty_cm = 0.0;
};
DeviationProjection _item_deviation_projection(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                               double fit_tol_cm,
                                               std::int64_t max_face_triangles = DEVIATION_FACE_TRIANGLES);

// The deviation of the quads [first_quad, end) of `cage` from `projection`. Throws
// std::runtime_error when a sample cannot be projected.
CageDeviation _added_cage_deviation(const QuadObjBuilder& cage, std::size_t first_quad, const ProjectionPtr& projection);

// Measures what one item (a region, a face, a fallback grid) added to the run's two cages since
// the quad counts `first_quad` and `first_raw_quad`, against `faces`, and folds it into the
// run's totals; logs one line for the item and returns the output cage's deviation. An item
// whose cage cannot be measured leaves the run's verdict undetermined and returns none. The raw
// cage is the output cage where the item added no raw twin. `made`, where it holds a
// projection, is the one `_item_deviation_projection` made of `faces` already. An item measured
// on a coarser tessellation logs a second line that says so.
std::optional<CageDeviation> _measure_item_deviation(BuildRunState& s, const std::string& item,
                             const std::vector<platform::Ptr<platform::BRepFace>>& faces, std::size_t first_quad,
                             std::size_t first_raw_quad, const DeviationProjection& made = {});

// Whether a cage of deviation `d` lies further from its faces than FAR_OFF_TOLERANCE_FACTOR
// times the limits that the run's tolerance sets for the surface and for the rims, however far
// its uncertainty lets the figures stray.
bool _cage_far_off_faces(const BuildRunState& s, const CageDeviation& d);

// Writes the run's totals into its accuracy record: the largest deviations of the output and the
// raw cages and whether each keeps within the run's tolerance (the rims within the shared-edge
// division tolerance where that is larger), as far as the largest uncertainty of the items
// measured settles it: met where the figures keep within the limits by that much, not met where
// they pass them by more, undetermined between. Nothing when no item was measured.
void _record_cage_deviation(BuildRunState& s);

}  // namespace zr_vx_core
