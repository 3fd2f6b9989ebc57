// The fallbacks of a region the region build could not mesh: recognising a closed region (one
// without perimeter edges) by its failure, and building each face of such a region on its own
// as a structured perimeter grid added to the output cage.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace zr_vx_core {

struct CageRim;

// The figures a fallback reads from a structured grid builder's record. A value the builder's
// record does not hold is absent; each reader applies its own default.
struct FallbackGridFigures {
  std::optional<std::int64_t> grid_u, grid_v;
  std::optional<std::int64_t> boundary_pts;
  std::optional<std::int64_t> bad_cells;
  std::optional<std::int64_t> off_face, off_sampled;
  std::optional<double> max_dev;  // cm
  std::optional<std::int64_t> folds;
  std::optional<std::int64_t> internal_seams, internal_seams_locked;
  std::optional<std::string> method;
  std::optional<std::string> candidates;  // the grid search's candidate reports, joined by "; "
};

// A structured grid built for a fallback: the grid, whether the cage builder must reverse every
// cell, and the builder's figures. A grid whose one side takes more vertices than the side
// opposite it ends one row short of that side: `band` is the row that goes over to its count,
// quads given by their corners, each wound as the grid's cells are before `reverse`.
struct FallbackGrid {
  PointGrid grid;
  bool reverse = false;
  FallbackGridFigures info;
  std::vector<std::array<Vec3, 4>> band;
};

// The perimeter UV Coons grid of one face as the fallbacks call it: face, u_div, v_div,
// samples_per_coedge, fit_tol_cm, max_face_div, allow_mesh_bbox. Tests swap it.
using PerimeterGridCall = std::function<FallbackGrid(const platform::Ptr<platform::BRepFace>&, std::int64_t,
                                                     std::int64_t, std::int64_t, double, std::int64_t, bool)>;

// The add-in's perimeter UV Coons grid of one face.
PerimeterGridCall default_perimeter_grid_call();

// The grids of a face laid on its edges, on the rim points of `rim` along them, as a closed
// region's patches take them: one for a face of four edges (_grid_on_cage_rims), three for a
// face of three (_three_edge_grids_on_cage_rims) and one for a round face of one or two edges
// (_round_face_grid_on_cage_rims), none for any other face or where none can be laid. Face, rim,
// u_div, v_div, on_rim_tol, fit_tol_cm. Tests swap it.
using EdgeGridsCall = std::function<std::vector<FallbackGrid>(const platform::Ptr<platform::BRepFace>&, const CageRim&,
                                                              std::int64_t, std::int64_t, double, double)>;
EdgeGridsCall default_edge_grids_call();

// True when the error says that a region has no usable perimeter (NoOuterPerimeter, by which the
// region perimeter extraction, the region preparation and the region boundary grid say so:
// "region perimeter edges not found", "region perimeter loop too short", "region boundary
// segment split failed", "region corner selection failed"). Any other error, whatever its text,
// and no error are not. Never fails.
bool _is_closed_region_no_perimeter_error(const std::exception_ptr& exc);

// The outcome of the per-face build of one closed region.
// A face wrapped all the way round whose fallback grid overlaps itself at the seam takes the
// lattice of its parameter box instead, whose seam sides coincide (its holes filled where its
// outer loop runs round the box's border): true when `grid` was replaced. Any other grid stays.
// With `rims_beside` (the rims of the cages built before it, asked for only then), a rim of the face that a cage rings all the
// way round gives the lattice its columns: the lattice's end row there is that cage's rim points
// (within `on_rim_tol`), so the two cages meet on shared vertices instead of crossing between
// two spacings; unless that lattice folds, then the plain one serves.
bool _lattice_where_grid_overlaps(const platform::Ptr<platform::BRepFace>& face, FallbackGrid& grid,
                                  std::int64_t u_div, std::int64_t v_div, std::int64_t max_face_div, double tol,
                                  const std::function<CageRim()>& rims_beside = {}, double on_rim_tol = 0.0);

// A face wrapped round one way without holes whose two rims the cages of `rims` ring with
// different counts (each cage beside it divided its own rim its own way): a band going over from
// one count to the other, on both rings' rim points, its quads winding as the face's normal does.
// No value where the face is no such band, or a quad of it fails the cell test with `tol`.
std::optional<zr_vantro_engine::QuadMesh> _band_between_ringed_rims(const platform::Ptr<platform::BRepFace>& face,
                                                                    const CageRim& rims, std::int64_t u_div,
                                                                    std::int64_t v_div, std::int64_t max_face_div,
                                                                    double tol, double on_rim_tol);

