#pragma once
// A quad cage held against the BRep faces it was made from, measured with the host's own
// evaluators: how far its vertices lie from the faces, which way its quads face against the
// faces' outward normals, and whether any two of its quads cross.
#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <set>
#include <optional>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/evaluators.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zrv_test {

class FacesProbe {
 public:
  explicit FacesProbe(std::vector<platform::Ptr<platform::BRepFace>> faces) : faces_(std::move(faces)) {
    // Each face's box, a little larger than the host gives it: a point farther from a box than the
    // nearest foot found so far has no nearer foot on that face.
    for (const auto& f : faces_) {
      Box b;
      if (const auto bb = f->boundingBox(); bb && bb->minPoint() && bb->maxPoint()) {
        b.lo = {bb->minPoint()->x() - kBoxMargin, bb->minPoint()->y() - kBoxMargin, bb->minPoint()->z() - kBoxMargin};
        b.hi = {bb->maxPoint()->x() + kBoxMargin, bb->maxPoint()->y() + kBoxMargin, bb->maxPoint()->z() + kBoxMargin};
      }
      boxes_.push_back(b);
    }
  }

  struct Foot {
    zr_vantro_engine::Vec3 point, outward;
  };

  // The nearest point of the faces' surfaces whose parameter lies on its face, with the face's
  // outward normal there; none when the point projects onto no face.
  std::optional<Foot> foot(const zr_vantro_engine::Vec3& p) const {
    namespace zve = zr_vantro_engine;
    std::optional<Foot> best;
    double best_d = 1e300;
    // The faces nearest first by their boxes; those whose box lies farther than the foot found
    // cannot give a nearer one.
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      order.emplace_back(box_distance(i, p), i);
    }
    std::sort(order.begin(), order.end());
    for (const auto& [box_d, i] : order) {
      if (box_d > best_d) break;
      const std::optional<Foot> f = foot_on(i, p);
      if (!f || zve::_dist(p, f->point) >= best_d) continue;
      best_d = zve::_dist(p, f->point);
      best = f;
    }
    return best;
  }

  double distance(const zr_vantro_engine::Vec3& p) const {
    const auto f = foot(p);
    return f ? zr_vantro_engine::_dist(p, f->point) : 1e300;
  }

  // The foot on each face whose surface point nearest `p` lies on it within `reach`, nearest
  // first.
  std::vector<Foot> feet_within(const zr_vantro_engine::Vec3& p, double reach) const {
    namespace zve = zr_vantro_engine;
    std::vector<std::pair<double, Foot>> near;
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      if (box_distance(i, p) > reach) continue;
      const std::optional<Foot> f = foot_on(i, p);
      if (f && zve::_dist(p, f->point) <= reach) near.emplace_back(zve::_dist(p, f->point), *f);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Foot> out;
    for (const auto& [d, f] : near) out.push_back(f);
    return out;
  }

 private:
  // How far `p` lies from face i's box.
  double box_distance(std::size_t i, const zr_vantro_engine::Vec3& p) const {
    double d2 = 0.0;
    for (int a = 0; a < 3; ++a) {
      const double out = std::max({boxes_[i].lo[a] - p[a], p[a] - boxes_[i].hi[a], 0.0});
      d2 += out * out;
    }
    return std::sqrt(d2);
  }

  // The nearest point of face i's surface to `p` when its parameter lies on the face, with the
  // face's outward normal there.
  std::optional<Foot> foot_on(std::size_t i, const zr_vantro_engine::Vec3& p) const {
    const auto& f = faces_[i];
    const auto ev = f->evaluator();
    platform::Ptr<platform::Point2D> uv;
    platform::Ptr<platform::Point3D> q;
    platform::Ptr<platform::Vector3D> n;
    if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !ev->isParameterOnFace(uv) ||
        !ev->getPointAtParameter(uv, q))
      return std::nullopt;
    zr_vantro_engine::Vec3 out{0.0, 0.0, 0.0};
    if (ev->getNormalAtParameter(uv, n) && n) {
      const double side = f->isParamReversed() ? -1.0 : 1.0;
      out = {side * n->x(), side * n->y(), side * n->z()};
    }
    return Foot{{q->x(), q->y(), q->z()}, out};
  }

  static constexpr double kBoxMargin = 0.05;  // cm
  struct Box {
    std::array<double, 3> lo{-1e300, -1e300, -1e300}, hi{1e300, 1e300, 1e300};
  };
  std::vector<platform::Ptr<platform::BRepFace>> faces_;
  std::vector<Box> boxes_;
};

// A quad lies along a face when its normal keeps within this cosine of the face's normal (60
// degrees): a quad standing steeper than that on the face nearest its centre is no quad of that
// face.
constexpr double ALONG_FACE_COS = 0.5;

// How far (cm) from a quad's centre the face it lies along may be, where it stands steeply on the
// face nearest it (0.1 mm).
constexpr double ALONG_FACE_REACH_CM = 0.01;

// The foot of the face that a quad with its centre at `centre` and normal `normal` lies on, to be
// held to that face's outward normal, given `nearest`, the foot of the face nearest the centre:
// that face, unless the quad stands steeply on it and another face within `reach` of the centre
// has the quad lying along it, whose foot is then the one. A sliver along the edge where two
// faces meet at an angle can have its centre nearer the face it stands on than the face it lies
// in; held to the first, its facing is a matter of the noise in its normal. None when `nearest`
// is none.
inline std::optional<FacesProbe::Foot> facing_foot(const FacesProbe& faces, const std::optional<FacesProbe::Foot>& nearest,
                                                   const zr_vantro_engine::Vec3& centre,
                                                   const zr_vantro_engine::Vec3& normal, double reach) {
  namespace zve = zr_vantro_engine;
  const double length = std::sqrt(zve::_dot(normal, normal));
  if (!nearest || !(length > 0.0)) return nearest;
  const auto along = [&](const FacesProbe::Foot& f) {
    const double n = std::sqrt(zve::_dot(f.outward, f.outward));
    return n > 0.0 && std::fabs(zve::_dot(normal, f.outward)) >= ALONG_FACE_COS * length * n;
  };
  if (along(*nearest)) return nearest;
  for (const FacesProbe::Foot& f : faces.feet_within(centre, reach))
    if (along(f)) return f;
  return nearest;
}

