#include "zr_vx_core/region/open_holes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "zr_vantro_engine/cage_boundary.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/near_quads.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/language.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The widest corner a ring quad may have at a rim vertex, which does not move: a straight one,
// give or take 5 degrees.
constexpr double kMaxRimCorner = 185.0 / 180.0 * std::numbers::pi;
// The least turn of a loop at a sample that makes it a corner of the loop: 30 degrees (the cosine
// of the angle between the sides meeting there).
constexpr double kLoopCornerCos = 0.8660254037844386;
// How near a quad's two triangles may come before it counts as crossing itself (cm), as the
// output cage's check measures.
constexpr double kSelfCrossEps = CAGE_INTERSECTION_EPS;
// The most a quad's middle stands off the surface its corners lie on, as a part of its mean side
// (a chord spanning a quarter turn of a curve stands off it by a fifth of its length).
constexpr double kQuadSagFraction = 0.25;

std::string too_close_reason() {
  return _tr("穴とケージの縁（または別の穴）との間隔がケージのセル1つ分より狭い",
             "the hole lies closer to the cage's rim or to another hole than one cell of its cage");
}

std::string no_ring_reason() {
  return _tr("穴のまわりのケージを1本の輪に切り出せない", "the cage around the hole cannot be cut into one ring");
}

std::string no_quads_reason() {
  return _tr("ケージから穴の縁まで四辺形の輪をつなげない",
             "no ring of four-sided quads joins the cage to the hole's rim");
}

// A hole's loop with a plane to look at it in: its centroid, its mean normal (Newell's), the
// loop in that plane, its 3-D box and arc lengths along it.
struct HoleFrame {
  Vec3 c{}, n{}, e1{}, e2{};
  std::vector<Vec3> pts;    // closed: the first point again at the end
  std::vector<Vec2> pts2;   // the loop in the plane (not closed)
  zve::PolygonBands over{{}};  // pts2, for the points over the hole
  std::vector<double> arc;  // arc length at each point of pts
  double length = 0.0;
  double depth = 0.0;  // how far off the plane a point may lie and still be over the hole
  Vec3 lo{}, hi{};
};

Vec2 in_plane(const HoleFrame& f, const Vec3& p) {
  const Vec3 d = _sub(p, f.c);
  return Vec2{_dot(d, f.e1), _dot(d, f.e2)};
}

