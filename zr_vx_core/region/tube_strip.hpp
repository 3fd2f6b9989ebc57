// A tube cut along its seam into a strip: the grid of a face that wraps all the way round in one
// direction between two rims of any shape (the wall of a bore, the side of a shaft, a fillet
// round a pin), its columns round the period closing on themselves and its end rows on the rims.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/api/brep.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"

namespace zr_vx_core {

// The strip of `face`: at least about as many cells as the perimeter grid asks (u_div + v_div
// round the parameter box's perimeter), an even number round the wrap, twice as many round it
// while a rim's chords or those round the middle leave the face by more than a few `tol`, the
// cells about as long as wide and twice as many along while their chords leave the face so, at
// most `max_face_div` along each side; each column running along the face from its rim at one end to its rim at the other
// (found where the face's evaluator says the parameter leaves the face), its rows spaced evenly
// between them, and the seam's two sides evaluated at the same parameters so they coincide. A
// hole of the face is filled as a perimeter grid fills it. With `beside`, the rims of the cages
// built before it: a column runs through each rim point lying on one of the strip's rims (within
// `on_rim_tol` of the face and of the column's end there) and ends exactly on it, and along a
// stretch of a rim that a rim edge of those cages joins two such points over, no column of the
// strip's own lies between them: where two bores cross, the stub built second meets the first
// one's rim vertex for vertex along the saddle they share. No value for a face that does not
// wrap round its whole period in one direction alone, or whose columns do not all cross it.
std::optional<FallbackGrid> _tube_strip_grid(const platform::Ptr<platform::BRepFace>& face, std::int64_t u_div,
                                             std::int64_t v_div, std::int64_t max_face_div, double tol,
                                             const CageRim* beside = nullptr, double on_rim_tol = 0.0);

// The band of such a face whose two rims, of any shape, the cages of `beside` ring all the way
// round with different counts (a boss's wall between the window of the wall it stands on and the
// ring of its end face): the rim points found as the strip finds them, every two next to each
// other round a rim joined by a rim edge of those cages; its columns run from the ring with
// fewer points and one row goes over to the other's count (transition_band), the rows along the
// face as many as the strip's. No value where the face is no such tube, a rim is not ringed all
// the way round, the counts are equal or cannot meet.
std::optional<zr_vantro_engine::QuadMesh> _tube_band_between_ringed_rims(const platform::Ptr<platform::BRepFace>& face,
                                                                         std::int64_t u_div, std::int64_t v_div,
                                                                         std::int64_t max_face_div, double tol,
                                                                         const CageRim& beside, double on_rim_tol);

// Lets go of the column spans of the faces' strips kept on this thread (while the faces keep
// their shape: see EdgeSamplesKept).
void _forget_kept_column_spans();

}  // namespace zr_vx_core
