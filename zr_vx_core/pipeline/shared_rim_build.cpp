// A region's cage built beside the cages built before it: where it crosses them along an edge
// they share, its rims take their rim vertices, it is built denser where its rims are coarser
// than theirs, its rims are drawn off theirs, or its faces are laid as grids on their rim
// vertices.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/edge_vertex_point.hpp"
#include "zr_vx_core/host/face_membership.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/mesh_quality.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/neck/keyhole_region.hpp"
#include "zr_vx_core/neck/region_result.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/pipeline/walled_holes.hpp"
#include "zr_vx_core/region/open_holes.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

// A point's hash, alike for points equal as doubles (a zero of either sign hashes as +0): the
// run's cage is looked up vertex by vertex among its rim points, which a tree would order
// anew for each of its hundred thousand vertices.
struct PointHash {
  std::size_t operator()(const Vec3& p) const noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (const double c : p) {
      h ^= std::bit_cast<std::uint64_t>(c + 0.0);
      h *= 0xBF58476D1CE4E5B9ULL;
      h ^= h >> 31;
    }
    return static_cast<std::size_t>(h);
  }
};

// Two quads on one edge whose normals' dot is below minus this face opposite ways: one is folded
// back over the other.
constexpr double FOLDED_ONTO_DOT = 0.5;

// Passes that even out the rows of a face's grid laid on the rim vertices of the cages beside it
// in place of a build that kept vertices of its own along their rims.
constexpr std::size_t SHARED_RIM_GRID_EVENING_PASSES = 20;

// Puts each vertex of `cage` whose twin in `raw` (the same cages before compensation) `mesh`
// takes as a vertex of its own back where it was built: a cage laid on the rims of the cages
// beside it as built meets them there only when their compensation, which pushes a rim off its
// edge (by more than a thin wall is tall), is taken back at those vertices. Returns how many
// moved.
std::size_t restore_taken_twins(QuadObjBuilder& cage, const QuadObjBuilder& raw, const zve::QuadMesh& mesh) {
  if (raw.vertices.size() != cage.vertices.size()) return 0;
  std::map<CagePoint, std::size_t> at;
  for (std::size_t v = 0; v < raw.vertices.size(); ++v) at.emplace(raw.vertices[v], v);
  std::size_t moved = 0;
  for (const zve::Vec3& p : mesh.verts) {
    const auto it = at.find(CagePoint{p[0], p[1], p[2]});
    if (it == at.end() || cage.vertices[it->second] == it->first) continue;
    cage.vertices[it->second] = it->first;
    ++moved;
  }
  return moved;
}

// Whether `p` lies within `reach` of a point or an edge of `rim`.
bool near_rim(const Vec3& p, const CageRim& rim, double reach) {
  for (const Vec3& q : rim.points)
    if (_dist(p, q) <= reach) return true;
  for (const auto& [a, b] : rim.edges)
    if (_dist(p, _closest_point_on_segment3(p, rim.points[a], rim.points[b])) <= reach) return true;
  return false;
}

// Where a build's rim runs along a rim edge of a cage built before it, a rim vertex of its own
// there lies on that edge's chord when the face edge they share is straight: the earlier cage's
// quad side spans it and the two cages close on each other. Along a curved edge it lies on the
// edge, off the chord by up to the chord's sag: the two rims part between the earlier cage's
// vertices. A vertex is on the chord within this share of the run's tolerance.
constexpr double RIM_PARTING_TOL_SHARE = 0.1;
// A vertex lies along a rim edge within the run's tolerance, or this share of the edge's length
// where that is more: a cage's rim may follow a curved face edge more loosely than the tolerance.
constexpr double RIM_LOOSE_STEP_SHARE = 0.05;

// How far `p` lies from its nearest rim edge of `rim`, and how far off that edge a point still
// lies along it: `on_rim`, or RIM_LOOSE_STEP_SHARE of the edge's length where that is more.
struct RimDistance {
  double off = std::numeric_limits<double>::infinity();
  double along_within = 0.0;
};
RimDistance rim_distance(const Vec3& p, const CageRim& rim, double on_rim) {
  RimDistance out;
  for (const auto& [ea, eb] : rim.edges) {
    const double d = _dist(p, _closest_point_on_segment3(p, rim.points[ea], rim.points[eb]));
    if (d >= out.off) continue;
    out.off = d;
    out.along_within = std::max(on_rim, RIM_LOOSE_STEP_SHARE * _dist(rim.points[ea], rim.points[eb]));
  }
  return out;
}

// How many rim vertices of `mesh` lie between rim vertices it shares with `rim` along a rim edge
// of `rim`, off that edge's chord: vertices of its own where a cage built before it has its rim,
// which that cage's quads do not use, and where the two rims part (as above, for `on_rim` the
// run's tolerance). A rim vertex of `mesh` within `reach` of a point of `rim` is one it shares;
// a vertex counts only where its rim runs from such a vertex to another through vertices along
// `rim` alone. A vertex within `reach` of that rim but farther than the above from its edges (the
// far edge of a wall a few hundredths of a millimetre tall) is not along it, nor is a stretch of
// its rim that leaves that rim at one end (where the earlier rim turns away at a corner).
std::size_t own_vertices_off_rim_chords(const zve::QuadMesh& mesh, const CageRim& rim, double on_rim, double reach) {
  const CageRim mine = _cage_rim(QuadObjBuilder(), {&mesh});
  const std::size_t count = mine.points.size();
  enum class At { shared, along, off, elsewhere };
  std::vector<At> at(count, At::elsewhere);
  for (std::size_t i = 0; i < count; ++i) {
    const Vec3& p = mine.points[i];
    bool shared = false;
    for (const Vec3& q : rim.points) shared = shared || _dist(p, q) <= reach;
    if (shared) {
      at[i] = At::shared;
      continue;
    }
    const RimDistance d = rim_distance(p, rim, on_rim);
    if (d.off <= d.along_within) at[i] = d.off > RIM_PARTING_TOL_SHARE * on_rim ? At::off : At::along;
  }
  std::vector<std::vector<std::size_t>> next(count);
  for (const auto& [ea, eb] : mine.edges) {
    next[ea].push_back(eb);
    next[eb].push_back(ea);
  }
  // Each stretch of its rim through vertices along `rim` counts when every vertex its ends run on
  // to is one it shares.
  std::size_t out = 0;
  std::vector<bool> seen(count, false);
  for (std::size_t start = 0; start < count; ++start) {
    if (seen[start] || at[start] == At::shared || at[start] == At::elsewhere) continue;
    std::vector<std::size_t> stretch{start};
    seen[start] = true;
    bool between_shared = true;
    for (std::size_t k = 0; k < stretch.size(); ++k)
      for (const std::size_t o : next[stretch[k]]) {
        if (at[o] == At::shared) continue;
        if (at[o] == At::elsewhere) {
          between_shared = false;
          continue;
        }
        if (!seen[o]) {
          seen[o] = true;
          stretch.push_back(o);
        }
      }
    if (!between_shared) continue;
    for (const std::size_t v : stretch) out += at[v] == At::off ? 1 : 0;
  }
  return out;
}

// Whether `p` lies along an edge of `rim`: within `on_rim` of its nearest rim edge, or
// RIM_LOOSE_STEP_SHARE of that edge's length where that is more, as
// own_vertices_off_rim_chords measures it.
bool along_rim(const Vec3& p, const CageRim& rim, double on_rim) {
  const RimDistance d = rim_distance(p, rim, on_rim);
  return d.off <= d.along_within;
}

bool has_point_at(const std::vector<Vec3>& points, const Vec3& p) {
  return std::any_of(points.begin(), points.end(), [&](const Vec3& q) { return _dist(p, q) <= RIM_VERTEX_SHARED_CM; });
}