HoleFrame frame_of(const std::vector<Vec3>& hole) {
  HoleFrame f;
  const std::size_t n = hole.size();
  for (const Vec3& p : hole) f.c = _add(f.c, _scale(p, 1.0 / static_cast<double>(n)));
  Vec3 nn{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& a = hole[i];
    const Vec3& b = hole[(i + 1) % n];
    nn[0] += (a[1] - b[1]) * (a[2] + b[2]);
    nn[1] += (a[2] - b[2]) * (a[0] + b[0]);
    nn[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  f.n = _normalize(nn, Vec3{0.0, 0.0, 1.0});
  const Vec3 any = std::abs(f.n[0]) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
  f.e1 = _normalize(_cross(f.n, any), Vec3{1.0, 0.0, 0.0});
  f.e2 = _cross(f.n, f.e1);
  f.pts = hole;
  f.pts.push_back(hole.front());
  f.lo = f.hi = hole.front();
  double radius = 0.0, off = 0.0;
  for (const Vec3& p : hole) {
    f.pts2.push_back(in_plane(f, p));
    radius = std::max(radius, _dist(p, f.c));
    off = std::max(off, std::abs(_dot(_sub(p, f.c), f.n)));
    for (int k = 0; k < 3; ++k) {
      f.lo[k] = std::min(f.lo[k], p[k]);
      f.hi[k] = std::max(f.hi[k], p[k]);
    }
  }
  f.depth = off + 0.5 * radius;
  f.over = zve::PolygonBands(f.pts2);
  f.arc.push_back(0.0);
  for (std::size_t i = 1; i < f.pts.size(); ++i) f.arc.push_back(f.arc.back() + _dist(f.pts[i - 1], f.pts[i]));
  f.length = f.arc.back();
  return f;
}

bool over_hole(const HoleFrame& f, const Vec3& p) {
  if (std::abs(_dot(_sub(p, f.c), f.n)) > f.depth) return false;
  return f.over.contains(in_plane(f, p));
}

bool box_near(const HoleFrame& f, const Vec3& lo, const Vec3& hi, double margin) {
  for (int k = 0; k < 3; ++k)
    if (hi[k] < f.lo[k] - margin || lo[k] > f.hi[k] + margin) return false;
  return true;
}

// Whether a point lies over any of a cage's holes, found by a grid of cells over the holes' boxes
// instead of asking every hole: a plate with hundreds of holes asks it for each quad round the
// holes at each smoothing round. A point over a hole lies within its loop's box widened by the
// loop's distance off its plane and the hole's depth (both at most `depth`), so the holes whose
// widened boxes reach a point's cell are all that can hold it; the answer is that of asking
// every hole.
class HolesOver {
 public:
  explicit HolesOver(const std::vector<HoleFrame>& frames) : frames_(frames) {
    if (frames.empty()) return;
    std::vector<double> sizes;
    lo_ = Vec3{kInf, kInf, kInf};
    Vec3 hi{-kInf, -kInf, -kInf};
    for (const HoleFrame& f : frames) {
      const double m = widening(f);
      double size = 0.0;
      for (int k = 0; k < 3; ++k) {
        lo_[k] = std::min(lo_[k], f.lo[k] - m);
        hi[k] = std::max(hi[k], f.hi[k] + m);
        size = std::max(size, f.hi[k] - f.lo[k] + 2.0 * m);
      }
      sizes.push_back(size);
    }
    bool finite = true;
    for (int k = 0; k < 3; ++k) finite = finite && std::isfinite(lo_[k]) && std::isfinite(hi[k]);
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
    cell_ = sizes[sizes.size() / 2];
    if (!finite || !(cell_ > 0.0) || !std::isfinite(cell_)) {
      // No grid: every hole is asked.
      for (std::size_t h = 0; h < frames.size(); ++h) everywhere_.push_back(h);
      return;
    }
    // Coarser cells where the holes spread over too many of them.
    constexpr double kMostCells = 1 << 18;
    for (;;) {
      double cells = 1.0;
      for (int k = 0; k < 3; ++k) cells *= std::floor((hi[k] - lo_[k]) / cell_) + 1.0;
      if (cells <= kMostCells) break;
      cell_ *= 2.0;
    }
    for (int k = 0; k < 3; ++k) dims_[k] = static_cast<std::size_t>(std::floor((hi[k] - lo_[k]) / cell_)) + 1;
    cells_.resize(dims_[0] * dims_[1] * dims_[2]);
    // A hole over more cells than holes are kept aside and asked for every point.
    const double most_spanned = static_cast<double>(std::max<std::size_t>(64, frames.size()));
    for (std::size_t h = 0; h < frames.size(); ++h) {
      const HoleFrame& f = frames[h];
      const double m = widening(f);
      std::array<std::size_t, 3> a{}, b{};
      double spanned = 1.0;
      for (int k = 0; k < 3; ++k) {
        a[k] = index_along(k, f.lo[k] - m);
        b[k] = index_along(k, f.hi[k] + m);
        spanned *= static_cast<double>(b[k] - a[k] + 1);
      }
      if (spanned > most_spanned) {
        everywhere_.push_back(h);
        continue;
      }
      for (std::size_t i = a[0]; i <= b[0]; ++i)
        for (std::size_t j = a[1]; j <= b[1]; ++j)
          for (std::size_t l = a[2]; l <= b[2]; ++l) cells_[(i * dims_[1] + j) * dims_[2] + l].push_back(h);
    }
  }

  bool operator()(const Vec3& p) const {
    auto over = [&](std::size_t h) { return over_hole(frames_[h], p); };
    if (std::any_of(everywhere_.begin(), everywhere_.end(), over)) return true;
    if (cells_.empty()) return false;
    std::array<std::size_t, 3> at{};
    for (int k = 0; k < 3; ++k) {
      const double x = (p[k] - lo_[k]) / cell_;
      // A point not on the grid's scale is asked of every hole as it is.
      if (!std::isfinite(x))
        return std::any_of(frames_.begin(), frames_.end(), [&](const HoleFrame& f) { return over_hole(f, p); });
      // Off the grid: no hole's widened box reaches it.
      if (x < 0.0 || x >= static_cast<double>(dims_[k])) return false;
      at[k] = std::min(static_cast<std::size_t>(std::floor(x)), dims_[k] - 1);
    }
    const std::vector<std::size_t>& in = cells_[(at[0] * dims_[1] + at[1]) * dims_[2] + at[2]];
    return std::any_of(in.begin(), in.end(), over);
  }

 private:
  // How far past its loop's box a point over the hole may lie, with a little to spare for
  // rounding.
  static double widening(const HoleFrame& f) { return 2.0 * f.depth + HOLE_BOX_ROUNDING * (1.0 + f.depth); }

  std::size_t index_along(int k, double x) const {
    const double i = std::floor((x - lo_[k]) / cell_);
    return static_cast<std::size_t>(std::clamp(i, 0.0, static_cast<double>(dims_[k] - 1)));
  }

  const std::vector<HoleFrame>& frames_;
  Vec3 lo_{};
  double cell_ = 0.0;
  std::array<std::size_t, 3> dims_{};
  std::vector<std::vector<std::size_t>> cells_;
  std::vector<std::size_t> everywhere_;
};

// Arc position along the loop of the point nearest p, and its distance.
std::pair<double, double> rim_position(const HoleFrame& f, const Vec3& p) {
  double best = kInf, at = 0.0;
  for (std::size_t i = 0; i + 1 < f.pts.size(); ++i) {
    const Vec3 q = _closest_point_on_segment3(p, f.pts[i], f.pts[i + 1]);
    const double d = _dist(p, q);
    if (d < best) {
      best = d;
      at = f.arc[i] + _dist(f.pts[i], q);
    }
  }
  return {at, best};
}

// The loop's point at arc position s (taken round the loop).
Vec3 rim_point(const HoleFrame& f, double s) {
  if (!(f.length > 0.0)) return f.pts.front();
  s = std::fmod(s, f.length);
  if (s < 0.0) s += f.length;
  const std::ptrdiff_t above = std::upper_bound(f.arc.begin(), f.arc.end(), s) - f.arc.begin();
  const std::size_t i = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(above - 1, 0, static_cast<std::ptrdiff_t>(f.pts.size()) - 2));
  const double len = f.arc[i + 1] - f.arc[i];
  return len > 0.0 ? _lerp3(f.pts[i], f.pts[i + 1], (s - f.arc[i]) / len) : f.pts[i];
}

double signed_area(const std::vector<Vec2>& p) { return zve::polygon_signed_area2(p); }

// The point the built cage `source` has for vertex `id`, or `fallback` where there is no such
// cage or vertex (a rim vertex of the face's own).
Vec3 built_point_or(const QuadObjBuilder* source, std::int64_t id, const Vec3& fallback) {
  if (!source || id < 0 || static_cast<std::size_t>(id) >= source->vertices.size()) return fallback;
  const auto& q = source->vertices[static_cast<std::size_t>(id)];
  return Vec3{q[0], q[1], q[2]};
}

// The mean side of the quads of `mesh`, at least RIM_SPACING_FLOOR: the spacing of a face's cage
// that an opening's own rim vertices take where no built cage lines a loop.
double mean_quad_side(const zve::QuadMesh& mesh) {
  double sides = 0.0;
  for (const zve::Quad& q : mesh.quads)
    for (std::size_t k = 0; k < 4; ++k)
      sides += _dist(mesh.verts[static_cast<std::size_t>(q[k])], mesh.verts[static_cast<std::size_t>(q[(k + 1) % 4])]);
  return std::max(sides / (4.0 * static_cast<double>(mesh.quads.size())), RIM_SPACING_FLOOR);
}

std::uint64_t edge_key(int a, int b) {
  const auto lo = static_cast<std::uint64_t>(std::min(a, b)), hi = static_cast<std::uint64_t>(std::max(a, b));
  return (lo << 32) | hi;
}

// Cost of one ring quad: how far each corner is from square, and the spread of its sides; no
// value when the quad is not simple or faces against `up` (neither diagonal splits it into two
// triangles facing up) or a side has no length. A straight or reflex corner at a staircase
// vertex is allowed but costs more than any square one; the smoothing after the ring is built
// opens it up. A rim vertex does not move, so a corner there (`on_rim`) may not be reflex.
std::optional<double> quad_cost(const std::array<Vec3, 4>& p, const Vec3& up, const std::array<bool, 4>& on_rim) {
  auto faces_up = [&](int a, int b, int c) {
    return _dot(_cross(_sub(p[static_cast<std::size_t>(b)], p[static_cast<std::size_t>(a)]),
                       _sub(p[static_cast<std::size_t>(c)], p[static_cast<std::size_t>(a)])),
                up) > 0.0;
  };
  if (!((faces_up(0, 1, 2) && faces_up(0, 2, 3)) || (faces_up(1, 2, 3) && faces_up(1, 3, 0)))) return std::nullopt;
  const double half_pi = std::acos(0.0);
  double cost = 0.0, shortest = kInf, longest = 0.0;
  for (int k = 0; k < 4; ++k) {
    const Vec3 a = _sub(p[static_cast<std::size_t>((k + 1) % 4)], p[static_cast<std::size_t>(k)]);
    const Vec3 b = _sub(p[static_cast<std::size_t>((k + 3) % 4)], p[static_cast<std::size_t>(k)]);
    const double la = _length(a), lb = _length(b);
    if (!(la > ZERO_FRAME_AXIS) || !(lb > ZERO_FRAME_AXIS)) return std::nullopt;
    double angle = std::atan2(_dot(_cross(a, b), up), _dot(a, b));
    if (angle < 0.0) angle += 4.0 * half_pi;
    if (on_rim[static_cast<std::size_t>(k)] && !(angle < kMaxRimCorner)) return std::nullopt;
    const double off = (angle - half_pi) / half_pi;
    cost += off * off;
    shortest = std::min(shortest, la);
    longest = std::max(longest, la);
  }
  const double spread = std::log(longest / shortest);
  return cost + 0.25 * spread * spread;
}

// One rim vertex of a ring: its place, the built vertex it is (or -1) and whether it is shared.
struct RimVertex {
  Vec3 p{};
  std::int64_t built_id = -1;
  int twin = -1;  // the rim's earlier vertex this one is again (a bridge's vertices, passed on both sides)
  int hole = -1;  // which of the holes cut as one it lies on (-1: a bridge's own vertex, or one hole only)
};

struct RingQuad {
  std::array<int, 4> s{-1, -1, -1, -1};  // staircase positions (-1 where the corner is no staircase vertex)
  std::array<int, 4> r{-1, -1, -1, -1};  // rim positions (-1 where the corner is no rim vertex)
  std::array<int, 4> x{-1, -1, -1, -1};  // the ring's own inner vertices (-1 where the corner is none)
  int beside = 0;                        // the staircase edge whose cage quad it stands beside
};

// An inner vertex of a ring, where several rim steps meet one staircase step: half way between
// the rim vertex `r` and the point at `t` along the side from the first corner to the second,
// each a staircase position (`s0`, `s1`) or, where `x0` / `x1` is set, an inner vertex made
// before it.
struct RingInner {
  int s0 = 0, s1 = 0;
  double t = 0.0;
  int r = 0;
  int x0 = -1, x1 = -1;
};

Vec3 inner_point(const Vec3& s0, const Vec3& s1, double t, const Vec3& r) {
  return _scale(_add(_lerp3(s0, s1, t), r), 0.5);
}

struct Ring {
  std::vector<RingQuad> quads;
  std::vector<RingInner> inner;
};

// A corner of a fan of ring quads on one staircase step: a staircase position or an inner vertex.
struct FanCorner {
  Vec3 p{};
  int s = -1, x = -1;
};

// Where a fan stands: the ring's rim, the holes' test and the cage's side at its staircase step.
struct FanSite {
  std::function<Vec3(int)> rim;    // rim vertex at a position counted from the ring's start
  std::function<int(int)> rim_id;  // that vertex's position in the rim
  std::function<bool(const Vec3&)> over;
  Vec3 up{};
};

// One staircase step from `a` to `b` against `n` rim steps from rim position `j` (n odd): one
// quad for one rim step; else a quad on the step, [b, a, P, Q], whose inner side a-P-Q-b takes
// the rim's steps in three odd parts the same way, each part at most a third of what this level
// may take (`levels` levels below it: 3^levels steps). P and Q lie half way between the step's
// thirds and the rim vertices that end the first two parts. The parts are chosen for the least
// summed cost; with `emit`, the fan's quads and inner vertices are added to it, every quad
// beside staircase edge `beside`.
std::optional<double> fan(const FanSite& site, const FanCorner& a, const FanCorner& b, int j, int n, int levels,
                          Ring* emit, int beside) {
  auto centre = [](const std::array<Vec3, 4>& p) { return _scale(_add(_add(p[0], p[1]), _add(p[2], p[3])), 0.25); };
  auto place = [&](RingQuad& q, std::size_t k, const FanCorner& c) {
    if (c.x >= 0) q.x[k] = c.x;
    else q.s[k] = c.s;
  };
  if (n == 1) {
    const std::array<Vec3, 4> p{b.p, a.p, site.rim(j), site.rim(j + 1)};
    const std::optional<double> c = quad_cost(p, site.up, {false, false, true, true});
    if (!c || site.over(centre(p))) return std::nullopt;
    if (emit) {
      RingQuad q;
      place(q, 0, b);
      place(q, 1, a);
      q.r[2] = site.rim_id(j);
      q.r[3] = site.rim_id(j + 1);
      q.beside = beside;
      emit->quads.push_back(q);
    }
    return c;
  }
  if (levels == 0 || n % 2 == 0 || n < 3) return std::nullopt;
  int most = 1;
  for (int k = 1; k < levels; ++k) most *= 3;
  std::optional<double> best;
  std::array<int, 2> best_parts{0, 0};
  for (int pa = 1; pa <= most; pa += 2)
    for (int pb = 1; pb <= most; pb += 2) {
      const int pc = n - pa - pb;
      if (pc < 1 || pc > most || pc % 2 == 0) continue;
      const FanCorner P{inner_point(a.p, b.p, 1.0 / 3.0, site.rim(j + pa)), -1, -1};
      const FanCorner Q{inner_point(a.p, b.p, 2.0 / 3.0, site.rim(j + pa + pb)), -1, -1};
      const std::array<Vec3, 4> top{b.p, a.p, P.p, Q.p};
      const std::optional<double> c = quad_cost(top, site.up, {});
      if (!c || site.over(centre(top))) continue;
      double sum = 0.0;
      bool fits = true;
      for (const auto& [from, to, at, parts] : {std::tuple{a, P, j, pa}, std::tuple{P, Q, j + pa, pb},
                                                std::tuple{Q, b, j + pa + pb, pc}}) {
        const std::optional<double> part = fan(site, from, to, at, parts, levels - 1, nullptr, beside);
        if (!part) {
          fits = false;
          break;
        }
        sum += *part;
      }
      sum += *c;
      if (fits && (!best || sum < *best)) {
        best = sum;
        best_parts = {pa, pb};
      }
    }
  if (!best || !emit) return best;
  const int pa = best_parts[0], pb = best_parts[1], pc = n - pa - pb;
  auto inner_of = [&](double t, int r) {
    RingInner in;
    in.s0 = a.s;
    in.x0 = a.x;
    in.s1 = b.s;
    in.x1 = b.x;
    in.t = t;
    in.r = site.rim_id(r);
    emit->inner.push_back(in);
    return static_cast<int>(emit->inner.size()) - 1;
  };
  const FanCorner P{inner_point(a.p, b.p, 1.0 / 3.0, site.rim(j + pa)), -1, inner_of(1.0 / 3.0, j + pa)};
  const FanCorner Q{inner_point(a.p, b.p, 2.0 / 3.0, site.rim(j + pa + pb)), -1, inner_of(2.0 / 3.0, j + pa + pb)};
  fan(site, a, P, j, pa, levels - 1, emit, beside);
  fan(site, P, Q, j + pa, pb, levels - 1, emit, beside);
  fan(site, Q, b, j + pa + pb, pc, levels - 1, emit, beside);
  RingQuad top;
  place(top, 0, b);
  place(top, 1, a);
  top.x[2] = P.x;
  top.x[3] = Q.x;
  top.beside = beside;
  emit->quads.push_back(top);
  return best;
}

// The ring between staircase `s` (mesh vertex ids, the cage on its left) and rim `r` (same
// direction round the hole `f`) of the least summed cost. No ring quad's centre lies over the
// hole: on a round hole's rim three rim vertices of a curve in one quad would bulge it into
// the hole. A rim denser than the staircase (walls' cages finer than the holed face's) takes
// three of its steps against one staircase step through four quads round two inner vertices,
// so that no quad spans a rim vertex of the curve; with `fan_levels` above one, up to
// 3^fan_levels of them, the inner side of such a fan taking its steps the same way again.
std::optional<Ring> ring_between(const zve::QuadMesh& mesh, const std::vector<int>& s, const std::vector<RimVertex>& r,
                                 const std::vector<Vec3>& up_of_edge, const std::vector<const HoleFrame*>& holes,
                                 int fan_levels = 1) {
  auto over = [&](const Vec3& p) {
    return std::any_of(holes.begin(), holes.end(), [&](const HoleFrame* f) { return over_hole(*f, p); });
  };
  const int m = static_cast<int>(s.size()), n = static_cast<int>(r.size());
  if (m < 2 || n < 2 || (m + n) % 2 != 0) return std::nullopt;
  // The ring starts at the staircase vertex nearest the rim, joined to its nearest rim vertex.
  int i0 = 0, j0 = 0;
  double best = kInf;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const double d = _dist(mesh.verts[static_cast<std::size_t>(s[static_cast<std::size_t>(i)])], r[static_cast<std::size_t>(j)].p);
      if (d < best) {
        best = d;
        i0 = i;
        j0 = j;
      }
    }
  auto S = [&](int i) { return mesh.verts[static_cast<std::size_t>(s[static_cast<std::size_t>((i0 + i) % m)])]; };
  auto R = [&](int j) { return r[static_cast<std::size_t>((j0 + j) % n)].p; };
  auto up = [&](int i) { return up_of_edge[static_cast<std::size_t>((i0 + i) % m)]; };
  auto si = [&](int k) { return (i0 + k) % m; };
  auto rj = [&](int k) { return (j0 + k) % n; };
  int most = 1;
  for (int k = 0; k < fan_levels; ++k) most *= 3;
  FanSite site{R, rj, over, Vec3{}};
  const std::size_t W = static_cast<std::size_t>(n + 1);
  std::vector<double> cost(static_cast<std::size_t>(m + 1) * W, kInf);
  std::vector<std::uint8_t> step(cost.size(), 0);
  std::vector<int> fan_steps(cost.size(), 0);
  cost[0] = 0.0;
  for (int i = 0; i <= m; ++i)
    for (int j = 0; j <= n; ++j) {
      const double here = cost[static_cast<std::size_t>(i) * W + static_cast<std::size_t>(j)];
      if (!std::isfinite(here)) continue;
      auto relax = [&](int ni, int nj, std::uint8_t kind, const std::array<Vec3, 4>& p, const Vec3& u,
                       const std::array<bool, 4>& on_rim) {
        if (ni > m || nj > n) return;
        const std::optional<double> c = quad_cost(p, u, on_rim);
        if (!c || over(_scale(_add(_add(p[0], p[1]), _add(p[2], p[3])), 0.25))) return;
        double& to = cost[static_cast<std::size_t>(ni) * W + static_cast<std::size_t>(nj)];
        if (here + *c < to) {
          to = here + *c;
          step[static_cast<std::size_t>(ni) * W + static_cast<std::size_t>(nj)] = kind;
        }
      };
      if (i + 1 <= m && j + 1 <= n) relax(i + 1, j + 1, 1, {S(i + 1), S(i), R(j), R(j + 1)}, up(i), {false, false, true, true});
      if (i + 2 <= m) relax(i + 2, j, 2, {S(i + 2), S(i + 1), S(i), R(j)}, up(i), {false, false, false, true});
      if (j + 2 <= n)
        relax(i, j + 2, 3, {S(i), R(j), R(j + 1), R(j + 2)}, up(i == 0 ? m - 1 : i - 1), {false, true, true, true});
      if (i + 1 > m) continue;
      site.up = up(i);
      for (int k = 3; k <= most && j + k <= n; k += 2) {
        const std::optional<double> c =
            fan(site, FanCorner{S(i), si(i), -1}, FanCorner{S(i + 1), si(i + 1), -1}, j, k, fan_levels, nullptr, 0);
        if (!c) continue;
        const std::size_t to = static_cast<std::size_t>(i + 1) * W + static_cast<std::size_t>(j + k);
        if (here + *c < cost[to]) {
          cost[to] = here + *c;
          step[to] = 4;
          fan_steps[to] = k;
        }
      }
    }
  if (!std::isfinite(cost.back())) return std::nullopt;
  Ring ring;
  std::vector<RingQuad>& out = ring.quads;
  int i = m, j = n;
  while (i > 0 || j > 0) {
    const std::size_t at = static_cast<std::size_t>(i) * W + static_cast<std::size_t>(j);
    const std::uint8_t kind = step[at];
    RingQuad q;
    if (kind == 1) {
      --i;
      --j;
      q.s = {si(i + 1), si(i), -1, -1};
      q.r = {-1, -1, rj(j), rj(j + 1)};
      q.beside = si(i);
    } else if (kind == 2) {
      i -= 2;
      q.s = {si(i + 2), si(i + 1), si(i), -1};
      q.r = {-1, -1, -1, rj(j)};
      q.beside = si(i);
    } else if (kind == 3) {
      j -= 2;
      q.s = {si(i), -1, -1, -1};
      q.r = {-1, rj(j), rj(j + 1), rj(j + 2)};
      q.beside = si(i == 0 ? m - 1 : i - 1);
    } else if (kind == 4) {
      --i;
      j -= fan_steps[at];
      Ring piece;
      site.up = up(i);
      fan(site, FanCorner{S(i), si(i), -1}, FanCorner{S(i + 1), si(i + 1), -1}, j, fan_steps[at], fan_levels, &piece,
          si(i));
      const int base = static_cast<int>(ring.inner.size());
      for (RingInner in : piece.inner) {
        if (in.x0 >= 0) in.x0 += base;
        if (in.x1 >= 0) in.x1 += base;
        ring.inner.push_back(in);
      }
      for (RingQuad pq : piece.quads) {
        for (int& x : pq.x)
          if (x >= 0) x += base;
        out.push_back(pq);
      }
      continue;
    } else {
      return std::nullopt;
    }
    out.push_back(q);
  }
  std::reverse(out.begin(), out.end());
  return ring;
}

// The vertices of the built cages' rims on each loop of `frames` (within `on_rim_tol` or a tenth
// of the loop's `spacing_of`: a rim follows its edge by its own samples), by arc position along
// the loop, and the built quads' sides that join two of them on one loop.
struct BuiltRims {
  std::vector<std::vector<std::pair<double, std::int64_t>>> on_loop;  // per loop, sorted by arc position
  std::set<std::pair<std::int64_t, std::int64_t>> joined;
};

