#pragma once
// Edge identity, edge-connected face groups and outward normals of selected host faces.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// The identity of one BRep edge: its entityToken when that is a non-empty text; else
// "tmp:{body token}:{tempId}"; else "#object:{n}", a key of the edge object itself that no
// other live object and no token shares. Never fails.
std::string _edge_key(const platform::Ptr<platform::BRepEdge>& edge);

// The face's edges in the order of its edges collection (read again for every item). A failure
// ends the list; the edges read before it are returned. Never fails.
std::vector<platform::Ptr<platform::BRepEdge>> _face_edges(const platform::Ptr<platform::BRepFace>& face);

// Groups of face positions (0-based) joined through edges with equal keys, in order of their
// smallest position, positions ascending within a group. A shared vertex alone joins nothing.
std::vector<std::vector<std::size_t>> _region_components(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces);

// The surface normal of the face whose pointOnFace lies nearest to near_pt (the earlier face on a
// tie; faces whose point cannot be read are skipped), taken at the surface parameter of near_pt
// (or, when that has none, of the face's own point) and negated where the face's
// isParamReversed is true. No value when no face or no normal is found. Never fails.
std::optional<Vec3> _region_reference_normal(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                             const Vec3& near_pt);

// The face's normal near p3 (the host's normal at the nearest point of the untrimmed surface)
// pointed out of the solid it bounds: for a face of a solid body the side is decided by
// containment probes along the normal at eps0, 10 eps0 and 100 eps0 (eps0 = max(1e-5 x the
// diagonal of the face's own box, 1e-6) cm), the first probe ahead that is not on the boundary
// deciding, provided the probe behind the point does not find the same state (both outside or
// both inside: no material face there, as over a filled hole); otherwise (surface body, no body,
// no box of the face, undecided) by isParamReversed. No value when the face gives no normal there or one of length
// 1e-14 or less. Never fails.
std::optional<Vec3> _face_outward_normal_near(const platform::Ptr<platform::BRepFace>& face, const Vec3& p3);

// The outward normal as _face_outward_normal_near gives it, whether it is the host's normal
// negated (`turned`), and whether the solid's probes decided that (`probed`; false: the flag
// did, for a face without a solid or where the probes said nothing about the face's side).
// With `confirm`, the probe behind the point is asked also where the probe ahead agrees with
// the flag, so that `probed` tells whether the point shows the face's side at all; the normal
// is the same either way.
struct ProbedNormal {
  Vec3 normal;
  bool turned = false;
  bool probed = false;
};
std::optional<ProbedNormal> _face_outward_normal_probed(const platform::Ptr<platform::BRepFace>& face,
                                                        const Vec3& p3, bool confirm);

// The host's normal near p3, as _face_outward_normal_near takes it, negated when `turned`: the
// outward normal of a face whose side is already known. No value where the face gives no normal
// or one of length 1e-14 or less. Never fails.
std::optional<Vec3> _face_normal_turned(const platform::Ptr<platform::BRepFace>& face, const Vec3& p3, bool turned);

// The largest angle (degrees) between the outward normals of the two faces at 15, 35, 50, 65
// and 85 % of the shared edge's parameter range; an angle above 150 counts as 180 minus it (two
// faces folded onto each other meet at a small angle). -1.0 when no sample gives both normals
// or the edge's range cannot be read. Never fails.
double _edge_dihedral_deg_v50(const platform::Ptr<platform::BRepFace>& face_a,
                              const platform::Ptr<platform::BRepFace>& face_b,
                              const platform::Ptr<platform::BRepEdge>& edge);

// The same, with the side of a face already known where `side_a` or `side_b` holds one (whether
// its outward normal is the host's normal negated, as _face_side_at_own_point gives it): that
// face's normals are the host's turned that way, with no probe of the solid at the edge.
double _edge_dihedral_deg_v50(const platform::Ptr<platform::BRepFace>& face_a,
                              const platform::Ptr<platform::BRepFace>& face_b,
                              const platform::Ptr<platform::BRepEdge>& edge, std::optional<bool> side_a,
                              std::optional<bool> side_b);

// Whether the two faces fold back onto each other along the shared edge (a knife edge: their
// outward normals more than 150 degrees apart at one of the samples above, each face's side as
// its isParamReversed gives it), as where a cylinder runs tangent into a plane from the plane's
// inner side and the two sheets stay within a hair of each other beside the edge. False where
// nothing can be measured. Never fails.
bool _faces_fold_back_at_edge(const platform::Ptr<platform::BRepFace>& face_a,
                              const platform::Ptr<platform::BRepFace>& face_b,
                              const platform::Ptr<platform::BRepEdge>& edge);

// Whether the face's outward normal is the host's normal negated, where the solid's probes at
// the face's own point (pointOnFace, away from its edges) show its side, as a face of a closed
// solid shows it alike everywhere; no value where they do not (no solid body, no point, probes
// that say nothing about the side). Never fails.
std::optional<bool> _face_side_at_own_point(const platform::Ptr<platform::BRepFace>& face);

}  // namespace zr_vx_core
