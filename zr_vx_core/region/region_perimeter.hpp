// The closed perimeter loops of a region (a group of faces meshed as one piece).
#pragma once

#include <stdexcept>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// A region without an outer perimeter to map a sheet on: no edge of it is used by one of its
// faces alone (a closed shell, or every face of a part), its loop is too short, what it would
// fill as a hole is an open rim of a tube, or its outline cannot be cut into four sides. Its
// message says which, for the log; the region road builds such a region face by face.
class NoOuterPerimeter : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RegionPerimeter {
  std::vector<Vec3> outer_loop;          // the same loop as loops[0]; at least 8 points
  std::vector<std::vector<Vec3>> loops;  // every loop, longest (before cleaning) first
};

// Samples every edge that exactly one face of the region uses (samples_per_edge divisions at
// join_tol = max(tol_cm, 1e-6)), chains the samples by end points within 4 join_tol, closes the
// chains whose ends meet and cleans them (points within 0.25 join_tol of the previous one, and a
// closing point within join_tol, dropped). Where several edges join a chain's end, the one on the
// same loop of its face as the edge at that end is taken, and a chain whose ends have met takes
// no more: a hole that touches its face's outline at a vertex stays a loop of its own. Open
// chains are logged and dropped. Loops are closed implicitly and keep the direction of the edge
// that seeded them. Throws NoOuterPerimeter "region perimeter edges not found" or "region
// perimeter loop too short", and std::runtime_error "region perimeter could not be closed after
// edge recovery (sampledSegments={}, openChains={})".
RegionPerimeter _region_perimeter_loop(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                       double samples_per_edge, double tol_cm);

}  // namespace zr_vx_core