BuiltRims built_rims_on_loops(const std::vector<HoleFrame>& frames, const BuiltCages& built, double on_rim_tol,
                              const std::vector<double>& spacing_of) {
  BuiltRims out;
  out.on_loop.resize(frames.size());
  auto& on_rim = out.on_loop;
  const QuadObjBuilder* cage = built.cage;
  const std::size_t nb = cage ? cage->vertices.size() : 0;
  std::unordered_map<std::int64_t, std::size_t> rim_of;  // built id -> loop
  std::unordered_map<std::int64_t, double> off_rim;      // built id -> its distance from the loop
  // The built cages' rim vertices (on an edge of one quad).
  std::vector<bool> built_rim(nb, false);
  if (cage) {
    std::map<std::pair<std::int64_t, std::int64_t>, int> uses;
    for (const auto& [group, ids] : cage->quads)
      for (int k = 0; k < 4; ++k) {
        const std::int64_t a = ids[static_cast<std::size_t>(k)] - 1, b = ids[static_cast<std::size_t>((k + 1) % 4)] - 1;
        ++uses[{std::min(a, b), std::max(a, b)}];
      }
    for (const auto& [e, n] : uses)
      if (n == 1 && static_cast<std::size_t>(e.second) < nb) built_rim[static_cast<std::size_t>(e.first)] = built_rim[static_cast<std::size_t>(e.second)] = true;
  }
  // Found where the cages lie before compensation, which may have moved their rims a little.
  const QuadObjBuilder* where = built.raw && built.raw->vertices.size() == nb ? built.raw : cage;
  for (std::size_t id = 0; id < nb; ++id) {
    // A built cage meets the loop along its own rim: a vertex inside it (the next row of a wall
    // whose rows stand closer together than the tolerance) is no rim vertex.
    if (!built_rim[id]) continue;
    const Vec3 p{where->vertices[id][0], where->vertices[id][1], where->vertices[id][2]};
    // The nearest loop takes it: the two loops of a narrow band may lie within one tolerance.
    std::optional<std::size_t> nearest;
    double nearest_s = 0.0, nearest_d = kInf;
    for (std::size_t h = 0; h < frames.size(); ++h) {
      const double tol = std::max(on_rim_tol, 0.1 * spacing_of[h]);
      if (!box_near(frames[h], p, p, tol)) continue;
      const auto [s, d] = rim_position(frames[h], p);
      if (!(d <= tol) || !(d < nearest_d)) continue;
      nearest = h;
      nearest_s = s;
      nearest_d = d;
    }
    if (!nearest) continue;
    on_rim[*nearest].emplace_back(nearest_s, static_cast<std::int64_t>(id));
    off_rim.emplace(static_cast<std::int64_t>(id), nearest_d);
  }
  // A vertex beside another found nearer the loop at about the same place along it lies off the
  // rim across it (the next row of a narrow wall's cage, whose side edge meets the rim there, or
  // a vertex up the seam of a wall's cage), not on a chord of the rim: it is no rim vertex. Two
  // vertices at one place (cages that meet there) both stay.
  auto where_of = [&](std::int64_t id) {
    const auto& v = where->vertices[static_cast<std::size_t>(id)];
    return Vec3{v[0], v[1], v[2]};
  };
  for (std::size_t h = 0; h < frames.size(); ++h) {
    auto& pts = on_rim[h];
    std::sort(pts.begin(), pts.end());
    std::vector<std::pair<double, std::int64_t>> kept;
    for (std::size_t a = 0; a < pts.size(); ++a) {
      const double da = off_rim.at(pts[a].second);
      bool across = false;
      for (std::size_t b = 0; b < pts.size() && !across; ++b) {
        if (b == a) continue;
        double along = std::abs(pts[b].first - pts[a].first);
        along = std::min(along, frames[h].length - along);
        across = off_rim.at(pts[b].second) < da && along < da &&
                 _dist(where_of(pts[a].second), where_of(pts[b].second)) > WELD_TOLERANCE;
      }
      if (across) continue;
      kept.push_back(pts[a]);
      rim_of.emplace(pts[a].second, h);
    }
    pts = std::move(kept);
  }
  if (cage && !rim_of.empty())
    for (const auto& [group, ids] : cage->quads)
      for (int k = 0; k < 4; ++k) {
        const std::int64_t a = ids[static_cast<std::size_t>(k)] - 1, b = ids[static_cast<std::size_t>((k + 1) % 4)] - 1;
        const auto ia = rim_of.find(a), ib = rim_of.find(b);
        if (ia != rim_of.end() && ib != rim_of.end() && ia->second == ib->second) out.joined.emplace(std::min(a, b), std::max(a, b));
      }
  return out;
}

// A ring's rim along one loop before its vertices are placed: the built vertices on it, one entry
// per position (cages meeting there give several ids), and the gaps from each to the next.
struct LoopRim {
  // Gaps between consecutive shared vertices (or the whole loop when there are none): how many
  // pieces each takes, and whether a built quad's side spans it (then it takes exactly one).
  struct Gap {
    double from = 0.0, length = 0.0;
    bool spanned = false;
    int pieces = 1;
  };
  std::vector<std::pair<double, std::vector<std::int64_t>>> shared;
  std::vector<Gap> gaps;
  int count() const {
    int n = 0;
    for (const Gap& g : gaps) n += g.pieces;
    return n;
  }
};

// The rim of loop `f` from the built vertices `pts` on it (sorted by arc position): gaps no
// built quad spans take pieces of about `spacing`; a loop with none starts at arc position `s0`.
LoopRim loop_rim(const HoleFrame& f, const std::vector<std::pair<double, std::int64_t>>& pts,
                 const std::set<std::pair<std::int64_t, std::int64_t>>& joined, const QuadObjBuilder* cage,
                 double spacing, double s0) {
  LoopRim out;
  auto& shared = out.shared;
  for (const auto& [s, id] : pts) {
    const Vec3 p{cage->vertices[static_cast<std::size_t>(id)][0], cage->vertices[static_cast<std::size_t>(id)][1],
                 cage->vertices[static_cast<std::size_t>(id)][2]};
    bool same = false;
    for (auto& [s2, ids] : shared) {
      const auto& q = cage->vertices[static_cast<std::size_t>(ids.front())];
      if (_dist(p, Vec3{q[0], q[1], q[2]}) <= WELD_TOLERANCE) {
        ids.push_back(id);
        same = true;
        break;
      }
    }
    if (!same) shared.emplace_back(s, std::vector<std::int64_t>{id});
  }
  const std::size_t ns = shared.size();
  if (ns == 0) {
    out.gaps.push_back(LoopRim::Gap{s0, f.length, false, std::max(4, static_cast<int>(std::lround(f.length / spacing)))});
    return out;
  }
  for (std::size_t k = 0; k < ns; ++k) {
    LoopRim::Gap g;
    g.from = shared[k].first;
    g.length = ns == 1 ? f.length : std::fmod(shared[(k + 1) % ns].first - shared[k].first + f.length, f.length);
    for (std::int64_t a : shared[k].second)
      for (std::int64_t b : shared[(k + 1) % ns].second)
        if (ns > 1 && joined.count({std::min(a, b), std::max(a, b)})) g.spanned = true;
    out.gaps.push_back(g);
  }
  // A built quad's side along the loop past other built vertices (cages meeting in a T on the
  // rim) spans every gap between its ends: a vertex of the ring's own there would lie on it.
  if (ns > 2) {
    std::unordered_map<std::int64_t, std::size_t> at;
    for (std::size_t k = 0; k < ns; ++k)
      for (std::int64_t id : shared[k].second) at.emplace(id, k);
    for (const auto& [a, b] : joined) {
      const auto ia = at.find(a), ib = at.find(b);
      if (ia == at.end() || ib == at.end() || ia->second == ib->second) continue;
      std::size_t from = ia->second, to = ib->second;
      double forward = 0.0;
      for (std::size_t k = from; k != to; k = (k + 1) % ns) forward += out.gaps[k].length;
      if (forward > 0.5 * f.length) std::swap(from, to);
      const auto& pa = cage->vertices[static_cast<std::size_t>(a)];
      const auto& pb = cage->vertices[static_cast<std::size_t>(b)];
      const double chord = _dist(Vec3{pa[0], pa[1], pa[2]}, Vec3{pb[0], pb[1], pb[2]});
      double along = 0.0;
      for (std::size_t k = from; k != to; k = (k + 1) % ns) along += out.gaps[k].length;
      if (along > 1.5 * chord) continue;
      for (std::size_t k = from; k != to; k = (k + 1) % ns) out.gaps[k].spanned = true;
    }
  }
  for (LoopRim::Gap& g : out.gaps)
    g.pieces = g.spanned ? 1 : std::max(ns == 1 ? 3 : 1, static_cast<int>(std::lround(g.length / spacing)));
  return out;
}

// Gives the longest gap no built quad spans (or, when every one is spanned, the longest) one piece
// more; true when that gap was spanned, so that the rim has a vertex of its own between two
// shared ones. A ring of quads has as many staircase as rim vertices, give or take an even number.
bool add_parity_piece(LoopRim& rim) {
  auto& gaps = rim.gaps;
  int pick = -1;
  for (std::size_t k = 0; k < gaps.size(); ++k)
    if (!gaps[k].spanned && (pick < 0 || gaps[k].length > gaps[static_cast<std::size_t>(pick)].length)) pick = static_cast<int>(k);
  const bool spanned = pick < 0;
  if (spanned)
    for (std::size_t k = 0; k < gaps.size(); ++k)
      if (pick < 0 || gaps[k].length > gaps[static_cast<std::size_t>(pick)].length) pick = static_cast<int>(k);
  ++gaps[static_cast<std::size_t>(pick)].pieces;
  return spanned;
}

// The rim's vertices in order along the loop: each shared vertex, then its gap's own points.
std::vector<RimVertex> rim_vertices(const HoleFrame& f, const LoopRim& rim, const QuadObjBuilder* cage) {
  std::vector<RimVertex> out;
  const std::size_t ns = rim.shared.size();
  for (std::size_t k = 0; k < rim.gaps.size(); ++k) {
    const LoopRim::Gap& g = rim.gaps[k];
    for (int piece = 0; piece < g.pieces; ++piece) {
      if (piece == 0 && ns > 0) {
        const auto& q = cage->vertices[static_cast<std::size_t>(rim.shared[k].second.front())];
        out.push_back(RimVertex{Vec3{q[0], q[1], q[2]}, rim.shared[k].second.front()});
      } else {
        out.push_back(RimVertex{rim_point(f, g.from + g.length * piece / g.pieces), -1});
      }
    }
  }
  return out;
}

// The rim of holes cut as one (`rims`, each running round its hole the same way): the holes are
// joined by bridges, each between the nearest vertices of two holes, that link them all at the
// least length, and the rim runs round the first hole, along each bridge it meets to the next hole,
// round that one and back along the bridge. A bridge's points lie about `spacing` apart; it and
// the vertex at each of its ends are passed twice, the second time as twins of the first.
std::vector<RimVertex> keyhole_rim(const std::vector<std::vector<RimVertex>>& rims, double spacing) {
  const std::size_t n = rims.size();
  struct Link {
    std::size_t at = 0, child = 0, child_at = 0;
  };
  auto nearest = [&](std::size_t u, std::size_t v) {
    std::array<std::size_t, 2> best_at{0, 0};
    double best = kInf;
    for (std::size_t a = 0; a < rims[u].size(); ++a)
      for (std::size_t b = 0; b < rims[v].size(); ++b)
        if (const double d = _dist(rims[u][a].p, rims[v][b].p); d < best) {
          best = d;
          best_at = {a, b};
        }
    return std::pair<double, std::array<std::size_t, 2>>{best, best_at};
  };
  // The bridges: the least tree over the holes, grown from the first.
  std::vector<std::vector<Link>> links(n);
  std::vector<bool> in(n, false);
  in[0] = true;
  for (std::size_t added = 1; added < n; ++added) {
    double best = kInf;
    std::size_t from = 0, to = 0;
    std::array<std::size_t, 2> at{0, 0};
    for (std::size_t u = 0; u < n; ++u)
      for (std::size_t v = 0; v < n && in[u]; ++v) {
        if (in[v]) continue;
        const auto [d, pair] = nearest(u, v);
        if (d < best) {
          best = d;
          from = u;
          to = v;
          at = pair;
        }
      }
    in[to] = true;
    links[from].push_back(Link{at[0], to, at[1]});
  }
  std::vector<RimVertex> out;
  std::function<void(std::size_t, std::size_t, bool)> tour = [&](std::size_t u, std::size_t start, bool first) {
    const std::size_t m = rims[u].size();
    std::vector<int> seen(m, -1);
    auto put = [&](std::size_t idx) {
      RimVertex v = rims[u][idx];
      v.twin = seen[idx];
      v.hole = static_cast<int>(u);
      if (seen[idx] < 0) seen[idx] = static_cast<int>(out.size());
      out.push_back(v);
    };
    for (std::size_t k = 0; k < m; ++k) {
      const std::size_t idx = (start + k) % m;
      put(idx);
      for (const Link& l : links[u]) {
        if (l.at != idx) continue;
        const Vec3 pa = rims[u][idx].p, pb = rims[l.child][l.child_at].p;
        const int between = std::max(0, static_cast<int>(std::lround(_dist(pa, pb) / spacing)) - 1);
        std::vector<int> bridge;
        for (int t = 1; t <= between; ++t) {
          bridge.push_back(static_cast<int>(out.size()));
          out.push_back(RimVertex{_lerp3(pa, pb, static_cast<double>(t) / (between + 1)), -1, -1});
        }
        tour(l.child, l.child_at, false);
        for (auto it = bridge.rbegin(); it != bridge.rend(); ++it) {
          RimVertex back = out[static_cast<std::size_t>(*it)];
          back.twin = *it;
          out.push_back(back);
        }
        put(idx);
      }
    }
    if (!first) put(start);
  };
  tour(0, 0, true);
  return out;
}

// The quads that close the narrow channels of a keyhole rim: where a bridge of no vertices of
// its own joins two holes nearer one another than the staircase's cells, the rim runs down one
// side of the channel between them and back up the other, which no ring quad standing on the
// staircase reaches. From each such bridge outwards, quads of four rim vertices each close the
// channel, taking one vertex from each side (or two from one), the squarest first, while the
// chord left across it is no longer than `longest` and neither the quad's centre nor the chord's
// middle lies over a hole. `kept` is what remains of the rim, in order (positions in `rim`).
struct ZippedRim {
  std::vector<int> kept;
  std::vector<std::array<int, 4>> quads;  // rim positions, in the rim's order round each quad
};

