// A region with one hole that must stay open (another selected face stands on its rim): the hole
// is joined to the outer loop by a straight bridge in the region's 2-D domain, which makes one
// keyhole perimeter (outer loop, bridge, hole walked the other way, bridge back). Its four
// corners (both ends of the bridge, twice) make the cut-open annulus one tensor patch; welding
// the bridge's two sides closes the cage into an annulus whose inner boundary lies on the hole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/neck/region_build.hpp"
#include "zr_vx_core/region/region_prep.hpp"
#include "zr_vx_core/neck/region_result.hpp"

namespace zr_vx_core {

// The keyhole perimeter of a region: 3-D points, their 2-D domain points, the four corner
// positions (outer start A, A again after the outer loop, hole point B, B again after the hole)
// and the bridge's segment count.
struct KeyholeLoop {
  std::vector<Vec3> points3;
  std::vector<Vec2> points2;
  std::vector<double> corners;
  std::size_t bridge_segments = 0;
  double outer_length = 0.0;  // cm, 3-D
  double hole_length = 0.0;   // cm, 3-D
  double bridge_length = 0.0; // cm, 3-D
};

// Joins `hole` (a closed 3-D loop of the prepared region) to the prep's working outer loop by the
// shortest bridge between a point of each that stays inside the 2-D domain (its midpoint inside
// the outer outline and outside every hole, and it touches no loop segment but those at its two
// ends). `other_holes` are the region's other hole loops, which the bridge must not touch. Points
// of the hole and the bridge are spaced by `step` (cm). No value when the region has no mapping
// with a way back to 2-D, a lift fails, or no bridge fits.
std::optional<KeyholeLoop> _keyhole_loop(const RegionPrep& prep, const std::vector<Vec3>& hole,
                                         const std::vector<std::vector<Vec3>>& other_holes, double step);

// Merges every vertex of `mesh` with the vertex at the same place (within `tol`) into the one of
// lower index; `twins_in` gives the positions to compare (the cage before compensation), and
// the merged vertex of `mesh` goes to the middle of the pair. Returns the number of merged pairs.
std::size_t _weld_coincident_vertices(zr_vantro_engine::QuadMesh& mesh, const zr_vantro_engine::QuadMesh& twins_in,
                                      double tol);

// Moves vertices of the cage's rims (its boundary loops: the outer loop and the open holes) onto
// the `points` of neighbouring cages that lie on them (within `on_rim_tol`, or 5 % of the rim's
// mean edge, of its polyline): each such point, the nearest to a vertex first, takes the nearest
// rim vertex (or, when another point took it, its loop neighbour on the point's side of that
// point along the rim), so the rim holds
// every vertex the neighbour has there and the neighbour's rim edges run along the rim's own, not
// across the cage. Where a point finds no free vertex so (a denser neighbour), the stretch of
// points round it, up to the nearest points on either side that lie on a rim vertex already or
// after a gap, is left out and keeps the rim's own vertices (without `by_stretch`, the whole rim
// keeps them); a rim where a quad would turn over or two vertices would swap their order along it
// keeps all its vertices. `raw` (the same cage before compensation, or null)
// gets the same moves, onto the twins of the points in `raw_points` where that is given (one
// for each of `points`: the neighbours' cages before compensation), so that the raw cage meets
// its neighbours' raw cages. Returns the number of vertices moved.
std::size_t _snap_rims_to_points(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw,
                                 const std::vector<Vec3>& points, double on_rim_tol,
                                 const std::vector<Vec3>* raw_points = nullptr, bool by_stretch = true);

// The region build of `comp_faces` with its perimeter loop `open_loop_number` (1-based, longest
// first, 2 or more) left open through a keyhole; the other holes are filled as ever. Raises
// std::runtime_error when no bridge fits, when a bridge vertex finds no twin, or when any
// region-build stage fails; errors of the stages pass through.
std::pair<zr_vantro_engine::QuadMesh, RegionMeshInfo> _build_keyhole_region_mesh(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, const RegionBuildSettings& settings,
    const QuadBudgetValue& quad_budget, const std::string& selection_label, bool surface_follow_comp,
    std::size_t open_loop_number);

}  // namespace zr_vx_core