// A face wrapped all the way round whose grid does not overlap itself, where a cage built before
// it rings it (`rims_beside`, as above): the lattice on that cage's rim points, so that the two
// meet on shared vertices where the grid's rim would divide the ring its own way. True when
// `grid` was replaced; where the face has no such lattice, or it folds or overlaps itself, the
// grid stays.
bool _lattice_on_rims_beside(const platform::Ptr<platform::BRepFace>& face, FallbackGrid& grid, std::int64_t u_div,
                             std::int64_t v_div, std::int64_t max_face_div, double tol,
                             const std::function<CageRim()>& rims_beside, double on_rim_tol);

// Whether `face` has a loop besides its outer one; a face whose loops cannot be read counts as
// holed, and no face as none.
bool face_has_holes(const platform::Ptr<platform::BRepFace>& face);

// Whether the cells of the grid `g` cross one another as the output cage's check counts
// crossings, its points welded as `built` welds them (at least WELD_TOLERANCE: a wrapped grid's
// seam is one) and its cells tested with `tol`. A grid with no folded cell may still lap over
// itself (a cone's band, its quarters' lattice running back across its own cells).
bool _grid_crosses_itself(const FallbackGrid& g, const QuadObjBuilder& built, double tol);

// Adds the grid `g` of `face` to `builder` under `group` as _builder_add_complete_grid_checked
// adds a grid, but with each hole of the face that the grid fills and that the rims of
// `rims_beside` (the cages built before it; asked for only for a face with a hole) lie on cut
// open, its ring on `builder`'s rim vertices there (_open_walled_holes, within `on_rim_tol`): a
// filled hole would cut through the cage of the face standing in it. Vertices are welded as a
// grid's are. A hole that cannot be opened is filled as before; `label` names the face in the
// log. A face with holes none of which has such a face on its rim, or whose walled holes are
// filled so, gets its patch with its rim vertices drawn in off the cages of `builder` where it
// would cross them (the output check refusing them together) and that clears it; with
// `draw_off_opened`, so does a patch whose walled holes are left open (a face built on its own
// beside cages it meets along curved edges, with no later build of its region face by face to
// clear them). Returns (quads added, quads failing the cell test with `tol`).
std::pair<long long, long long> _add_face_grid_open_walled(QuadObjBuilder& builder, const std::string& group,
                                                           const platform::Ptr<platform::BRepFace>& face,
                                                           const FallbackGrid& g,
                                                           const std::function<CageRim()>& rims_beside, double tol,
                                                           double on_rim_tol, const std::string& label,
                                                           bool draw_off_opened = false);

// A face's grid again with (u, v) cells, or no value where the face has no such grid.
using FaceRegrid = std::function<std::optional<FallbackGrid>(std::int64_t u_div, std::int64_t v_div)>;

// Adds the grid `g` of a face without holes to `builder` under `group` as
// _builder_add_complete_grid_checked adds a grid, but where the grid meets the cages built before
// it along an edge they share on nodes of its own (its chords cutting their denser rims, or its
// rim touching theirs between their nodes), its rims take their rim vertices there
// (_take_rim_points within `on_rim_tol`) when the output check then passes the patch beside them,
// or else are drawn in off them where that clears it; `label` names the face in the log. Where
// neither clears it, the grids `regrid` gives with half the cells along each side, then half of
// those, down to two, are tried the same way, and the first that goes clear beside them (or that
// the output check passes as it is) is added in its place and left in `g`. With `face` (the face
// of `g`), a grid whose rims cannot take their rim vertices, or keep vertices of their own on
// their chords, first gives way to the grid of the face's edges on those vertices
// (_grid_on_cage_rims with chained sides, left in `g`) where that one lies flat and the output
// check passes it beside them; that grid takes two cells along a side no cage lies on when the
// face is less than `min_mesh_pitch_cm` (the run's minimum element length) across. Vertices are
// welded as a grid's are. Returns (quads added, quads failing the cell test with `tol`).
std::pair<long long, long long> _add_face_grid_beside_built(QuadObjBuilder& builder, const std::string& group,
                                                           FallbackGrid& g, double tol, double on_rim_tol,
                                                           const std::string& label, const FaceRegrid& regrid = {},
                                                           const platform::Ptr<platform::BRepFace>& face = {},
                                                           double min_mesh_pitch_cm = 0.0);

struct PerFaceFallbackResult {
  std::int64_t local_ok = 0;        // faces whose grid was added with at least one quad
  std::int64_t local_eval_bad = 0;  // bad cells over the faces added
  std::int64_t local_rejected = 0;  // thin quads kept over the faces added
  std::vector<std::string> local_report;  // per face: a warning and an OK line, or a skip line
  std::vector<std::pair<std::int64_t, std::string>> local_failed;  // (1-based face number, error text)
  std::vector<std::int64_t> local_folded;  // the faces of local_failed whose grid folds over itself
  // A face's patch crosses the patches built before it and drawing its rim in off them does not
  // clear it (told only where the patches are drawn in: a region without holed faces).
  bool patches_cross = false;
};