ZippedRim zip_channels(const std::vector<RimVertex>& rim, const std::function<bool(const Vec3&)>& over,
                       const std::function<Vec3(const Vec3&)>& up_at, double longest) {
  const int n = static_cast<int>(rim.size());
  ZippedRim out;
  std::vector<int> prev(static_cast<std::size_t>(n)), next(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    prev[static_cast<std::size_t>(k)] = (k + n - 1) % n;
    next[static_cast<std::size_t>(k)] = (k + 1) % n;
  }
  auto same = [&](int k) { return rim[static_cast<std::size_t>(k)].twin >= 0 ? rim[static_cast<std::size_t>(k)].twin : k; };
  auto P = [&](int k) { return rim[static_cast<std::size_t>(k)].p; };
  int left = n;
  std::vector<bool> gone(static_cast<std::size_t>(n), false);
  for (int k = 0; k < n; ++k) {
    const int b0 = (k + 1) % n;
    const int ha = rim[static_cast<std::size_t>(k)].hole, hb = rim[static_cast<std::size_t>(b0)].hole;
    if (ha < 0 || hb < 0 || ha == hb || gone[static_cast<std::size_t>(k)] || gone[static_cast<std::size_t>(b0)] ||
        next[static_cast<std::size_t>(k)] != b0)
      continue;
    int a = k, b = b0;
    while (left > 8) {
      const int pa = prev[static_cast<std::size_t>(a)], pb = next[static_cast<std::size_t>(b)];
      const std::array<std::array<int, 4>, 3> options{{{pa, a, b, pb},
                                                       {prev[static_cast<std::size_t>(pa)], pa, a, b},
                                                       {a, b, pb, next[static_cast<std::size_t>(pb)]}}};
      std::optional<double> best;
      std::size_t pick = 0;
      for (std::size_t o = 0; o < options.size(); ++o) {
        const std::array<int, 4>& q = options[o];
        std::set<int> ids;
        for (int v : q) ids.insert(same(v));
        if (ids.size() != 4) continue;
        const std::array<Vec3, 4> p{P(q[0]), P(q[1]), P(q[2]), P(q[3])};
        const Vec3 c = _scale(_add(_add(p[0], p[1]), _add(p[2], p[3])), 0.25);
        if (!(_dist(p[0], p[3]) <= longest) || over(c) || over(_scale(_add(p[0], p[3]), 0.5))) continue;
        const std::optional<double> cost = quad_cost(p, up_at(c), {true, true, true, true});
        if (cost && (!best || *cost < *best)) {
          best = cost;
          pick = o;
        }
      }
      if (!best) break;
      const std::array<int, 4>& q = options[pick];
      out.quads.push_back(q);
      for (int v : {q[1], q[2]}) {
        gone[static_cast<std::size_t>(v)] = true;
        next[static_cast<std::size_t>(prev[static_cast<std::size_t>(v)])] = next[static_cast<std::size_t>(v)];
        prev[static_cast<std::size_t>(next[static_cast<std::size_t>(v)])] = prev[static_cast<std::size_t>(v)];
      }
      left -= 2;
      a = q[0];
      b = q[3];
    }
  }
  for (int k = 0; k < n; ++k)
    if (!gone[static_cast<std::size_t>(k)]) out.kept.push_back(k);
  return out;
}

// One hole's cut: the cage quads taken out and the staircase loop left round them. Where the
// cut reaches the cage's rim, the loop runs along that rim too: such an edge bounds a cut quad
// (the one `beside` names) and its vertices stay where they are.
struct HoleCut {
  std::vector<int> staircase;  // mesh vertex ids; the cage (or the cage's outside) lies on the left of each edge
  std::vector<int> beside;     // for each staircase edge i -> i+1, the cage quad it bounds
};

// Evens out the ring's inner side: each staircase vertex that the original build did not lock
// moves, in the plane of its quads, half way to the mean of its edge neighbours, ten times; a
// round that would turn a quad over, make one cross itself (a thin ring quad along a curved
// rim) or make a corner of one reflex at a rim vertex (a ring quad at a corner of the rim, whose
// side then cuts across the corner and the wall standing there), is undone and ends the smoothing.
// A vertex whose move brings a quad's centre over a hole (`over`: a staircase a small part of a
// cell off a narrow hole's rim, drawn towards the rim vertices round the hole's ends) stays where
// it is from then on.
void smooth_staircases(zve::QuadMesh& out, const std::vector<int>& index, const std::vector<HoleCut>& cuts,
                       const std::vector<bool>& on_cage_rim, const std::function<bool(const Vec3&)>& over) {
  std::vector<int> moving;
  for (const HoleCut& c : cuts)
    for (int v : c.staircase) {
      if (on_cage_rim[static_cast<std::size_t>(v)]) continue;
      const int w = index[static_cast<std::size_t>(v)];
      if (w >= 0 && !(static_cast<std::size_t>(w) < out.locked.size() && out.locked[static_cast<std::size_t>(w)])) moving.push_back(w);
    }
  if (moving.empty()) return;
  std::vector<std::set<int>> nbr(out.verts.size());
  std::vector<Vec3> normal(out.verts.size(), Vec3{0.0, 0.0, 0.0});
  for (const zve::Quad& q : out.quads) {
    const Vec3 qn = out.quad_normal(q);
    for (int k = 0; k < 4; ++k) {
      nbr[static_cast<std::size_t>(q[static_cast<std::size_t>(k)])].insert(q[static_cast<std::size_t>((k + 1) % 4)]);
      nbr[static_cast<std::size_t>(q[static_cast<std::size_t>((k + 1) % 4)])].insert(q[static_cast<std::size_t>(k)]);
      normal[static_cast<std::size_t>(q[static_cast<std::size_t>(k)])] = _add(normal[static_cast<std::size_t>(q[static_cast<std::size_t>(k)])], qn);
    }
  }
  std::vector<Vec3> reference;
  for (const zve::Quad& q : out.quads) reference.push_back(out.quad_normal(q));
  // The quads round the moving vertices, and whether each crosses itself before it moves.
  std::vector<bool> moves(out.verts.size(), false);
  for (int v : moving) moves[static_cast<std::size_t>(v)] = true;
  auto corners = [&](const zve::Quad& q) {
    std::array<Vec3, 4> p;
    for (std::size_t k = 0; k < 4; ++k) p[k] = out.verts[static_cast<std::size_t>(q[k])];
    return p;
  };
  // Whether each corner of the quad at a vertex that does not move (a rim vertex) is reflex, seen
  // along the quad's normal before smoothing.
  auto reflex_at_fixed = [&](std::size_t q) {
    const std::array<Vec3, 4> p = corners(out.quads[q]);
    std::array<bool, 4> reflex{};
    for (std::size_t k = 0; k < 4; ++k) {
      if (moves[static_cast<std::size_t>(out.quads[q][k])]) continue;
      const Vec3 a = _sub(p[(k + 1) % 4], p[k]), b = _sub(p[(k + 3) % 4], p[k]);
      reflex[k] = !(std::atan2(_dot(_cross(a, b), reference[q]), _dot(a, b)) >= 0.0);
    }
    return reflex;
  };
  auto centre_over = [&](std::size_t q) {
    const std::array<Vec3, 4> p = corners(out.quads[q]);
    return over(_scale(_add(_add(p[0], p[1]), _add(p[2], p[3])), 0.25));
  };
  struct RoundMoving {
    std::size_t quad;
    bool crossed;                // whether it crossed itself before smoothing
    std::array<bool, 4> reflex;  // and which of its corners at vertices that do not move were reflex
    bool over;                   // whether its centre lay over a hole
  };
  std::vector<RoundMoving> round_moving;
  for (std::size_t q = 0; q < out.quads.size(); ++q)
    if (std::any_of(out.quads[q].begin(), out.quads[q].end(), [&](int v) { return moves[static_cast<std::size_t>(v)]; }))
      round_moving.push_back(
          {q, zve::_quad_self_crosses(corners(out.quads[q]), kSelfCrossEps), reflex_at_fixed(q), centre_over(q)});
  // Vertices held where they are: those that brought a quad's centre over a hole.
  std::vector<bool> held(out.verts.size(), false);
  for (int round = 0; round < 10; ++round) {
    const std::vector<Vec3> before = out.verts;
    for (int v : moving) {
      const auto& ns = nbr[static_cast<std::size_t>(v)];
      if (ns.empty() || held[static_cast<std::size_t>(v)]) continue;
      Vec3 mean{0.0, 0.0, 0.0};
      for (int w : ns) mean = _add(mean, _scale(before[static_cast<std::size_t>(w)], 1.0 / static_cast<double>(ns.size())));
      Vec3 d = _scale(_sub(mean, before[static_cast<std::size_t>(v)]), 0.5);
      const Vec3 n = _normalize(normal[static_cast<std::size_t>(v)], Vec3{0.0, 0.0, 0.0});
      d = _sub(d, _scale(n, _dot(d, n)));
      out.verts[static_cast<std::size_t>(v)] = _add(before[static_cast<std::size_t>(v)], d);
    }
    // A quad whose centre the round brings over a hole keeps its corners where they were, from
    // this round on; the others still move.
    for (bool again = true; again;) {
      again = false;
      for (const RoundMoving& r : round_moving) {
        if (r.over || !centre_over(r.quad)) continue;
        for (const int v : out.quads[r.quad]) {
          const std::size_t w = static_cast<std::size_t>(v);
          if (!moves[w] || out.verts[w] == before[w]) continue;
          out.verts[w] = before[w];
          held[w] = true;
          again = true;
        }
      }
    }
    bool turned = false;
    for (std::size_t q = 0; q < out.quads.size() && !turned; ++q)
      turned = !(_dot(out.quad_normal(out.quads[q]), reference[q]) > 0.0);
    for (std::size_t k = 0; k < round_moving.size() && !turned; ++k) {
      const RoundMoving& r = round_moving[k];
      turned = !r.crossed && zve::_quad_self_crosses(corners(out.quads[r.quad]), kSelfCrossEps);
      const std::array<bool, 4> reflex = reflex_at_fixed(r.quad);
      for (std::size_t c = 0; c < 4 && !turned; ++c) turned = reflex[c] && !r.reflex[c];
    }
    if (turned) {
      out.verts = before;
      return;
    }
  }
}

// The opening of walled holes in one cage with quads cut within a reach of their rims (see
// open_with_reach).
class HoleOpening {
 public:
  HoleOpening(zve::QuadMesh& mesh, zve::QuadMesh* raw, std::vector<PartRange>* ranges,
              std::vector<PartRange>* raw_ranges, const std::vector<std::vector<Vec3>>& holes, const BuiltCages& built,
              double on_rim_tol, double reach_fraction, bool to_cage_rim, bool bridge)
      : mesh_(mesh), nq_(mesh.quads.size()), nv_(mesh.verts.size()),
        raw_(raw && (raw->verts.size() != nv_ || raw->quads.size() != nq_) ? nullptr : raw), ranges_(ranges),
        raw_ranges_(raw_ranges), built_(built), on_rim_tol_(on_rim_tol), reach_fraction_(reach_fraction),
        to_cage_rim_(to_cage_rim), bridge_(bridge) {
    for (std::size_t h = 0; h < holes.size(); ++h) {
      if (holes[h].size() < 3) throw HoleNotOpened(h, no_ring_reason());
      frames_.push_back(frame_of(holes[h]));
    }
    root_.resize(frames_.size());
    std::iota(root_.begin(), root_.end(), 0);
  }

  std::vector<OpenedHole> run() {
    mark_cut_quads();
    weld_seam_twins();
    index_sides();
    grow_cuts();
    // The holes cut as one, by root.
    members_.assign(frames_.size(), {});
    for (std::size_t h = 0; h < frames_.size(); ++h) members_[static_cast<std::size_t>(find(static_cast<int>(h)))].push_back(h);
    for (std::size_t h = 0; h < frames_.size(); ++h)
      if (find(static_cast<int>(h)) != static_cast<int>(h)) cuts_[h] = HoleCut{};
    measure_rim_spacing();
    ring_holes();
    const std::vector<int> index = rebuild(mesh_, nullptr, ranges_);
    const std::vector<Vec3> unsmoothed = mesh_.verts;
    smooth_keeping_clear(index, unsmoothed);
    if (raw_) {
      rebuild(*raw_, built_.raw, raw_ranges_);
      // The raw twin's vertices move as the cage's do.
      for (std::size_t v = 0; v < mesh_.verts.size() && v < raw_->verts.size(); ++v)
        raw_->verts[v] = _add(raw_->verts[v], _sub(mesh_.verts[v], unsmoothed[v]));
    }
    for (std::size_t h = 0; h < frames_.size(); ++h)
      report_[h].cut_quads = static_cast<std::size_t>(std::count(owner_.begin(), owner_.end(), static_cast<int>(h)));
    return report_;
  }

