// Holes of a region's cage that must stay open because another selected face stands on their
// rim: the region is built as ever (its holes filled), then the quads over and next to each such
// hole are cut out and a ring of quads joins the cut's staircase to the hole's rim. The ring's
// rim vertices are the vertices the cages already built have on that rim (the walls' cages), so
// both cages meet on one polyline of shared positions; where no cage lies on a part of the rim,
// the ring places its own vertices there along the rim.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/tri_projection.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/cage_handover.hpp"

namespace zr_vx_core {

// Raised when a hole cannot be opened; what() says why, in the user's language, and `hole` is
// the hole's position in the list handed over.
class HoleNotOpened : public std::runtime_error {
 public:
  HoleNotOpened(std::size_t hole_index, const std::string& why, bool too_close_to_rim = false)
      : std::runtime_error(why), hole(hole_index), too_close(too_close_to_rim) {}
  std::size_t hole;
  bool too_close;  // the hole lies within a cell of the cage's rim or of another hole
};

// What opening one hole did.
struct OpenedHole {
  std::size_t cut_quads = 0;     // quads of the filled cage taken out
  std::size_t ring_quads = 0;    // quads of the ring from the cut to the rim
  std::size_t rim_vertices = 0;  // vertices of the ring on the rim
  std::size_t shared = 0;        // of those, the vertices of the cages already on the rim
  bool own_parity_vertex = false;  // one rim vertex added between two shared ones (a quad ring needs an even count)
  bool bridged = false;            // cut as one with other holes within a cell of it, one ring round them all
  bool off_cage = false;           // no quad reached it: it lies on the cage's rim, open as the cage was built
};

// The cages already built that a ring takes its rim vertices from: the run's output cage and,
// when it holds the same vertices before compensation, its raw twin (else null).
struct BuiltCages {
  const QuadObjBuilder* cage = nullptr;
  const QuadObjBuilder* raw = nullptr;
};

// Opens every hole of `holes` (closed 3-D loops on the region's faces, finely sampled from the
// hole's edges, no repeated end point) in `mesh`, a region cage that fills them. A quad is cut
// when it reaches into the hole or a vertex of it lies within a third of its own edge length of
// the rim (a sixth, then none, where that reaches the cage's rim or another hole); the remaining
// cage around each hole must end in one simple staircase loop that keeps clear of the cage's
// other boundaries. With `to_cage_rim` (a hole nearer the cage's rim than a cell, as a bore
// beside a plate's edge), the cut may reach the cage's rim: the loop then runs along the cut's
// stretch of that rim, whose vertices stay, and the ring joins it to the hole's rim there too. The ring joins the staircase to the rim's vertices by
// quads that each take one step along both, or two along one of them, or (four quads round two
// inner vertices) one along the staircase and three along the rim, chosen for the squarest
// corners; where no such ring fits (a rim many times finer than the cage), the inner side of
// such four quads takes its three steps the same way again, up to nine rim steps on one
// staircase step; every ring quad faces as the cage quad beside it, has no reflex corner at a rim
// vertex and no centre over the hole. Rim vertices are the
// vertices of the rims of `built` within `on_rim_tol` or a tenth of the staircase's spacing of
// the hole's loop, unless another lies nearer the loop at about the same place along it (the
// next row of a narrow wall's cage, a vertex up a wall's seam); between two of them that no built
// quad joins, the ring adds vertices along the loop at the staircase's spacing. `raw` (the same
// cage before compensation, same vertex count, or null) gets the same cut and ring, and
// `ranges` / `raw_ranges` (part ranges of the two cages, or null) are kept covering each part's
// quads. With `bridge`, holes whose cuts meet (one within a cell of another) are cut as one: one
// staircase round them all and one ring to a keyhole rim, round the first hole, along a bridge of
// the ring's own vertices to the next, round it and back along the bridge, the bridges linking
// the holes at their nearest vertices in the least length. Where that ring does not fit, the
// channels between holes nearer one another than the staircase's cells are first closed by
// quads of four rim vertices across them, from each bridge of no vertices of its own outwards. A
// hole that no quad reaches over or onto, every point of its loop within `on_rim_tol` of the
// cage's rim (a hole along the face's outline, past the chords of the cage's rim), is open as the
// cage stands: it is left so and reported off_cage. Raises HoleNotOpened for the first
// hole that cannot be opened, leaving `mesh` as it was.
std::vector<OpenedHole> _open_walled_holes(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw,
                                           std::vector<PartRange>* ranges, std::vector<PartRange>* raw_ranges,
                                           const std::vector<std::vector<Vec3>>& holes, const BuiltCages& built,
                                           double on_rim_tol, bool to_cage_rim = false, bool bridge = false);

}  // namespace zr_vx_core

