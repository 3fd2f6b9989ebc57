// A tube with a window across its seam: a face wrapped once round a periodic surface whose outline
// comes back to the seam four times, so that the band along each rim runs all the way round while
// between the two bands the face spans less than a turn. Its one loop is no disk a four-sided grid
// can cover (its lattice folds into bow-ties round the window); three lattices can: the two bands
// round the rims and the panel between them, meeting on shared nodes along the straight cuts that
// part them and across the seam.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// One vertex of a cage built beside the tube on one of its rims: its parameter round the period
// (the face's own, any turn of it) and its point.
struct TubeRimVertex {
  double w = 0.0;
  Vec3 point{};
};

// The vertices that cages built beside the tube have laid all the way round its rims, each ring
// in any order (empty where no cage rings that rim).
struct TubeRimRings {
  std::vector<TubeRimVertex> first, second;
};

// The cage of such a face: cells about `cell_cm` long (every side piece at least one cell, at most
// max_face_div), one vertex per lattice node, every quad facing the way the face does at its
// centre. With `rings`, a rim that a ring lies on (its vertices on the rim's curve within
// `on_rim_tol`, one of them on the seam) is divided at the ring's vertices, which become the
// cage's own there, so that the cage beside it meets the tube on the same vertices; the band
// along it and the panel take as many cells across, the cells along the tube about the ring's
// step. Where no sound cage has them, the rings are not used. No value for a face of another
// shape (more than one loop, a surface closed in neither direction, an outline that meets its
// seam other than four times as above), or when a quad comes out smaller than the cell test at
// fit_tol_cm allows, a bow-tie, crossing another quad, off the face at its centre or facing
// against the others. Fails only on a cancellation.
std::optional<zr_vantro_engine::QuadMesh> _windowed_tube_cage(const platform::Ptr<platform::BRepFace>& face,
                                                              double cell_cm, std::int64_t max_face_div,
                                                              double fit_tol_cm, const TubeRimRings* rings = nullptr,
                                                              double on_rim_tol = 0.0);

// Whether the outline of `face` has that shape: one loop on a surface closed in one direction
// that comes back to its seam four times, the two bands round its rims and a window between
// them. The cage may still fail its checks. Fails only on a cancellation.
bool _has_window_across_seam(const platform::Ptr<platform::BRepFace>& face);

}  // namespace zr_vx_core