  // A quad's corners, their box and its mean side, as the cut weighs it against a hole.
  struct QuadCorners {
    std::array<Vec3, 4> p;
    Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    double mean_side = 0.0;
  };
  static QuadCorners corners_of(const zve::QuadMesh& mesh, const zve::Quad& q) {
    QuadCorners c;
    for (std::size_t k = 0; k < 4; ++k) c.p[k] = mesh.verts[static_cast<std::size_t>(q[k])];
    double edge_sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
      edge_sum += _dist(c.p[k], c.p[(k + 1) % 4]);
      for (int a = 0; a < 3; ++a) {
        c.lo[a] = std::min(c.lo[a], c.p[k][a]);
        c.hi[a] = std::max(c.hi[a], c.p[k][a]);
      }
    }
    c.mean_side = edge_sum / 4.0;
    return c;
  }

  // Whether a quad of `mesh` reaches over the hole of frame `f` or onto its loop, as the cut
  // that takes only such quads finds them.
  static bool any_quad_on(const zve::QuadMesh& mesh, const HoleFrame& f) {
    for (const zve::Quad& q : mesh.quads) {
      const QuadCorners c = corners_of(mesh, q);
      // As the cut's marking: a quad's middle sags off the surface its corners lie on.
      if (box_near(f, c.lo, c.hi, c.mean_side * kQuadSagFraction) && cut_for(f, c.p, 0.0)) return true;
    }
    return false;
  }

 private:
  // With `bridge`, holes whose cuts meet are cut as one: each such pair has one root hole, which
  // owns the pair's cut quads.
  int find(int h) const {
    return root_[static_cast<std::size_t>(h)] == h ? h : find(root_[static_cast<std::size_t>(h)]);
  }
  void unite(int a, int b) {
    a = find(a);
    b = find(b);
    if (a != b) root_[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
  }
  void owners_to_roots() {
    for (int& o : owner_)
      if (o >= 0) o = find(o);
  }
  int other_quad(int q, int a, int b) {
    for (int o : edge_quads_[edge_key(a, b)])
      if (o != q) return o;
    return -1;
  }

  // Whether the quad with corners `p` (box `lo`..`hi`, cut within `reach` of a rim) is cut for
  // the hole of frame `f`.
  static bool cut_for(const HoleFrame& f, const std::array<Vec3, 4>& p, double reach) {
    bool cut = false, near_plane = true;
    for (const Vec3& v : p) {
      if (over_hole(f, v) || _point_polyline_distance3(v, f.pts) < reach) cut = true;
      if (std::abs(_dot(_sub(v, f.c), f.n)) > f.depth) near_plane = false;
    }
    if (!cut && near_plane) {
      std::vector<Vec2> q2;
      for (const Vec3& v : p) q2.push_back(in_plane(f, v));
      cut = zve::point_in_poly2(q2, f.pts2.front());
      for (std::size_t k = 0; k < 4 && !cut; ++k)
        for (std::size_t i = 0; i < f.pts2.size() && !cut; ++i)
          cut = zve::_seg_contact2(q2[k], q2[(k + 1) % 4], f.pts2[i], f.pts2[(i + 1) % f.pts2.size()]);
    }
    return cut;
  }

  // Which quads each hole takes out.
  void mark_cut_quads() {
    owner_.assign(nq_, -1);
    for (std::size_t q = 0; q < nq_; ++q) {
      const QuadCorners c = corners_of(mesh_, mesh_.quads[q]);
      const double reach = c.mean_side * reach_fraction_;
      // A quad's corners lie on the surface but its middle sags off it: one spanning a hole on a
      // curved face may keep its corners clear of the hole loop's box on the bulging side.
      const double box_margin = std::max(reach, c.mean_side * kQuadSagFraction);
      for (std::size_t h = 0; h < frames_.size(); ++h) {
        const HoleFrame& f = frames_[h];
        if (!box_near(f, c.lo, c.hi, box_margin) || !cut_for(f, c.p, reach)) continue;
        if (owner_[q] >= 0 && find(owner_[q]) != find(static_cast<int>(h))) {
          if (!bridge_) throw HoleNotOpened(h, too_close_reason(), true);
          unite(owner_[q], static_cast<int>(h));
        }
        owner_[q] = static_cast<int>(h);
      }
    }
  }

  // Pieces of the cage that meet along a seam (the parts of a neck split) hold a vertex twice
  // there; the cut and its staircase see such twins as one vertex.
  void weld_seam_twins() {
    std::vector<int> rep(nv_);
    std::vector<int> order(nv_);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return mesh_.verts[static_cast<std::size_t>(a)][0] < mesh_.verts[static_cast<std::size_t>(b)][0]; });
    std::iota(rep.begin(), rep.end(), 0);
    for (std::size_t x = 0; x < nv_; ++x) {
      const int i = order[x];
      if (rep[static_cast<std::size_t>(i)] != i) continue;
      for (std::size_t y = x + 1; y < nv_ && mesh_.verts[static_cast<std::size_t>(order[y])][0] - mesh_.verts[static_cast<std::size_t>(i)][0] <= WELD_TOLERANCE; ++y)
        if (_dist(mesh_.verts[static_cast<std::size_t>(i)], mesh_.verts[static_cast<std::size_t>(order[y])]) <= WELD_TOLERANCE) rep[static_cast<std::size_t>(order[y])] = i;
    }
    tq_ = mesh_.quads;
    for (zve::Quad& q : tq_)
      for (int& v : q) v = rep[static_cast<std::size_t>(v)];
  }

  // The quads on each side and round each vertex of the welded cage, and its rim vertices.
  void index_sides() {
    vertex_quads_.assign(nv_, {});
    for (std::size_t q = 0; q < nq_; ++q)
      for (int k = 0; k < 4; ++k) {
        const int a = tq_[q][static_cast<std::size_t>(k)], b = tq_[q][static_cast<std::size_t>((k + 1) % 4)];
        edge_quads_[edge_key(a, b)].push_back(static_cast<int>(q));
        vertex_quads_[static_cast<std::size_t>(a)].push_back(static_cast<int>(q));
      }
    on_boundary_.assign(nv_, false);
    for (std::size_t q = 0; q < nq_; ++q)
      for (int k = 0; k < 4; ++k) {
        const int a = tq_[q][static_cast<std::size_t>(k)], b = tq_[q][static_cast<std::size_t>((k + 1) % 4)];
        if (edge_quads_[edge_key(a, b)].size() == 1) on_boundary_[static_cast<std::size_t>(a)] = on_boundary_[static_cast<std::size_t>(b)] = true;
      }
  }

  // The cuts grow until each hole's is one simple staircase of kept quads' edges round it.
  void grow_cuts() {
    owners_to_roots();
    cuts_.assign(frames_.size(), HoleCut{});
    for (int round = 0;; ++round) {
      if (round > 40) throw HoleNotOpened(0, no_ring_reason());
      bool changed = take_enclosed_pieces();
      for (std::size_t h = 0; h < frames_.size(); ++h) {
        if (find(static_cast<int>(h)) != static_cast<int>(h)) continue;
        if (staircase_of(h, changed)) break;
      }
      if (!changed) break;
    }
  }

  // Cage pieces the cuts enclose (no boundary edge of their own) go with the hole round them.
  // Whether any did.
  bool take_enclosed_pieces() {
    bool changed = false;
    std::vector<int> comp(nq_, -1);
    for (std::size_t start = 0; start < nq_; ++start) {
      if (owner_[start] != -1 || comp[start] != -1) continue;
      std::vector<int> stack{static_cast<int>(start)}, members;
      comp[start] = static_cast<int>(start);
      bool anchored = false;
      std::set<int> round_holes;
      while (!stack.empty()) {
        const int q = stack.back();
        stack.pop_back();
        members.push_back(q);
        for (int k = 0; k < 4; ++k) {
          const int a = tq_[static_cast<std::size_t>(q)][static_cast<std::size_t>(k)];
          const int b = tq_[static_cast<std::size_t>(q)][static_cast<std::size_t>((k + 1) % 4)];
          const int o = other_quad(q, a, b);
          if (o < 0) {
            anchored = true;
          } else if (owner_[static_cast<std::size_t>(o)] != -1) {
            round_holes.insert(owner_[static_cast<std::size_t>(o)]);
          } else if (comp[static_cast<std::size_t>(o)] == -1) {
            comp[static_cast<std::size_t>(o)] = static_cast<int>(start);
            stack.push_back(o);
          }
        }
      }
      if (anchored) continue;
      if (round_holes.size() > 1 && bridge_) {
        for (int h : round_holes) unite(h, *round_holes.begin());
        owners_to_roots();
        round_holes = {find(*round_holes.begin())};
      }
      if (round_holes.size() != 1) throw HoleNotOpened(round_holes.empty() ? 0 : static_cast<std::size_t>(*round_holes.begin()), too_close_reason(), true);
      for (int q : members) owner_[static_cast<std::size_t>(q)] = *round_holes.begin();
      changed = true;
    }
    return changed;
  }

  // Hole `h`'s staircase: the edges of kept quads beside its cut. Where its cut meets another's
  // (with `bridge`) the two are united and true is returned; where the staircase touches itself
  // at a vertex, the quads round it join the cut and `changed` is set; otherwise, unless the
  // round has `changed` already, the staircase is traced into the hole's cut.
  bool staircase_of(std::size_t h, bool& changed) {
    std::map<int, std::vector<std::pair<int, int>>> next;  // vertex -> (next vertex, cage quad)
    std::size_t taken = 0;
    bool merged = false;
    for (std::size_t q = 0; q < nq_; ++q) {
      if (owner_[q] == static_cast<int>(h)) {
        ++taken;
        for (int k = 0; k < 4; ++k) {
          const int a = tq_[q][static_cast<std::size_t>(k)], b = tq_[q][static_cast<std::size_t>((k + 1) % 4)];
          const int o = other_quad(static_cast<int>(q), a, b);
          // The cut reaches the cage's rim, or meets another hole's cut along a side.
          const bool meets = o >= 0 && owner_[static_cast<std::size_t>(o)] != -1 && owner_[static_cast<std::size_t>(o)] != static_cast<int>(h);
          if (meets && bridge_) {
            unite(owner_[static_cast<std::size_t>(o)], static_cast<int>(h));
            merged = true;
          }
          if ((o < 0 && !to_cage_rim_) || (meets && !bridge_)) throw HoleNotOpened(h, too_close_reason(), true);
          // The cage's rim edge runs the other way round the cut than the cut quad does.
          if (o < 0) next[b].emplace_back(a, static_cast<int>(q));
        }
        continue;
      }
      if (owner_[q] != -1) continue;
      for (int k = 0; k < 4; ++k) {
        const int a = tq_[q][static_cast<std::size_t>(k)], b = tq_[q][static_cast<std::size_t>((k + 1) % 4)];
        const int o = other_quad(static_cast<int>(q), a, b);
        if (o >= 0 && owner_[static_cast<std::size_t>(o)] == static_cast<int>(h)) next[a].emplace_back(b, static_cast<int>(q));
      }
    }
    if (merged) {
      owners_to_roots();
      changed = true;
      return true;
    }
    if (taken == 0) throw HoleNotOpened(h, no_ring_reason());
    // A staircase that touches itself at a vertex, or the cage's rim, is no simple ring: the
    // quads round such a vertex go too.
    for (const auto& [v, outs] : next) {
      if (on_boundary_[static_cast<std::size_t>(v)] && !to_cage_rim_) throw HoleNotOpened(h, too_close_reason(), true);
      if (outs.size() < 2) continue;
      for (int q : vertex_quads_[static_cast<std::size_t>(v)])
        if (owner_[static_cast<std::size_t>(q)] == -1) owner_[static_cast<std::size_t>(q)] = static_cast<int>(h);
      changed = true;
    }
    if (changed) return false;
    HoleCut cut;
    int v = next.begin()->first;
    std::set<int> seen;
    while (!seen.count(v)) {
      seen.insert(v);
      const auto it = next.find(v);
      if (it == next.end()) throw HoleNotOpened(h, no_ring_reason());
      cut.staircase.push_back(v);
      cut.beside.push_back(it->second.front().second);
      v = it->second.front().first;
    }
    if (v != cut.staircase.front() || seen.size() != next.size()) throw HoleNotOpened(h, no_ring_reason());
    cuts_[h] = std::move(cut);
    return false;
  }

  // The staircases' mean side: the spacing of a ring's own rim vertices.
  void measure_rim_spacing() {
    spacing_of_.assign(frames_.size(), RIM_SPACING_FLOOR);
    for (std::size_t h = 0; h < frames_.size(); ++h) {
      const std::vector<int>& st = cuts_[h].staircase;
      double sum = 0.0;
      for (std::size_t i = 0; i < st.size(); ++i)
        sum += _dist(mesh_.verts[static_cast<std::size_t>(st[i])], mesh_.verts[static_cast<std::size_t>(st[(i + 1) % st.size()])]);
      spacing_of_[h] = std::max(sum / static_cast<double>(std::max<std::size_t>(1, st.size())), RIM_SPACING_FLOOR);
    }
    for (std::size_t h = 0; h < frames_.size(); ++h) spacing_of_[h] = spacing_of_[static_cast<std::size_t>(find(static_cast<int>(h)))];
  }

  // Each cut's ring of quads from its staircase to the rim vertices of the built cages on its
  // holes' loops.
  void ring_holes() {
    const BuiltRims found = built_rims_on_loops(frames_, built_, on_rim_tol_, spacing_of_);
    report_.assign(frames_.size(), OpenedHole{});
    rims_.assign(frames_.size(), {});
    rings_.assign(frames_.size(), Ring{});
    for (std::size_t h = 0; h < frames_.size(); ++h) {
      if (members_[h].empty()) continue;
      const HoleCut& cut = cuts_[h];
      std::vector<RimVertex>& rim = rims_[h];
      rim = rim_of_cut(h, found);
      std::vector<Vec3> up;
      for (int q : cut.beside) up.push_back(mesh_.quad_normal(mesh_.quads[static_cast<std::size_t>(q)]));
      std::vector<const HoleFrame*> over;
      for (const std::size_t g : members_[h]) over.push_back(&frames_[g]);
      std::optional<Ring> ring = ring_between(mesh_, cut.staircase, rim, up, over);
      if (!ring) ring = ring_with_fans(h, rim, up, over);
      if (!ring) throw HoleNotOpened(h, no_quads_reason());
      rings_[h] = std::move(*ring);
      for (const std::size_t g : members_[h]) {
        report_[g].rim_vertices = rim.size();
        report_[g].ring_quads = rings_[h].quads.size();
        report_[g].bridged = members_[h].size() > 1;
      }
    }
  }

  // The rim of cut `h`: the rim vertices `found` on each of its holes' loops, each run round its
  // hole the way the staircase does, seen in the first hole's plane; holes cut as one make one
  // keyhole rim.
  std::vector<RimVertex> rim_of_cut(std::size_t h, const BuiltRims& found) {
    const QuadObjBuilder* cage = built_.cage;
    const HoleFrame& f = frames_[h];
    const HoleCut& cut = cuts_[h];
    const int m = static_cast<int>(cut.staircase.size());
    std::vector<LoopRim> loops;
    for (const std::size_t g : members_[h])
      loops.push_back(loop_rim(frames_[g], found.on_loop[g], found.joined, cage, spacing_of_[g],
                               rim_position(frames_[g], mesh_.verts[static_cast<std::size_t>(cut.staircase.front())]).first));
    int n = 0;
    for (const LoopRim& l : loops) n += l.count();
    if ((m + n) % 2 != 0) report_[h].own_parity_vertex = add_parity_piece(loops.front());
    std::vector<Vec2> s2;
    for (int v : cut.staircase) s2.push_back(in_plane(f, mesh_.verts[static_cast<std::size_t>(v)]));
    std::vector<std::vector<RimVertex>> each;
    for (std::size_t k = 0; k < loops.size(); ++k) {
      each.push_back(rim_vertices(frames_[members_[h][k]], loops[k], cage));
      std::vector<Vec2> r2;
      for (const RimVertex& r : each.back()) r2.push_back(in_plane(f, r.p));
      if ((signed_area(s2) > 0.0) != (signed_area(r2) > 0.0)) std::reverse(each.back().begin(), each.back().end());
      report_[members_[h][k]].shared = loops[k].shared.size();
    }
    return each.size() == 1 ? each.front() : keyhole_rim(each, spacing_of_[h]);
  }

  // A rim too dense for one ring quad to stand on its every step, or one whose channels
  // between holes cut as one no ring quad reaches: the channels are closed first, and the
  // staircase's steps may then take up to nine of the rim's each, in two levels of fans.
  std::optional<Ring> ring_with_fans(std::size_t h, const std::vector<RimVertex>& rim, const std::vector<Vec3>& up,
                                     const std::vector<const HoleFrame*>& over) {
    const HoleCut& cut = cuts_[h];
    auto over_any = [&](const Vec3& p) {
      return std::any_of(over.begin(), over.end(), [&](const HoleFrame* g) { return over_hole(*g, p); });
    };
    auto nearest_edge = [&](const Vec3& p) {
      std::size_t best = 0;
      double d = kInf;
      for (std::size_t i = 0; i < cut.staircase.size(); ++i) {
        const Vec3 mid = _scale(_add(mesh_.verts[static_cast<std::size_t>(cut.staircase[i])],
                                     mesh_.verts[static_cast<std::size_t>(cut.staircase[(i + 1) % cut.staircase.size()])]),
                                0.5);
        if (const double e = _dist(p, mid); e < d) {
          d = e;
          best = i;
        }
      }
      return best;
    };
    const ZippedRim zipped =
        members_[h].size() > 1
            ? zip_channels(rim, over_any, [&](const Vec3& p) { return up[nearest_edge(p)]; }, spacing_of_[h])
            : ZippedRim{};
    std::vector<RimVertex> left;
    std::vector<int> kept = zipped.quads.empty() ? std::vector<int>(rim.size()) : zipped.kept;
    if (zipped.quads.empty()) std::iota(kept.begin(), kept.end(), 0);
    for (int k : kept) left.push_back(rim[static_cast<std::size_t>(k)]);
    std::optional<Ring> ring;
    for (int levels = zipped.quads.empty() ? 2 : 1; levels <= 2 && !ring; ++levels)
      ring = ring_between(mesh_, cut.staircase, left, up, over, levels);
    if (!ring) return ring;
    for (RingQuad& q : ring->quads)
      for (int& r : q.r)
        if (r >= 0) r = kept[static_cast<std::size_t>(r)];
    for (RingInner& in : ring->inner) in.r = kept[static_cast<std::size_t>(in.r)];
    for (const std::array<int, 4>& zq : zipped.quads) {
      RingQuad q;
      q.r = zq;
      Vec3 c{0.0, 0.0, 0.0};
      for (int r : zq) c = _add(c, _scale(rim[static_cast<std::size_t>(r)].p, 0.25));
      q.beside = static_cast<int>(nearest_edge(c));
      ring->quads.push_back(q);
    }
    return ring;
  }

  // The part of each quad in `part_ranges` (-1 for none).
  std::vector<int> parts_of_quads(const std::vector<PartRange>* part_ranges) const {
    std::vector<int> part_of(nq_, -1);
    if (part_ranges)
      for (std::size_t r = 0; r < part_ranges->size(); ++r) {
        const std::int64_t start = std::max<std::int64_t>(0, (*part_ranges)[r].quad_start.value_or(0));
        const std::int64_t count = std::max<std::int64_t>(0, (*part_ranges)[r].quad_count.value_or(0));
        for (std::int64_t q = start; q < std::min<std::int64_t>(start + count, static_cast<std::int64_t>(nq_)); ++q)
          part_of[static_cast<std::size_t>(q)] = static_cast<int>(r);
      }
    return part_of;
  }

  // Each part's quads stay together, in the parts' order; quads of no part come last.
  static void group_by_part(std::vector<std::pair<int, zve::Quad>>& quads, std::vector<PartRange>* part_ranges) {
    if (!part_ranges || part_ranges->empty()) return;
    std::stable_sort(quads.begin(), quads.end(), [](const auto& a, const auto& b) {
      return static_cast<unsigned>(a.first) < static_cast<unsigned>(b.first);
    });
    for (std::size_t r = 0; r < part_ranges->size(); ++r) {
      const auto first = std::find_if(quads.begin(), quads.end(), [&](const auto& e) { return e.first == static_cast<int>(r); });
      const auto count = std::count_if(quads.begin(), quads.end(), [&](const auto& e) { return e.first == static_cast<int>(r); });
      (*part_ranges)[r].quad_start = count ? static_cast<std::int64_t>(first - quads.begin()) : 0;
      (*part_ranges)[r].quad_count = static_cast<std::int64_t>(count);
    }
  }

  // The new cage `target` (the cage or its raw twin, `source` the built cages whose rim vertices
  // its rings take): the kept quads, then each part's ring quads, vertices renumbered. The new
  // index of each old vertex, -1 for those cut out.
  std::vector<int> rebuild(zve::QuadMesh& target, const QuadObjBuilder* source, std::vector<PartRange>* part_ranges) {
    const std::vector<int> part_of = parts_of_quads(part_ranges);
    std::vector<int> index(nv_, -1);
    zve::QuadMesh out;
    auto keep_vertex = [&](int v) -> int {
      if (index[static_cast<std::size_t>(v)] < 0) {
        index[static_cast<std::size_t>(v)] = static_cast<int>(out.verts.size());
        out.verts.push_back(target.verts[static_cast<std::size_t>(v)]);
        out.locked.push_back(static_cast<std::size_t>(v) < target.locked.size() && target.locked[static_cast<std::size_t>(v)]);
      }
      return index[static_cast<std::size_t>(v)];
    };
    std::vector<std::pair<int, zve::Quad>> quads;  // (part, quad)
    for (std::size_t q = 0; q < nq_; ++q) {
      if (owner_[q] != -1) continue;
      zve::Quad nqd{};
      for (int k = 0; k < 4; ++k) nqd[static_cast<std::size_t>(k)] = keep_vertex(target.quads[q][static_cast<std::size_t>(k)]);
      quads.emplace_back(part_of[q], nqd);
    }
    for (std::size_t h = 0; h < frames_.size(); ++h) {
      std::vector<int> rim_index(rims_[h].size(), -1);
      std::function<int(int)> rim_vertex = [&](int j) -> int {
        if (rims_[h][static_cast<std::size_t>(j)].twin >= 0) return rim_vertex(rims_[h][static_cast<std::size_t>(j)].twin);
        if (rim_index[static_cast<std::size_t>(j)] < 0) {
          const RimVertex& r = rims_[h][static_cast<std::size_t>(j)];
          const Vec3 p = built_point_or(source, r.built_id, r.p);
          rim_index[static_cast<std::size_t>(j)] = static_cast<int>(out.verts.size());
          out.verts.push_back(p);
          out.locked.push_back(true);
        }
        return rim_index[static_cast<std::size_t>(j)];
      };
      std::vector<int> inner_index(rings_[h].inner.size(), -1);
      std::function<int(int)> inner_vertex = [&](int x) -> int {
        if (inner_index[static_cast<std::size_t>(x)] < 0) {
          const RingInner& in = rings_[h].inner[static_cast<std::size_t>(x)];
          const std::vector<int>& st = cuts_[h].staircase;
          auto end = [&](int s_at, int x_at) {
            return x_at >= 0 ? out.verts[static_cast<std::size_t>(inner_vertex(x_at))]
                             : target.verts[static_cast<std::size_t>(st[static_cast<std::size_t>(s_at)])];
          };
          const Vec3 a = end(in.s0, in.x0), b = end(in.s1, in.x1);
          const Vec3 p = inner_point(a, b, in.t, out.verts[static_cast<std::size_t>(rim_vertex(in.r))]);
          inner_index[static_cast<std::size_t>(x)] = static_cast<int>(out.verts.size());
          out.verts.push_back(p);
          out.locked.push_back(false);
        }
        return inner_index[static_cast<std::size_t>(x)];
      };
      for (const RingQuad& rq : rings_[h].quads) {
        const int part = part_of[static_cast<std::size_t>(cuts_[h].beside[static_cast<std::size_t>(rq.beside)])];
        zve::Quad nqd{};
        for (std::size_t k = 0; k < 4; ++k)
          nqd[k] = rq.s[k] >= 0   ? keep_vertex(cuts_[h].staircase[static_cast<std::size_t>(rq.s[k])])
                   : rq.r[k] >= 0 ? rim_vertex(rq.r[k])
                                  : inner_vertex(rq.x[k]);
        quads.emplace_back(part, nqd);
      }
    }
    group_by_part(quads, part_ranges);
    for (const auto& e : quads) out.quads.push_back(e.second);
    target.verts = std::move(out.verts);
    target.locked = std::move(out.locked);
    target.quads = std::move(out.quads);
    return index;
  }

  // The staircases smoothed. Smoothing may draw a staircase edge over a corner of a hole that
  // pokes towards the cage, into the hole's wall: where the quads it moved cross or touch the
  // cages built before more often than before it, it is undone.
  void smooth_keeping_clear(const std::vector<int>& index, const std::vector<Vec3>& unsmoothed) {
    const HolesOver over_any(frames_);
    smooth_staircases(mesh_, index, cuts_, on_boundary_, [&](const Vec3& p) { return over_any(p); });
    if (!built_.cage || mesh_.verts == unsmoothed) return;
    auto crossings_of_moved = [&](const std::vector<Vec3>& at) {
      zve::QuadMesh moved;
      moved.verts = at;
      for (const zve::Quad& q : mesh_.quads)
        if (std::any_of(q.begin(), q.end(), [&](int v) {
              return mesh_.verts[static_cast<std::size_t>(v)] != unsmoothed[static_cast<std::size_t>(v)];
            }))
          moved.quads.push_back(q);
      return _rim_crossings_with_built(moved, *built_.cage);
    };
    if (crossings_of_moved(mesh_.verts) > crossings_of_moved(unsmoothed)) mesh_.verts = unsmoothed;
  }

  zve::QuadMesh& mesh_;
  const std::size_t nq_, nv_;
  zve::QuadMesh* const raw_;
  std::vector<PartRange>* const ranges_;
  std::vector<PartRange>* const raw_ranges_;
  const BuiltCages& built_;
  const double on_rim_tol_, reach_fraction_;
  const bool to_cage_rim_, bridge_;

  std::vector<HoleFrame> frames_;
  std::vector<int> root_;    // each hole's root among the holes cut as one
  std::vector<int> owner_;   // the hole whose cut takes each quad, -1 for a kept quad
  std::vector<zve::Quad> tq_;  // the quads on the welded vertices
  std::unordered_map<std::uint64_t, std::vector<int>> edge_quads_;
  std::vector<std::vector<int>> vertex_quads_;
  std::vector<bool> on_boundary_;
  std::vector<HoleCut> cuts_;
  std::vector<std::vector<std::size_t>> members_;  // the holes cut as one, by root
  std::vector<double> spacing_of_;
  std::vector<OpenedHole> report_;
  std::vector<std::vector<RimVertex>> rims_;
  std::vector<Ring> rings_;
};

