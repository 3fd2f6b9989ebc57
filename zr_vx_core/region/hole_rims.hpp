// Hole loops of a region that another selected face stands on: the region build fills every
// hole of a region's quad cage, and a filled hole whose rim is an edge of another selected face
// would cut through that face's cage.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// One hole loop of a region (a perimeter loop other than the longest, the loops the region
// build fills) with at least one of its edges used by faces outside the region.
struct HoleRimContact {
  std::size_t loop_number = 0;     // 1-based among the region's perimeter loops, longest first (2 or more)
  std::size_t loop_count = 0;      // the region's perimeter loops
  std::vector<std::size_t> faces;  // positions in other_faces of the faces on the rim, ascending
  std::vector<Vec3> loop;          // the hole loop as sampled for the check (no repeated end point)
};

// The hole loops of the region `comp_faces` (its perimeter loops as the region build samples
// them: samples_per_edge divisions, clamped to 4 .. 120, at max(tol_cm, 1e-7)) whose rim holds a
// perimeter edge of the region that a face of `other_faces` also uses (same edge identity), or
// that an edge of a face of another body runs along (each of its samples within the same bound
// of the loop's polyline), or, for a loop that lies in a plane and has no such face on its rim,
// through whose disk an edge of a face of `other_faces` passes (from one side of the plane to
// the other, meeting it inside the loop away from it: the disk that would fill the hole cuts
// across that face). An edge belongs to the loop whose polyline lies nearest its samples,
// within 5 % of the edge's length plus 4 joining tolerances. A loop that is an open rim (_loop_is_open_rim: a tube's
// other rim, which the region build refuses to fill) is no hole here. Ordered by loop number. Empty when the region has no hole,
// no face outside it touches one, or its perimeter cannot be read (the region build reports
// that itself). Never fails but for an interrupt.
std::vector<HoleRimContact> _hole_loops_on_other_faces(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
    const std::vector<platform::Ptr<platform::BRepFace>>& other_faces, double samples_per_edge, double tol_cm);

// The edge identities of one face: _edge_key of each edge _face_edges lists, in that order.
std::vector<std::string> _face_edge_keys(const platform::Ptr<platform::BRepFace>& face);

// The edges of the faces of other bodies as the check samples them to follow a hole's rim by
// position, each face's read and sampled once for every region checked against it: a selection
// of many holed regions beside many faces of other bodies (a part of a few hundred bodies)
// otherwise reads and samples every such face again for each region. Kept per face and joining
// tolerance while the faces live; a face whose reading fails keeps nothing.
class FaceEdgeSamples {
 public:
  // The samples (_sample_edge_3d at 8 divisions and `join_tol`) of each edge _face_edges lists
  // for `face`, in that order, those of fewer than two points left out.
  const std::vector<std::vector<Vec3>>& of(const platform::Ptr<platform::BRepFace>& face, double join_tol);

 private:
  struct Kept {
    platform::Ptr<platform::BRepFace> face;  // held, so that no other face takes its address
    std::vector<std::vector<Vec3>> edges;
  };
  std::map<std::pair<const platform::BRepFace*, double>, Kept> kept_;
};

// The same check with the edge identities of the outside faces read beforehand
// (other_edge_keys[j] = _face_edge_keys(other_faces[j]), each pointer set): a check of every item
// of a large selection reads every face's edges once instead of once per item. Without
// `other_faces` (the faces of those keys, in their order) only shared edges count. With
// `edge_samples`, the edges of the faces of other bodies are sampled through it, so that the
// checks of several regions sample each face once; the answer is the same.
std::vector<HoleRimContact> _hole_loops_on_other_faces(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
    const std::vector<const std::vector<std::string>*>& other_edge_keys, double samples_per_edge, double tol_cm,
    const std::vector<platform::Ptr<platform::BRepFace>>* other_faces = nullptr,
    FaceEdgeSamples* edge_samples = nullptr);

}  // namespace zr_vx_core
