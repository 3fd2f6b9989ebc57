/*
 * Indexes the first face's edges by identity, looks the second face's edges up in that index, and
 * measures points of each common edge against the cut segment. A coarse scan and a narrowing
 * search feed one running best, shared by all common edges, so refinement can only improve on the
 * scan. The distance limit is applied once, at the end.
 */
#include "zr_vx_core/host/shared_edge_crossing.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/api/evaluators.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

// The edges of a face in collection order; a read failure reaches the caller.
std::vector<platform::Ptr<platform::BRepEdge>> face_edges(const platform::Ptr<platform::BRepFace>& face) {
  if (!face) throw platform::HostError("no face");
  auto edges = face->edges();
  if (!edges) throw platform::HostError("face has no edges collection");
  std::vector<platform::Ptr<platform::BRepEdge>> out;
  for (auto e : *edges) out.push_back(e);
  return out;
}

}  // namespace

EdgeIdentity _edge_identity_v1758(const platform::Ptr<platform::BRepEdge>& edge) {
  const std::string token = _entity_token(edge);
  // The form is part of the comparison, so a token never equals a body key with the same text.
  if (!token.empty()) return EdgeIdentity{"token", token, 0, 0};
  try {
    if (!edge) throw platform::HostError("no edge");
    auto body = edge->body();
    std::string body_key = _entity_token(body);
    if (body_key.empty()) {
      if (!body) throw platform::HostError("edge has no body");
      body_key = std::to_string(reinterpret_cast<std::uintptr_t>(body.get()));
    }
    return EdgeIdentity{"temp", body_key, static_cast<std::int64_t>(edge->tempId()), 0};
  } catch (...) {
    // Any failure that rethrow_interrupt does not pass on falls through to the handle's address
    // below.
    rethrow_interrupt();
  }
  return EdgeIdentity{"object", "", 0, reinterpret_cast<std::uintptr_t>(edge.get())};
}

std::optional<Vec3> _shared_edge_crossing_v1758(const platform::Ptr<platform::BRepFace>& face_a,
                                                const platform::Ptr<platform::BRepFace>& face_b, const Vec3& cut_a,
                                                const Vec3& cut_b, double tolerance) {
  std::map<EdgeIdentity, platform::Ptr<platform::BRepEdge>> index;
  // Edges with equal identities share one entry and the last handle wins. The handles evaluated
  // later are therefore those of face_a.
  for (const auto& e : face_edges(face_a)) index[_edge_identity_v1758(e)] = e;
  std::vector<platform::Ptr<platform::BRepEdge>> common;
  for (const auto& e : face_edges(face_b)) {
    auto it = index.find(_edge_identity_v1758(e));
    if (it != index.end()) common.push_back(it->second);
  }
  if (common.empty()) return std::nullopt;

  const Vec3 seg = _sub(cut_b, cut_a);
  // The floor keeps the squared length positive when both cut points coincide. It serves only the
  // distance limit at the end.
  const double seg_len2 = std::max(_dot(seg, seg), NEGLIGIBLE_MAGNITUDE);
  std::optional<std::pair<double, Vec3>> best;
  auto consider = [&](const platform::Ptr<platform::Point3D>& p) {
    const Vec3 q{p->x(), p->y(), p->z()};
    const double d = _dist(q, _closest_point_on_segment3(q, cut_a, cut_b));
    // The strict comparison keeps the earlier point on a tie.
    if (!best || d < best->first) best = std::make_pair(d, q);
  };

  for (const auto& edge : common) {
    try {
      auto ev = edge->evaluator();
      if (!ev) throw platform::HostError("edge has no evaluator");
      double start = 0.0, end = 0.0;
      if (!ev->getParameterExtents(start, end)) continue;
      // Both ends of the edge are among the samples, and the formula also holds when start is
      // greater than end.
      for (int i = 0; i <= 64; ++i) {
        platform::Ptr<platform::Point3D> p;
        if (ev->getPointAtParameter(start + (end - start) * i / 64.0, p) && p) consider(p);
      }
      // std::clamp needs its bounds in order, whichever way the extents run.
      const double pmin = std::min(start, end), pmax = std::max(start, end);
      // These are fractions along the cut segment, not parameters of the edge.
      double lo = 0.0, hi = 1.0;
      for (int pass = 0; pass < 4; ++pass) {
        std::optional<double> local_d, local_t;
        for (int s = 0; s <= 8; ++s) {
          const double t = lo + (hi - lo) * s / 8.0;
          const Vec3 m = _add(cut_a, _scale(seg, t));
          double param = 0.0;
          if (!ev->getParameterAtPoint(platform::Point3D::create(m[0], m[1], m[2]), param)) continue;
          platform::Ptr<platform::Point3D> p;
          // The clamp brings a projection that falls beyond the edge's extents back to its nearer
          // end.
          if (!ev->getPointAtParameter(std::clamp(param, pmin, pmax), p) || !p) continue;
          // The window is steered by the distance to this position m, while `consider` measures to
          // the whole segment.
          const double d = _dist(Vec3{p->x(), p->y(), p->z()}, m);
          if (!local_d || d < *local_d) {
            local_d = d;
            local_t = t;
          }
          consider(p);
        }
        if (!local_t) break;
        // The next window reaches one sample spacing to each side of the best position. From 0..1
        // with the best at 0.5 it becomes 0.375..0.625, so, away from the ends and the floor, each
        // pass is four times finer.
        const double half = std::max((hi - lo) / 8.0, CROSSING_SEARCH_HALF_FLOOR);
        lo = std::max(0.0, *local_t - half);
        hi = std::min(1.0, *local_t + half);
      }
    } catch (...) {
      rethrow_interrupt();
    }
  }
  if (!best) return std::nullopt;
  // With tolerance 0.001 and a segment of length 0.1 the limit is max(0.008, 0.06, the floor) =
  // 0.06, so a point 0.05 away is accepted and one 0.07 away gives no value.
  const double gate = std::max({8.0 * tolerance, 0.6 * std::sqrt(seg_len2), CROSSING_GATE_FLOOR});
  if (best->first <= gate) return best->second;
  return std::nullopt;
}

}  // namespace zr_vx_core