// The rim bands and panel of a face that is a tube with a window across its seam
// (_windowed_tube_cage, cells the size of those of a u_div x v_div grid over its area), a rim that
// the cages of `rims` (when given) ring all the way round divided at their vertices, its rim
// vertices drawn in off the cages of `beside` (when given) where it would cross them (logged
// under `name`); no value for a face of another shape.
std::optional<zr_vantro_engine::QuadMesh> _windowed_tube_patch(const platform::Ptr<platform::BRepFace>& face,
                                                               std::int64_t u_div, std::int64_t v_div,
                                                               std::int64_t max_face_div, double fit_tol_cm,
                                                               const QuadObjBuilder* beside, const std::string& name,
                                                               const CageRim* rims = nullptr);

// A face's patch that meets the patches built before it in `builder` along an edge they share,
// each on nodes of its own, crosses them between their nodes where the faces meet smoothly: the
// patch with its rim vertices drawn in off them (_draw_rims_off_built, in steps of twice `tol`),
// or no value when it crosses none (or the output check would pass it beside them), `builder` is
// null or drawing in does not clear it; in that last case `still_crossing` (when given) is set.
// `name` labels the log line.
std::optional<zr_vantro_engine::QuadMesh> drawn_off_built(const zr_vantro_engine::QuadMesh& patch,
                                                          const QuadObjBuilder* builder, double tol,
                                                          const std::string& name, bool* still_crossing = nullptr);

// Appends the quads of `cage` (checked as it was made) to `builder` under `group` on vertices of
// their own and returns their number; a cage with a non-finite vertex or without quads throws
// "per-face fallback produced no usable quads" before (or after) anything is added.
std::int64_t _append_checked_cage(QuadObjBuilder& builder, const std::string& group,
                                  const zr_vantro_engine::QuadMesh& cage);

// Builds every face of `comp_faces` on its own with the perimeter grid (the counts floored to
// 2, 2, 4 and 8, the tolerance to 1e-08 cm) and adds it to `builder` under
// "Region_{:03d}_FaceFallback_{:03d}". A face that fails (no grid, a grid folded over itself, no
// quad, a refused add) is recorded and logged, and the next face is built; the faces added
// before stay. With `cage_rims` (the rims beside the face, given the cage as it stands: the
// cages built before, the region's faces added so far, and any cage built but not yet added), a
// face of four edges that the rims of the cages outside the region reach gets the grid of its
// edges on the vertices of all the rims beside it (_grid_on_cage_rims) instead, unless that grid
// folds or overlaps itself; so does a face of `ringed` (positions in comp_faces: walls of open
// holes, whose rings take their vertices later). A face no rim reaches that is a tube with a
// window across its seam (_windowed_tube_cage) gets its rim bands and panel instead of a grid.
// In a region without holed faces, a face's patch that would cross the patches already in
// `builder` (the output check refusing them together) has its rim vertices drawn in off them
// (_draw_rims_off_built) when that clears it, and goes in as drawn. Fails only on a cancellation.
PerFaceFallbackResult _build_component_per_face_fallback(
    QuadObjBuilder& builder, const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
    std::int64_t region_index, double u_div, double v_div, double samples_per_coedge, double fit_tol_cm,
    double max_face_div, bool allow_mesh_bbox, const PerimeterGridCall& grid_call = {},
    const std::function<CageRim(const QuadObjBuilder&)>& cage_rims = {}, const std::vector<std::size_t>& ringed = {},
    const EdgeGridsCall& edge_grids = {});

}  // namespace zr_vx_core

namespace zr_vx_core {

// The legacy boundary grid of a whole region as the region fallback calls it: comp_faces, u_div,
// v_div, samples_per_coedge, fit_tol_cm, max_face_div, relax_iters, boundary_tol_cm,
// boundary_auto_max_div, lock_internal_seams, internal_seam_lock_tol_cm. Tests swap it.
using RegionGridCall = std::function<FallbackGrid(const std::vector<platform::Ptr<platform::BRepFace>>&,
                                                  std::int64_t, std::int64_t, std::int64_t, double, std::int64_t,
                                                  std::int64_t, double, std::int64_t, bool, double)>;

// The add-in's legacy boundary grid of a whole region.
RegionGridCall default_region_grid_call();

}  // namespace zr_vx_core
