// Checks of a cage converted from faces that include a face with holes and the walls on those
// holes' rims, measured against the faces and edges by the host's evaluators.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/api/brep.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/edge_uses.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/self_intersection.hpp"

namespace zrv_test {

struct WalledHoleFindings {
  int quads = 0;
  int facing_in = 0;           // quads whose normal runs against the outward normal of the face they lie along
  int in_walled_holes = 0;     // quads whose centre lies over a walled hole
  int crossings = 0;           // self-crossing quads, and crossing pairs of the holed faces' and walls' quads, as the cage check counts them
  int touching = 0;            // further pairs of those quads meeting within 1e-7 cm (along their rims on vertices of their own), and quads that near crossing themselves
  int nonmanifold_edges = 0;   // edges of more than two quads
  int rim_vertices = 0;        // vertices on the walled holes' rims that both cages use
  int rim_unshared = 0;        // vertices on a rim that only one of the two cages uses
  double rim_worst = 0.0;      // farthest vertex both cages use from its hole's edge, any edge of the hole loop (cm)
  std::optional<std::array<double, 3>> rim_worst_at;  // where that vertex lies
  int rims_unmet = 0;          // walled holes where the two cages share no vertex
  bool truncated = false;      // a crossing search hit its budget
};

namespace walled_detail {

namespace zve = zr_vantro_engine;

// The face point nearest p with the face's outward normal there, when p's foot lies on the face
// nearer than `within` (the trim is not asked about a foot farther off).
inline std::optional<std::pair<zve::Vec3, zve::Vec3>> foot_on_face(const platform::Ptr<platform::BRepFace>& f,
                                                                  const zve::Vec3& p,
                                                                  double within = std::numeric_limits<double>::infinity()) {
  const auto ev = f->evaluator();
  platform::Ptr<platform::Point2D> uv;
  platform::Ptr<platform::Point3D> q;
  platform::Ptr<platform::Vector3D> n;
  if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !ev->getPointAtParameter(uv, q) ||
      !(zve::_dist(p, zve::Vec3{q->x(), q->y(), q->z()}) < within) || !ev->isParameterOnFace(uv) ||
      !ev->getNormalAtParameter(uv, n))
    return std::nullopt;
  const double side = f->isParamReversed() ? -1.0 : 1.0;
  return std::pair{zve::Vec3{q->x(), q->y(), q->z()}, zve::Vec3{side * n->x(), side * n->y(), side * n->z()}};
}

using zrv_test::distance_to_edge;

// The edges of `holed`'s hole loops (with `any_loop`, of any of its loops) that `wall` uses too.
inline std::vector<platform::Ptr<platform::BRepEdge>> hole_rim_edges(const platform::Ptr<platform::BRepFace>& holed,
                                                                     const platform::Ptr<platform::BRepFace>& wall,
                                                                     bool any_loop = false) {
  std::vector<platform::Ptr<platform::BRepEdge>> out;
  const std::string token = wall->entityToken();
  auto loops = holed->loops();
  for (std::size_t l = 0; l < loops->count(); ++l) {
    if (loops->item(l)->isOuter() && !any_loop) continue;
    auto edges = loops->item(l)->edges();
    for (std::size_t i = 0; i < edges->count(); ++i) {
      auto fs = edges->item(i)->faces();
      for (std::size_t k = 0; k < fs->count(); ++k)
        if (fs->item(k)->entityToken() == token) out.push_back(edges->item(i));
    }
  }
  return out;
}

// Every edge of the hole loops of `holed` that `wall` stands on (a hole's rim may run along
// several walls).
inline std::vector<platform::Ptr<platform::BRepEdge>> hole_loop_edges(const platform::Ptr<platform::BRepFace>& holed,
                                                                      const platform::Ptr<platform::BRepFace>& wall) {
  std::vector<platform::Ptr<platform::BRepEdge>> out;
  const std::string token = wall->entityToken();
  auto loops = holed->loops();
  for (std::size_t l = 0; l < loops->count(); ++l) {
    if (loops->item(l)->isOuter()) continue;
    auto edges = loops->item(l)->edges();
    bool walled = false;
    for (std::size_t i = 0; i < edges->count() && !walled; ++i) {
      auto fs = edges->item(i)->faces();
      for (std::size_t k = 0; k < fs->count(); ++k)
        if (fs->item(k)->entityToken() == token) walled = true;
    }
    if (walled)
      for (std::size_t i = 0; i < edges->count(); ++i) out.push_back(edges->item(i));
  }
  return out;
}

// The token of the edge of `holed`'s trim nearest `c` (the first of those as near), when the
// foot of `c` on its surface lies within `reach`.
inline std::optional<std::string> nearest_edge_token(const platform::Ptr<platform::BRepFace>& holed, const zve::Vec3& c,
                                                     double reach) {
  const auto ev = holed->evaluator();
  platform::Ptr<platform::Point2D> uv;
  platform::Ptr<platform::Point3D> foot;
  if (!ev->getParameterAtPoint(platform::Point3D::create(c[0], c[1], c[2]), uv) || !ev->getPointAtParameter(uv, foot) ||
      zve::_dist(c, zve::Vec3{foot->x(), foot->y(), foot->z()}) > reach)
    return std::nullopt;
  double nearest = std::numeric_limits<double>::infinity();
  std::optional<std::string> token;
  auto edges = holed->edges();
  for (std::size_t e = 0; e < edges->count(); ++e) {
    const double d = distance_to_edge(edges->item(e), c);
    if (d < nearest) {
      nearest = d;
      token = edges->item(e)->entityToken();
    }
  }
  return token;
}

}  // namespace walled_detail