// The opening with quads cut within `reach` (a fraction of each quad's mean side) of the rim.
// With `to_cage_rim`, a cut may reach the cage's own rim: the ring then joins the hole's rim to
// that stretch of the cage's rim as well, with the cage's rim vertices kept in place.
std::vector<OpenedHole> open_with_reach(zve::QuadMesh& mesh, zve::QuadMesh* raw, std::vector<PartRange>* ranges,
                                        std::vector<PartRange>* raw_ranges, const std::vector<std::vector<Vec3>>& holes,
                                        const BuiltCages& built, double on_rim_tol, double reach_fraction,
                                        bool to_cage_rim, bool bridge) {
  return HoleOpening(mesh, raw, ranges, raw_ranges, holes, built, on_rim_tol, reach_fraction, to_cage_rim, bridge).run();
}

// Whether the hole of frame `f` lies off `mesh`, the cage of its face: no quad reaches over it or
// onto its loop, and every point of the loop lies within `tol` of the cage's rim (`rims`, closed).
// A hole that runs along the face's outline (a wall's tab standing on an edge of the outline, its
// loop back along that edge) lies past the chords of the cage's rim there: the cage as built
// leaves it open, with nothing to cut and no ring to join, its walls meeting the cage along the
// outline as any face beside it does. A quad spanning the hole off its plane (a coarse cell of a
// curved face) is not found by the cut's test, but the loop then lies inside the cage, away from
// its rim.
bool hole_off_cage(const zve::QuadMesh& mesh, const HoleFrame& f, const std::vector<std::vector<Vec3>>& rims,
                   double tol) {
  if (rims.empty()) return false;
  // The rim first: a hole inside the cage fails it at its first point.
  for (std::size_t i = 0; i + 1 < f.pts.size(); ++i) {
    double nearest = kInf;
    for (const std::vector<Vec3>& rim : rims) nearest = std::min(nearest, _point_polyline_distance3(f.pts[i], rim));
    if (!(nearest <= tol)) return false;
  }
  return !HoleOpening::any_quad_on(mesh, f);
}

// The rims of `mesh`, each closed (its first vertex again at the end).
std::vector<std::vector<Vec3>> closed_rims_of(const zve::QuadMesh& mesh) {
  std::vector<std::vector<Vec3>> out;
  for (const zve::BoundaryLoop& loop : zve::mesh_boundary_loops(mesh)) {
    std::vector<Vec3>& rim = out.emplace_back();
    for (const int v : loop) rim.push_back(mesh.verts[static_cast<std::size_t>(v)]);
    rim.push_back(rim.front());
  }
  return out;
}

}  // namespace

std::vector<OpenedHole> _open_walled_holes(zve::QuadMesh& mesh, zve::QuadMesh* raw, std::vector<PartRange>* ranges,
                                           std::vector<PartRange>* raw_ranges,
                                           const std::vector<std::vector<Vec3>>& holes, const BuiltCages& built,
                                           double on_rim_tol, bool to_cage_rim, bool bridge) {
  // The holes off the cage are open as it stands; the others are cut.
  const std::vector<std::vector<Vec3>> rims = closed_rims_of(mesh);
  std::vector<std::vector<Vec3>> cut;
  std::vector<std::size_t> cut_index;
  std::vector<OpenedHole> report(holes.size());
  for (std::size_t h = 0; h < holes.size(); ++h) {
    if (holes[h].size() >= 3 && hole_off_cage(mesh, frame_of(holes[h]), rims, on_rim_tol)) {
      report[h].off_cage = true;
      continue;
    }
    cut.push_back(holes[h]);
    cut_index.push_back(h);
  }
  if (cut.empty()) return report;
  // A hole near the cage's rim or another hole cuts less round it: only the quads over it.
  const std::array<double, 3> reach{1.0 / 3.0, 1.0 / 6.0, 0.0};
  for (std::size_t i = 0;; ++i) {
    try {
      const std::vector<OpenedHole> opened =
          open_with_reach(mesh, raw, ranges, raw_ranges, cut, built, on_rim_tol, reach[i], to_cage_rim, bridge);
      for (std::size_t k = 0; k < opened.size(); ++k) report[cut_index[k]] = opened[k];
      return report;
    } catch (const HoleNotOpened& e) {
      if (!e.too_close || i + 1 == reach.size()) throw HoleNotOpened(cut_index.at(e.hole), e.what(), e.too_close);
    }
  }
}

}  // namespace zr_vx_core