// The rim edges of `rim` (with their points) whose boxes reach within `reach` of the box of the
// points of `of`: the others lie too far from its rim to meet it, and on a big part they are
// most of the cages built before it.
CageRim rim_near(const CageRim& rim, const CageRim& of, double reach) {
  Vec3 lo = of.points.front(), hi = of.points.front();
  for (const Vec3& p : of.points)
    for (std::size_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k] - reach);
      hi[k] = std::max(hi[k], p[k] + reach);
    }
  const auto reaches = [&](const Vec3& a, const Vec3& b) {
    for (std::size_t k = 0; k < 3; ++k)
      if (std::max(a[k], b[k]) < lo[k] || std::min(a[k], b[k]) > hi[k]) return false;
    return true;
  };
  CageRim out;
  std::map<std::size_t, std::size_t> at;
  const auto keep = [&](std::size_t i) {
    const auto [it, added] = at.emplace(i, out.points.size());
    if (added) out.points.push_back(rim.points[i]);
    return it->second;
  };
  for (std::size_t i = 0; i < rim.points.size(); ++i)
    if (reaches(rim.points[i], rim.points[i])) keep(i);
  for (const auto& [a, b] : rim.edges)
    if (reaches(rim.points[a], rim.points[b])) {
      const std::size_t ka = keep(a), kb = keep(b);
      out.edges.emplace(std::min(ka, kb), std::max(ka, kb));
    }
  return out;
}

// How the rims of a cage and the rims of the cages built before it meet where they run along
// each other: rim vertices of the cage along theirs that are none of their rim vertices
// (`own`), and their rim vertices along its rims that it has not (`lacked`). Either is a
// T-junction in the written body, where two cages meet across a sharp edge without crossing.
struct RimsMet {
  std::size_t own = 0;
  std::size_t lacked = 0;
  std::size_t unshared() const { return own + lacked; }
};

// The above for `mesh` beside the rims `rim`; a vertex counts within `reach` of the other rim
// and along it (for `on_rim` the run's tolerance).
RimsMet rims_met(const zve::QuadMesh& mesh, const CageRim& whole_rim, double on_rim, double reach) {
  const CageRim mine = _cage_rim(QuadObjBuilder(), {&mesh});
  RimsMet out;
  if (mine.points.empty() || whole_rim.points.empty()) return out;
  const CageRim rim = rim_near(whole_rim, mine, reach);
  for (const Vec3& p : mine.points)
    if (near_rim(p, rim, reach) && !has_point_at(rim.points, p) && along_rim(p, rim, on_rim)) ++out.own;
  for (const Vec3& q : rim.points)
    if (near_rim(q, mine, reach) && !has_point_at(mine.points, q) && along_rim(q, mine, on_rim)) ++out.lacked;
  return out;
}

// The mean length of the rim edges of `mesh` (0 without a rim).
double mean_rim_step(const zve::QuadMesh& mesh) {
  const CageRim rim = _cage_rim(QuadObjBuilder(), {&mesh});
  double sum = 0.0;
  for (const auto& [a, b] : rim.edges) sum += _dist(rim.points[a], rim.points[b]);
  return rim.edges.empty() ? 0.0 : sum / static_cast<double>(rim.edges.size());
}

// The region build `built` with its cage and its twin before compensation both replaced by
// `mesh`, grids laid on the rim vertices of the cages beside it; the report says what it now is.
std::pair<zve::QuadMesh, RegionMeshInfo> on_cage_rims(std::pair<zve::QuadMesh, RegionMeshInfo> built,
                                                      zve::QuadMesh mesh) {
  RegionMeshInfo& info = built.second;
  info.part_ranges.clear();
  info._raw_part_ranges.clear();
  info.vertices = static_cast<std::int64_t>(mesh.verts.size());
  info.quads = static_cast<std::int64_t>(mesh.quads.size());
  info.method = "face grids on the rim vertices of the cages beside it";
  info.surface_follow_comp_applied = false;
  info._raw_mesh = mesh;
  built.first = std::move(mesh);
  return built;
}

// The unit normal of the quad with corners `a`, `b`, `c`, `d` in turn.
Vec3 quad_normal(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  return _normalize(_cross(_sub(c, a), _sub(d, b)));
}

// Whether each quad of `grid` faces the way the build `own` over the same faces faces at its
// vertex nearest the quad's centre: a grid whose face is wound against the build it replaces
// would face into the part there. Quads with no vertex of `own` within two of its mean edges
// are not judged.
bool faces_as_built(const zve::QuadMesh& grid, const zve::QuadMesh& own) {
  std::vector<Vec3> normal(own.verts.size(), Vec3{0.0, 0.0, 0.0});
  double edges = 0.0;
  for (const auto& q : own.quads) {
    std::array<Vec3, 4> p;
    for (int a = 0; a < 4; ++a) p[static_cast<std::size_t>(a)] = own.verts.at(static_cast<std::size_t>(q[a]));
    const Vec3 n = _cross(_sub(p[2], p[0]), _sub(p[3], p[1]));
    for (int a = 0; a < 4; ++a) normal[static_cast<std::size_t>(q[a])] = _add(normal[static_cast<std::size_t>(q[a])], n);
    edges += _dist(p[0], p[1]);
  }
  if (own.quads.empty() || !(edges > 0.0)) return true;
  const double cell = edges / static_cast<double>(own.quads.size());
  const auto key = [cell](const Vec3& p) {
    return std::array<long long, 3>{std::llround(std::floor(p[0] / cell)), std::llround(std::floor(p[1] / cell)),
                                    std::llround(std::floor(p[2] / cell))};
  };
  std::map<std::array<long long, 3>, std::vector<std::size_t>> at;
  for (std::size_t v = 0; v < own.verts.size(); ++v) at[key(own.verts[v])].push_back(v);
  for (const auto& q : grid.quads) {
    std::array<Vec3, 4> p;
    for (int a = 0; a < 4; ++a) p[static_cast<std::size_t>(a)] = grid.verts.at(static_cast<std::size_t>(q[a]));
    const Vec3 centre = _scale(_add(_add(p[0], p[1]), _add(p[2], p[3])), 0.25);
    const std::array<long long, 3> k = key(centre);
    std::optional<std::size_t> nearest;
    double best = std::numeric_limits<double>::infinity();
    for (long long dx = -2; dx <= 2; ++dx)
      for (long long dy = -2; dy <= 2; ++dy)
        for (long long dz = -2; dz <= 2; ++dz) {
          const auto it = at.find({k[0] + dx, k[1] + dy, k[2] + dz});
          if (it == at.end()) continue;
          for (const std::size_t v : it->second)
            if (const double d = _dist(centre, own.verts[v]); d < best) {
              best = d;
              nearest = v;
            }
        }
    if (nearest && _dot(_cross(_sub(p[2], p[0]), _sub(p[3], p[1])), normal[*nearest]) < 0.0) return false;
  }
  return true;
}

// A box by its lowest and highest corner, ends included.
struct SideBox {
  Vec3 lo, hi;
  bool holds(const Vec3& p) const {
    return p[0] >= lo[0] && p[0] <= hi[0] && p[1] >= lo[1] && p[1] <= hi[1] && p[2] >= lo[2] && p[2] <= hi[2];
  }
  bool holds(const SideBox& b) const { return holds(b.lo) && holds(b.hi); }
};

// The sides of a cage's quads, each by its ends in order with the normal of its quad, sorted by
// side: a side's quads are found by a search instead of a tree of the whole cage made for each
// look-up. With `within`, only the sides with both ends in that box: a side of a mesh in it is
// found among them as among all of them, and the cage's other sides are neither sorted nor kept.
struct CageSideNormals {
  std::vector<std::pair<std::pair<Vec3, Vec3>, Vec3>> sides;
  std::optional<SideBox> within;  // none: every side
};