// The position in `faces` of the face nearest the centre of `cage`'s quad `q`, among those the
// centre's foot lies on (the first on a tie; 0 when it lies on none).
inline std::size_t face_of_quad(const zr_vantro_engine::QuadMesh& cage, const zr_vantro_engine::Quad& q,
                                const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  namespace zve = zr_vantro_engine;
  zve::Vec3 centre{0.0, 0.0, 0.0};
  for (int v : q) centre = zve::_add(centre, zve::_scale(cage.verts[static_cast<std::size_t>(v)], 0.25));
  std::size_t nearest = 0;
  double best = INFINITY;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const auto foot = walled_detail::foot_on_face(faces[f], centre);
    if (foot && zve::_dist(foot->first, centre) < best) {
      best = zve::_dist(foot->first, centre);
      nearest = f;
    }
  }
  return nearest;
}

// Pairs (face with a hole, face on that hole's rim) among `faces`, by position.
inline std::vector<std::pair<std::size_t, std::size_t>> walled_pairs(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t a = 0; a < faces.size(); ++a)
    for (std::size_t b = 0; b < faces.size(); ++b)
      if (a != b && !walled_detail::hole_rim_edges(faces[a], faces[b]).empty()) out.emplace_back(a, b);
  return out;
}

// The pairs of `faces` (by position) that share an edge: their cages meet along it, as
// check_walled_holes reads such pairs with `any_loop`.
inline std::vector<std::pair<std::size_t, std::size_t>> sharing_pairs(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t a = 0; a < faces.size(); ++a)
    for (std::size_t b = a + 1; b < faces.size(); ++b)
      if (!shared_edges(faces[a], faces[b]).empty()) out.emplace_back(a, b);
  return out;
}

// Where the quads of `cage` (cm) converted from `faces` lie, as check_walled_holes reads them;
// `walled`, `rim_tol` and `any_loop` as there. Vertices at one place (within 1e-6 cm) count as
// one, as the cage's importer welds them. A quad belongs to the face its centre's foot lies on
// nearest, within a quarter of its sides and ten times `rim_tol`; off every face, it lies over a
// walled hole when the nearest edge of a holed face's trim is that hole's rim.
struct WalledHolePlaces {
  using Box = std::pair<std::array<double, 3>, std::array<double, 3>>;
  std::vector<int> place;                // for each vertex, the vertex standing for its place
  std::vector<int> face_of;              // for each quad, its face's position in `faces`, -1 off every face
  std::vector<bool> facing_in;           // for each quad on a face: against the face it lies along
  std::vector<bool> in_walled_hole;      // for each quad off every face: over a walled hole
  std::vector<Box> face_boxes;           // each face's box
  std::vector<Box> quad_boxes;           // the box of each quad's corners
  std::vector<Box> face_quads_boxes;     // the box of the corners of each face's quads
};