// The same, with the nearest face found among `faces`.
inline std::optional<FacesProbe::Foot> facing_foot(const FacesProbe& faces, const zr_vantro_engine::Vec3& centre,
                                                   const zr_vantro_engine::Vec3& normal, double reach) {
  return facing_foot(faces, faces.foot(centre), centre, normal, reach);
}

struct CageOnFaces {
  double worst_vertex = 0.0;      // cm, the largest vertex distance to the faces
  double worst_centre = 0.0;      // cm, the largest distance of a quad's bilinear centre
  int facing_in = 0;              // quads whose normal opposes the outward normal of the face each lies along (facing_foot)
  int facing_out = 0;
  int unplaced = 0;               // quad centres that project onto no face
  std::vector<std::pair<long long, long long>> first_crossings;  // for the failure message
  std::size_t crossing_pairs = 0;  // pairs of quads that cross (touching along open rims does not count)
  std::size_t self_crossing = 0;   // quads that cross themselves
  bool truncated = false;          // the crossing search hit its budget
};

// The pairs of `m`'s quads that cross and the quads that cross themselves, as the cage check
// counts them; `max_crossings`: how many crossing pairs the search lists before it stops.
inline zr_vantro_engine::SelfIntersectionReport cage_crossings(const zr_vantro_engine::QuadMesh& m,
                                                               long long max_crossings) {
  namespace zve = zr_vantro_engine;
  // Cages of neighbouring regions meet along their open rims without sharing vertices there:
  // quads touching only along such rims, or at vertices they hold in common (coincident within
  // 1e-7 cm), do not cross; quads meeting across the inside of one do.
  std::map<std::array<long long, 3>, int> merged_id;
  std::vector<int> same(m.verts.size());
  for (std::size_t v = 0; v < m.verts.size(); ++v) {
    std::array<long long, 3> k{};
    for (int a = 0; a < 3; ++a) k[a] = std::llround(m.verts[v][a] * 1e7);
    same[v] = merged_id.emplace(k, static_cast<int>(v)).first->second;
  }
  std::vector<zve::Quad> merged = m.quads;
  for (auto& q : merged)
    for (int& v : q) v = same[static_cast<std::size_t>(v)];
  std::map<std::pair<int, int>, int> use;
  const auto key = [](int a, int b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
  for (const auto& q : merged)
    for (int i = 0; i < 4; ++i) ++use[key(q[i], q[(i + 1) % 4])];
  std::set<int> rim_vertices;
  for (const auto& [edge, count] : use)
    if (count == 1) rim_vertices.insert({edge.first, edge.second});
  std::vector<zve::QuadRim> rims(m.quads.size());
  for (std::size_t qi = 0; qi < m.quads.size(); ++qi)
    for (int i = 0; i < 4; ++i) {
      const auto& q = merged[qi];
      if (use[key(q[i], q[(i + 1) % 4])] == 1) rims[qi].sides |= 1U << i;
      if (rim_vertices.count(q[i]) != 0) rims[qi].corners |= 1U << i;
    }
  const auto corners = [&](long long qi) {
    std::array<zve::Vec3, 4> p;
    for (int k = 0; k < 4; ++k) p[k] = m.verts[static_cast<std::size_t>(m.quads[static_cast<std::size_t>(qi)][k])];
    return p;
  };
  constexpr double epsilon = 1e-9;
  const zve::ContactFilter rim_contact = [&](long long a, long long b) {
    return zve::_quads_touch_only_at_rims(corners(a), rims[static_cast<std::size_t>(a)], corners(b),
                                          rims[static_cast<std::size_t>(b)], epsilon, 100.0 * epsilon);
  };
  return zve::quad_mesh_self_intersections(m.verts, merged, epsilon, max_crossings, 4000000, rim_contact);
}

// `max_crossings`: how many crossing pairs the search lists before it stops.
inline CageOnFaces measure_cage_on_faces(const zr_vantro_engine::QuadMesh& m, const FacesProbe& faces,
                                         long long max_crossings = 8) {
  namespace zve = zr_vantro_engine;
  CageOnFaces r;
  for (const auto& v : m.verts) r.worst_vertex = std::max(r.worst_vertex, faces.distance(v));
  for (const auto& q : m.quads) {
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (int v : q)
      for (int a = 0; a < 3; ++a) centre[a] += m.verts[static_cast<std::size_t>(v)][a] / 4.0;
    const auto f = faces.foot(centre);
    if (!f) {
      ++r.unplaced;
      continue;
    }
    r.worst_centre = std::max(r.worst_centre, zve::_dist(centre, f->point));
    const zve::Vec3 normal = m.quad_normal(q);
    const auto held = facing_foot(faces, f, centre, normal, ALONG_FACE_REACH_CM);
    (zve::_dot(normal, held->outward) >= 0.0 ? r.facing_out : r.facing_in) += 1;
  }
  const zve::SelfIntersectionReport crossing = cage_crossings(m, max_crossings);
  r.crossing_pairs = crossing.intersections.size();
  r.first_crossings = crossing.intersections;
  r.self_crossing = crossing.self_crossing_quads.size();
  r.truncated = crossing.truncated;
  return r;
}

}  // namespace zrv_test