namespace zr_vx_core {

std::size_t _rim_crossings_with_built(const zve::QuadMesh& mesh, const QuadObjBuilder& built) {
  return _rim_crossing_quads_with_built(mesh, built).size();
}

std::vector<std::size_t> _rim_crossing_quads_with_built(const zve::QuadMesh& mesh, const QuadObjBuilder& built) {
  if (mesh.quads.empty() || built.quads.empty()) return {};
  // The output check counts every quad of the cage, a rim's or not (a thin face's inner quads lie
  // along its rims too), with its own epsilon: this check asks the same of the mesh's quads
  // against the built quads near them, so that what it passes the output check passes as well.
  // Quads that touch along their open rims, which the output check lets pass, count here too: a
  // rim touching a cage beside it on vertices of its own takes that cage's vertices.
  const double epsilon = std::max(OBJ_EPSILON_FLOOR, built._tol * OBJ_EPSILON_FRACTION);
  // The built quads that may meet the mesh, and every built quad touching one of them: the output
  // check tells a seam from sheets crossing along a grid line by how many quads use a side.
  const std::vector<bool> near = _built_quads_near(built, mesh, std::max(NEAR_HOLE_BOX_MARGIN, 4.0 * epsilon));
  if (std::none_of(near.begin(), near.end(), [](bool b) { return b; })) return {};
  std::vector<CagePoint> verts(mesh.verts.begin(), mesh.verts.end());
  std::vector<std::array<std::int64_t, 4>> quads;
  quads.reserve(mesh.quads.size());
  for (const zve::Quad& q : mesh.quads) quads.push_back({q[0], q[1], q[2], q[3]});
  const std::size_t own = quads.size();
  // Each built vertex's index in `verts` (by its place in the built cage), -1 where it has none;
  // kept on the thread between checks, and set back to -1 where this check set it.
  thread_local std::vector<std::int64_t> place;
  if (place.size() < built.vertices.size()) place.resize(built.vertices.size(), -1);
  std::vector<std::size_t> taken;  // the built vertices' places, in the order they join `verts`
  for (std::size_t q = 0; q < built.quads.size(); ++q) {
    if (!near[q]) continue;
    std::array<std::int64_t, 4> ids{};
    for (std::size_t k = 0; k < 4; ++k) {
      const auto at = static_cast<std::size_t>(built.quads[q].second[k] - 1);
      std::int64_t& slot = place[at];
      if (slot < 0) {
        slot = static_cast<std::int64_t>(verts.size());
        verts.push_back(built.vertices[at]);
        taken.push_back(at);
      }
      ids[k] = slot;
    }
    quads.push_back(ids);
  }
  for (const std::size_t at : taken) place[at] = -1;
  // Only the pairs with a quad of the mesh are searched, where the search of the whole would
  // list every crossing; the crossings among the built quads near it are no matter here.
  std::vector<long long> own_quads(own);
  std::iota(own_quads.begin(), own_quads.end(), 0LL);
  std::vector<std::pair<long long, long long>> pairs;
  if (const std::optional<CageCrossingsOf> of =
          _cage_crossings_of(verts, quads, own_quads, epsilon, ALL_CROSSINGS_LISTED, true))
    pairs = of->intersections;
  else
    pairs = _cage_self_intersections(verts, quads, epsilon, ALL_CROSSINGS_LISTED, true).intersections;
  std::vector<std::size_t> crossing;
  for (const auto& [a, b] : pairs) {
    const bool a_own = static_cast<std::size_t>(a) < own, b_own = static_cast<std::size_t>(b) < own;
    if (a_own != b_own) crossing.push_back(static_cast<std::size_t>(a_own ? a : b));
  }
  return crossing;
}

}  // namespace zr_vx_core

namespace zr_vx_core {

namespace {

// The points of loop `f` nearest each of `rim`'s vertices, in their order: the rim across a narrow
// band from `rim`. Raises HoleNotOpened (hole 0) when the band is wider anywhere than the mean
// step of `rim` (one quad across it would be taller than wide: a wider band takes cells of its
// own), or when the points do not run once round the loop in order, each further on than the
// one before (a corner of the loop that several of them share).
std::vector<RimVertex> rim_across(const HoleFrame& f, const std::vector<RimVertex>& rim) {
  if (rim.size() < 3 || !(f.length > 0.0)) throw HoleNotOpened(0, no_ring_reason());
  double steps = 0.0;
  for (std::size_t i = 0; i < rim.size(); ++i) steps += _dist(rim[i].p, rim[(i + 1) % rim.size()].p);
  const double mean_step = steps / static_cast<double>(rim.size());
  std::vector<double> at;
  for (const RimVertex& r : rim) {
    const auto [s, across] = rim_position(f, r.p);
    if (across > mean_step) throw HoleNotOpened(0, too_close_reason());
    at.push_back(s);
  }
  // A corner of the loop is taken by the rim vertex nearest it (the hole's own corner across the
  // band), so that the ring's outer side runs through it instead of cutting it off.
  const std::size_t np = f.pts.size() - 1;
  for (std::size_t i = 0; i < np; ++i) {
    const Vec3 in = _sub(f.pts[i], f.pts[(i + np - 1) % np]), out = _sub(f.pts[i + 1], f.pts[i]);
    const double li = _length(in), lo = _length(out);
    if (!(li > ZERO_FRAME_AXIS) || !(lo > ZERO_FRAME_AXIS) || _dot(in, out) / (li * lo) > kLoopCornerCos) continue;
    std::size_t nearest = 0;
    for (std::size_t k = 1; k < rim.size(); ++k)
      if (_dist(rim[k].p, f.pts[i]) < _dist(rim[nearest].p, f.pts[i])) nearest = k;
    at[nearest] = f.arc[i];
  }
  // The steps from each to the next round the loop, all one way: together once round.
  auto step = [&](std::size_t i, bool forward) {
    const double d = at[(i + 1) % at.size()] - at[i];
    return std::fmod(forward ? d + f.length : f.length - d, f.length);
  };
  const bool forward = step(0, true) < step(0, false);
  double total = 0.0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double d = step(i, forward);
    if (!(d > WELD_TOLERANCE)) throw HoleNotOpened(0, no_ring_reason());
    total += d;
  }
  if (std::abs(total - f.length) > 0.5 * f.length) throw HoleNotOpened(0, no_ring_reason());
  std::vector<RimVertex> out;
  for (const double s : at) out.push_back(RimVertex{rim_point(f, s), -1});
  return out;
}

}  // namespace

OpenedHole _ring_between_built_rims(zve::QuadMesh& mesh, zve::QuadMesh* raw, const std::vector<Vec3>& outer,
                                    const std::vector<Vec3>& hole, const BuiltCages& built, double on_rim_tol) {
  if (outer.size() < 3 || hole.size() < 3 || mesh.quads.empty() || !built.cage) throw HoleNotOpened(0, no_ring_reason());
  const QuadObjBuilder* cage = built.cage;
  const std::vector<HoleFrame> frames{frame_of(outer), frame_of(hole)};
  const HoleFrame& fo = frames[0];
  const HoleFrame& fh = frames[1];
  // Own rim vertices across gaps that no built cage lines are spaced as the face's cage.
  const double spacing = mean_quad_side(mesh);
  const BuiltRims found = built_rims_on_loops(frames, built, on_rim_tol, {spacing, spacing});
  LoopRim lo = loop_rim(fo, found.on_loop[0], found.joined, cage, spacing, 0.0);
  LoopRim li = loop_rim(fh, found.on_loop[1], found.joined, cage, spacing, 0.0);
  // Each rim the built cages line must be theirs: a rim of the face's own points beside a cage is
  // what crosses it. An outer loop that no built cage touches (a narrow flat ring whose hole
  // alone is walled) takes one vertex of its own across from each of the hole's.
  const bool outer_free = lo.shared.empty();
  if ((!outer_free && lo.shared.size() < 4) || li.shared.size() < 4) throw HoleNotOpened(0, no_ring_reason());
  OpenedHole report;
  if (!outer_free && (lo.count() + li.count()) % 2 != 0) {
    const bool inner_open = std::any_of(li.gaps.begin(), li.gaps.end(), [](const LoopRim::Gap& g) { return !g.spanned; });
    const bool outer_open = std::any_of(lo.gaps.begin(), lo.gaps.end(), [](const LoopRim::Gap& g) { return !g.spanned; });
    report.own_parity_vertex = add_parity_piece(!inner_open && outer_open ? lo : li);
  }
  std::vector<RimVertex> iv = rim_vertices(fh, li, cage);
  std::vector<RimVertex> ov = outer_free ? rim_across(fo, iv) : rim_vertices(fo, lo, cage);
  // The face's side: the unit normal of its cage's quad nearest each point. The ring's quads
  // measure their corners about it, which a normal as long as a small cell's area would flatten
  // to nothing or a straight angle: every ring quad then costs about the same, and the ring
  // takes slivers along the straight stretches of a rim that cross the cages standing there.
  std::vector<Vec3> centres, normals;
  for (const zve::Quad& q : mesh.quads) {
    Vec3 c{0.0, 0.0, 0.0};
    for (int v : q) c = _add(c, _scale(mesh.verts[static_cast<std::size_t>(v)], 0.25));
    centres.push_back(c);
    normals.push_back(_normalize(mesh.quad_normal(q), Vec3{0.0, 0.0, 0.0}));
  }
  auto up_at = [&](const Vec3& p) {
    std::size_t best = 0;
    for (std::size_t q = 1; q < centres.size(); ++q)
      if (_dist(p, centres[q]) < _dist(p, centres[best])) best = q;
    return normals[best];
  };
  Vec3 mean_up{0.0, 0.0, 0.0};
  for (const RimVertex& r : ov) mean_up = _add(mean_up, up_at(r.p));
  const double facing = _dot(mean_up, fh.n) > 0.0 ? 1.0 : -1.0;
  auto area_about_up = [&](const std::vector<RimVertex>& rim) {
    std::vector<Vec2> pts;
    for (const RimVertex& r : rim) pts.push_back(in_plane(fh, r.p));
    return facing * signed_area(pts);
  };
  // The ring lies on the right of both rims seen from the face's side: each runs clockwise.
  if (area_about_up(ov) > 0.0) std::reverse(ov.begin(), ov.end());
  if (area_about_up(iv) > 0.0) std::reverse(iv.begin(), iv.end());
  zve::QuadMesh stair;
  std::vector<int> s;
  std::vector<Vec3> up;
  for (std::size_t i = 0; i < ov.size(); ++i) {
    stair.verts.push_back(ov[i].p);
    s.push_back(static_cast<int>(i));
    up.push_back(up_at(_scale(_add(ov[i].p, ov[(i + 1) % ov.size()].p), 0.5)));
  }
  const std::optional<Ring> ring = ring_between(stair, s, iv, up, {&fh});
  if (!ring) throw HoleNotOpened(0, no_quads_reason());
  // The ring's cage: the outer rim's vertices, the hole's, then the ring's own inner ones, every
  // rim vertex where its built cage has it (before compensation in the raw twin).
  auto ring_cage = [&](const QuadObjBuilder* source) {
    auto place = [&](const RimVertex& r) { return built_point_or(source, r.built_id, r.p); };
    zve::QuadMesh out;
    for (const RimVertex& r : ov) out.verts.push_back(place(r));
    for (const RimVertex& r : iv) out.verts.push_back(place(r));
    out.locked.assign(out.verts.size(), true);
    const int first_inner = static_cast<int>(out.verts.size());
    const int m = static_cast<int>(ov.size());
    for (const RingInner& in : ring->inner) {
      const Vec3 a = out.verts[static_cast<std::size_t>(in.x0 >= 0 ? first_inner + in.x0 : in.s0)];
      const Vec3 b = out.verts[static_cast<std::size_t>(in.x1 >= 0 ? first_inner + in.x1 : in.s1)];
      out.verts.push_back(inner_point(a, b, in.t, out.verts[static_cast<std::size_t>(m + in.r)]));
      out.locked.push_back(false);
    }
    for (const RingQuad& rq : ring->quads) {
      zve::Quad q{};
      for (std::size_t k = 0; k < 4; ++k) q[k] = rq.s[k] >= 0 ? rq.s[k] : rq.r[k] >= 0 ? m + rq.r[k] : first_inner + rq.x[k];
      out.quads.push_back(q);
    }
    return out;
  };
  report.cut_quads = mesh.quads.size();
  mesh = ring_cage(nullptr);
  if (raw) *raw = ring_cage(built.raw);
  // A quad with a straight corner (three vertices of one rim in a line) is written from that
  // corner, so that the diagonal the cage's triangles are taken along runs from it and neither
  // triangle is a sliver of no area, which the cage's crossing check cannot place.
  for (std::size_t qi = 0; qi < mesh.quads.size(); ++qi) {
    const zve::Quad q = mesh.quads[qi];
    std::array<Vec3, 4> p;
    for (std::size_t k = 0; k < 4; ++k) p[k] = mesh.verts[static_cast<std::size_t>(q[k])];
    const Vec3 n = _normalize(mesh.quad_normal(q), Vec3{0.0, 0.0, 0.0});
    auto area = [&](std::size_t a, std::size_t b, std::size_t c) {
      return _dot(_cross(_sub(p[b], p[a]), _sub(p[c], p[a])), n);
    };
    if (std::min(area(1, 2, 3), area(1, 3, 0)) > std::min(area(0, 1, 2), area(0, 2, 3))) {
      mesh.quads[qi] = zve::Quad{q[1], q[2], q[3], q[0]};
      if (raw) raw->quads[qi] = mesh.quads[qi];
    }
  }
  report.ring_quads = mesh.quads.size();
  report.rim_vertices = iv.size();
  report.shared = li.shared.size();
  return report;
}

}  // namespace zr_vx_core