CageSideNormals cage_side_normals(const QuadObjBuilder& cage, const std::optional<SideBox>& within) {
  CageSideNormals out;
  out.within = within;
  out.sides.reserve(within ? 64 : 4 * cage.quads.size());
  for (const auto& [group, ids] : cage.quads) {
    std::array<Vec3, 4> p;
    for (std::size_t a = 0; a < 4; ++a) p[a] = cage.vertices.at(static_cast<std::size_t>(ids[a] - 1));
    if (within && !within->holds(p[0]) && !within->holds(p[1]) && !within->holds(p[2]) && !within->holds(p[3]))
      continue;
    const Vec3 n = quad_normal(p[0], p[1], p[2], p[3]);
    for (std::size_t a = 0; a < 4; ++a)
      if (!within || (within->holds(p[a]) && within->holds(p[(a + 1) % 4])))
        out.sides.emplace_back(std::minmax(p[a], p[(a + 1) % 4]), n);
  }
  std::sort(out.sides.begin(), out.sides.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  return out;
}

// The box of the points of `a` and `b`; none where a coordinate is not finite (sides at such a
// point are then all looked up, as the search of the sorted sides reads them).
std::optional<SideBox> box_of(const std::vector<zve::Vec3>& a, const std::vector<zve::Vec3>& b) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  SideBox box{{kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}};
  for (const std::vector<zve::Vec3>* points : {&a, &b})
    for (const zve::Vec3& p : *points)
      for (std::size_t k = 0; k < 3; ++k) {
        if (!std::isfinite(p[k])) return std::nullopt;
        box.lo[k] = std::min(box.lo[k], p[k]);
        box.hi[k] = std::max(box.hi[k], p[k]);
      }
  return box;
}

bool all_finite(const std::vector<CagePoint>& points) {
  return std::all_of(points.begin(), points.end(),
                     [](const CagePoint& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); });
}

// The quads of `mesh` turned back onto a quad of the cage whose sides are `cage`: the two share
// an edge (its ends at the same places) and face opposite ways. A rim vertex taken across a face
// narrower than the reach of the taking (a fillet's vertex on its far edge, beside the corner
// where the rims meet) folds its quad back over that face's quad there, which no crossing check
// sees.
std::vector<std::size_t> quads_folded_onto(const zve::QuadMesh& mesh, const CageSideNormals& cage) {
  auto by_side = [](const auto& x, const auto& y) { return x.first < y.first; };
  std::vector<std::size_t> out;
  for (std::size_t q = 0; q < mesh.quads.size(); ++q) {
    std::array<Vec3, 4> p;
    for (std::size_t a = 0; a < 4; ++a) p[a] = mesh.verts.at(static_cast<std::size_t>(mesh.quads[q][static_cast<int>(a)]));
    const Vec3 n = quad_normal(p[0], p[1], p[2], p[3]);
    bool folded = false;
    for (std::size_t a = 0; a < 4 && !folded; ++a) {
      const std::pair<std::pair<Vec3, Vec3>, Vec3> key{std::minmax(p[a], p[(a + 1) % 4]), Vec3{}};
      const auto [lo, hi] = std::equal_range(cage.sides.begin(), cage.sides.end(), key, by_side);
      for (auto it = lo; it != hi; ++it) folded = folded || _dot(n, it->second) < -FOLDED_ONTO_DOT;
    }
    if (folded) out.push_back(q);
  }
  return out;
}

// The rim vertices of the cages built before the faces `faces` that lie across a selected face
// beside them narrower than the reach of their rims (on its far edge, off their own edges by
// more than `fit_tol`): a fillet between the faces and a cage built before them.
std::set<Vec3> vertices_across_narrow_faces(const BuildRunState& s, const Faces& faces, double fit_tol) {
  std::set<std::string> own, edges;
  for (const auto& f : faces) {
    own.insert(f->entityToken());
    const auto es = f->edges();
    for (std::size_t e = 0; es && e < es->count(); ++e)
      if (const auto edge = es->item(e)) edges.insert(edge->entityToken());
  }
  Faces beside;
  for (const auto& f : s.req.faces) {
    if (!f || own.count(f->entityToken())) continue;
    const auto es = f->edges();
    bool touches = false;
    for (std::size_t e = 0; es && e < es->count() && !touches; ++e) {
      const auto edge = es->item(e);
      touches = edge && edges.count(edge->entityToken()) > 0;
    }
    if (touches) beside.push_back(f);
  }
  std::set<Vec3> out;
  if (beside.empty()) return out;
  const std::vector<Vec3> points = _cage_rim(s.builder).points;
  const std::vector<bool> marked = absorb_failure(
      [&] { return _points_beside_other_faces(points, faces, beside, fit_tol, std::max(4.0 * fit_tol, EDGE_TOLERANCE_FLOOR)); },
      std::vector<bool>(points.size(), false));
  for (std::size_t i = 0; i < points.size() && i < marked.size(); ++i)
    if (marked[i]) out.insert(points[i]);
  return out;
}

// One build of a region beside the cages built before it (see build_sharing_rims).
class SharedRimBuild {
 public:
  using Built = RegionBuild;

  SharedRimBuild(BuildRunState& s, const RegionBuildCall& inner, double fit_tol, const char* item_name, std::size_t n,
                 const Faces& faces, const RegionBuildSettings& set, const QuadBudgetValue& budget, bool confirm,
                 const std::string& label, bool follow, bool unfollowed, bool face_meets_rims)
      : s_(s), inner_(inner), fit_tol_(fit_tol), item_name_(item_name), n_(n), faces_(faces), set_(set),
        budget_(budget), confirm_(confirm), label_(label), follow_(unfollowed ? false : follow),
        unfollowed_(unfollowed), alone_(std::string_view(item_name) == "Face" && !face_meets_rims),
        face_of_region_(std::string_view(item_name) == "Face" && face_meets_rims) {}

  // Its own build, or where that crosses the cages built before it a build that keeps clear of
  // them; either, where it keeps clear, laid on their rim vertices where it meets them on
  // vertices of its own.
  Built run() {
    Built built = build(1.0);
    crossings_ = _rim_crossings_with_built(built.first, s_.builder);
    if (crossings_ == 0) return on_rims_where_met(std::move(built));
    Built clear = clear_of_built(std::move(built));
    if (laid_on_rims_) return clear;
    if (!clear.second.crosses_cages_built_before) clear = on_rims_where_met(std::move(clear));
    if (laid_on_rims_) return clear;
    return sharing_more_of_their_vertices(std::move(clear));
  }

 private:
  // A build that crosses those cages (its rims touching theirs along an edge between nodes
  // of their own count too) made to keep clear of them.
  Built clear_of_built(Built built) {
    gather_rim_points();
    if (std::optional<Built> kept = build_denser_until_clear(built)) return std::move(*kept);
    // A rim on nodes of its own still touches the earlier cage along the edge between their
    // nodes, or crosses it where a compensation pushed either rim past the edge: the crossing
    // quads' rim vertices are drawn into their own cage until it keeps clear.
    if (built_accepted_ ? *built_accepted_ : whole(built.first) && _contract_accepts_beside(s_.builder, built.first, fit_tol_))
      return built;
    // A denser build that crosses where a coarser one touched without crossing is no better.
    if (passing_) return std::move(*passing_);
    if (draw_rims_off(built)) {
      if (std::optional<Built> coarse = coarsest_drawn_off(built)) return std::move(*coarse);
      return built;
    }
    return faces_on_rims_beside(std::move(built));
  }

