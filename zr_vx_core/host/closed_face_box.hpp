// A face that closes on itself (a sphere and the like: its only edges are seams and the
// degenerate edges at its poles) laid out as the six patches of a box round it. No single
// four-sided grid wraps such a face without folding at its poles; the box has no pole.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/api/brep.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vx_core {

// True when every edge of `face` is a seam of the face (used twice by its own loops) or
// degenerate (shorter than 1e-7 cm), so that the face alone is a closed surface. Never fails:
// an edge that cannot be read makes the answer false.
bool _face_closes_on_itself(const platform::Ptr<platform::BRepFace>& face);

// The box cage of a face that closes on itself: the face's bounding box divided into
// `divisions` cells along each edge, every lattice point of its six sides projected onto the
// face with the face's evaluator, one shared vertex per lattice point, quads facing out of the
// face. No value when the box does not cover the face as one unfolded sheet: a projection
// fails or leaves the face, a quad comes out shorter than max(0.01 fit_tol_cm, 1e-9) on a side,
// or a quad does not face the way the face's outward normal does at its centre (the face is
// not seen whole from the box's centre). Fails only on a cancellation.
std::optional<zr_vantro_engine::QuadMesh> _closed_face_box_cage(const platform::Ptr<platform::BRepFace>& face,
                                                                std::int64_t divisions, double fit_tol_cm);

}  // namespace zr_vx_core