inline WalledHolePlaces walled_hole_places(const zr_vantro_engine::QuadMesh& cage,
                                           const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                           const std::vector<std::pair<std::size_t, std::size_t>>& walled,
                                           double rim_tol, bool any_loop = false) {
  namespace zve = zr_vantro_engine;
  using namespace walled_detail;
  using Box = WalledHolePlaces::Box;
  WalledHolePlaces out;
  std::vector<int>& rep = out.place;
  rep.resize(cage.verts.size());
  {
    std::vector<int> order(cage.verts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return cage.verts[static_cast<std::size_t>(a)][0] < cage.verts[static_cast<std::size_t>(b)][0]; });
    for (std::size_t i = 0; i < rep.size(); ++i) rep[i] = static_cast<int>(i);
    for (std::size_t x = 0; x < order.size(); ++x) {
      const int i = order[x];
      if (rep[static_cast<std::size_t>(i)] != i) continue;
      for (std::size_t y = x + 1; y < order.size() && cage.verts[static_cast<std::size_t>(order[y])][0] - cage.verts[static_cast<std::size_t>(i)][0] <= 1e-6; ++y)
        if (zve::_dist(cage.verts[static_cast<std::size_t>(i)], cage.verts[static_cast<std::size_t>(order[y])]) <= 1e-6)
          rep[static_cast<std::size_t>(order[y])] = i;
    }
  }
  std::vector<Box>& boxes = out.face_boxes;
  for (const auto& f : faces) boxes.push_back(face_bounds(f));
  // Each pair's rim edges by their tokens.
  std::vector<std::set<std::string>> rim_tokens;
  for (const auto& [holed, wall] : walled) {
    rim_tokens.emplace_back();
    for (const auto& e : hole_rim_edges(faces.at(holed), faces.at(wall), any_loop)) rim_tokens.back().insert(e->entityToken());
  }
  std::vector<int>& face_of = out.face_of;
  face_of.assign(cage.quads.size(), -1);
  out.facing_in.assign(cage.quads.size(), false);
  out.in_walled_hole.assign(cage.quads.size(), false);
  std::optional<FacesProbe> probe;  // the faces for the facing rule, made once it is needed
  for (std::size_t qi = 0; qi < cage.quads.size(); ++qi) {
    const auto& q = cage.quads[qi];
    zve::Vec3 c{0.0, 0.0, 0.0};
    double side = 0.0;
    for (int k = 0; k < 4; ++k) {
      for (int a = 0; a < 3; ++a) c[a] += cage.verts[static_cast<std::size_t>(q[k])][a] / 4.0;
      side += zve::_dist(cage.verts[static_cast<std::size_t>(q[k])], cage.verts[static_cast<std::size_t>(q[(k + 1) % 4])]) / 4.0;
    }
    const double reach = 0.25 * side + 10.0 * rim_tol;
    double best = std::numeric_limits<double>::infinity();
    zve::Vec3 on_face{0.0, 0.0, 0.0}, normal{0.0, 0.0, 0.0};
    for (std::size_t f = 0; f < faces.size(); ++f) {
      bool near = true;
      for (int a = 0; a < 3; ++a)
        if (c[a] < boxes[f].first[a] - reach || c[a] > boxes[f].second[a] + reach) near = false;
      if (!near) continue;
      const auto fn = foot_on_face(faces[f], c, best);
      if (!fn) continue;
      const double d = zve::_dist(c, fn->first);
      if (d < best) {
        best = d;
        on_face = fn->first;
        normal = fn->second;
        face_of[qi] = static_cast<int>(f);
      }
    }
    if (!(best <= reach)) {
      face_of[qi] = -1;
      // Off every face: over a walled hole when the nearest edge of a holed face's trim is a
      // walled rim. Each holed face's nearest edge is found once for all its walls.
      std::map<std::size_t, std::optional<std::string>> nearest_edge;
      for (std::size_t p = 0; p < walled.size(); ++p) {
        const std::size_t holed = walled[p].first;
        auto [at, fresh] = nearest_edge.try_emplace(holed);
        if (fresh) at->second = nearest_edge_token(faces.at(holed), c, reach);
        if (at->second && rim_tokens[p].count(*at->second)) {
          out.in_walled_hole[qi] = true;
          break;
        }
      }
      continue;
    }
    // Held to the face it lies along, as the cage check holds it: a sliver along an edge can lie
    // nearer the face it stands on.
    if (!probe) probe.emplace(faces);
    const zve::Vec3 quad_normal = cage.quad_normal(q);
    const auto held = facing_foot(*probe, FacesProbe::Foot{on_face, normal}, c, quad_normal, ALONG_FACE_REACH_CM);
    out.facing_in[qi] = !(zve::_dot(quad_normal, held->outward) > 0.0);
  }
  constexpr double kHuge = std::numeric_limits<double>::infinity();
  const Box empty{{kHuge, kHuge, kHuge}, {-kHuge, -kHuge, -kHuge}};
  out.quad_boxes.assign(cage.quads.size(), empty);
  out.face_quads_boxes.assign(faces.size(), empty);
  for (std::size_t qi = 0; qi < cage.quads.size(); ++qi) {
    Box& b = out.quad_boxes[qi];
    for (const int v : cage.quads[qi])
      for (int a = 0; a < 3; ++a) {
        b.first[a] = std::min(b.first[a], cage.verts[static_cast<std::size_t>(v)][a]);
        b.second[a] = std::max(b.second[a], cage.verts[static_cast<std::size_t>(v)][a]);
      }
    if (face_of[qi] < 0) continue;
    Box& f = out.face_quads_boxes[static_cast<std::size_t>(face_of[qi])];
    for (int a = 0; a < 3; ++a) {
      f.first[a] = std::min(f.first[a], b.first[a]);
      f.second[a] = std::max(f.second[a], b.second[a]);
    }
  }
  return out;
}

