#include "zr_vx_core/region/split_triangle_cage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/closed_face_box.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/mesh_quality.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

namespace zve = zr_vantro_engine;

// The tessellation is made this many fit tolerances off the surface, as the region cages' is.
constexpr double kTessellationTolerances = 4.0;
// Halving passes at most, and the most triangles they may leave.
// A triangle cut into three quads has quads about half as long as its edges: its edges are
// halved down to this many cells.
constexpr double kCellsPerEdge = 2.0;
constexpr int kHalvingPasses = 64;
// Passes of edge flips after each halving at most.
constexpr int kFlipPasses = 16;
constexpr std::size_t kMostTriangles = 60000;

// A triangle's corner: its welded node and its parameters in this triangle (a node on the seam
// has one pair on each side of it).
struct Corner {
  int node = 0;
  Vec2 uv{0.0, 0.0};
};
using Triangle = std::array<Corner, 3>;

std::pair<int, int> edge_key(const Corner& a, const Corner& b) {
  return a.node < b.node ? std::pair<int, int>{a.node, b.node} : std::pair<int, int>{b.node, a.node};
}

Vec2 mean(const Vec2& a, const Vec2& b) { return {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])}; }

// The welded nodes, the middles made of the edges so far, and the triangles. A node on the
// outline lies on its edge's curve, which may lie apart from the surface point at the node's
// parameters (its p-curve's) by up to the edge's tolerance (a short B-spline edge, tens of
// microns); `off` holds each node's offset from the surface point at its parameters, and a new
// node takes the mean offset of the nodes it is made from, so that the triangles along such an
// edge, narrower than that offset, keep their winding when cut.
struct Tessellation {
  platform::Ptr<platform::SurfaceEvaluator> ev;
  std::vector<Vec3> pts;
  std::vector<Vec3> off;
  std::map<std::pair<int, int>, int> middle_of;
  std::vector<Triangle> triangles;
  bool failed = false;

  // A new node at `uv` on the surface, moved by `offset`; a point that does not evaluate marks
  // the tessellation failed and the node takes `fallback`.
  int add_node(const Vec2& uv, const Vec3& offset, const Vec3& fallback) {
    const FacePointEval e = _eval_face_point(ev, uv);
    if (!e.ok) failed = true;
    pts.push_back(e.ok ? _add(e.point, offset) : fallback);
    off.push_back(offset);
    return static_cast<int>(pts.size()) - 1;
  }
  const Vec3& offset(const Corner& c) const { return off[static_cast<std::size_t>(c.node)]; }
  const Vec3& point(const Corner& c) const { return pts[static_cast<std::size_t>(c.node)]; }

  // The corner at the middle of the edge (a, b) of one triangle: one node per edge, on the surface
  // at the mean of the parameters its first triangle gives it, moved by the mean of their offsets.
  Corner middle(const Corner& a, const Corner& b) {
    const Vec2 uv = mean(a.uv, b.uv);
    const auto key = edge_key(a, b);
    if (const auto it = middle_of.find(key); it != middle_of.end()) return {it->second, uv};
    const int node = add_node(uv, _scale(_add(offset(a), offset(b)), 0.5), _scale(_add(point(a), point(b)), 0.5));
    middle_of.emplace(key, node);
    return {node, uv};
  }
  double length(const Corner& a, const Corner& b) const {
    return _dist(pts[static_cast<std::size_t>(a.node)], pts[static_cast<std::size_t>(b.node)]);
  }
};