  // Where the last build, drawn off, keeps clear, the coarsest build is drawn off in its place
  // if it crossed them in fewer quad pairs than the last: where those draw clear, its drawn
  // vertices stay on its faces and it then passes the output check beside those cages, its
  // rims keep the spacing of theirs, which the denser builds' rims four times as fine could
  // only meet on vertices of their own. A run whose cages built later cross it is built again
  // without it (see BuildRunState).
  std::optional<Built> coarsest_drawn_off(const Built& densest) {
    if (!coarsest_ || !(coarsest_left_ < last_left_) || !s_.coarsest_drawn_off_first) return std::nullopt;
    Built coarse = std::move(*coarsest_);
    coarsest_.reset();
    const Built undrawn = coarse;
    if (!draw_rims_off(coarse) || !whole(coarse.first) || !drawn_on_faces(coarse, undrawn, densest) ||
        !_contract_accepts_beside(s_.builder, coarse.first, fit_tol_))
      return std::nullopt;
    ++s_.coarsest_builds_drawn_off;
    return coarse;
  }

  // Whether the vertices that drawing `drawn`'s rims off moved, in its cage and its raw twin,
  // lie no farther from its faces than they did, or within the fit tolerance of them (a rim
  // vertex drawn along the side of a coarse cell of a curved face leaves the face by that
  // side's sag), and its raw cage lies no farther off them than that of `densest`, the build
  // it stands in for: a coarse cage's raw vertices lie on a tessellation of its faces that its
  // denser builds follow more closely.
  bool drawn_on_faces(const Built& drawn, const Built& undrawn, const Built& densest) const {
    const bool on = moved_on_faces(drawn.first, undrawn.first) &&
                    moved_on_faces(drawn.second._raw_mesh, undrawn.second._raw_mesh) &&
                    farthest_off_faces(drawn.second._raw_mesh) <=
                        std::max(farthest_off_faces(densest.second._raw_mesh), fit_tol_) +
                            DRAWN_OFF_FACES_SLACK * fit_tol_;
    if (!on)
      _log(fmt::format("VANTRO shared rims: {} {} drawn off at its coarsest lies farther off its faces; not kept",
                       item_name_, n_ + 1));
    return on;
  }
  // The farthest of the vertices of `mesh` from its faces' surfaces; infinite where one of them
  // is placed on none.
  double farthest_off_faces(const zve::QuadMesh& mesh) const {
    double out = 0.0;
    for (const Vec3& p : mesh.verts) {
      const std::optional<Vec3> at = nearest_on_faces(p);
      out = std::max(out, at ? _dist(p, *at) : std::numeric_limits<double>::infinity());
    }
    return out;
  }
  // Whether each vertex of `moved` at another place than in `before` (the same mesh) stands off
  // its faces no more than it did there, or than the fit tolerance.
  bool moved_on_faces(const zve::QuadMesh& moved, const zve::QuadMesh& before) const {
    if (moved.verts.size() != before.verts.size()) return false;
    for (std::size_t v = 0; v < moved.verts.size(); ++v) {
      if (moved.verts[v] == before.verts[v]) continue;
      const std::optional<Vec3> now = nearest_on_faces(moved.verts[v]), was = nearest_on_faces(before.verts[v]);
      if (!now || !was) return false;
      const double off = std::max(_dist(before.verts[v], *was), fit_tol_);
      if (_dist(moved.verts[v], *now) > off + DRAWN_OFF_FACES_SLACK * fit_tol_) return false;
    }
    return true;
  }

  Built build(double finer) const {
    RegionBuildSettings denser = set_;
    denser.u_div *= finer;
    denser.v_div *= finer;
    // More cells along the sides of a face that the minimum element length holds at that
    // length are no more cells: the denser builds take that length down with them.
    if (finer > 1.0) denser.run.MIN_MESH_PITCH_CM *= 1.0 / finer;
    return inner_ ? inner_(faces_, denser, budget_, confirm_, label_, follow_)
                  : _build_vantro_region_mesh_v52(faces_, denser, budget_, confirm_, label_, follow_);
  }

  // The rim vertices of those cages that its rims snap onto, with their raw twins where the raw
  // cage holds one for each, but those across a selected face beside the item narrower than
  // the reach of its rims. Their other vertices are not on their rims: the first row of a cage
  // beside a curved edge may lie nearer this rim than the reach of its snapping, and a rim
  // vertex taken by such a vertex leaves that cage's rim vertex there without one.
  void gather_rim_points() {
    const std::set<Vec3> across = vertices_across_narrow_faces(s_, faces_, fit_tol_);
    if (!across.empty())
      _log(fmt::format("VANTRO shared rims: {} {}: {} vertices of the cages built before it lie across a narrow "
                       "selected face beside it; its rims snap onto none of them",
                       item_name_, n_ + 1, across.size()));
    if (s_.raw_builder.vertices.size() == s_.builder.vertices.size()) raw_points_.emplace();
    const CageRim built_rim = _cage_rim(s_.builder);
    const std::unordered_set<Vec3, PointHash> on_built_rims(built_rim.points.begin(), built_rim.points.end());
    for (std::size_t i = 0; i < s_.builder.vertices.size(); ++i) {
      if (across.count(s_.builder.vertices[i]) || !on_built_rims.count(s_.builder.vertices[i])) continue;
      points_.push_back(s_.builder.vertices[i]);
      if (raw_points_) raw_points_->push_back(s_.raw_builder.vertices[i]);
    }
    // So do the corners of its faces that its rims run past, where no such vertex lies within
    // the run's tolerance: where the faces beside it change along a stretch shorter than
    // its rim step (a fillet's end between the arm's flat and the eye's torus), the cages built
    // there after it meet its rim at that corner.
    const std::size_t of_cages = points_.size();
    for (const auto& f : faces_)
      for (const Vec3& corner : _face_corner_points(f)) {
        bool near = false;
        for (std::size_t i = 0; i < of_cages && !near; ++i) near = _dist(points_[i], corner) <= fit_tol_;
        const auto corners = points_.begin() + static_cast<std::ptrdiff_t>(of_cages);
        if (near || std::find(corners, points_.end(), corner) != points_.end()) continue;
        points_.push_back(corner);
        if (raw_points_) raw_points_->push_back(corner);
      }
  }

  // A rim that takes those vertices can collapse a quad beside it onto one of them, and the
  // cage handover refuses a cage with a collapsed quad: the vertices of such a quad go back to
  // where the build put them, and a build still holding one is not kept. So do those of a quad
  // that taking them folds back over a quad of the cages built before it, and of a pair of its
  // own quads that taking them makes cross (a rim vertex of a denser build taken past the first
  // row beside it, where its cells are shorter than the reach of the taking).
  std::vector<std::size_t> collapsed(const zve::QuadMesh& m) const {
    std::vector<std::size_t> out;
    std::vector<Vec3> pts(4);
    for (std::size_t i = 0; i < m.quads.size(); ++i) {
      for (int a = 0; a < 4; ++a) {
        const auto& p = m.verts.at(static_cast<std::size_t>(m.quads[i][a]));
        pts[static_cast<std::size_t>(a)] = Vec3{p[0], p[1], p[2]};
      }
      if (!_quad_geom_ok(pts, fit_tol_)) out.push_back(i);
    }
    return out;
  }
  bool whole(const zve::QuadMesh& m) const { return collapsed(m).empty(); }