// Adds to `out` the rim figures of the walled holes (rim_vertices, rim_unshared, rim_worst,
// rims_unmet) and the quads facing in, read from the quads of `cage` at the positions `quads`
// placed by `places` (walled_hole_places of `cage` and `faces`); the other arguments as for
// check_walled_holes.
inline void add_walled_rim_findings(WalledHoleFindings& out, const zr_vantro_engine::QuadMesh& cage,
                                    const WalledHolePlaces& places, const std::vector<std::size_t>& quads,
                                    const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                    const std::vector<std::pair<std::size_t, std::size_t>>& walled, double rim_tol,
                                    bool any_loop = false, bool beside_walls = false) {
  namespace zve = zr_vantro_engine;
  using namespace walled_detail;
  using Box = WalledHolePlaces::Box;
  // cm: how far beyond a wall's box and its quads its rim's places are looked for, and how far a
  // vertex may lie from the place it is counted at.
  constexpr double kNearMargin = 0.05, kPlaceSlack = 1e-5;
  const std::vector<int>& rep = places.place;
  const std::vector<int>& face_of = places.face_of;
  const std::vector<Box>& boxes = places.face_boxes;
  for (const std::size_t qi : quads)
    if (face_of[qi] >= 0 && places.facing_in[qi]) ++out.facing_in;
  const auto inside = [](const zve::Vec3& p, const Box& b) {
    for (int a = 0; a < 3; ++a)
      if (p[a] < b.first[a] || p[a] > b.second[a]) return false;
    return true;
  };
  const auto overlap = [](const Box& x, const Box& y) {
    for (int a = 0; a < 3; ++a)
      if (x.second[a] < y.first[a] || y.second[a] < x.first[a]) return false;
    return true;
  };
  for (const auto& [holed, wall] : walled) {
    const auto edges = hole_rim_edges(faces.at(holed), faces.at(wall), any_loop);
    // Where the walls of one hole meet tangent and are built as one cage, a vertex both cages use
    // may lie on the next wall's stretch of the rim.
    const auto loop_edges = any_loop ? edges : hole_loop_edges(faces.at(holed), faces.at(wall));
    int met = 0;
    // Only places within `rim_tol` of the rim, or used by the wall's quads, can count; the rim
    // lies on the wall, within its box. Those places lie in `looked_at`, and every quad using one
    // of them reaches into `near`.
    Box near = boxes[wall];
    for (int a = 0; a < 3; ++a) {
      near.first[a] = std::min(near.first[a] - rim_tol, places.face_quads_boxes[wall].first[a]) - kNearMargin;
      near.second[a] = std::max(near.second[a] + rim_tol, places.face_quads_boxes[wall].second[a]) + kNearMargin;
    }
    Box looked_at = near;
    for (int a = 0; a < 3; ++a) {
      looked_at.first[a] += kPlaceSlack;
      looked_at.second[a] -= kPlaceSlack;
    }
    std::map<int, std::set<int>> faces_at;  // place -> faces of the quads using it
    for (const std::size_t qi : quads) {
      if (!overlap(places.quad_boxes[qi], near)) continue;
      const auto& q = cage.quads[qi];
      if (face_of[qi] == static_cast<int>(holed) || face_of[qi] == static_cast<int>(wall) ||
          (beside_walls && face_of[qi] >= 0))
        for (int k = 0; k < 4; ++k) faces_at[rep[static_cast<std::size_t>(q[k])]].insert(face_of[qi]);
      // A quad of another face with a side along the rim (both its ends within `rim_tol` of the
      // edges the pair shares) is the wall's there: a wall narrower than its cage's quads (a strip
      // of a hole's wall between its rim and the faces above it) has quads whose centres lie over
      // the face beyond it.
      if (face_of[qi] < 0 || face_of[qi] == static_cast<int>(holed) || face_of[qi] == static_cast<int>(wall)) continue;
      std::array<bool, 4> on_rim{};
      for (int k = 0; k < 4; ++k) {
        const zve::Vec3& p = cage.verts[static_cast<std::size_t>(q[k])];
        bool by_wall = true;
        for (int a = 0; a < 3; ++a)
          by_wall = by_wall && p[a] >= boxes[wall].first[a] - rim_tol && p[a] <= boxes[wall].second[a] + rim_tol;
        on_rim[k] = by_wall && std::any_of(edges.begin(), edges.end(),
                                           [&](const auto& e) { return distance_to_edge(e, p) <= rim_tol; });
      }
      for (int k = 0; k < 4; ++k)
        if (on_rim[k] && on_rim[(k + 1) % 4])
          for (const int end : {k, (k + 1) % 4})
            faces_at[rep[static_cast<std::size_t>(q[end])]].insert(static_cast<int>(wall));
    }
    for (const auto& [v, on] : faces_at) {
      const bool on_holed = on.count(static_cast<int>(holed)) > 0;
      if ((!on_holed && !on.count(static_cast<int>(wall))) || !inside(cage.verts[static_cast<std::size_t>(v)], looked_at))
        continue;
      double d = std::numeric_limits<double>::infinity();
      for (const auto& e : edges) d = std::min(d, distance_to_edge(e, cage.verts[static_cast<std::size_t>(v)]));
      const bool both = on_holed && on.count(static_cast<int>(wall)) > 0;
      if (both || (on_holed && on.size() > 1 && d <= rim_tol)) {
        double on_loop = d;
        for (const auto& e : loop_edges) on_loop = std::min(on_loop, distance_to_edge(e, cage.verts[static_cast<std::size_t>(v)]));
        ++out.rim_vertices;
        ++met;
        if (!out.rim_worst_at || on_loop > out.rim_worst) {
          out.rim_worst = on_loop;
          out.rim_worst_at = cage.verts[static_cast<std::size_t>(v)];
        }
      } else if (d <= rim_tol) {
        ++out.rim_unshared;
      }
    }
    if (met == 0) ++out.rims_unmet;
  }
}

