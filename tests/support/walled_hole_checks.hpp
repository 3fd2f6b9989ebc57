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
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/api/brep.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/self_intersection.hpp"

namespace zrv_test {

struct WalledHoleFindings {
  int quads = 0;
  int facing_in = 0;           // quads whose normal runs against their face's outward normal
  int in_walled_holes = 0;     // quads whose centre lies over a walled hole
  int crossings = 0;           // self-crossing quads, and intersecting pairs of the holed faces' and walls' quads
  int nonmanifold_edges = 0;   // edges of more than two quads
  int rim_vertices = 0;        // vertices on the walled holes' rims that both cages use
  int rim_unshared = 0;        // vertices on a rim that only one of the two cages uses
  double rim_worst = 0.0;      // farthest vertex both cages use from its hole's edge, any edge of the hole loop (cm)
  int rims_unmet = 0;          // walled holes where the two cages share no vertex
};

namespace walled_detail {

namespace zve = zr_vantro_engine;

// The face point nearest p with the face's outward normal there, when p's foot lies on the face.
inline std::optional<std::pair<zve::Vec3, zve::Vec3>> foot_on_face(const platform::Ptr<platform::BRepFace>& f,
                                                                  const zve::Vec3& p) {
  const auto ev = f->evaluator();
  platform::Ptr<platform::Point2D> uv;
  platform::Ptr<platform::Point3D> q;
  platform::Ptr<platform::Vector3D> n;
  if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !ev->isParameterOnFace(uv) ||
      !ev->getPointAtParameter(uv, q) || !ev->getNormalAtParameter(uv, n))
    return std::nullopt;
  const double side = f->isParamReversed() ? -1.0 : 1.0;
  return std::pair{zve::Vec3{q->x(), q->y(), q->z()}, zve::Vec3{side * n->x(), side * n->y(), side * n->z()}};
}

inline double distance_to_edge(const platform::Ptr<platform::BRepEdge>& e, const zve::Vec3& p) {
  const auto ev = e->evaluator();
  double t = 0.0, t0 = 0.0, t1 = 0.0;
  platform::Ptr<platform::Point3D> q;
  if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), t)) return INFINITY;
  ev->getParameterExtents(t0, t1);
  t = std::clamp(t, std::min(t0, t1), std::max(t0, t1));
  if (!ev->getPointAtParameter(t, q) || !q) return INFINITY;
  return zve::_dist(p, zve::Vec3{q->x(), q->y(), q->z()});
}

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