// The face's tessellation with its coincident nodes welded; no value without parameters.
std::optional<Tessellation> welded_tessellation(const platform::Ptr<platform::BRepFace>& face, double tol) {
  Tessellation t;
  t.ev = face->evaluator();
  if (!t.ev) return std::nullopt;
  const FaceParameterTessellation mesh = _triangle_mesh_with_parameters(face, kTessellationTolerances * tol);
  if (mesh.nodes.empty() || mesh.uvs.size() != mesh.nodes.size() || mesh.indices.size() < 3) return std::nullopt;
  const double weld = std::max(0.01 * tol, MESH_TOLERANCE_FLOOR);
  std::vector<int> node_of(mesh.nodes.size(), -1);
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    for (std::size_t k = 0; k < t.pts.size() && node_of[i] < 0; ++k)
      if (_dist(t.pts[k], mesh.nodes[i]) <= weld) node_of[i] = static_cast<int>(k);
    if (node_of[i] < 0) {
      const FacePointEval on = _eval_face_point(t.ev, mesh.uvs[i]);
      t.pts.push_back(mesh.nodes[i]);
      t.off.push_back(on.ok ? _sub(mesh.nodes[i], on.point) : Vec3{0.0, 0.0, 0.0});
      node_of[i] = static_cast<int>(t.pts.size()) - 1;
    }
  }
  for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
    Triangle tri;
    for (int c = 0; c < 3; ++c) {
      const long long n = mesh.indices[k + static_cast<std::size_t>(c)];
      if (n < 0 || static_cast<std::size_t>(n) >= mesh.nodes.size()) return std::nullopt;
      tri[static_cast<std::size_t>(c)] = {node_of[static_cast<std::size_t>(n)], mesh.uvs[static_cast<std::size_t>(n)]};
    }
    if (tri[0].node == tri[1].node || tri[1].node == tri[2].node || tri[2].node == tri[0].node) continue;
    t.triangles.push_back(tri);
  }
  if (t.triangles.empty()) return std::nullopt;
  return t;
}

// One pass halving the longest edge of every triangle where it is longer than `cell`: a triangle with one such edge is cut in two, with
// two into three (the quad left beside the corner between them cut along its shorter diagonal),
// with three into four. False when no edge was that long.
bool halve_long_edges(Tessellation& t, double cell) {
  std::set<std::pair<int, int>> long_edges;
  for (const Triangle& tri : t.triangles) {
    std::size_t longest = 0;
    for (std::size_t c = 1; c < 3; ++c)
      if (t.length(tri[c], tri[(c + 1) % 3]) > t.length(tri[longest], tri[(longest + 1) % 3])) longest = c;
    if (t.length(tri[longest], tri[(longest + 1) % 3]) > cell)
      long_edges.insert(edge_key(tri[longest], tri[(longest + 1) % 3]));
  }
  if (long_edges.empty()) return false;
  std::vector<Triangle> out;
  for (Triangle tri : t.triangles) {
    std::array<bool, 3> cut{};  // cut[c]: the edge from corner c to the next
    int cuts = 0;
    for (std::size_t c = 0; c < 3; ++c) cuts += (cut[c] = long_edges.count(edge_key(tri[c], tri[(c + 1) % 3])) > 0);
    if (cuts == 0) {
      out.push_back(tri);
      continue;
    }
    // Turned so that edge 0 (corner 0 to 1) is cut and, with two cuts, edge 2 too.
    for (int turn = 0; turn < 3 && !(cut[0] && (cuts != 2 || cut[2])); ++turn) {
      std::rotate(tri.begin(), tri.begin() + 1, tri.end());
      std::rotate(cut.begin(), cut.begin() + 1, cut.end());
    }
    const Corner &a = tri[0], &b = tri[1], &c = tri[2];
    const Corner ab = t.middle(a, b);
    if (cuts == 1) {
      out.push_back({a, ab, c});
      out.push_back({ab, b, c});
    } else if (cuts == 2) {
      const Corner ca = t.middle(c, a);
      out.push_back({a, ab, ca});
      if (t.length(ab, c) <= t.length(b, ca)) {
        out.push_back({ab, b, c});
        out.push_back({ab, c, ca});
      } else {
        out.push_back({ab, b, ca});
        out.push_back({b, c, ca});
      }
    } else {
      const Corner bc = t.middle(b, c), ca = t.middle(c, a);
      out.push_back({a, ab, ca});
      out.push_back({ab, b, bc});
      out.push_back({ca, bc, c});
      out.push_back({ab, bc, ca});
    }
  }
  t.triangles = std::move(out);
  return true;
}

