#pragma once
// Crossings of a cage made from the faces of several bodies, counted body by body. Quads of one
// body's cages cross wherever they meet; the cages of two bodies that touch (a rod in its
// collar, a pin in a bore) lie on one another there, and count as crossing only where the run's
// own output check would refuse them: deeper than its contact depth, or one sheet passing
// through the other.
#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"

namespace zrv_test {

// The faces of a selection grouped by their body, in the order the bodies first appear, with the
// group of each face.
struct FacesByBody {
  std::vector<std::vector<platform::Ptr<platform::BRepFace>>> faces;
  std::vector<std::size_t> body_of_face;
};

inline FacesByBody faces_by_body(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  FacesByBody out;
  std::map<std::string, std::size_t> group;
  for (const auto& f : faces) {
    const auto body = f->body();
    const std::string token = body ? body->entityToken() : std::string();
    const auto [it, fresh] = group.try_emplace(token, out.faces.size());
    if (fresh) out.faces.emplace_back();
    out.faces[it->second].push_back(f);
    out.body_of_face.push_back(it->second);
  }
  return out;
}

// The body each quad of `cage` (cm) was built from, by its place in `bodies` (each body's
// selected faces), -1 where that cannot be told. A quad whose centre lies within `near_cm` of one
// body's faces alone belongs to that body. Where two bodies touch, a quad lies on both, and is
// told by the quads joined to it: each piece of the cage (quads joined through shared vertex ids)
// whose quads near one body's faces alone all lie on the same body is that body's. A piece lying
// on two bodies everywhere (a collar's bore on the rod through it) is the body on whose faces'
// edges its rim lies, within `near_cm`, where the other bodies' edges lie farther. Where the rim
// lies on the edges of both (a pin's end on the bottom of the blind hole it sits in, a shaft as
// long as its bore), the piece is the body whose faces it faces out of: two touching solids'
// faces there face opposite ways, and a cage faces out of the faces it was built on. In a piece
// whose quads lie on different bodies, a quad lying on one body alone keeps it and the others are
// not known; so are those of a piece told by none of these.
inline std::vector<int> quad_bodies(const zr_vantro_engine::QuadMesh& cage,
                                    const std::vector<std::vector<platform::Ptr<platform::BRepFace>>>& bodies,
                                    double near_cm) {
  namespace zve = zr_vantro_engine;
  std::vector<FacesProbe> probes;
  for (const auto& faces : bodies) probes.emplace_back(faces);
  std::vector<std::size_t> up(cage.verts.size());
  std::iota(up.begin(), up.end(), std::size_t{0});
  const auto root = [&](std::size_t i) {
    while (up[i] != i) i = up[i] = up[up[i]];
    return i;
  };
  for (const auto& q : cage.quads)
    for (int k = 1; k < 4; ++k) up[root(static_cast<std::size_t>(q[k]))] = root(static_cast<std::size_t>(q[0]));
  const auto piece_of = [&](std::size_t qi) { return root(static_cast<std::size_t>(cage.quads[qi][0])); };
  constexpr int kNone = -1, kMixed = -2;
  std::vector<int> sure(cage.quads.size(), kNone);
  std::map<std::size_t, int> piece_body;
  for (std::size_t qi = 0; qi < cage.quads.size(); ++qi) {
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (int v : cage.quads[qi]) centre = zve::_add(centre, zve::_scale(cage.verts[static_cast<std::size_t>(v)], 0.25));
    for (std::size_t b = 0; b < probes.size(); ++b) {
      if (probes[b].distance(centre) > near_cm) continue;
      sure[qi] = sure[qi] == kNone ? static_cast<int>(b) : kMixed;
    }
    const auto [it, fresh] = piece_body.try_emplace(piece_of(qi), sure[qi] >= 0 ? sure[qi] : kNone);
    if (sure[qi] < 0) continue;
    if (it->second == kNone)
      it->second = sure[qi];
    else if (it->second != sure[qi])
      it->second = kMixed;
  }
  // The one body out of whose faces every quad of `piece` lying on them faces, or kMixed.
  const auto facing_body = [&](std::size_t piece) {
    std::vector<bool> faced_out(probes.size(), true), met(probes.size(), false);
    for (std::size_t qi = 0; qi < cage.quads.size(); ++qi) {
      if (piece_of(qi) != piece) continue;
      zve::Vec3 centre{0.0, 0.0, 0.0};
      for (int v : cage.quads[qi]) centre = zve::_add(centre, zve::_scale(cage.verts[static_cast<std::size_t>(v)], 0.25));
      const zve::Vec3 normal = cage.quad_normal(cage.quads[qi]);
      for (std::size_t b = 0; b < probes.size(); ++b) {
        const auto foot = probes[b].foot(centre);
        if (!foot || zve::_dist(centre, foot->point) > near_cm) continue;
        met[b] = true;
        if (!(zve::_dot(normal, foot->outward) > 0.0)) faced_out[b] = false;
      }
    }
    int body = kNone;
    for (std::size_t b = 0; b < probes.size(); ++b)
      if (met[b] && faced_out[b]) body = body == kNone ? static_cast<int>(b) : kMixed;
    return body == kNone ? kMixed : body;
  };
  // The pieces no quad of which lies on one body alone, told by the edges their rims lie on.
  std::map<std::pair<int, int>, int> side_use;
  for (const auto& q : cage.quads)
    for (int k = 0; k < 4; ++k) ++side_use[{std::min(q[k], q[(k + 1) % 4]), std::max(q[k], q[(k + 1) % 4])}];
  std::map<std::size_t, std::set<int>> untold_rims;
  for (const auto& [side, uses] : side_use) {
    const auto it = piece_body.find(root(static_cast<std::size_t>(side.first)));
    if (uses != 1 || it == piece_body.end() || it->second != kNone) continue;
    untold_rims[it->first].insert({side.first, side.second});
  }
  for (const auto& [piece, rim] : untold_rims) {
    std::vector<double> farthest(bodies.size(), 0.0);
    for (std::size_t b = 0; b < bodies.size(); ++b)
      for (const int v : rim) {
        double nearest = 1e300;
        for (const auto& f : bodies[b]) {
          auto edges = f->edges();
          for (std::size_t e = 0; e < edges->count() && nearest > near_cm; ++e)
            nearest = std::min(
                nearest, walled_detail::distance_to_edge(edges->item(e), cage.verts[static_cast<std::size_t>(v)]));
        }
        farthest[b] = std::max(farthest[b], nearest);
        if (farthest[b] > near_cm) break;
      }
    int told = kNone;
    for (std::size_t b = 0; b < bodies.size(); ++b)
      if (farthest[b] <= near_cm) told = told == kNone ? static_cast<int>(b) : kMixed;
    if (told == kMixed) told = facing_body(piece);
    piece_body[piece] = told;
  }
  std::vector<int> out(cage.quads.size(), -1);
  for (std::size_t qi = 0; qi < cage.quads.size(); ++qi) {
    const int piece = piece_body.at(piece_of(qi));
    out[qi] = piece >= 0 ? piece : sure[qi] >= 0 ? sure[qi] : -1;
  }
  return out;
}

struct BodyCrossings {
  std::size_t within_body = 0;     // crossing pairs of one body's quads, or with a quad of no known body
  std::size_t between_bodies = 0;  // pairs of two bodies' quads that the contact rule refuses
  std::size_t self_crossing = 0;   // quads that cross themselves
  bool truncated = false;          // a crossing search hit its budget
  std::vector<std::pair<long long, long long>> pairs;  // the pairs counted, within bodies first
};

// The crossings of `cage` (cm) held against `faces` (the whole selection), with `quad_body` from
// quad_bodies. Pairs that the cage check lists (measure_cage_on_faces) within one body count as
// they are. Pairs between two bodies count where the output check's contact rule, run over the
// whole cage with those bodies and `contact_depth_cm`, still finds them crossing.
inline BodyCrossings body_crossings(const zr_vantro_engine::QuadMesh& cage, const FacesProbe& faces,
                                    const std::vector<int>& quad_body, double contact_depth_cm, double epsilon_cm) {
  BodyCrossings out;
  constexpr long long kAll = 1000000;
  const CageOnFaces on = measure_cage_on_faces(cage, faces, kAll);
  out.self_crossing = on.self_crossing;
  out.truncated = on.truncated;
  const auto body = [&](long long q) { return quad_body.at(static_cast<std::size_t>(q)); };
  bool between = false;
  for (const auto& [a, b] : on.first_crossings) {
    if (body(a) < 0 || body(b) < 0 || body(a) == body(b)) {
      ++out.within_body;
      out.pairs.emplace_back(a, b);
    } else {
      between = true;
    }
  }
  if (!between) return out;
  std::vector<zr_vx_core::CagePoint> vertices(cage.verts.begin(), cage.verts.end());
  std::vector<std::array<std::int64_t, 4>> quads;
  for (const auto& q : cage.quads) quads.push_back({q[0], q[1], q[2], q[3]});
  zr_vx_core::CageBodies bodies;
  bodies.quad_body = quad_body;
  bodies.contact_depth = contact_depth_cm;
  const zr_vantro_engine::SelfIntersectionReport ruled =
      zr_vx_core::_cage_self_intersections(vertices, quads, epsilon_cm, kAll, false, std::nullopt, &bodies);
  out.truncated = out.truncated || ruled.truncated;
  for (const auto& [a, b] : ruled.intersections)
    if (body(a) >= 0 && body(b) >= 0 && body(a) != body(b)) {
      ++out.between_bodies;
      out.pairs.emplace_back(a, b);
    }
  return out;
}

}  // namespace zrv_test