// `cage` (cm) converted from `faces`; `walled` names pairs (face with the hole, wall on its
// rim) by their positions in `faces`. Vertices at one place (within 1e-6 cm) count as one, as
// the cage's importer welds them. A quad belongs to the face its centre's foot lies on nearest,
// and along a pair's rim a quad of another face with a side on that rim to the wall; a rim
// vertex is a vertex within `rim_tol` of an edge the pair shares. With `any_loop` the pairs
// are any two faces sharing edges (a closed region's face and the faces beside it), and the
// rims are all the edges each pair shares. With `beside_walls`, a vertex within `rim_tol` of a
// pair's rim that the holed face's quads share with quads of another of `faces` than the wall
// counts as one both cages use: the other cage's quads at a wall's short stretch of the rim may
// all lie on the faces beside it (the corner blends at a fillet's ends). `places`, when given,
// is walled_hole_places of the same arguments.
inline WalledHoleFindings check_walled_holes(const zr_vantro_engine::QuadMesh& cage,
                                             const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                             const std::vector<std::pair<std::size_t, std::size_t>>& walled,
                                             double rim_tol, bool any_loop = false, bool beside_walls = false,
                                             const WalledHolePlaces* places = nullptr) {
  namespace zve = zr_vantro_engine;
  std::optional<WalledHolePlaces> own;
  if (!places) places = &own.emplace(walled_hole_places(cage, faces, walled, rim_tol, any_loop));
  const std::vector<int>& rep = places->place;
  const std::vector<int>& face_of = places->face_of;
  WalledHoleFindings out;
  out.quads = static_cast<int>(cage.quads.size());
  std::vector<zve::QuadIndices> quads;
  std::map<std::pair<int, int>, int> edge_use;
  for (const auto& q : cage.quads) {
    zve::QuadIndices qi;
    qi.count = 4;
    for (int k = 0; k < 4; ++k) qi.idx[k] = rep[static_cast<std::size_t>(q[k])];
    quads.push_back(qi);
    for (int k = 0; k < 4; ++k) {
      const int a = rep[static_cast<std::size_t>(q[k])], b = rep[static_cast<std::size_t>(q[(k + 1) % 4])];
      ++edge_use[{std::min(a, b), std::max(a, b)}];
    }
  }
  for (const auto& [e, n] : edge_use)
    if (n > 2) ++out.nonmanifold_edges;
  for (std::size_t qi = 0; qi < cage.quads.size(); ++qi)
    if (face_of[qi] < 0 && places->in_walled_hole[qi]) ++out.in_walled_holes;

  // Crossings where the holed faces and their walls meet (elsewhere cages of neighbouring faces
  // may touch along their rims with vertices of their own, which the cage's importer accepts).
  std::set<int> involved;
  for (const auto& [holed, wall] : walled) {
    involved.insert(static_cast<int>(holed));
    involved.insert(static_cast<int>(wall));
  }
  const auto between_involved = [&](long long a, long long b) {
    return involved.count(face_of[static_cast<std::size_t>(a)]) && involved.count(face_of[static_cast<std::size_t>(b)]);
  };
  // Quads that cross as the cage check counts them, and besides them those meeting within 1e-7
  // cm, as rim vertices of one cage lying on the other's sides do.
  const zve::SelfIntersectionReport crossing = cage_crossings(cage, 1000000);
  const zve::SelfIntersectionReport close = zve::quad_mesh_self_intersections(cage.verts, quads, 1e-7, 1000000);
  std::set<std::pair<long long, long long>> crossing_pairs;
  for (const auto& [a, b] : crossing.intersections) {
    crossing_pairs.emplace(std::min(a, b), std::max(a, b));
    if (between_involved(a, b)) ++out.crossings;
  }
  for (const auto& [a, b] : close.intersections)
    if (between_involved(a, b) && !crossing_pairs.count({std::min(a, b), std::max(a, b)})) ++out.touching;
  out.crossings += static_cast<int>(crossing.self_crossing_quads.size());
  out.truncated = crossing.truncated || close.truncated;
  const std::set<long long> self_crossing(crossing.self_crossing_quads.begin(), crossing.self_crossing_quads.end());
  for (const long long q : close.self_crossing_quads)
    if (!self_crossing.count(q)) ++out.touching;

  std::vector<std::size_t> all(cage.quads.size());
  for (std::size_t qi = 0; qi < all.size(); ++qi) all[qi] = qi;
  add_walled_rim_findings(out, cage, *places, all, faces, walled, rim_tol, any_loop, beside_walls);
  return out;
}