double signed_area(const Vec2& a, const Vec2& b, const Vec2& c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

double angle_at(const Tessellation& t, const Corner& at, const Corner& a, const Corner& b) {
  const Vec3& o = t.pts[static_cast<std::size_t>(at.node)];
  const Vec3 u = _sub(t.pts[static_cast<std::size_t>(a.node)], o), v = _sub(t.pts[static_cast<std::size_t>(b.node)], o);
  const double lu = _length(u), lv = _length(v);
  if (!(lu > 0.0) || !(lv > 0.0)) return 0.0;
  return std::acos(std::clamp(_dot(u, v) / (lu * lv), -1.0, 1.0));
}

// Passes of edge flips towards a Delaunay tessellation: an edge inside one parameter chart whose
// two opposite angles (on the model) sum to more than a straight angle gives way to the other
// diagonal of its two triangles, where both new triangles keep their winding in the parameters.
// Halving a sliver's long edges leaves slivers; the flips turn them into triangles about as wide
// as long, so that the halving ends at about one triangle per half cell.
void flip_towards_delaunay(Tessellation& t) {
  for (int pass = 0; pass < kFlipPasses; ++pass) {
    std::map<std::pair<int, int>, std::vector<std::pair<std::size_t, std::size_t>>> sides;
    for (std::size_t k = 0; k < t.triangles.size(); ++k)
      for (std::size_t c = 0; c < 3; ++c) sides[edge_key(t.triangles[k][c], t.triangles[k][(c + 1) % 3])].push_back({k, c});
    std::vector<bool> touched(t.triangles.size(), false);
    bool flipped = false;
    for (const auto& [key, on] : sides) {
      if (on.size() != 2 || touched[on[0].first] || touched[on[1].first]) continue;
      const Triangle &t1 = t.triangles[on[0].first], &t2 = t.triangles[on[1].first];
      const Corner a = t1[on[0].second], b = t1[(on[0].second + 1) % 3], c = t1[(on[0].second + 2) % 3];
      const Corner b2 = t2[on[1].second], a2 = t2[(on[1].second + 1) % 3], d = t2[(on[1].second + 2) % 3];
      if (a2.node != a.node || b2.node != b.node || a2.uv != a.uv || b2.uv != b.uv) continue;
      if (angle_at(t, c, a, b) + angle_at(t, d, b, a) <= M_PI + NEGLIGIBLE_STEP) continue;
      const double wind = signed_area(a.uv, b.uv, c.uv);
      if (!(signed_area(c.uv, a.uv, d.uv) * wind > 0.0) || !(signed_area(d.uv, b.uv, c.uv) * wind > 0.0)) continue;
      t.triangles[on[0].first] = {c, a, d};
      t.triangles[on[1].first] = {d, b, c};
      touched[on[0].first] = touched[on[1].first] = true;
      flipped = true;
    }
    if (!flipped) return;
  }
}

// Each triangle cut into three quads at its edges' middles and its centre, wound as it is; no
// value where a point does not evaluate or lies off the face (a middle of an edge on the outline
// may lie just beyond it, on the chord of a concave stretch), or a quad fails the cell test at
// `tol` or is a bow-tie.
std::optional<zve::QuadMesh> split_into_quads(Tessellation& t, double tol) {
  std::map<std::pair<int, int>, int> uses;
  for (const Triangle& tri : t.triangles)
    for (std::size_t c = 0; c < 3; ++c) ++uses[edge_key(tri[c], tri[(c + 1) % 3])];
  std::vector<std::array<int, 4>> quads;
  for (const Triangle& tri : t.triangles) {
    std::array<Corner, 3> mid;
    for (std::size_t c = 0; c < 3; ++c) {
      mid[c] = t.middle(tri[c], tri[(c + 1) % 3]);
      const bool on_outline = uses[edge_key(tri[c], tri[(c + 1) % 3])] < 2;
      if (!on_outline && !t.ev->isParameterOnFace(platform::Point2D::create(mid[c].uv[0], mid[c].uv[1])))
        return std::nullopt;
    }
    const Vec2 centre{(tri[0].uv[0] + tri[1].uv[0] + tri[2].uv[0]) / 3.0, (tri[0].uv[1] + tri[1].uv[1] + tri[2].uv[1]) / 3.0};
    if (!t.ev->isParameterOnFace(platform::Point2D::create(centre[0], centre[1]))) return std::nullopt;
    const Vec3 offset = _scale(_add(_add(t.offset(tri[0]), t.offset(tri[1])), t.offset(tri[2])), 1.0 / 3.0);
    const int g = t.add_node(centre, offset, Vec3{0.0, 0.0, 0.0});
    if (t.failed) return std::nullopt;
    // Corner c, the middle of its edge to the next corner, the centre, the middle of the edge in.
    for (std::size_t c = 0; c < 3; ++c) quads.push_back({tri[c].node, mid[c].node, g, mid[(c + 2) % 3].node});
  }
  if (t.failed) return std::nullopt;
  zve::QuadMesh mesh;
  std::vector<int> vertex_of(t.pts.size(), -1);
  const double cross_eps = std::max(FOLD_EPSILON_FLOOR, FOLD_EPSILON_FRACTION * tol);
  for (const auto& q : quads) {
    std::array<Vec3, 4> p;
    for (std::size_t k = 0; k < 4; ++k) p[k] = t.pts[static_cast<std::size_t>(q[k])];
    if (!_quad_geom_ok({p[0], p[1], p[2], p[3]}, tol) || zve::_quad_self_crosses(p, cross_eps)) return std::nullopt;
    std::array<int, 4> ids{};
    for (std::size_t k = 0; k < 4; ++k) {
      int& v = vertex_of[static_cast<std::size_t>(q[k])];
      if (v < 0) v = mesh.add_point(p[k]);
      ids[k] = v;
    }
    mesh.add_quad(ids[0], ids[1], ids[2], ids[3]);
  }
  return mesh;
}

// True when every quad of `mesh` faces the face's outward side at its centre, as the
// tessellation's triangles are wound.
bool faces_out(const platform::Ptr<platform::BRepFace>& face, const Tessellation& t, const zve::QuadMesh& mesh) {
  const double side = face->isParamReversed() ? -1.0 : 1.0;
  std::size_t q = 0;
  for (const Triangle& tri : t.triangles) {
    const Vec2 centre{(tri[0].uv[0] + tri[1].uv[0] + tri[2].uv[0]) / 3.0, (tri[0].uv[1] + tri[1].uv[1] + tri[2].uv[1]) / 3.0};
    const std::optional<Vec3> normal = _face_normal(t.ev, centre);
    if (!normal) return false;
    for (int k = 0; k < 3; ++k, ++q)
      if (!(_dot(mesh.quad_normal(mesh.quads[q]), *normal) * side > 0.0)) return false;
  }
  return true;
}

}  // namespace