namespace zr_vx_core {

namespace {

// Where the loops of a face whose hole touches its outline meet: the outer loop's sample nearest
// the hole, with its arc position along each loop; no value where the loops keep further apart
// than `tol` everywhere.
struct LoopsTouch {
  Vec3 p{};
  double on_outer = 0.0, on_hole = 0.0;
};

std::optional<LoopsTouch> loops_touch(const HoleFrame& fo, const HoleFrame& fh, double tol) {
  std::optional<LoopsTouch> out;
  double nearest = kInf;
  for (std::size_t i = 0; i + 1 < fo.pts.size(); ++i) {
    const auto [s, d] = rim_position(fh, fo.pts[i]);
    if (d < nearest) {
      nearest = d;
      out = LoopsTouch{fo.pts[i], fo.arc[i], s};
    }
  }
  if (!(nearest <= tol)) return std::nullopt;
  return out;
}

// The hole's rim vertices (`rim`, in order round the hole) turned to start at the one nearest
// `touch`, which must lie within `tol` of it; raises HoleNotOpened otherwise.
void start_rim_at(std::vector<RimVertex>& rim, const Vec3& touch, double tol) {
  std::size_t at = 0;
  for (std::size_t k = 1; k < rim.size(); ++k)
    if (_dist(rim[k].p, touch) < _dist(rim[at].p, touch)) at = k;
  if (rim.empty() || !(_dist(rim[at].p, touch) <= tol)) throw HoleNotOpened(0, no_ring_reason());
  std::rotate(rim.begin(), rim.begin() + static_cast<std::ptrdiff_t>(at), rim.end());
}

// The hole's rim of a strip from the touching vertex `touch`: the vertices the built cages have
// on the hole (`fh`), the one at the touching vertex first. The outer rim (`fo`) takes vertices of
// its own, one across from each of them: the cages on the outline come after the strip and take
// them, and a cage there already (a vertex on the outline off the hole: the walls' vertices near
// the touching vertex lie on both loops, and are the hole's) raises HoleNotOpened, as do fewer
// than four built vertices on the hole or none at the touching vertex.
std::vector<RimVertex> hole_rim_from_touch(const HoleFrame& fo, const HoleFrame& fh, const BuiltCages& built,
                                           const LoopsTouch& touch, double spacing, double on_rim_tol) {
  const QuadObjBuilder* cage = built.cage;
  const BuiltRims on_outer = built_rims_on_loops({fo}, built, on_rim_tol, {spacing});
  for (const auto& [s, id] : on_outer.on_loop[0]) {
    const auto& q = cage->vertices[static_cast<std::size_t>(id)];
    if (rim_position(fh, Vec3{q[0], q[1], q[2]}).second > std::max(on_rim_tol, 0.1 * spacing))
      throw HoleNotOpened(0, no_ring_reason());
  }
  const BuiltRims found = built_rims_on_loops({fh}, built, on_rim_tol, {spacing});
  if (found.on_loop[0].size() < 4) throw HoleNotOpened(0, no_ring_reason());
  std::vector<RimVertex> iv =
      rim_vertices(fh, loop_rim(fh, found.on_loop[0], found.joined, cage, spacing, touch.on_hole), cage);
  if (iv.size() < 4) throw HoleNotOpened(0, no_ring_reason());
  start_rim_at(iv, touch.p, on_rim_tol);
  return iv;
}

// Turns the strip's quads to face `up` (the face's cage's side); raises HoleNotOpened where a
// quad then splits into no two triangles facing that way, or has a side shorter than the output
// cage's floor for a degenerate cell (its rows across a column next to the touching vertex, where
// the strip is narrowest).
void face_strip_as(zve::QuadMesh& strip, const Vec3& up) {
  Vec3 turn{0.0, 0.0, 0.0};
  for (const zve::Quad& q : strip.quads) turn = _add(turn, strip.quad_normal(q));
  if (_dot(turn, up) < 0.0)
    for (zve::Quad& q : strip.quads) q = zve::Quad{q[0], q[3], q[2], q[1]};
  for (const zve::Quad& q : strip.quads) {
    std::array<Vec3, 4> p;
    for (std::size_t k = 0; k < 4; ++k) p[k] = strip.verts[static_cast<std::size_t>(q[k])];
    auto faces_up = [&](std::size_t a, std::size_t b, std::size_t c) {
      return _dot(_cross(_sub(p[b], p[a]), _sub(p[c], p[a])), up) > 0.0;
    };
    if (!((faces_up(0, 1, 2) && faces_up(0, 2, 3)) || (faces_up(1, 2, 3) && faces_up(1, 3, 0))))
      throw HoleNotOpened(0, no_quads_reason());
    for (std::size_t k = 0; k < 4; ++k)
      if (!(_dist(p[k], p[(k + 1) % 4]) >= ABORT_PITCH_FLOOR)) throw HoleNotOpened(0, too_close_reason());
  }
}

// How far round the outline `fo` (from arc position `from`, the way `sense` says) the outer
// partner of each of the hole's rim points `hp` lies (the first is the touching vertex, at 0): the
// outline's point nearest it, where those run round the outline in order; else each as far round
// the outline as its point lies round the hole.
std::vector<double> partners_round_outline(const HoleFrame& fo, const std::vector<Vec3>& hp,
                                           double from, double sense) {
  std::vector<double> nearest{0.0};
  bool in_order = true;
  for (std::size_t k = 1; k < hp.size(); ++k) {
    const double s = std::fmod(sense * (rim_position(fo, hp[k]).first - from) + 2.0 * fo.length, fo.length);
    in_order = in_order && s > nearest.back() && s < fo.length;
    nearest.push_back(s);
  }
  if (in_order) return nearest;
  std::vector<double> along{0.0};
  for (std::size_t k = 1; k <= hp.size(); ++k) along.push_back(along.back() + _dist(hp[k - 1], hp[k % hp.size()]));
  std::vector<double> out;
  for (std::size_t k = 0; k < hp.size(); ++k) out.push_back(fo.length * along[k] / along.back());
  return out;
}

// The strip's vertices and quads: column i joins the outer rim's vertex `o[i]` to the hole's
// `h[i]` (both from the touching vertex round to it again, `o[0]` and `h[0]` that vertex) in
// `rows` rows (even). Column 0 is the touching vertex alone; each end of the strip is closed by a
// fan of quads round it, each over two rows of the column next to it. Such a quad has a straight
// corner at its middle vertex (the strip curves off more than it is wide there: a vertex moved
// off the column turns the quad over) and is written from that corner, so that the diagonal the
// cage's triangles are taken along runs from it and neither triangle is a sliver of no area.
zve::QuadMesh strip_mesh(const std::vector<Vec3>& o, const std::vector<Vec3>& h, int rows) {
  const int n = static_cast<int>(h.size());  // columns 0..n-1, and column n is column 0 again
  zve::QuadMesh out;
  out.verts.push_back(h.front());
  auto at = [&](int i, int j) { return _lerp3(o[static_cast<std::size_t>(i)], h[static_cast<std::size_t>(i)], static_cast<double>(j) / rows); };
  std::vector<std::vector<int>> id(static_cast<std::size_t>(n + 1), std::vector<int>(static_cast<std::size_t>(rows + 1), 0));
  for (int i = 1; i < n; ++i)
    for (int j = 0; j <= rows; ++j) {
      id[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = static_cast<int>(out.verts.size());
      out.verts.push_back(at(i, j));
    }
  out.locked.assign(out.verts.size(), false);
  auto v = [&](int i, int j) { return id[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; };
  for (int k = 0; k + 2 <= rows; k += 2) out.quads.push_back(zve::Quad{v(1, k + 1), v(1, k + 2), 0, v(1, k)});
  for (int i = 1; i + 1 < n; ++i)
    for (int j = 0; j < rows; ++j) out.quads.push_back(zve::Quad{v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)});
  for (int k = 0; k + 2 <= rows; k += 2) out.quads.push_back(zve::Quad{v(n - 1, k + 1), v(n - 1, k), 0, v(n - 1, k + 2)});
  return out;
}

}  // namespace

OpenedHole _strip_between_touching_loops(zve::QuadMesh& mesh, zve::QuadMesh* raw, const std::vector<Vec3>& outer,
                                         const std::vector<Vec3>& hole, const BuiltCages& built, double on_rim_tol) {
  if (outer.size() < 3 || hole.size() < 3 || mesh.quads.empty() || !built.cage) throw HoleNotOpened(0, no_ring_reason());
  const QuadObjBuilder* cage = built.cage;
  const HoleFrame fo = frame_of(outer), fh = frame_of(hole);
  const std::optional<LoopsTouch> touch = loops_touch(fo, fh, on_rim_tol);
  if (!touch) throw HoleNotOpened(0, no_ring_reason());
  const double spacing = mean_quad_side(mesh);
  std::vector<RimVertex> iv = hole_rim_from_touch(fo, fh, built, *touch, spacing, on_rim_tol);
  // Both loops run round the same way from the touching vertex, as the face's cage faces.
  Vec3 up{0.0, 0.0, 0.0};
  for (const zve::Quad& q : mesh.quads) up = _add(up, mesh.quad_normal(q));
  auto area_of = [&](const std::vector<Vec3>& pts) {
    std::vector<Vec2> flat;
    for (const Vec3& p : pts) flat.push_back(in_plane(fh, p));
    return (_dot(up, fh.n) > 0.0 ? 1.0 : -1.0) * signed_area(flat);
  };
  std::vector<Vec3> hp;
  for (const RimVertex& r : iv) hp.push_back(r.p);
  if (area_of(hp) < 0.0) {
    std::reverse(iv.begin() + 1, iv.end());
    std::reverse(hp.begin() + 1, hp.end());
  }
  const double outer_sense = area_of(std::vector<Vec3>(fo.pts.begin(), fo.pts.end() - 1)) > 0.0 ? 1.0 : -1.0;
  // Each hole vertex's outer partner is the outline's point nearest it, so that the columns stand
  // across the strip where it narrows to the touching vertex; where those points do not run round
  // the outline in order, it lies as far round the outline as the hole vertex lies round the hole.
  const std::vector<double> round_outline = partners_round_outline(fo, hp, touch->on_outer, outer_sense);
  std::vector<Vec3> op;
  int rows = 2;
  for (std::size_t k = 0; k < hp.size(); ++k) {
    op.push_back(k == 0 ? hp[0] : rim_point(fo, touch->on_outer + outer_sense * round_outline[k]));
    rows = std::max(rows, 2 * static_cast<int>(std::lround(_dist(op[k], hp[k]) / (2.0 * spacing))));
  }
  zve::QuadMesh strip = strip_mesh(op, hp, rows);
  face_strip_as(strip, up);
  // The hole's vertices where their cages have them (before compensation in the raw twin).
  const auto ids = [&] {
    std::map<int, std::int64_t> out;  // strip vertex -> built vertex
    const int rows1 = rows + 1;
    out[0] = iv[0].built_id;
    for (std::size_t k = 1; k < iv.size(); ++k) out[1 + static_cast<int>(k - 1) * rows1 + rows] = iv[k].built_id;
    return out;
  }();
  auto placed = [&](const QuadObjBuilder* source) {
    zve::QuadMesh out = strip;
    for (const auto& [v, id] : ids) {
      out.locked[static_cast<std::size_t>(v)] = true;
      out.verts[static_cast<std::size_t>(v)] = built_point_or(source, id, out.verts[static_cast<std::size_t>(v)]);
    }
    return out;
  };
  OpenedHole report;
  report.cut_quads = mesh.quads.size();
  mesh = placed(cage);
  if (raw) *raw = placed(built.raw);
  report.ring_quads = mesh.quads.size();
  report.rim_vertices = iv.size();
  report.shared = static_cast<std::size_t>(std::count_if(iv.begin(), iv.end(), [](const RimVertex& r) { return r.built_id >= 0; }));
  return report;
}

}  // namespace zr_vx_core

namespace zr_vx_core {

RingOnFaces _keep_ring_on_faces(zve::QuadMesh& mesh, zve::QuadMesh* raw, const std::vector<Vec3>& before,
                                const QuadObjBuilder& built, const Projection& faces, double tol) {
  RingOnFaces out;
  std::set<Vec3> kept(before.begin(), before.end());
  kept.insert(built.vertices.begin(), built.vertices.end());
  const bool twin = raw && raw->verts.size() == mesh.verts.size();
  std::vector<Vec3> to = mesh.verts;
  std::vector<bool> moves(mesh.verts.size(), false);
  for (std::size_t v = 0; v < mesh.verts.size(); ++v) {
    if (kept.count(mesh.verts[v])) continue;
    const ProjectionHit hit = faces.project(mesh.verts[v]);
    if (!hit.ok) return out;
    out.farthest = std::max(out.farthest, hit.dist);
    if (hit.dist <= tol) continue;
    to[v] = hit.q;
    moves[v] = true;
    ++out.moved;
  }
  if (out.moved > 0) {
    auto corners = [](const std::vector<Vec3>& at, const zve::Quad& q) {
      std::array<Vec3, 4> p;
      for (std::size_t k = 0; k < 4; ++k) p[k] = at[static_cast<std::size_t>(q[k])];
      return p;
    };
    auto normal = [](const std::array<Vec3, 4>& p) { return _cross(_sub(p[2], p[0]), _sub(p[3], p[1])); };
    for (const zve::Quad& q : mesh.quads) {
      if (std::none_of(q.begin(), q.end(), [&](int v) { return moves[static_cast<std::size_t>(v)]; })) continue;
      const std::array<Vec3, 4> was = corners(mesh.verts, q), now = corners(to, q);
      if (!(_dot(normal(was), normal(now)) > 0.0)) return out;
      if (!zve::_quad_self_crosses(was, kSelfCrossEps) && zve::_quad_self_crosses(now, kSelfCrossEps)) return out;
    }
    for (std::size_t v = 0; v < mesh.verts.size(); ++v) {
      if (!moves[v]) continue;
      if (twin) raw->verts[v] = _add(raw->verts[v], _sub(to[v], mesh.verts[v]));
      mesh.verts[v] = to[v];
    }
  }
  out.on_faces = true;
  return out;
}

}  // namespace zr_vx_core