  // Its rims take the vertices of the cages on them, each stretch where it can (`by_stretch`) or
  // each rim whole or not at all; the vertices of a quad that collapses or folds back go back.
  std::size_t snap_keeping_quads(Built& b, bool by_stretch) {
    zve::QuadMesh* raw = b.second._raw_mesh.quads.empty() ? nullptr : &b.second._raw_mesh;
    const std::vector<zve::Vec3> was = b.first.verts;
    const std::optional<std::vector<zve::Vec3>> raw_was =
        raw && raw->verts.size() == was.size() ? std::optional<std::vector<zve::Vec3>>(raw->verts) : std::nullopt;
    const std::size_t moved =
        _snap_rims_to_points(b.first, raw, points_, 4.0 * fit_tol_, raw_points_ ? &*raw_points_ : nullptr, by_stretch);
    // Each vertex of the build stands where it was or where the snap put it, in every round below:
    // the sides of the cages that can meet its sides lie in the box of both.
    std::optional<SideBox> near = all_finite(s_.builder.vertices) ? box_of(was, b.first.verts) : std::nullopt;
    const auto joined = [&](const SideBox& box) {
      if (!built_sides_ || !built_sides_->within) return box;
      SideBox both = box;
      for (std::size_t k = 0; k < 3; ++k) {
        both.lo[k] = std::min(both.lo[k], built_sides_->within->lo[k]);
        both.hi[k] = std::max(both.hi[k], built_sides_->within->hi[k]);
      }
      return both;
    };
    for (int round = 0; round < 8; ++round) {
      bool undone = false;
      std::vector<std::size_t> undo = collapsed(b.first);
      if (!built_sides_ || (built_sides_->within && !(near && built_sides_->within->holds(*near))))
        built_sides_ = cage_side_normals(s_.builder, near ? std::optional<SideBox>(joined(*near)) : std::nullopt);
      for (const std::size_t q : quads_folded_onto(b.first, *built_sides_)) undo.push_back(q);
      if (undo.empty())
        for (const std::size_t q : quads_crossed_by_taking(b.first, was)) undo.push_back(q);
      for (const std::size_t q : undo)
        for (int a = 0; a < 4; ++a) {
          const auto v = static_cast<std::size_t>(b.first.quads[q][a]);
          if (b.first.verts[v] == was[v]) continue;
          b.first.verts[v] = was[v];
          if (raw_was) raw->verts[v] = (*raw_was)[v];
          undone = true;
        }
      if (!undone) break;
    }
    return moved;
  }

  // The quads of `m` in a pair crossing each other that did not cross with its vertices where
  // they `were` (the pairs with a quad of a moved vertex; a pair that crossed as built is the
  // build's own and stays).
  std::vector<std::size_t> quads_crossed_by_taking(const zve::QuadMesh& m, const std::vector<zve::Vec3>& were) const {
    std::vector<std::size_t> moved;
    for (std::size_t q = 0; q < m.quads.size(); ++q)
      for (const int v : m.quads[q])
        if (m.verts[static_cast<std::size_t>(v)] != were[static_cast<std::size_t>(v)]) {
          moved.push_back(q);
          break;
        }
    std::vector<std::size_t> out;
    if (moved.empty()) return out;
    const std::vector<std::pair<std::size_t, std::size_t>> now = _crossing_pairs_among(m, moved, fit_tol_);
    if (now.empty()) return out;
    zve::QuadMesh as_built;
    as_built.verts = were;
    as_built.quads = m.quads;
    const std::vector<std::pair<std::size_t, std::size_t>> had = _crossing_pairs_among(as_built, moved, fit_tol_);
    for (const auto& pair : now)
      if (!std::binary_search(had.begin(), had.end(), pair)) {
        out.push_back(pair.first);
        out.push_back(pair.second);
      }
    return out;
  }

  // A rim with fewer vertices than the rims of the cages it meets cannot take all of theirs by
  // moving its own. Where the build's cells are held at the minimum element length (a face
  // smaller than a few of them, beside a cage whose rim took the vertices of others), its
  // denser builds are no denser: it takes a vertex at each of theirs it lacks instead, its
  // quads cut across the cage from there.
  // Its rim vertices between theirs go onto their chords unless `lay_between` is false.
  RimPointsTaken take_every_rim_point(Built& b, bool lay_between = true) const {
    // The rim vertices of the cages built before it, with their raw twins where the raw cage
    // holds one for each vertex.
    const CageRim built_rim = _cage_rim(s_.builder);
    std::optional<std::vector<Vec3>> raw_rim_points;
    if (raw_points_) {
      // Each rim point's first vertex at its place.
      constexpr std::size_t kNone = static_cast<std::size_t>(-1);
      std::unordered_map<Vec3, std::size_t, PointHash> index_of;
      for (const Vec3& p : built_rim.points) index_of.emplace(p, kNone);
      for (std::size_t i = 0; i < s_.builder.vertices.size(); ++i)
        if (const auto it = index_of.find(s_.builder.vertices[i]); it != index_of.end() && it->second == kNone)
          it->second = i;
      raw_rim_points.emplace();
      for (const Vec3& p : built_rim.points) {
        const std::size_t i = index_of.at(p);
        if (i == kNone) throw std::out_of_range("a rim point of the cages built before the item is none of their vertices");
        raw_rim_points->push_back(s_.raw_builder.vertices[i]);
      }
    }
    std::vector<std::vector<PartRange>*> ranges;
    for (std::vector<PartRange>* r : {&b.second.part_ranges, &b.second._raw_part_ranges})
      if (!r->empty()) ranges.push_back(r);
    zve::QuadMesh* raw = b.second._raw_mesh.quads.empty() ? nullptr : &b.second._raw_mesh;
    const double reach = _rim_point_reach(b.first, 4.0 * fit_tol_);
    const RimPointsTaken taken =
        _take_rim_points(b.first, raw, ranges, built_rim.points, raw_rim_points ? &*raw_rim_points : nullptr, reach);
    if (taken.added > 0 && lay_between) _lay_rims_on_cage_rims(b.first, raw, built_rim, reach);
    b.second.quads = static_cast<std::int64_t>(b.first.quads.size());
    b.second.vertices = static_cast<std::int64_t>(b.first.verts.size());
    return taken;
  }

  // The cage and its twin as grids of its faces on the rim vertices of `rims` (the cages beside
  // it as built, before compensation moved their rims off the edges), with `corners` where no
  // cage marks one; no value when no such grid can be laid.
  std::optional<zve::QuadMesh> faces_on_cage_rims(const QuadObjBuilder& rims, double on_rim,
                                                  const std::vector<Vec3>& corners, std::size_t evening,
                                                  double own_step = 0.0, std::size_t most_corners = 4,
                                                  bool round_faces = false) const {
    return absorb_failure(
        [&] {
          return _faces_on_cage_rims(faces_, rims, 4, 4, on_rim, fit_tol_, corners, evening, own_step, most_corners,
                                     round_faces, face_of_region_);
        },
        std::optional<zve::QuadMesh>{});
  }
  const QuadObjBuilder& rims_as_built() const {
    const bool twins = s_.raw_builder.vertices.size() == s_.builder.vertices.size();
    return twins ? s_.raw_builder : s_.builder;
  }

