// The cage of a face from its display tessellation, each triangle cut into three quads: a cage
// for a face no four-sided grid or strip lies flat on (a tube whose rims are notched, stepped or
// met by fins slanting over the notches they cut, a plate whose outline turns back round deep
// notches), since the tessellation follows any outline.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/api/brep.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vx_core {

// True when `face` is a band round an axis: it wraps round its surface in exactly one direction
// (its parameter box's two sides meet in space, within `tol`, along one side pair and not the
// other) and does not close on itself as a sphere does (_face_closes_on_itself). Never fails.
bool _face_wraps_one_way(const platform::Ptr<platform::BRepFace>& face, double tol);

// The cage of `face`: its tessellation at four times `tol` welded where its nodes coincide, its
// edges longer than a cell (the side of a square of 1 / (u_div x v_div) of its area) halved in the face's parameters (the triangles on them cut with
// them) until none is, then each triangle cut at its edges' middles and its centre into three
// quads, every new vertex at the surface point at the mean of its triangle's parameters (moved
// by the mean of the offsets of the nodes it is made from, the outline's nodes lying on their
// edges' curves, which may lie apart from their parameters' surface points), every quad
// facing the face's outward side. No value where the face has no tessellation with parameters,
// a point does not evaluate or lies off the face, a quad fails the cell test at `tol` or is a
// bow-tie, or two quads cross. Never fails but on a cancellation.
std::optional<zr_vantro_engine::QuadMesh> _split_triangle_cage(const platform::Ptr<platform::BRepFace>& face,
                                                               std::int64_t u_div, std::int64_t v_div, double tol);

}  // namespace zr_vx_core