std::optional<zve::QuadMesh> _split_triangle_cage(const platform::Ptr<platform::BRepFace>& face, std::int64_t u_div,
                                                  std::int64_t v_div, double tol) {
  try {
    const double area = face ? face->area() : 0.0;
    if (!(area > 0.0)) return std::nullopt;
    const double cell =
        std::sqrt(area / static_cast<double>(std::max<std::int64_t>(2, u_div) * std::max<std::int64_t>(2, v_div)));
    std::optional<Tessellation> t = welded_tessellation(face, tol);
    if (!t) return std::nullopt;
    flip_towards_delaunay(*t);
    for (int pass = 0; pass < kHalvingPasses && halve_long_edges(*t, kCellsPerEdge * cell); ++pass) {
      flip_towards_delaunay(*t);
      if (t->triangles.size() > kMostTriangles) return std::nullopt;
    }
    std::optional<zve::QuadMesh> mesh = split_into_quads(*t, tol);
    if (!mesh || mesh->quads.empty() || !faces_out(face, *t, *mesh)) return std::nullopt;
    if (_crossing_quad_count(*mesh, tol) > 0) return std::nullopt;
    return mesh;
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

bool _face_wraps_one_way(const platform::Ptr<platform::BRepFace>& face, double tol) {
  return absorb_failure(
      [&] {
        const auto ev = face ? face->evaluator() : nullptr;
        const auto box = ev ? ev->parametricRange() : nullptr;
        if (!box || !box->minPoint() || !box->maxPoint()) return false;
        const double u0 = box->minPoint()->x(), u1 = box->maxPoint()->x();
        const double v0 = box->minPoint()->y(), v1 = box->maxPoint()->y();
        if (!(u1 > u0) || !(v1 > v0) || !std::isfinite(u1 - u0) || !std::isfinite(v1 - v0)) return false;
        const double seam_tol = std::max(tol, MESH_TOLERANCE_FLOOR);
        const auto sides_meet = [&](bool along_u) {
          for (int k = 1; k < 4; ++k) {
            const double t = k / 4.0;
            const FacePointEval p = _eval_face_point(ev, along_u ? Vec2{u0, v0 + (v1 - v0) * t} : Vec2{u0 + (u1 - u0) * t, v0});
            const FacePointEval q = _eval_face_point(ev, along_u ? Vec2{u1, v0 + (v1 - v0) * t} : Vec2{u0 + (u1 - u0) * t, v1});
            if (!p.ok || !q.ok || _dist(p.point, q.point) > seam_tol) return false;
          }
          return true;
        };
        return (ev->isClosedInU() || sides_meet(true)) != (ev->isClosedInV() || sides_meet(false)) &&
               !_face_closes_on_itself(face);
      },
      false);
}

}  // namespace zr_vx_core
