// The per-face grid of a closed region's face that meets cages built before it: its four sides
// run along the face's four edges, and along each edge it takes the rim vertices those cages
// already have there, so that the two cages meet on one polyline of shared positions instead of
// crossing where a coarse grid's chords cut through a denser rim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/component_fallback.hpp"

namespace zr_vx_core {

// The rims of cages: each vertex on a quad edge that one quad alone uses (vertices at one place
// within 1e-9 cm counted as one point, over all the cages), and the rim edges between them.
struct CageRim {
  std::vector<Vec3> points;
  std::set<std::pair<std::size_t, std::size_t>> edges;  // (lower, higher) positions in points
  std::vector<double> spacing;  // per point, its shortest rim edge
};

// The rims of `cage` and of each of `more` (cages built but not yet added to it).
CageRim _cage_rim(const QuadObjBuilder& cage, const std::vector<const zr_vantro_engine::QuadMesh*>& more = {});

// The grid of `face` (one loop of four edges, no hole, not wrapped all the way round) whose sides
// are its four edges, or no
// value when the face is not such a face or no rim point of `rim` lies on its edges (within
// `on_rim_tol`, or a twentieth of the rim's step at the point where that is more: a cage's rim
// may follow a curved edge more loosely than the tolerance; on a face with an edge no longer
// than four times `on_rim_tol`, within an eighth of its shortest edge at most). Along each edge the side's vertices are the rim points on it, exactly as given;
// where no rim edge joins two of them (a stretch no cage lies on), the side places vertices of
// its own on the edge at the spacing of its neighbours (of `u_div` or `v_div` cells per edge
// when it has none). Opposite sides get equal counts: a side without rim points follows the
// other's spacing, and a side with fewer vertices splits its longest steps (on the edge where
// the step is its own, on the rim's chord where a cage lies there). The inside is the Coons
// blend of the sides projected onto the face; where that blend folds, its inner nodes are relaxed
// on the face (Winslow passes) until it does not. The grid is not checked for folds. With
// `without_rims` a face that no rim reaches gets the grid of its edges all the same (a face whose
// vertices a cage built later takes: the ring of an open hole on its rim). With `chained_sides`
// a loop of more than four edges that turns by RIM_CORNER_TURN_DEG or more at four (up to
// `most_corners`) of its junctions serves too, each side the run of edges between two of four of
// those corners (of more than four, the four whose opposite sides come nearest one length: an L
// face as a bent band; a sharp corner inside a side is one of its vertices, where no rim point
// marks it; of fewer, a face with a corner rounded off by a fillet's arc, the other sides start
// where its edges meet smoothly, at the rim point nearest there where one is); a corner
// there that no rim point marks, where the rim points next to it on both sides are joined by a
// rim edge (a cage's rim running smoothly past the corner), lies on that edge's chord. Each of
// `smoothing_passes` then moves every inner node to the middle of its two neighbours across the
// rows, onto the face (a node whose middle the face does not hold stays), so that rows squeezed
// by the sides' first steps widen away from them. With `own_step` (cm), a side whose cells no rim
// sets gets about as many cells of that length as fit along it, where that is more than its
// `u_div` or `v_div`: the spacing of the cage that the grid replaces. With `transition_rows`,
// where opposite sides both lie on cages' rims and the one with fewer vertices could only match
// the other by a vertex on a rim edge of a cage (a vertex that cage lacks), each keeps its own:
// the grid ends a row short of the side with more, and its `band` is the row that goes over to
// that side's count (cells that split into three, spread along it; the counts then differ by an
// even number, the larger no more than three times the smaller, else the side with fewer splits
// as before).
std::optional<FallbackGrid> _grid_on_cage_rims(const platform::Ptr<platform::BRepFace>& face, const CageRim& rim,
                                               std::int64_t u_div, std::int64_t v_div, double on_rim_tol,
                                               double fit_tol_cm, bool without_rims = false,
                                               bool chained_sides = false, std::size_t smoothing_passes = 0,
                                               double own_step = 0.0, std::size_t most_corners = 4,
                                               bool transition_rows = false);

// The grid of `face`, one loop of one or two edges round it (a disk, the flat end of a boss),
// as a face of four sides: its corners four of the rim points of `rim` on its outline (within
// `on_rim_tol`, or a twentieth of the rim's step there), the sides between them taking every rim
// point, opposite sides of one count (one side a vertex of its own more where the count is odd),
// its inside the Coons blend of the sides on the face. No value where the face is no such face,
// fewer than eight rim points lie on its outline, or the face closes on itself. The grid is not
// checked for folds.
std::optional<FallbackGrid> _round_face_grid_on_cage_rims(const platform::Ptr<platform::BRepFace>& face,
                                                          const CageRim& rim, double on_rim_tol, double fit_tol_cm);

// How far from an edge a rim vertex of a rim whose step there is `spacing` may lie and still be
// taken as on it: `on_rim_tol`, or a twentieth of the step (RIM_STEP_ON_EDGE_FRACTION) where the
// cage's rim follows the edge more loosely than that.
double _on_edge_tol(double on_rim_tol, double spacing);

// The faces of `faces` in their order, each as the grid of its sides on the rim vertices of
// `cage` and of the faces' grids made before it (_grid_on_cage_rims with chained sides, a face
// no rim reaches on its own edges; with `round_faces`, a round face of one or two edges as
// _round_face_grid_on_cage_rims lays it), as one mesh whose vertices at one place are one: a region
// whose own cage crosses a coarser cage beside it along a curved edge they share, where that
// cage's chords leave the edge by more than the region is wide, meets it on that cage's rim
// vertices alone. Opposite sides on rims of different counts keep both (transition rows, as
// above). Each of `corners` that lies on a face's edges (within `on_rim_tol`) is a vertex
// of its side too, where no rim point is and no rim edge runs past it: the corners of the faces
// that no cage marks, where the cages built after them meet theirs. Each grid's rows are evened
// out over `smoothing_passes` passes, and its sides that no rim divides take cells of about
// `own_step` (as above); a face with up to `most_corners` sharp corners runs round four of them.
// With `three_edge_faces`, a face of three edges that gets no four-sided grid (a sphere's corner
// where three fillets meet) is laid as the three grids of its corners on those rim vertices
// (_three_edge_grids_on_cage_rims). No value when a face gets no such grid or its grid folds.
std::optional<zr_vantro_engine::QuadMesh> _faces_on_cage_rims(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                              const QuadObjBuilder& cage, std::int64_t u_div,
                                                              std::int64_t v_div, double on_rim_tol, double fit_tol_cm,
                                                              const std::vector<Vec3>& corners = {},
                                                              std::size_t smoothing_passes = 0, double own_step = 0.0,
                                                              std::size_t most_corners = 4, bool round_faces = false,
                                                              bool three_edge_faces = false);

// The most sharp corners of a face whose grid on the rim vertices of the cages beside it runs
// round four of them, where the cage it stands for crosses those cages: its sides then bend at
// the others, a grid worth laying only where the face's own cage cannot stay clear of theirs.
inline constexpr std::size_t CROSSING_GRID_MOST_CORNERS = 8;

// Moves each rim vertex of `cage` and of the meshes of `more` that lies on an edge of `faces`
// (as _grid_on_cage_rims measures it, where its twin before follow compensation lies when there
// is one) onto that edge, at the point nearest that place, and the same vertex
// of its twin before follow compensation (`raw`, or the second of each pair; null, or one whose
// vertices do not match, is left alone) with it: the faces' grids take these vertices, which
// must lie on the edges they share, wherever compensation or a coarse rim had left them.
// A vertex that lies off both between the edge of `faces` it would move onto and a nearer edge of
// a face of `beside` running apart from it stays: across a strip narrower than the rim's step, the
// rim of the wall on the strip's far side is not the near side's. A vertex of `cage` whose move
// leaves a quad at it crossing another quad of `cage` that it did not cross before (the small
// cells of a narrow neck along the edge, a few thousandths of a centimetre across) goes back
// where it was, with its twin, and is logged. Returns how many vertices moved.
std::size_t _pin_rims_to_face_edges(
    QuadObjBuilder& cage, QuadObjBuilder* raw,
    const std::vector<std::pair<zr_vantro_engine::QuadMesh*, zr_vantro_engine::QuadMesh*>>& more,
    const std::vector<platform::Ptr<platform::BRepFace>>& faces, double on_rim_tol,
    const std::vector<platform::Ptr<platform::BRepFace>>& beside = {});

// Moves each rim vertex of `mesh` that lies beside a rim edge of `rim` (within what
// _grid_on_cage_rims allows at that edge's ends) and is not one of its points onto that edge, at
// its nearest point, and the same vertex of `raw` (null, or one whose vertices do not match, is
// left alone) with it: a rim denser than the cage it meets keeps its extra vertices on that
// cage's chords, so that the two cages neither cross nor leave a gap there. A loop whose move
// would turn one of its quads over stays as it was. Returns how many vertices moved.
std::size_t _lay_rims_on_cage_rims(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw,
                                   const CageRim& rim, double on_rim_tol);

// Moves, for each corner of `rim` (a rim point where other than two rim edges meet, or where its
// rim turns by RIM_CORNER_TURN_DEG or more) that lies on a rim chord of `mesh` between two of its
// rim vertices (within what _grid_on_cage_rims allows there), the nearer of the two onto that
// corner, and the same vertex of `raw` (null, or one whose vertices do not match, is left alone)
// with it. A cage whose rim runs smoothly past the end of an edge it shares with a cage built
// before it, with no vertex there, cuts that cage's corner by a chord and lies on its quads along
// the chord. A vertex at a corner of the mesh's own rim stays, and a loop whose moves would turn
// one of its quads over stays as it was. Returns how many vertices moved.
std::size_t _take_rim_corners(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw, const CageRim& rim,
                              double on_rim_tol);

// While one lives on a thread, the fine samples of a face's edges that the rim checks above
// (_points_beside_other_faces, _pin_rims_to_face_edges) take are sampled once for each face
// object and kept, and let go when the last one ends: for the region builds of one run, whose
// faces keep their shape while the builds ask about the same faces again and again.
// So too are the spans of the columns of a face's tube strip (tube_strip.cpp).
class EdgeSamplesKept {
 public:
  EdgeSamplesKept();
  ~EdgeSamplesKept();
  EdgeSamplesKept(const EdgeSamplesKept&) = delete;
  EdgeSamplesKept& operator=(const EdgeSamplesKept&) = delete;
};

// Whether an EdgeSamplesKept lives on this thread: the faces keep their shape.
bool _face_shapes_kept();

// For each of `points` (rim vertices of cages built before the faces `faces`), whether it lies
// within `reach` of an edge of `faces` but farther than `tol` from every one of them, and on an
// edge of `others` (the other selected faces; within `tol`): such a point is the vertex of a cage across a
// face narrower than `reach` (a fillet between two larger faces), on that face's far edge, and no
// vertex of the rims of `faces`.
std::vector<bool> _points_beside_other_faces(const std::vector<Vec3>& points,
                                            const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                            const std::vector<platform::Ptr<platform::BRepFace>>& others, double tol,
                                            double reach);

}  // namespace zr_vx_core