// `cage` (cm) converted from `faces`; `walled` names pairs (face with the hole, wall on its
// rim) by their positions in `faces`. Vertices at one place (within 1e-7 cm) count as one, as
// the cage's importer welds them. A quad belongs to the face its centre's foot lies on nearest,
// and along a pair's rim a quad of another face with a side on that rim to the wall; a rim
// vertex is a vertex within `rim_tol` of an edge the pair shares. With `any_loop` the pairs
// are any two faces sharing edges (a closed region's face and the faces beside it), and the
// rims are all the edges each pair shares. With `beside_walls`, a vertex within `rim_tol` of a
// pair's rim that the holed face's quads share with quads of another of `faces` than the wall
// counts as one both cages use: the other cage's quads at a wall's short stretch of the rim may
// all lie on the faces beside it (the corner blends at a fillet's ends).
inline WalledHoleFindings check_walled_holes(const zr_vantro_engine::QuadMesh& cage,
                                             const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                             const std::vector<std::pair<std::size_t, std::size_t>>& walled,
                                             double rim_tol, bool any_loop = false, bool beside_walls = false) {
  namespace zve = zr_vantro_engine;
  using namespace walled_detail;
  WalledHoleFindings out;
  out.quads = static_cast<int>(cage.quads.size());
  // One id per place (within 1e-6 cm).
  std::vector<int> rep(cage.verts.size());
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
  const zve::SelfIntersectionReport si = zve::quad_mesh_self_intersections(cage.verts, quads, 1e-7, 1000000);
  std::vector<std::pair<std::array<double, 3>, std::array<double, 3>>> boxes;
  for (const auto& f : faces) boxes.push_back(face_bounds(f));
  std::vector<int> face_of(cage.quads.size(), -1);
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
    zve::Vec3 normal{0.0, 0.0, 0.0};
    for (std::size_t f = 0; f < faces.size(); ++f) {
      bool near = true;
      for (int a = 0; a < 3; ++a)
        if (c[a] < boxes[f].first[a] - reach || c[a] > boxes[f].second[a] + reach) near = false;
      if (!near) continue;
      const auto fn = foot_on_face(faces[f], c);
      if (!fn) continue;
      const double d = zve::_dist(c, fn->first);
      if (d < best) {
        best = d;
        normal = fn->second;
        face_of[qi] = static_cast<int>(f);
      }
    }
    if (!(best <= reach)) {
      face_of[qi] = -1;
      // Off every face: over a walled hole when the nearest edge of a holed face's trim is a
      // walled rim.
      for (const auto& [holed, wall] : walled) {
        const auto ev = faces.at(holed)->evaluator();
        platform::Ptr<platform::Point2D> uv;
        platform::Ptr<platform::Point3D> foot;
        if (!ev->getParameterAtPoint(platform::Point3D::create(c[0], c[1], c[2]), uv) || !ev->getPointAtParameter(uv, foot) ||
            zve::_dist(c, zve::Vec3{foot->x(), foot->y(), foot->z()}) > reach)
          continue;
        double nearest = std::numeric_limits<double>::infinity();
        bool rim = false;
        const auto rims = hole_rim_edges(faces.at(holed), faces.at(wall), any_loop);
        auto edges = faces.at(holed)->edges();
        for (std::size_t e = 0; e < edges->count(); ++e) {
          const double d = distance_to_edge(edges->item(e), c);
          if (d < nearest) {
            nearest = d;
            rim = std::any_of(rims.begin(), rims.end(), [&](const auto& r) { return r->entityToken() == edges->item(e)->entityToken(); });
          }
        }
        if (rim) {
          ++out.in_walled_holes;
          break;
        }
      }
      continue;
    }
    if (!(zve::_dot(cage.quad_normal(q), normal) > 0.0)) ++out.facing_in;
  }

  // Crossings where the holed faces and their walls meet (elsewhere cages of neighbouring faces
  // may touch along their rims with vertices of their own, which the cage's importer accepts).
  std::set<int> involved;
  for (const auto& [holed, wall] : walled) {
    involved.insert(static_cast<int>(holed));
    involved.insert(static_cast<int>(wall));
  }
  for (const auto& [a, b] : si.intersections)
    if (involved.count(face_of[static_cast<std::size_t>(a)]) && involved.count(face_of[static_cast<std::size_t>(b)])) ++out.crossings;
  out.crossings += static_cast<int>(si.self_crossing_quads.size());

  for (const auto& [holed, wall] : walled) {
    const auto edges = hole_rim_edges(faces.at(holed), faces.at(wall), any_loop);
    // Where the walls of one hole meet tangent and are built as one cage, a vertex both cages use
    // may lie on the next wall's stretch of the rim.
    const auto loop_edges = any_loop ? edges : hole_loop_edges(faces.at(holed), faces.at(wall));
    int met = 0;
    std::map<int, std::set<int>> faces_at;  // place -> faces of the quads using it
    for (std::size_t qi = 0; qi < cage.quads.size(); ++qi) {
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
        bool near = true;
        for (int a = 0; a < 3; ++a)
          near = near && p[a] >= boxes[wall].first[a] - rim_tol && p[a] <= boxes[wall].second[a] + rim_tol;
        on_rim[k] = near && std::any_of(edges.begin(), edges.end(),
                                        [&](const auto& e) { return distance_to_edge(e, p) <= rim_tol; });
      }
      for (int k = 0; k < 4; ++k)
        if (on_rim[k] && on_rim[(k + 1) % 4])
          for (const int end : {k, (k + 1) % 4})
            faces_at[rep[static_cast<std::size_t>(q[end])]].insert(static_cast<int>(wall));
    }
    for (const auto& [v, on] : faces_at) {
      const bool on_holed = on.count(static_cast<int>(holed)) > 0;
      if (!on_holed && !on.count(static_cast<int>(wall))) continue;
      double d = std::numeric_limits<double>::infinity();
      for (const auto& e : edges) d = std::min(d, distance_to_edge(e, cage.verts[static_cast<std::size_t>(v)]));
      const bool both = on_holed && on.count(static_cast<int>(wall)) > 0;
      if (both || (on_holed && on.size() > 1 && d <= rim_tol)) {
        double on_loop = d;
        for (const auto& e : loop_edges) on_loop = std::min(on_loop, distance_to_edge(e, cage.verts[static_cast<std::size_t>(v)]));
        ++out.rim_vertices;
        ++met;
        out.rim_worst = std::max(out.rim_worst, on_loop);
      } else if (d <= rim_tol) {
        ++out.rim_unshared;
      }
    }
    if (met == 0) ++out.rims_unmet;
  }
  return out;
}

// Checks that `cage`, converted from `faces`, leaves each walled hole among them open (no quad
// over it, none crossing another) and that the holed face's cage and its wall's meet there on
// shared vertices only, each within `rim_tol` of the hole's edge.
inline void expect_walled_holes_open_on_shared_rims(const zr_vantro_engine::QuadMesh& cage,
                                                    const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                    double rim_tol) {
  const WalledHoleFindings w = check_walled_holes(cage, faces, walled_pairs(faces), rim_tol);
  EXPECT_EQ(w.in_walled_holes, 0);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.rims_unmet, 0);
  EXPECT_GT(w.rim_vertices, 0);
  EXPECT_EQ(w.rim_unshared, 0);
  EXPECT_LE(w.rim_worst, rim_tol);
}

}  // namespace zrv_test
