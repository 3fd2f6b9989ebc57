#pragma once
// The grids of a face of three edges: three four-sided grids meeting at the face's centre.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/api/brep.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"

namespace zr_vx_core {

// The grids of `face`, one loop of three distinct edges (a sphere's corner where three fillets
// meet, a chamfered box's corner), cut once along each edge and at its centre: the grid of each
// corner runs between the parts of its two edges there and the lines from their cuts to the
// centre. Along an edge the vertices are the rim points of `rim` on it (within `on_rim_tol`, or
// a twentieth of the rim's step there where that is more) where it has any, else even steps
// along it, as many as the most that a rim gives an edge (`div` rounded up to even where no rim
// divides any), one more where the three counts would sum odd. The line to the centre from an
// edge has as many steps as the start of the edge after it and the end of the edge before it,
// so each edge's count is the sum of the lines from the other two; equal even counts cut each
// edge at its middle. The lines to the centre and the grids' insides lie on the
// face. No value where the face is no such face, its counts sum odd or one is no fewer than the
// other two together, a point does not go onto the face, or a grid folds. Failures reading the
// face reach the caller.
std::optional<std::array<FallbackGrid, 3>> _three_edge_grids_on_cage_rims(const platform::Ptr<platform::BRepFace>& face,
                                                                         const CageRim& rim, std::int64_t div,
                                                                         double on_rim_tol, double fit_tol_cm);

}  // namespace zr_vx_core