  // A rim that took the vertices of the cages before it may keep vertices of its own between
  // them, where its layout spaces its nodes closer than theirs (the cells of a neck's parts
  // along the flat beside the arm's flat): the two cages then meet with vertices that one of
  // them alone uses, and along a curved edge their rims part between those cages' vertices.
  // The grid of its faces on those cages' rims takes their vertices alone there, and a vertex
  // at each corner of its faces that no cage marks, where the cages built after it meet it;
  // it is tried only where the rims part so (a rim of its own on the chords of theirs closes
  // on them, and the build is kept as it is), and kept when it keeps clear of them with fewer
  // vertices of its own along their rims.
  Built on_rims_where_shared(Built b) {
    const double reach = std::max(4.0 * fit_tol_, EDGE_TOLERANCE_FLOOR);
    const CageRim built_rim = _cage_rim(s_.builder);
    const double on_rim = std::max(fit_tol_, EDGE_TOLERANCE_FLOOR);
    const std::size_t own = own_vertices_off_rim_chords(b.first, built_rim, on_rim, reach);
    if (own == 0) return b;
    GridBeside g = grid_on_built_rims(built_rim, on_rim);
    const std::size_t grid_own = g.grid ? own_vertices_off_rim_chords(*g.grid, _cage_rim(g.beside), on_rim, reach) : own;
    const bool kept = g.grid && grid_own < own && keeps_clear(g);
    _log(fmt::format("VANTRO shared rims: {} {} keeps {} rim vertices of its own along the rims of the cages "
                     "built before it; as grids of its faces on their rim vertices: {}",
                     item_name_, n_ + 1, own,
                     !g.grid ? "no such grid" : kept ? fmt::format("kept, {} of its own", grid_own) : "not kept"));
    if (!kept) return b;
    return take_grid(std::move(b), std::move(g));
  }

  // A build that keeps clear of the cages built before it meets them, across a sharp edge
  // between two sheets, on rim vertices of its own, each rim dividing the edge its own way:
  // the written body has a T-junction at each vertex that one side alone has. Its faces laid
  // as grids on their rim vertices meet them vertex for vertex; the grid is kept when it
  // leaves fewer such vertices, keeps clear of them and passes the output check beside them.
  Built on_rims_where_met(Built b) {
    // A wall of an open hole is laid so too where it meets the cages built before it (the floor
    // and the walls of a shelled box): the holed face's ring, built after it, is cut to the rim
    // the wall ends with. A face built alone keeps the cage it converts by alone, its own road's
    // fallbacks ready where that crosses; a face of a region built one by one is joined to its
    // neighbours' sheets along the edges they share, on their vertices, unless it is a wall of
    // an open hole, whose ring is cut to the rim it was built with.
    if (s_.builder.quads.empty() || alone_ || (face_of_region_ && unfollowed_)) return b;
    const double reach = std::max(4.0 * fit_tol_, EDGE_TOLERANCE_FLOOR);
    const double on_rim = std::max(fit_tol_, EDGE_TOLERANCE_FLOOR);
    const CageRim built_rim = _cage_rim(s_.builder);
    const RimsMet met = rims_met(b.first, built_rim, on_rim, reach);
    if (met.unshared() == 0) return b;
    // Where no cage divides its sides, they keep the spacing of its own build.
    GridBeside g = grid_on_built_rims(built_rim, on_rim, mean_rim_step(b.first));
    const RimsMet grid_met =
        g.grid ? rims_met(*g.grid, g.restored == 0 ? built_rim : _cage_rim(g.beside), on_rim, reach) : met;
    const bool kept = g.grid && grid_met.unshared() < met.unshared() && faces_as_built(*g.grid, b.first) &&
                      _rim_crossings_with_built(*g.grid, g.beside) == 0 && keeps_clear(g);
    _log(fmt::format("VANTRO shared rims: {} {} keeps clear of the cages built before it but meets their rims on "
                     "{} vertices of its own and lacks {} of theirs; as grids of its faces on their rim vertices: {}",
                     item_name_, n_ + 1, met.own, met.lacked,
                     !g.grid   ? "no such grid"
                     : kept    ? fmt::format("kept, {} of its own and {} lacked", grid_met.own, grid_met.lacked)
                               : fmt::format("not kept ({} of its own and {} lacked)", grid_met.own, grid_met.lacked)));
    if (!kept) return with_their_rim_points(std::move(b), met, built_rim, on_rim, reach);
    return take_grid(std::move(b), std::move(g));
  }

  // Where no grid of its faces on their rims is kept, its rims still take a vertex at each of
  // the rim vertices of the cages built before it that they lack, its quads cut across the
  // cage from there, so that those cages' vertices are no T-junction of its rims. The cut
  // build is kept when it leaves fewer vertices unshared, stays whole, meets those cages in no
  // more quads than before (quads along their rims that touch them count), crosses itself no
  // more, and passes the output check beside them.
  Built with_their_rim_points(Built b, const RimsMet& met, const CageRim& built_rim, double on_rim, double reach) {
    if (met.lacked == 0) return b;
    Built cut = b;
    // Its own rim vertices stay where the build kept them clear of those cages.
    const RimPointsTaken taken = absorb_failure([&] { return take_every_rim_point(cut, false); }, RimPointsTaken{});
    if (taken.added == 0) return b;
    const bool laid = absorb_failure([&] { return lay_cut_rows_on_faces(b, cut); }, false);
    const RimsMet cut_met = rims_met(cut.first, built_rim, on_rim, reach);
    const char* fault = !laid                                 ? "its cut rows do not go onto its faces"
                        : cut_met.unshared() >= met.unshared() ? "no fewer unshared"
                        : !whole(cut.first)                   ? "a quad collapsed"
                        : _rim_crossings_with_built(cut.first, s_.builder) >
                                _rim_crossings_with_built(b.first, s_.builder)
                            ? "it meets them in more quads"
                        : _crossing_quad_count(cut.first, fit_tol_) > _crossing_quad_count(b.first, fit_tol_)
                            ? "it crosses itself"
                        : !_contract_accepts_beside(s_.builder, cut.first, fit_tol_) ? "the output check fails"
                                                                                      : nullptr;
    _log(fmt::format("VANTRO shared rims: {} {} takes a vertex at each of the {} rim vertices of the cages built "
                     "before it that it lacks: {} added; {}, {} of its own and {} lacked",
                     item_name_, n_ + 1, met.lacked, taken.added, fault ? fmt::format("not kept: {}", fault) : "kept",
                     cut_met.own, cut_met.lacked));
    return fault ? b : cut;
  }

  // Puts the vertices that the cut rows added onto its faces: a row cut across a curved
  // face runs on its quads' chords, which leave the face by their sag where its cells are
  // coarse. Each goes to the nearest point of its faces in the cage as built before
  // compensation, and its twin in the compensated cage moves with it. False where one has no
  // such point.
  bool lay_cut_rows_on_faces(const Built& before, Built& cut) const {
    const zve::QuadMesh& had_mesh = before.second._raw_mesh.quads.empty() ? before.first : before.second._raw_mesh;
    zve::QuadMesh& raw = cut.second._raw_mesh.quads.empty() ? cut.first : cut.second._raw_mesh;
    const bool twin = &raw != &cut.first && raw.verts.size() == cut.first.verts.size();
    // Its own vertices stay, and so do those it took from the cages built before it.
    std::set<Vec3> stays(had_mesh.verts.begin(), had_mesh.verts.end());
    for (const QuadObjBuilder* built : {&s_.builder, &s_.raw_builder})
      for (const CagePoint& p : built->vertices) stays.insert(Vec3{p[0], p[1], p[2]});
    for (std::size_t v = 0; v < raw.verts.size(); ++v) {
      if (stays.count(raw.verts[v]) || (twin && stays.count(cut.first.verts[v]))) continue;
      const std::optional<Vec3> q = nearest_on_faces(raw.verts[v]);
      if (!q) return false;
      const Vec3 shift = _sub(*q, raw.verts[v]);
      raw.verts[v] = *q;
      if (twin) cut.first.verts[v] = _add(cut.first.verts[v], shift);
    }
    return true;
  }
  // The nearest point to `p` of its faces' surfaces; no value where none answers.
  std::optional<Vec3> nearest_on_faces(const Vec3& p) const {
    double best = std::numeric_limits<double>::infinity();
    std::optional<Vec3> out;
    for (const auto& f : faces_) {
      const platform::Ptr<platform::SurfaceEvaluator> ev = f ? f->evaluator() : nullptr;
      const std::optional<Vec3> at = ev ? _surface_point_nearest(ev, p) : std::nullopt;
      if (const double d = at ? _dist(p, *at) : best; d < best) {
        best = d;
        out = at;
      }
    }
    return out;
  }

