#pragma once
// Where a cut passes from one face to a neighbour: the point of an edge the two faces share
// that lies nearest to the cut segment between the last sample on one face and the first on
// the other. Two faces' views of one edge are matched by an edge identity.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// ("token", entity token) normally; ("temp", body key, tempId) for an edge without a token;
// ("object", handle address) when neither can be read. Compared by all members.
struct EdgeIdentity {
  std::string form;
  std::string key;  // the token, or the body key
  std::int64_t temp_id = 0;
  std::uintptr_t handle = 0;
  auto operator<=>(const EdgeIdentity&) const = default;
};

// The identity of `edge`. Never fails.
EdgeIdentity _edge_identity_v1758(const platform::Ptr<platform::BRepEdge>& edge);

// The shared-edge point nearest to the segment cut_a-cut_b, or none when the faces share no
// edge or the point is farther from the segment than max(8 x tolerance, 0.6 x segment length,
// 1e-06) cm. Each shared edge is scanned at 65 parameters and refined by projecting up to
// 4 x 9 positions of the segment onto it; a failing edge is abandoned, keeping what it gave.
// Errors reading either face's edges reach the caller.
std::optional<Vec3> _shared_edge_crossing_v1758(const platform::Ptr<platform::BRepFace>& face_a,
                                                const platform::Ptr<platform::BRepFace>& face_b, const Vec3& cut_a,
                                                const Vec3& cut_b, double tolerance);

}  // namespace zr_vx_core