namespace zr_vx_core {

// A face whose outer loop the cages built before it line, as the walls of its hole line the
// hole (a narrow flat ring between two walled loops), or that no built cage touches (a narrow
// flat ring whose hole alone is walled): `mesh`, the face's own cage, is replaced by one ring of
// quads from the vertices the built cages have on `outer` to theirs on `hole` (closed 3-D loops,
// finely sampled, no repeated end point; within `on_rim_tol` of the loop), facing as `mesh` did,
// gaps that no built quad spans filled at the spacing of its cells. An outer loop with no built
// vertex takes the point nearest each of the hole's rim vertices, where the band is nowhere wider
// than the hole rim's mean step. `raw` (or null) gets the same ring on the built cages' raw
// places. Raises HoleNotOpened (hole 0) when the hole, or an outer loop the built cages touch,
// has fewer than four built vertices, when an outer loop no cage touches lies further from the
// hole than that step or the points across from the hole's do not run round it in order, or when
// no ring of four-sided quads joins the rims, leaving `mesh` as it was.
OpenedHole _ring_between_built_rims(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw,
                                    const std::vector<Vec3>& outer, const std::vector<Vec3>& hole,
                                    const BuiltCages& built, double on_rim_tol);

// A face whose hole touches its outline at one vertex (the loops within `on_rim_tol` there: the
// face is cut at that vertex into one loop, round the outline and back round the hole): `mesh`,
// the face's own cage, is replaced by a strip of quads from the outer loop to the hole (closed 3-D
// loops, finely sampled, no repeated end point), closed at the touching vertex. Its columns join
// each vertex the built cages have on the hole (the touching vertex among them) to a vertex of the
// strip's own on the outline as far round it, in as many rows as the widest column takes cells of
// the cage's mean side (an even count); each end of the strip is a fan of quads round the touching
// vertex. No built cage may line the outline yet: the faces there come after the strip and take
// its vertices. `raw` (or null) gets the same strip on the built cages' raw places. Raises
// HoleNotOpened (hole 0), leaving `mesh` as it was, when the loops do not touch, a cage lines the
// outline, the hole has fewer than four built vertices or none at the touching vertex, or a quad
// would not face as `mesh` does.
OpenedHole _strip_between_touching_loops(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw,
                                         const std::vector<Vec3>& outer, const std::vector<Vec3>& hole,
                                         const BuiltCages& built, double on_rim_tol);

}  // namespace zr_vx_core

namespace zr_vx_core {

// How many quad pairs of `mesh` and `built` cross or touch: every pair the output cage's check
// refuses (vertices at one place within 1e-9 cm counted as one, so cages meeting on shared
// vertices touch without crossing), any quad of `mesh`, next to its rims or not, and the pairs
// that touch along their open rims on vertices of their own. `mesh` crossing itself is not
// counted.
std::size_t _rim_crossings_with_built(const zr_vantro_engine::QuadMesh& mesh, const QuadObjBuilder& built);

// The quads of `mesh` that cross or touch quads of `built`, one entry per pair, as counted above.
std::vector<std::size_t> _rim_crossing_quads_with_built(const zr_vantro_engine::QuadMesh& mesh,
                                                        const QuadObjBuilder& built);

}  // namespace zr_vx_core

namespace zr_vx_core {

// What keeping an opened cage's ring on its faces did.
struct RingOnFaces {
  std::size_t moved = 0;   // ring vertices moved onto the faces
  double farthest = 0.0;   // the farthest ring vertex from the faces as the ring was built (cm)
  bool on_faces = false;   // whether every ring vertex lies within the tolerance of the faces now
};

// The ring's own vertices of `mesh` (at no place of a vertex of `before`, the cage before its
// holes were opened, nor of `built`): the staircase vertices its smoothing moved in the plane of
// their quads and the vertices between the staircase and the rim, which a ring across a coarse
// cage of a curved face leaves off the face. Each that lies farther than `tol` from `faces` (a
// closest-point projection of the ring's faces) moves onto its closest point there, and its twin
// in `raw` (the same cage before compensation, same vertex count, or null) by the same offset.
// A vertex the projection does not place, or a move that turns a quad beside it over or makes it
// cross itself, leaves `mesh` and `raw` as they were, off the faces.
RingOnFaces _keep_ring_on_faces(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw,
                                const std::vector<Vec3>& before, const QuadObjBuilder& built,
                                const Projection& faces, double tol);

}  // namespace zr_vx_core