  // The grid of its faces on the rim vertices of the cages built before it as built, with a
  // vertex at each corner of its faces that no cage marks (where the cages built after it meet
  // it), and those cages with the rim vertices it takes back where they were built.
  struct GridBeside {
    std::optional<zve::QuadMesh> grid;
    QuadObjBuilder beside;
    std::size_t restored = 0;
  };
  // Its sides that no cage divides get cells of about `own_step` (none: four).
  GridBeside grid_on_built_rims(const CageRim& built_rim, double on_rim, double own_step = 0.0) const {
    std::vector<Vec3> corners;
    for (const auto& f : faces_)
      for (const Vec3& corner : _face_corner_points(f))
        if (!near_rim(corner, built_rim, fit_tol_)) corners.push_back(corner);
    // The sides across its rims start with the vertices of the cages there, a small part of
    // a cell from the corners at the neck, and the Coons rows follow them all along: a first
    // row that thin between the sparser vertices of the rim it now takes lies past the curved
    // edge, over the face beside it, where the rim's chords sag into it. Its rows are evened
    // out across the face.
    // A round face (a disk of one edge beside the wall round it) is laid on four sides among
    // those rim vertices. A band laid on them because it crosses a coarse cage whatever its
    // spacing keeps to faces of four edges or more: a round face's grid there, its corners
    // among that cage's sparse rim points, touches its quads between their vertices.
    GridBeside out{faces_on_cage_rims(rims_as_built(), on_rim, corners, SHARED_RIM_GRID_EVENING_PASSES, own_step, 4,
                                      true),
                   s_.builder, 0};
    if (out.grid) out.restored = restore_taken_twins(out.beside, s_.raw_builder, *out.grid);
    return out;
  }
  // Whether the grid is whole and passes the output check beside those cages, and they, with
  // the vertices it takes back where they were built, do not cross.
  bool keeps_clear(const GridBeside& g) const {
    return g.grid && whole(*g.grid) && (g.restored == 0 || !cage_crosses(g.beside)) &&
           _contract_accepts_beside(g.beside, *g.grid, fit_tol_);
  }
  Built take_grid(Built b, GridBeside g) {
    s_.builder.vertices = std::move(g.beside.vertices);
    laid_on_rims_ = true;
    return on_cage_rims(std::move(b), std::move(*g.grid));
  }

  // What one snapping of `built` (as built: `unsnapped`) leaves: its rim vertices moved, the
  // quad pairs still crossing the earlier cages, and whether no quad collapsed.
  struct Snapped {
    std::size_t moved = 0;
    std::size_t left = 0;
    bool is_whole = true;
    std::string added_text;
  };

  // Each stretch of a rim takes the vertices beside it where it can. Where some stretches
  // cannot, so that the cage still crosses the earlier cages, a cage whose rims are taken
  // whole or not at all and passes the output check beside them that way is kept instead:
  // the rims of its faces built after it meet it as they did.
  Snapped snap(Built& built, const Built& unsnapped, double finer) {
    Snapped out;
    out.moved = snap_keeping_quads(built, true);
    out.left = _rim_crossings_with_built(built.first, s_.builder);
    out.is_whole = whole(built.first);
    if (out.left > 0 || !out.is_whole) {
      Built rim_whole = unsnapped;
      const std::size_t moved_whole = snap_keeping_quads(rim_whole, false);
      const bool clean_whole = whole(rim_whole.first);
      if (rim_whole.first.verts != built.first.verts && clean_whole &&
          (_rim_crossings_with_built(rim_whole.first, s_.builder) == 0 ||
           _contract_accepts_beside(s_.builder, rim_whole.first, fit_tol_))) {
        built = std::move(rim_whole);
        out.moved = moved_whole;
        out.left = _rim_crossings_with_built(built.first, s_.builder);
        out.is_whole = clean_whole;
      }
    }
    if (finer == 1.0 && !unsnapped.second.pitch_limit_active && (out.left > 0 || !out.is_whole))
      keep_every_point_taken(unsnapped);
    if (finer == 1.0 && unsnapped.second.pitch_limit_active && (out.left > 0 || !out.is_whole)) {
      Built split = unsnapped;
      if (const RimPointsTaken taken = take_every_rim_point(split); taken.added > 0) {
        const std::size_t split_left = _rim_crossings_with_built(split.first, s_.builder);
        if (whole(split.first) && (split_left < out.left || !out.is_whole)) {
          built = std::move(split);
          out.moved = taken.moved;
          out.left = split_left;
          out.is_whole = true;
          out.added_text = fmt::format(" ({} added to them)", taken.added);
        }
      }
    }
    return out;
  }

  // A build whose rims are coarser than the cages they meet takes a vertex at each of theirs,
  // its quads cut across it from there (as a build held at the minimum element length does
  // above), and is kept aside where it stays whole and passes the output check beside them:
  // the denser builds that follow meet those cages on vertices of their own between theirs.
  // Its cut rows go onto its faces, and it is kept aside only where each of its quads faces as
  // the build's own does and it crosses itself no more than that build. A wall of an open hole,
  // or a face folded back onto another, is not cut so: its rims stay as built or take the grid of
  // on_rims_where_met.
  void keep_every_point_taken(const Built& unsnapped) {
    if (unfollowed_) return;
    Built split = unsnapped;
    const RimPointsTaken taken = absorb_failure([&] { return take_every_rim_point(split); }, RimPointsTaken{});
    if (taken.added == 0 || !absorb_failure([&] { return lay_cut_rows_on_faces(unsnapped, split); }, false)) return;
    if (!whole(split.first) || !faces_as_built(split.first, unsnapped.first) ||
        _crossing_quad_count(split.first, fit_tol_) > _crossing_quad_count(unsnapped.first, fit_tol_) ||
        !_contract_accepts_beside(s_.builder, split.first, fit_tol_))
      return;
    every_point_taken_ = std::move(split);
    every_point_added_ = taken.added;
  }

  // The build kept aside above in place of `b` (the build that keeps clear of those cages, or
  // the last one tried), where it meets their rims on fewer vertices that one side alone has.
  Built sharing_more_of_their_vertices(Built b) {
    if (!every_point_taken_) return b;
    const double reach = std::max(4.0 * fit_tol_, EDGE_TOLERANCE_FLOOR);
    const double on_rim = std::max(fit_tol_, EDGE_TOLERANCE_FLOOR);
    const CageRim built_rim = _cage_rim(s_.builder);
    const RimsMet theirs = rims_met(b.first, built_rim, on_rim, reach);
    const RimsMet split = rims_met(every_point_taken_->first, built_rim, on_rim, reach);
    const bool kept = b.second.crosses_cages_built_before || split.unshared() < theirs.unshared();
    _log(fmt::format("VANTRO shared rims: {} {} with a vertex at each of theirs ({} added): {} of its own and {} "
                     "lacked, against {} and {}; {}",
                     item_name_, n_ + 1, every_point_added_, split.own, split.lacked, theirs.own, theirs.lacked,
                     kept ? "kept" : "not kept"));
    if (!kept) return b;
    return std::move(*every_point_taken_);
  }