// Checks that `cage`, converted from `faces`, leaves each walled hole among them open (no quad
// over it, none crossing another) and that the holed face's cage and its wall's meet there on
// shared vertices only, each within `rim_tol` of the hole's edge. Returns the findings for
// checks of the caller's own.
inline WalledHoleFindings expect_walled_holes_open_on_shared_rims(
    const zr_vantro_engine::QuadMesh& cage, const std::vector<platform::Ptr<platform::BRepFace>>& faces,
    double rim_tol) {
  const WalledHoleFindings w = check_walled_holes(cage, faces, walled_pairs(faces), rim_tol);
  EXPECT_EQ(w.in_walled_holes, 0);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.touching, 0);
  EXPECT_EQ(w.rims_unmet, 0);
  EXPECT_GT(w.rim_vertices, 0);
  EXPECT_EQ(w.rim_unshared, 0);
  EXPECT_LE(w.rim_worst, rim_tol);
  return w;
}

// What check_walled_holes finds in a sound cage: no quad over a walled hole or facing into the
// part, no crossing, touching or edge of three quads, and at each of `pairs` walled holes the
// two cages meeting on at least 8 shared vertices, all on the hole's edge within 0.01 mm.
inline void expect_sound_rims(const WalledHoleFindings& w, std::size_t pairs) {
  EXPECT_EQ(w.in_walled_holes, 0);
  EXPECT_EQ(w.facing_in, 0);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.touching, 0);
  EXPECT_EQ(w.nonmanifold_edges, 0);
  EXPECT_EQ(w.rims_unmet, 0);
  EXPECT_GE(w.rim_vertices, 8 * static_cast<int>(pairs));
  EXPECT_EQ(w.rim_unshared, 0);
  EXPECT_LE(w.rim_worst, 0.001) << "the farthest rim vertex at "
                                << (w.rim_worst_at ? std::to_string((*w.rim_worst_at)[0]) + " " +
                                                         std::to_string((*w.rim_worst_at)[1]) + " " +
                                                         std::to_string((*w.rim_worst_at)[2])
                                                   : std::string("-"));
}

}  // namespace zrv_test