  // The rims take the vertices of the cages on them; a rim coarser than the cage it meets
  // cannot, so a cage still crossing is built again with more cells along its sides (twice,
  // at most four times as many), and the first that keeps clear is kept. No value when none
  // does; `built` is then the last build tried.
  std::optional<Built> build_denser_until_clear(Built& built) {
    for (double finer = 1.0;; finer *= 2.0) {
      const Built unsnapped = built;
      const Snapped snapped = snap(built, unsnapped, finer);
      _log(fmt::format("VANTRO shared rims: {} {} crosses the cages built before it in {} quad pair(s); with {}x "
                       "the cells its rims take {} of their vertices{}; pairs left: {}{}",
                       item_name_, n_ + 1, crossings_, finer, snapped.moved, snapped.added_text, snapped.left,
                       snapped.is_whole ? "" : " / a quad collapsed"));
      if (snapped.left == 0 && snapped.is_whole) return on_rims_where_shared(std::move(built));
      // One denser build is made to share the earlier cages' vertices; a second (four times
      // the cells) only when the first would still fail the output check beside them and no
      // coarser build passes it: with one that passes in hand, the second could only trade it
      // for shared vertices, at the cost of the densest build of all.
      const bool accepted = snapped.is_whole && _contract_accepts_beside(s_.builder, built.first, fit_tol_);
      built_accepted_ = accepted;
      if (finer >= 2.0 && accepted) return std::move(built);
      if (finer >= 2.0 && passing_) return std::move(*passing_);
      if (accepted && !passing_) passing_ = built;
      if (finer == 1.0 && snapped.is_whole) {
        coarsest_ = built;
        coarsest_left_ = snapped.left;
      }
      last_left_ = snapped.left;
      if (finer >= 4.0) return std::nullopt;
      try {
        auto denser = build(2.0 * finer);
        built = std::move(denser);
        built_accepted_.reset();
      } catch (...) {
        rethrow_interrupt();
        return std::nullopt;
      }
    }
  }

  // The raw twin keeps clear of the earlier raw cages too where it can; the written cage must.
  // Whether `built` then keeps clear of them.
  bool draw_rims_off(Built& built) const {
    zve::QuadMesh* raw = built.second._raw_mesh.quads.empty() ? nullptr : &built.second._raw_mesh;
    const QuadObjBuilder* raw_built =
        s_.raw_builder.vertices.size() == s_.builder.vertices.size() ? &s_.raw_builder : nullptr;
    RimsDrawnOff off = _draw_rims_off_built(built.first, raw, s_.builder, raw_built, 2.0 * fit_tol_);
    if (off.crossings_after > 0 && off.raw_crossed)
      off = _draw_rims_off_built(built.first, raw, s_.builder, nullptr, 2.0 * fit_tol_);
    _log(fmt::format("VANTRO shared rims: {} {} rim drawn off the cages built before it: {} / moved vertices={} / "
                     "largest move={:.4g}cm / pairs left: {}",
                     item_name_, n_ + 1, off.crossings_after == 0 ? "clear" : "still crossing", off.moved_vertices,
                     off.largest_move, off.crossings_after));
    return off.crossings_after == 0;
  }

  // A band narrower than the sag of the chords of a coarse cage beside it (a plate's thin
  // side wall along its curved outline) crosses that cage whatever its own spacing: its faces
  // are laid as grids whose sides are that cage's rim vertices alone, and are kept when they
  // keep clear. Its sides that no cage reaches get four cells across (the wall's end, where it
  // flares into a tube round two tight turns, needs that many for the tube's patch built
  // after it to meet it without crossing). A face of more than four sharp corners (an L's end
  // beside the sheet of the fillet in its inside corner) runs round four of them. Where they do
  // not keep clear, `built` is kept, marked as crossing the cages built before it.
  Built faces_on_rims_beside(Built built) {
    // Laid on the cages as built, before compensation moved their rims off the edges.
    std::optional<zve::QuadMesh> on_rims =
        faces_on_cage_rims(rims_as_built(), std::max(4.0 * fit_tol_, EDGE_TOLERANCE_FLOOR), {}, 0, 0.0,
                           CROSSING_GRID_MOST_CORNERS);
    // The cages beside it with the rim vertices it takes back where they were built, unless
    // that makes them cross.
    QuadObjBuilder beside = s_.builder;
    const std::size_t restored = on_rims ? restore_taken_twins(beside, s_.raw_builder, *on_rims) : 0;
    const bool clear = on_rims && whole(*on_rims) && (restored == 0 || !cage_crosses(beside)) &&
                       _contract_accepts_beside(beside, *on_rims, fit_tol_);
    _log(fmt::format("VANTRO shared rims: {} {} as grids of its faces on the rim vertices of the cages beside it: {}"
                     " / their vertices back where they were built: {}",
                     item_name_, n_ + 1, !on_rims ? "no such grid" : clear ? "clear" : "still crossing", restored));
    if (!clear) {
      built.second.crosses_cages_built_before = true;
      return built;
    }
    s_.builder.vertices = std::move(beside.vertices);
    laid_on_rims_ = true;
    return on_cage_rims(std::move(built), std::move(*on_rims));
  }

  BuildRunState& s_;
  const RegionBuildCall& inner_;
  const double fit_tol_;
  const char* const item_name_;
  const std::size_t n_;
  const Faces& faces_;
  const RegionBuildSettings& set_;
  const QuadBudgetValue& budget_;
  const bool confirm_;
  const std::string& label_;
  const bool follow_;
  // A wall of an open hole, or a face folded back onto another selected face: no follow
  // compensation, and no build with its rows cut across it is kept aside for it; where it keeps
  // clear of the cages before it, its rims stay as built unless the grid of its faces on their
  // rim vertices meets them on fewer vertices that one side alone has.
  const bool unfollowed_;
  // A face built alone: it keeps clear of those cages on rim vertices of its own.
  const bool alone_;
  // A face of a region built one by one: where it has no four sides (a sphere's corner of three
  // edges), its grid on their rim vertices is the three grids of its corners.
  const bool face_of_region_;

  std::size_t crossings_ = 0;  // the first build's crossings with the cages built before it
  std::vector<Vec3> points_;   // the rim vertices its rims may take, and corners of its faces
  std::optional<std::vector<Vec3>> raw_points_;  // their raw twins, where the raw cage has one each
  // The sides of the cages built before it, which stay as they are while it is built.
  std::optional<CageSideNormals> built_sides_;
  std::optional<Built> passing_;  // the first build that the output check accepts beside them
  std::optional<Built> coarsest_;  // the first build, its rims snapped, where it stays whole
  std::size_t coarsest_left_ = 0;  // the quad pairs by which it still crosses those cages
  std::size_t last_left_ = 0;      // and the last build tried
  // The output check's verdict on the last build as it stands, once the loop has asked it.
  std::optional<bool> built_accepted_;
  bool laid_on_rims_ = false;  // the build answered is the grid of its faces on their rim vertices
  // The first build with a vertex at each of their rim vertices, where it passes beside them.
  std::optional<Built> every_point_taken_;
  std::size_t every_point_added_ = 0;
};

}  // namespace

RegionBuildCall build_sharing_rims(BuildRunState& s, RegionBuildCall inner, double fit_tol, const char* item_name,
                                   std::size_t n, bool unfollowed, bool face_meets_rims) {
  return [&s, inner = std::move(inner), fit_tol, item_name, n, unfollowed, face_meets_rims](
             const Faces& faces, const RegionBuildSettings& set, const QuadBudgetValue& budget, bool confirm,
             const std::string& label, bool follow) {
    return SharedRimBuild(s, inner, fit_tol, item_name, n, faces, set, budget, confirm, label, follow, unfollowed,
                          face_meets_rims)
        .run();
  };
}

}  // namespace zr_vx_core
