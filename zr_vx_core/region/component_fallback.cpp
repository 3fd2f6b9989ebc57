#include "zr_vx_core/region/component_fallback.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/closed_face_box.hpp"
#include "zr_vx_core/host/edge_vertex_point.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/region/boundary_fallback_grids.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/region/open_holes.hpp"
#include "zr_vx_core/region/perimeter_grid.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/region/split_triangle_cage.hpp"
#include "zr_vx_core/region/three_edge_grid.hpp"
#include "zr_vx_core/region/transition_band.hpp"
#include "zr_vx_core/region/tube_strip.hpp"
#include "zr_vx_core/region/windowed_tube.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/handles.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

// A grid builder's result as the fallbacks read it: the grid, its orientation and the figures
// both builders' records hold.
template <class Result>
FallbackGrid fallback_grid(Result& r) {
  FallbackGrid g;
  g.grid = std::move(r.grid);
  g.reverse = r.reverse;
  const auto& i = r.info;
  FallbackGridFigures& f = g.info;
  f.grid_u = i.grid_u;
  f.grid_v = i.grid_v;
  f.boundary_pts = i.boundary_pts;
  f.bad_cells = i.bad_cells;
  f.off_face = i.off_face;
  f.off_sampled = i.off_sampled;
  f.max_dev = i.max_dev;
  f.folds = i.folds;
  if (!i.method.empty()) f.method = i.method;
  return g;
}

// Cells along each edge of the box cage of a closed face (at least 2, at most the per-edge cap).
std::int64_t closed_face_box_divisions(const platform::Ptr<platform::BRepFace>& face, double tol_cm,
                                       std::int64_t cap) {
  double extent = 0.0;
  try {
    const auto box = require_handle(face->boundingBox(), "bounding box of the face");
    const auto lo = require_handle(box->minPoint(), "corner of the face's box");
    const auto hi = require_handle(box->maxPoint(), "corner of the face's box");
    extent = ((hi->x() - lo->x()) + (hi->y() - lo->y()) + (hi->z() - lo->z())) / 3.0;
  } catch (...) {
    rethrow_interrupt();
  }
  const double radius = 0.5 * extent;
  const double cell = std::sqrt(8.0 * radius * std::max(tol_cm, SURFACE_TOLERANCE_FLOOR));
  const double wanted = cell > 0.0 ? std::ceil(0.5 * std::numbers::pi * radius / cell) : 2.0;
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(wanted, 1e6)), 2, std::max<std::int64_t>(2, cap));
}

// Whether a grid's cells overlap one another (after welding its coincident points, as the cage
// does): a perimeter grid of a face wrapped all the way round can meet itself along the seam
// with its two seam sides sampled apart, and its cells there overlap.
bool grid_overlaps_itself(const PointGrid& grid, bool reverse) {
  std::vector<zve::Vec3> verts;
  std::vector<zve::QuadIndices> quads;
  std::map<std::array<long long, 3>, long long> place;
  auto id = [&](const Vec3& p) {
    const std::array<long long, 3> key{std::llround(p[0] * 1e9), std::llround(p[1] * 1e9), std::llround(p[2] * 1e9)};
    const auto [it, fresh] = place.emplace(key, static_cast<long long>(verts.size()));
    if (fresh) verts.push_back(zve::Vec3{p[0], p[1], p[2]});
    return it->second;
  };
  for (std::size_t r = 0; r + 1 < grid.size(); ++r)
    for (std::size_t c = 0; c + 1 < grid[r].size() && c + 1 < grid[r + 1].size(); ++c) {
      zve::QuadIndices q;
      q.count = 4;
      q.idx[0] = id(grid[r][c]);
      q.idx[1] = id(grid[r][c + 1]);
      q.idx[2] = id(grid[r + 1][c + 1]);
      q.idx[3] = id(grid[r + 1][c]);
      if (reverse) std::swap(q.idx[1], q.idx[3]);
      quads.push_back(q);
    }
  const zve::SelfIntersectionReport rep = zve::quad_mesh_self_intersections(verts, quads, CAGE_INTERSECTION_EPS, 1);
  return !rep.intersections.empty() || !rep.self_crossing_quads.empty();
}

// Whether `face` has holes and its outer loop runs along the border of its parameter box
// [u0, u1] x [v0, v1]: every sample of the loop's parameter curves lies on one of the box's four
// sides (within a thousandth of the box), so the face is the box with holes cut in it.
bool outer_loop_on_box_border(const platform::Ptr<platform::BRepFace>& face, double u0, double u1, double v0,
                              double v1) {
  return absorb_failure(
      [&] {
        const auto loops = face->loops();
        if (!loops || loops->count() < 2) return false;
        const double du = BOX_BORDER_FRACTION * (u1 - u0), dv = BOX_BORDER_FRACTION * (v1 - v0);
        std::size_t outer = 0, samples = 0;
        for (const auto& loop : *loops) {
          if (!loop || !loop->isOuter()) continue;
          ++outer;
          const auto coedges = loop->coEdges();
          if (!coedges) return false;
          for (const auto& coedge : *coedges) {
            const auto ev = coedge ? coedge->evaluator() : nullptr;
            double t0 = 0.0, t1 = 0.0;
            if (!ev || !ev->getParameterExtents(t0, t1)) return false;
            for (int k = 0; k <= 16; ++k) {
              platform::Ptr<platform::Point2D> p;
              if (!ev->getPointAtParameter(t0 + (t1 - t0) * k / 16.0, p) || !p) return false;
              const double u = p->x(), v = p->y();
              const bool on_side = std::abs(u - u0) <= du || std::abs(u - u1) <= du || std::abs(v - v0) <= dv ||
                                   std::abs(v - v1) <= dv;
              if (!on_side) return false;
              ++samples;
            }
          }
        }
        return outer == 1 && samples > 0;
      },
      false);
}

// One column of a wrapped face's lattice at one of its rims: its parameter round the wrap and,
// where a cage lies on that rim, the cage's own rim point.
struct RimNode {
  double w = 0.0;
  std::optional<Vec3> point;
};
// The columns at the face's two rims (along the face's other parameter at its low and its high
// end), partnered one by one.
using RimRings = std::pair<std::vector<RimNode>, std::vector<RimNode>>;

// The rim points of `rim` within reach of the face's iso-line at `a` across the wrap, in their
// order round it, when they go all the way round joined by rim edges (empty where they do not,
// or fewer than three lie there). No value where the face cannot be evaluated there.
template <class At>
std::optional<std::vector<RimNode>> rim_ring_at(const CageRim& rim, const At& at, bool wraps_u, double w0,
                                                double period, double a, double on_rim_tol) {
  constexpr int kSamples = 512;
  std::vector<Vec3> line;
  Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::infinity()};
  Vec3 hi{-lo[0], -lo[1], -lo[2]};
  for (int k = 0; k <= kSamples; ++k) {
    const double w = w0 + period * k / kSamples;
    const auto p = wraps_u ? at(w, a) : at(a, w);
    if (!p) return std::nullopt;
    line.push_back(*p);
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], (*p)[c]);
      hi[c] = std::max(hi[c], (*p)[c]);
    }
  }
  struct Near {
    double w;
    std::size_t r;
    double d;
  };
  std::vector<Near> near;
  for (std::size_t r = 0; r < rim.points.size(); ++r) {
    const Vec3& p = rim.points[r];
    const double tol = _on_edge_tol(on_rim_tol, rim.spacing[r]);
    bool inside = true;
    for (int c = 0; c < 3; ++c) inside = inside && p[c] >= lo[c] - tol && p[c] <= hi[c] + tol;
    if (!inside) continue;
    double best = std::numeric_limits<double>::infinity(), w = 0.0;
    for (std::size_t k = 1; k < line.size(); ++k) {
      const Vec3 q = _closest_point_on_segment3(p, line[k - 1], line[k]);
      const double d = _dist(p, q);
      if (d < best) {
        best = d;
        const double span = _dist(line[k - 1], line[k]);
        const double f = span > 0.0 ? _dist(line[k - 1], q) / span : 0.0;
        w = w0 + period * (static_cast<double>(k - 1) + f) / kSamples;
      }
    }
    if (best <= tol) near.push_back({w, r, best});
  }
  // Of rim points at one place round the wrap, the one nearest the face's rim: an unwelded
  // seam's next row lies within a step's fraction of the rim too, but it is no rim point there.
  std::sort(near.begin(), near.end(), [](const Near& x, const Near& y) { return x.w < y.w; });
  const double step = period / kSamples;
  std::vector<Near> kept;
  for (const Near& c : near) {
    if (!kept.empty() && c.w - kept.back().w < step) {
      if (c.d < kept.back().d) kept.back() = c;
      continue;
    }
    kept.push_back(c);
  }
  if (kept.size() > 1 && kept.front().w + period - kept.back().w < step) {
    if (kept.back().d < kept.front().d) kept.front() = kept.back();
    kept.pop_back();
  }
  std::vector<std::pair<double, std::size_t>> found;
  for (const Near& c : kept) found.emplace_back(c.w, c.r);
  std::vector<RimNode> ring;
  if (found.size() < 3) return ring;
  std::sort(found.begin(), found.end());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::size_t a = found[i].second, b = found[(i + 1) % found.size()].second;
    if (!rim.edges.count({std::min(a, b), std::max(a, b)})) return std::vector<RimNode>{};
  }
  for (const auto& [w, r] : found) ring.push_back(RimNode{w, rim.points[r]});
  return ring;
}

// The two ends' rings partnered: the high ring turned to start at the point nearest in parameter
// to the low ring's first, each parameter taken within half a turn of its partner's. Where one
// end is not ringed, it takes the other's parameters with no points of its own.
std::optional<RimRings> partnered_rings(const std::vector<RimNode>& low, const std::vector<RimNode>& high,
                                        double period) {
  auto bare = [](const std::vector<RimNode>& ring) {
    std::vector<RimNode> out;
    for (const RimNode& n : ring) out.push_back(RimNode{n.w, std::nullopt});
    return out;
  };
  if (high.empty()) return RimRings{low, bare(low)};
  if (low.empty()) return RimRings{bare(high), high};
  if (low.size() != high.size()) return std::nullopt;
  const std::size_t m = low.size();
  auto gap = [&](double x, double y) {
    const double d = std::fmod(std::abs(x - y), period);
    return std::min(d, period - d);
  };
  std::size_t shift = 0;
  for (std::size_t i = 1; i < m; ++i)
    if (gap(high[i].w, low.front().w) < gap(high[shift].w, low.front().w)) shift = i;
  RimRings out{low, {}};
  for (std::size_t i = 0; i < m; ++i) {
    RimNode n = high[(i + shift) % m];
    const double base = low[i].w;
    n.w = base + std::remainder(n.w - base, period);
    out.second.push_back(n);
  }
  return out;
}

// The rim points of `rim` (cages built before the face) that ring one end of a face wrapped round
// in one direction: the points within the on-rim tolerance (or a twentieth of the rim's step
// there) of the face's iso-line at that end, when they go all the way round it joined by rim
// edges. Where one end is ringed, the other end's columns take the same parameters; where both
// are, with as many points each, the points are partnered in their order round the wrap from the
// pair nearest in parameter. No value where neither end is ringed or the two counts differ.
template <class At>
std::optional<RimRings> rim_rings(const CageRim& rim, const At& at, bool wraps_u, double u0, double u1, double v0,
                                  double v1, double on_rim_tol) {
  const double w0 = wraps_u ? u0 : v0, w1 = wraps_u ? u1 : v1;
  const double period = w1 - w0;
  const double a0 = wraps_u ? v0 : u0, a1 = wraps_u ? v1 : u1;
  const auto low = rim_ring_at(rim, at, wraps_u, w0, period, a0, on_rim_tol);
  const auto high = rim_ring_at(rim, at, wraps_u, w0, period, a1, on_rim_tol);
  if (!low || !high || (low->empty() && high->empty())) return std::nullopt;
  return partnered_rings(*low, *high, period);
}

// A face's lattice between its two ringed ends: round the wrap, the columns run from each rim
// point of one end to its partner at the other, their parameters blended along the face; the
// rims' own points are the end rows. `along` cells along the face; the rows run round the wrap
// where `wraps_u`, the columns otherwise.
template <class At>
std::optional<PointGrid> lattice_on_rim_rings(const RimRings& rings, const At& at, bool wraps_u, double u0, double u1,
                                              double v0, double v1, std::int64_t along) {
  const double w0 = wraps_u ? u0 : v0, period = wraps_u ? u1 - u0 : v1 - v0;
  const double a0 = wraps_u ? v0 : u0, a1 = wraps_u ? v1 : u1;
  const std::size_t m = rings.first.size();
  std::vector<std::vector<Vec3>> lines(static_cast<std::size_t>(along) + 1, std::vector<Vec3>(m + 1));
  for (std::int64_t k = 0; k <= along; ++k) {
    const double f = static_cast<double>(k) / static_cast<double>(along);
    for (std::size_t c = 0; c < m; ++c) {
      const RimNode& a = rings.first[c];
      const RimNode& b = rings.second[c];
      std::optional<Vec3> p;
      if (k == 0 && a.point) p = a.point;
      else if (k == along && b.point) p = b.point;
      else {
        double w = a.w + (b.w - a.w) * f - w0;
        w = w0 + (w - period * std::floor(w / period));
        const double t = a0 + (a1 - a0) * f;
        p = wraps_u ? at(w, t) : at(t, w);
      }
      if (!p) return std::nullopt;
      lines[static_cast<std::size_t>(k)][c] = *p;
    }
    lines[static_cast<std::size_t>(k)][m] = lines[static_cast<std::size_t>(k)][0];
  }
  if (wraps_u) return lines;
  PointGrid grid(m + 1, std::vector<Vec3>(static_cast<std::size_t>(along) + 1));
  for (std::size_t k = 0; k < lines.size(); ++k)
    for (std::size_t c = 0; c <= m; ++c) grid[c][k] = lines[k][c];
  return grid;
}

// The face's straight parameter lattice of nu x nv cells over [u0, u1] x [v0, v1].
template <class At>
std::optional<PointGrid> parameter_lattice(const At& at, double u0, double u1, double v0, double v1, std::int64_t nu,
                                           std::int64_t nv) {
  PointGrid grid;
  for (std::int64_t j = 0; j <= nv; ++j) {
    std::vector<Vec3> row;
    for (std::int64_t i = 0; i <= nu; ++i) {
      const auto p = at(u0 + (u1 - u0) * static_cast<double>(i) / static_cast<double>(nu),
                        v0 + (v1 - v0) * static_cast<double>(j) / static_cast<double>(nv));
      if (!p) return std::nullopt;
      row.push_back(*p);
    }
    grid.push_back(std::move(row));
  }
  return grid;
}

// Whether the middle of every cell of the nu x nv lattice over [u0, u1] x [v0, v1] lies on the
// face of `ev`. A hole the kernel keeps in the outer loop where the seam runs through it (a
// branch's bore across a pipe's seam), or a rim that bulges into the box (a bore's stub ending
// on the saddle where it meets another bore), takes a part of the box a few cells across: a
// coarser probe of the box steps over it, and the lattice's cells there lie off the face,
// through the cages of the faces beside it.
bool box_cells_on_face(const platform::Ptr<platform::SurfaceEvaluator>& ev, double u0, double u1, double v0,
                       double v1, std::int64_t nu, std::int64_t nv) {
  for (std::int64_t i = 0; i < nu; ++i)
    for (std::int64_t j = 0; j < nv; ++j) {
      const double u = u0 + (u1 - u0) * (static_cast<double>(i) + 0.5) / static_cast<double>(nu);
      const double v = v0 + (v1 - v0) * (static_cast<double>(j) + 0.5) / static_cast<double>(nv);
      if (!ev->isParameterOnFace(platform::Point2D::create(u, v))) return false;
    }
  return true;
}

// Whether a row of the grid, or a column of it, is shorter than `shortest` all along.
bool has_collapsed_line(const PointGrid& grid, double shortest) {
  for (std::size_t j = 0; j < grid.size(); ++j) {
    double row = 0.0;
    for (std::size_t i = 1; i < grid[j].size(); ++i) row += _dist(grid[j][i - 1], grid[j][i]);
    if (row < shortest) return true;
  }
  if (grid.empty()) return false;
  for (std::size_t i = 0; i < grid.back().size(); ++i) {
    double column = 0.0;
    for (std::size_t k = 1; k < grid.size(); ++k) column += _dist(grid[k - 1][i], grid[k][i]);
    if (column < shortest) return true;
  }
  return false;
}

const char* const kLatticeOnRims = "wrapped face parameter lattice on the rims beside it";

// A face wrapped round (a tube between two rims, a full cylinder band): its evaluator, its
// parameter box, and the lengths of its middle parameter lines across it.
struct WrappedBox {
  platform::Ptr<platform::SurfaceEvaluator> ev;
  double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
  double lu = 0.0, lv = 0.0;
  std::optional<Vec3> at(double u, double v) const {
    platform::Ptr<platform::Point3D> p;
    if (!ev->getPointAtParameter(platform::Point2D::create(u, v), p) || !p) return std::nullopt;
    return Vec3{p->x(), p->y(), p->z()};
  }
};

// Whether the face is the whole box, as an nu x nv lattice over it sees it: no trim inside it,
// and no hole unless its outer loop runs round the box's border (a wrapped wall with a slot in
// it), whose holes the lattice fills as a perimeter grid fills them.
bool covers_box(const platform::Ptr<platform::BRepFace>& face, const WrappedBox& b, std::int64_t nu, std::int64_t nv) {
  return outer_loop_on_box_border(face, b.u0, b.u1, b.v0, b.v1) || box_cells_on_face(b.ev, b.u0, b.u1, b.v0, b.v1, nu, nv);
}

std::optional<WrappedBox> wrapped_box(const platform::Ptr<platform::BRepFace>& face) {
  WrappedBox b;
  b.ev = face->evaluator();
  if (!b.ev || !(b.ev->isClosedInU() || b.ev->isClosedInV())) return std::nullopt;
  const platform::Ptr<platform::BoundingBox2D> box = b.ev->parametricRange();
  if (!box || !box->minPoint() || !box->maxPoint()) return std::nullopt;
  b.u0 = box->minPoint()->x(), b.u1 = box->maxPoint()->x(), b.v0 = box->minPoint()->y(), b.v1 = box->maxPoint()->y();
  const double u0 = b.u0, u1 = b.u1, v0 = b.v0, v1 = b.v1;
  if (!(u1 > u0) || !(v1 > v0) || !std::isfinite(u1 - u0) || !std::isfinite(v1 - v0)) return std::nullopt;
  auto length = [&](bool along_u) {
    double sum = 0.0;
    std::optional<Vec3> last;
    for (int k = 0; k <= 64; ++k) {
      const double t = k / 64.0;
      const auto p = along_u ? b.at(u0 + (u1 - u0) * t, 0.5 * (v0 + v1)) : b.at(0.5 * (u0 + u1), v0 + (v1 - v0) * t);
      if (!p) return -1.0;
      if (last) sum += _dist(*last, *p);
      last = p;
    }
    return sum;
  };
  b.lu = length(true), b.lv = length(false);
  if (!(b.lu > 0.0) || !(b.lv > 0.0)) return std::nullopt;
  return b;
}

// The cells of the face's lattice across u and across v: about as many as the perimeter grid
// asks (u_div + v_div round the box's perimeter), none more than the face's division cap, and an
// even count round the wrap, which a cage meeting it on its rim as a ring of quads needs.
std::pair<std::int64_t, std::int64_t> lattice_counts(const WrappedBox& b, std::int64_t u_div, std::int64_t v_div,
                                                     std::int64_t max_face_div) {
  const double cell = (b.lu + b.lv) / static_cast<double>(std::max<std::int64_t>(4, u_div + v_div));
  const std::int64_t cap = std::max<std::int64_t>(8, max_face_div);
  auto count = [&](double len, bool wraps) {
    return wraps ? std::clamp<std::int64_t>(2 * std::llround(0.5 * len / cell), 4, cap - cap % 2)
                 : std::clamp<std::int64_t>(std::llround(len / cell), 1, cap);
  };
  return {count(b.lu, b.ev->isClosedInU()), count(b.lv, b.ev->isClosedInV())};
}

// The lattice of a face that covers its whole parameter box and wraps round in one direction
// (a tube between two rims, a full cylinder band): straight parameter lines, the two seam sides
// evaluated at the same parameters so they coincide, about as many cells as the perimeter grid
// asks (u_div + v_div round the box's perimeter), an even number of them round the wrap. No
// value for any other face.
std::optional<FallbackGrid> wrapped_face_grid(const platform::Ptr<platform::BRepFace>& face, std::int64_t u_div,
                                              std::int64_t v_div, std::int64_t max_face_div, double tol,
                                              const CageRim* rim, double on_rim_tol) {
  const std::optional<WrappedBox> b = wrapped_box(face);
  if (!b) return std::nullopt;
  const platform::Ptr<platform::SurfaceEvaluator>& ev = b->ev;
  const double u0 = b->u0, u1 = b->u1, v0 = b->v0, v1 = b->v1, lu = b->lu, lv = b->lv;
  auto at = [&](double u, double v) { return b->at(u, v); };
  std::int64_t nu = 0, nv = 0;
  std::tie(nu, nv) = lattice_counts(*b, u_div, v_div, max_face_div);
  if (!covers_box(face, *b, nu, nv)) return std::nullopt;
  FallbackGrid g;
  const std::optional<RimRings> rings =
      rim && (ev->isClosedInU() != ev->isClosedInV()) ? rim_rings(*rim, at, ev->isClosedInU(), u0, u1, v0, v1, on_rim_tol)
                                                       : std::nullopt;
  std::optional<PointGrid> grid;
  if (rings) {
    const bool wraps_u = ev->isClosedInU();
    grid = lattice_on_rim_rings(*rings, at, wraps_u, u0, u1, v0, v1, wraps_u ? nv : nu);
    (wraps_u ? nu : nv) = static_cast<std::int64_t>(rings->first.size());
  } else {
    grid = parameter_lattice(at, u0, u1, v0, v1, nu, nv);
  }
  if (!grid) return std::nullopt;
  g.grid = std::move(*grid);
  // A row or column drawn together into a point (a sphere's pole) is no lattice of quads.
  if (has_collapsed_line(g.grid, DEGENERATE_GRID_LINE_FRACTION * (lu + lv))) return std::nullopt;
  g.reverse = _perimeter_grid_reverse(face, g.grid, g.grid.front(), tol);
  g.info.grid_u = nu;
  g.info.grid_v = nv;
  g.info.boundary_pts = 2 * (nu + nv);
  g.info.method = rings ? kLatticeOnRims : "wrapped face parameter lattice";
  return g;
}

// The band of a face wrapped round one way whose two rims the cages of `rim` ring with different
// counts (each cage beside it has divided its own rim its own way): it goes over from one count
// to the other in one row, with as many cells along it as the face's lattice would have. No
// value where the face is no such band, an end is not ringed or the counts cannot meet.
std::optional<zve::QuadMesh> band_between_rim_rings(const platform::Ptr<platform::BRepFace>& face, std::int64_t u_div,
                                                    std::int64_t v_div, std::int64_t max_face_div, const CageRim& rim,
                                                    double on_rim_tol) {
  const std::optional<WrappedBox> b = wrapped_box(face);
  if (!b || b->ev->isClosedInU() == b->ev->isClosedInV()) return std::nullopt;
  const bool wraps_u = b->ev->isClosedInU();
  auto at = [&](double u, double v) { return b->at(u, v); };
  const double w0 = wraps_u ? b->u0 : b->v0, period = wraps_u ? b->u1 - b->u0 : b->v1 - b->v0;
  const double a0 = wraps_u ? b->v0 : b->u0, a1 = wraps_u ? b->v1 : b->u1;
  const auto low = rim_ring_at(rim, at, wraps_u, w0, period, a0, on_rim_tol);
  const auto high = rim_ring_at(rim, at, wraps_u, w0, period, a1, on_rim_tol);
  if (!low || !high || low->size() < 3 || high->size() < 3 || low->size() == high->size()) return std::nullopt;
  auto nodes = [](const std::vector<RimNode>& ring) {
    std::vector<BandNode> out;
    for (const RimNode& n : ring)
      if (n.point) out.push_back(BandNode{n.w, *n.point});
    return out;
  };
  const auto [nu, nv] = lattice_counts(*b, u_div, v_div, max_face_div);
  const std::int64_t along = std::max<std::int64_t>(2, wraps_u ? nv : nu);
  const std::int64_t round = static_cast<std::int64_t>(std::max(low->size(), high->size()));
  if (!covers_box(face, *b, wraps_u ? round : along, wraps_u ? along : round)) return std::nullopt;
  const BandSurface surface = [&](double w, double a) {
    w = w0 + (w - w0) - period * std::floor((w - w0) / period);
    return wraps_u ? b->at(w, a) : b->at(a, w);
  };
  return transition_band(nodes(*low), nodes(*high), period, a0, a1, along, surface);
}

// The hole loops of `face` that its grid fills and that the rims of `rim` lie on (two rim points
// or more within `on_rim_tol` of the loop): a wrapped wall's slot that another selected face
// stands in. A loop along the grid's border (a rim of the grid itself) fills nothing. Each loop
// finely sampled from the face's edges, no repeated end point.
std::vector<std::vector<Vec3>> walled_filled_holes(const platform::Ptr<platform::BRepFace>& face, const PointGrid& grid,
                                                   const CageRim& rim, double on_rim_tol, double tol) {
  const auto loops = face ? face->loops() : nullptr;
  if (!loops || loops->count() < 2 || grid.size() < 2 || grid.front().size() < 2 || rim.points.empty()) return {};
  std::vector<std::vector<Vec3>> border{grid.front(), grid.back(), {}, {}};
  for (const auto& row : grid) {
    border[2].push_back(row.front());
    border[3].push_back(row.back());
  }
  const RegionPerimeter per = _region_perimeter_loop({face}, 120.0, std::max(tol, SAMPLING_TOLERANCE_FLOOR));
  std::vector<std::vector<Vec3>> out;
  for (const std::vector<Vec3>& loop : per.loops) {
    if (loop.size() < 3) continue;
    std::vector<Vec3> closed = loop;
    closed.push_back(loop.front());
    const double length = _polyline_length3(closed);
    double off_border = 0.0;
    for (const Vec3& p : loop) {
      double d = std::numeric_limits<double>::infinity();
      for (const auto& side : border) d = std::min(d, _point_polyline_distance3(p, side));
      off_border += d;
    }
    // A grid's rim follows its loop by chords, so a loop counts as the rim while it keeps within
    // a twentieth of its length of the border on average.
    if (off_border / static_cast<double>(loop.size()) <= std::max(on_rim_tol, 0.05 * length)) continue;
    std::size_t on = 0;
    for (const Vec3& p : rim.points)
      if (_point_polyline_distance3(p, closed) <= on_rim_tol && ++on >= 2) break;
    if (on >= 2) out.push_back(loop);
  }
  return out;
}

// The grid `g` of a face as the quads a builder like `built` takes from it, grid points at one
// place (a wrapped lattice's seam) one vertex.
zve::QuadMesh grid_mesh(const FallbackGrid& g, const QuadObjBuilder& built, double tol) {
  QuadObjBuilder scratch(std::max(built._tol, WELD_TOLERANCE));
  _builder_add_complete_grid_checked(scratch, "grid", g.grid, g.reverse, tol);
  zve::QuadMesh mesh;
  for (const CagePoint& p : scratch.vertices) mesh.add_point(zve::Vec3{p[0], p[1], p[2]});
  for (const auto& entry : scratch.quads) {
    const QuadIds& q = entry.second;
    mesh.add_quad(static_cast<int>(q[0] - 1), static_cast<int>(q[1] - 1), static_cast<int>(q[2] - 1),
                  static_cast<int>(q[3] - 1));
  }
  return mesh;
}

// The edges of `mesh` that one quad only uses, as pairs of vertex positions.
std::vector<std::pair<int, int>> open_edges(const zve::QuadMesh& mesh) {
  std::map<std::pair<int, int>, int> uses;
  for (const zve::Quad& q : mesh.quads)
    for (int k = 0; k < 4; ++k) ++uses[std::minmax(q[k], q[(k + 1) % 4])];
  std::vector<std::pair<int, int>> out;
  for (const auto& [edge, count] : uses)
    if (count == 1) out.push_back(edge);
  return out;
}

double open_length(const zve::QuadMesh& mesh) {
  double length = 0.0;
  for (const auto& [a, b] : open_edges(mesh)) length += zve::_dist(mesh.verts[a], mesh.verts[b]);
  return length;
}

// Whether a rim point of `rim` lies within `reach` of an open edge of `mesh` and beyond it of
// both the edge's ends: a cage built before lies on the patch's rim, and the patch has no
// vertex where that cage has one.
bool rim_points_inside_open_edges(const zve::QuadMesh& mesh, const CageRim& rim, double reach) {
  for (const auto& [a, b] : open_edges(mesh))
    for (const Vec3& p : rim.points)
      if (_point_polyline_distance3(p, {mesh.verts[a], mesh.verts[b]}) <= reach && _dist(p, mesh.verts[a]) > reach &&
          _dist(p, mesh.verts[b]) > reach)
        return true;
  return false;
}

// `rim` without its points within `reach` of the edges `face` shares with a face that has holes:
// such a face (a flat ring round a tube's end) is built again after the closed regions, its
// outer rim taking the vertices of their patches there, and its cage as first built gives way.
CageRim rim_off_holed_neighbours(const platform::Ptr<platform::BRepFace>& face, const CageRim& rim, double reach) {
  std::vector<std::vector<Vec3>> shared;
  absorb_failure([&] {
    const auto edges = face->edges();
    for (std::size_t e = 0; edges && e < edges->count(); ++e) {
      const auto edge = edges->item(e);
      const auto beside = edge ? edge->faces() : nullptr;
      for (std::size_t f = 0; beside && f < beside->count(); ++f) {
        const auto other = beside->item(f);
        if (!other || other->tempId() == face->tempId() || !face_has_holes(other)) continue;
        shared.push_back(_sample_edge_3d(edge, 64));
        break;
      }
    }
  });
  if (shared.empty()) return rim;
  CageRim out;
  std::vector<std::optional<std::size_t>> kept(rim.points.size());
  for (std::size_t i = 0; i < rim.points.size(); ++i) {
    const Vec3& p = rim.points[i];
    if (std::any_of(shared.begin(), shared.end(),
                    [&](const std::vector<Vec3>& line) { return _point_polyline_distance3(p, line) <= reach; }))
      continue;
    kept[i] = out.points.size();
    out.points.push_back(p);
    out.spacing.push_back(rim.spacing[i]);
  }
  for (const auto& [a, b] : rim.edges)
    if (kept[a] && kept[b]) out.edges.emplace(std::min(*kept[a], *kept[b]), std::max(*kept[a], *kept[b]));
  return out;
}

}  // namespace

bool face_has_holes(const platform::Ptr<platform::BRepFace>& face) {
  return absorb_failure(
      [&] {
        const auto loops = face ? face->loops() : nullptr;
        return loops && loops->count() > 1;
      },
      true);
}

bool _grid_crosses_itself(const FallbackGrid& g, const QuadObjBuilder& built, double tol) {
  return absorb_failure(
      [&] {
        QuadObjBuilder scratch(std::max(built._tol, WELD_TOLERANCE));
        _builder_add_complete_grid_checked(scratch, "grid", g.grid, g.reverse, tol);
        const zve::SelfIntersectionReport report = cage_crossings(scratch, 1);
        return report.truncated || !report.intersections.empty() || !report.self_crossing_quads.empty();
      },
      false);
}

namespace {

// The grid `g` of a face as a quad mesh with the walled holes `holes` cut open and ringed to the
// rim vertices of the cage `built`, or no value when a hole cannot be opened so (the grid then
// goes in whole, as it did). Grid points at one place (a wrapped lattice's seam) are one vertex.
std::optional<zve::QuadMesh> grid_with_open_holes(const FallbackGrid& g, const std::vector<std::vector<Vec3>>& holes,
                                                  const QuadObjBuilder& built, double tol, double on_rim_tol,
                                                  const std::string& label) {
  zve::QuadMesh mesh = grid_mesh(g, built, tol);
  try {
    const std::vector<OpenedHole> opened =
        _open_walled_holes(mesh, nullptr, nullptr, nullptr, holes, BuiltCages{&built, nullptr}, on_rim_tol);
    for (std::size_t h = 0; h < opened.size(); ++h)
      _log(fmt::format("{}: walled hole {} left open / cut quads={} / ring quads={} / rim vertices={} / shared with "
                       "the cages on the rim={}",
                       label, h + 1, opened[h].cut_quads, opened[h].ring_quads,
                       opened[h].rim_vertices, opened[h].shared));
    return mesh;
  } catch (const HoleNotOpened& e) {
    _log(fmt::format("{}: walled hole {} cannot be left open; the face's grid fills it: {}", label, e.hole + 1,
                     e.what()));
    return std::nullopt;
  } catch (...) {
    rethrow_interrupt();
    _log(fmt::format("{}: its walled holes cannot be left open; the face's grid fills them: {}", label,
                     error_message(std::current_exception())));
    return std::nullopt;
  }
}

// Adds `mesh` to `builder` under `group`, its vertices welded as a grid's are; a quad whose
// corners welded together gets four vertices of its own. Returns (quads added, quads that fail
// the cell test with `tol`).
std::pair<long long, long long> add_mesh_welded(QuadObjBuilder& builder, const std::string& group,
                                                const zve::QuadMesh& mesh, double tol) {
  for (const zve::Vec3& v : mesh.verts)
    if (!_finite_pt3(Vec3{v[0], v[1], v[2]})) throw std::invalid_argument("per-face fallback mesh has a point that is not finite");
  std::vector<std::int64_t> ids;
  ids.reserve(mesh.verts.size());
  for (const zve::Vec3& v : mesh.verts) ids.push_back(builder.add_vertex(CagePoint{v[0], v[1], v[2]}));
  long long bad = 0;
  for (const zve::Quad& q : mesh.quads) {
    QuadIds ids4{};
    std::vector<Vec3> pts(4);
    for (int k = 0; k < 4; ++k) {
      ids4[k] = ids.at(static_cast<std::size_t>(q[k]));
      const zve::Vec3& v = mesh.verts.at(static_cast<std::size_t>(q[k]));
      pts[k] = Vec3{v[0], v[1], v[2]};
    }
    if (!_quad_geom_ok(pts, tol)) ++bad;
    std::array<std::int64_t, 4> sorted = ids4;
    std::sort(sorted.begin(), sorted.end());
    if (std::unique(sorted.begin(), sorted.end()) != sorted.end())
      for (int k = 0; k < 4; ++k) ids4[k] = builder.append_vertex(CagePoint{pts[k][0], pts[k][1], pts[k][2]});
    builder.append_quad(group, ids4);
  }
  return {static_cast<long long>(mesh.quads.size()), bad};
}

}  // namespace

std::optional<zve::QuadMesh> drawn_off_built(const zve::QuadMesh& patch, const QuadObjBuilder* builder, double tol,
                                             const std::string& name, bool* still_crossing) {
  if (!builder || builder->quads.empty() || _rim_crossings_with_built(patch, *builder) == 0 ||
      _contract_accepts_beside(*builder, patch, tol))
    return std::nullopt;
  zve::QuadMesh drawn = patch;
  const RimsDrawnOff off = _draw_rims_off_built(drawn, nullptr, *builder, nullptr, 2.0 * tol);
  _log(fmt::format("{}: its patch crosses the patches built before it in {} quad pair(s); "
                   "rim drawn off them: {} / moved vertices={} / largest move={:.4g}cm",
                   name, off.crossings_before, off.crossings_after == 0 ? "clear" : "still crossing",
                   off.moved_vertices, off.largest_move));
  if (off.crossings_after > 0 || off.moved_vertices == 0) {
    if (still_crossing) *still_crossing = true;
    return std::nullopt;
  }
  return drawn;
}

namespace {

// The rings that the cages of `rim` lay all the way round the two ends of a face wrapped round
// one way (none for a face of another shape).
TubeRimRings tube_rim_rings(const platform::Ptr<platform::BRepFace>& face, const CageRim& rim, double on_rim_tol) {
  TubeRimRings out;
  if (rim.points.empty()) return out;
  const std::optional<WrappedBox> b = wrapped_box(face);
  if (!b || b->ev->isClosedInU() == b->ev->isClosedInV()) return out;
  const bool wraps_u = b->ev->isClosedInU();
  const auto at = [&](double u, double v) { return b->at(u, v); };
  const double w0 = wraps_u ? b->u0 : b->v0, period = wraps_u ? b->u1 - b->u0 : b->v1 - b->v0;
  for (auto [end, into] : {std::pair{wraps_u ? b->v0 : b->u0, &out.first}, std::pair{wraps_u ? b->v1 : b->u1, &out.second}})
    if (const auto ring = rim_ring_at(rim, at, wraps_u, w0, period, end, on_rim_tol))
      for (const RimNode& n : *ring)
        if (n.point) into->push_back(TubeRimVertex{n.w, *n.point});
  return out;
}

}  // namespace

std::optional<zve::QuadMesh> _windowed_tube_patch(const platform::Ptr<platform::BRepFace>& face, std::int64_t u_div,
                                                  std::int64_t v_div, std::int64_t max_face_div, double fit_tol_cm,
                                                  const QuadObjBuilder* beside, const std::string& name,
                                                  const CageRim* rims) {
  const double area = absorb_failure([&] { return face ? face->area() : 0.0; }, 0.0);
  if (!(area > 0.0)) return std::nullopt;
  const double cell = std::sqrt(area / static_cast<double>(std::max<std::int64_t>(2, u_div) * std::max<std::int64_t>(2, v_div)));
  const double on_rim_tol = std::max(4.0 * std::max(fit_tol_cm, SURFACE_TOLERANCE_FLOOR), EDGE_TOLERANCE_FLOOR);
  const TubeRimRings rings = rims ? tube_rim_rings(face, *rims, on_rim_tol) : TubeRimRings{};
  std::optional<zve::QuadMesh> tube =
      _windowed_tube_cage(face, cell, std::max<std::int64_t>(8, max_face_div), fit_tol_cm, &rings, on_rim_tol);
  if (!tube) return std::nullopt;
  if (std::optional<zve::QuadMesh> drawn = drawn_off_built(*tube, beside, fit_tol_cm, name)) tube = std::move(drawn);
  return tube;
}

std::int64_t _append_checked_cage(QuadObjBuilder& builder, const std::string& group, const zve::QuadMesh& cage) {
  for (const zve::Vec3& v : cage.verts)
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
      throw std::runtime_error("per-face fallback produced no usable quads");
  const std::int64_t base = static_cast<std::int64_t>(builder.vertices.size());
  for (const zve::Vec3& v : cage.verts) builder.append_vertex(CagePoint{v[0], v[1], v[2]});
  for (const zve::Quad& q : cage.quads)
    builder.append_quad(group, QuadIds{base + q[0] + 1, base + q[1] + 1, base + q[2] + 1, base + q[3] + 1});
  const std::int64_t qn = static_cast<std::int64_t>(cage.quads.size());
  if (qn <= 0) throw std::runtime_error("per-face fallback produced no usable quads");
  return qn;
}

bool _lattice_where_grid_overlaps(const platform::Ptr<platform::BRepFace>& face, FallbackGrid& grid,
                                  std::int64_t u_div, std::int64_t v_div, std::int64_t max_face_div, double tol,
                                  const std::function<CageRim()>& rims_beside, double on_rim_tol) {
  if (!grid_overlaps_itself(grid.grid, grid.reverse)) return false;
  const std::optional<CageRim> rim = rims_beside ? std::optional<CageRim>(rims_beside()) : std::nullopt;
  std::optional<FallbackGrid> wrapped =
      wrapped_face_grid(face, u_div, v_div, max_face_div, tol, rim ? &*rim : nullptr, on_rim_tol);
  // A lattice on the rims beside it that folds or laps over itself gives way to the plain one.
  if (wrapped && rim && (grid_overlaps_itself(wrapped->grid, wrapped->reverse) || _grid_fold_count(wrapped->grid, tol).first > 0))
    wrapped = wrapped_face_grid(face, u_div, v_div, max_face_div, tol, nullptr, on_rim_tol);
  if (!wrapped) return false;
  grid = std::move(*wrapped);
  return true;
}

bool _lattice_on_rims_beside(const platform::Ptr<platform::BRepFace>& face, FallbackGrid& grid, std::int64_t u_div,
                             std::int64_t v_div, std::int64_t max_face_div, double tol,
                             const std::function<CageRim()>& rims_beside, double on_rim_tol) {
  if (!rims_beside) return false;
  // Only a face wrapped round one way has a lattice on a ring of rim points: the rims beside any
  // other face are not asked for.
  const platform::Ptr<platform::SurfaceEvaluator> ev = absorb_failure([&] { return face->evaluator(); },
                                                                      platform::Ptr<platform::SurfaceEvaluator>{});
  if (!ev || ev->isClosedInU() == ev->isClosedInV()) return false;
  const CageRim rim = rims_beside();
  if (rim.points.empty()) return false;
  std::optional<FallbackGrid> wrapped = wrapped_face_grid(face, u_div, v_div, max_face_div, tol, &rim, on_rim_tol);
  if (!wrapped || wrapped->info.method != kLatticeOnRims || grid_overlaps_itself(wrapped->grid, wrapped->reverse) ||
      _grid_fold_count(wrapped->grid, tol).first > 0)
    return false;
  grid = std::move(*wrapped);
  return true;
}

std::pair<long long, long long> _add_face_grid_open_walled(QuadObjBuilder& builder, const std::string& group,
                                                           const platform::Ptr<platform::BRepFace>& face,
                                                           const FallbackGrid& g,
                                                           const std::function<CageRim()>& rims_beside, double tol,
                                                           double on_rim_tol, const std::string& label,
                                                           bool draw_off_opened) {
  const bool holed = rims_beside && absorb_failure(
                                        [&] {
                                          const auto loops = face ? face->loops() : nullptr;
                                          return loops && loops->count() > 1;
                                        },
                                        false);
  if (holed) {
    const std::vector<std::vector<Vec3>> walled = absorb_failure(
        [&] { return walled_filled_holes(face, g.grid, rims_beside(), on_rim_tol, tol); },
        std::vector<std::vector<Vec3>>{});
    if (!walled.empty())
      if (const std::optional<zve::QuadMesh> opened = grid_with_open_holes(g, walled, builder, tol, on_rim_tol, label)) {
        // Along the edges it shares with the cages beside it the patch may cross them as a filled
        // one would (its chords cutting their denser rims): with `draw_off_opened` it is drawn in
        // off them the same way.
        if (draw_off_opened)
          if (const std::optional<zve::QuadMesh> drawn = drawn_off_built(*opened, &builder, tol, label))
            return add_mesh_welded(builder, group, *drawn, tol);
        return add_mesh_welded(builder, group, *opened, tol);
      }
    // Holes that no selected face stands on are filled, and so are walled holes that cannot be
    // opened: where the patch crosses the cages built before it (its chords cutting their denser
    // rims along an edge they share), its rim is drawn in off them as any other face's patch is,
    // when that clears it (a filled hole that crosses the cage standing in it stays as it was).
    if (const std::optional<zve::QuadMesh> drawn = drawn_off_built(grid_mesh(g, builder, tol), &builder, tol, label))
      return add_mesh_welded(builder, group, *drawn, tol);
  }
  return _builder_add_complete_grid_checked(builder, group, g.grid, g.reverse, tol);
}

namespace {

// Moves the node of `grid`'s outline nearest each corner of `face` (an end of one of its edges)
// onto that corner, where it lies nearer it than two fifths of its steps to the outline nodes
// beside it: a grid laid round the outline in equal parts (a wall of more than four edges) sets
// its nodes a little off the corners of the face's rim, where the cages beside it have vertices.
// Returns how many moved; the grid stays as it was when they would fold it or collapse a cell.
std::size_t outline_nodes_onto_corners(const platform::Ptr<platform::BRepFace>& face, PointGrid& grid, double tol) {
  if (grid.size() < 2 || grid.front().size() < 2) return 0;
  const std::size_t nv = grid.size() - 1, nu = grid.front().size() - 1;
  // The outline's nodes in order round it.
  std::vector<std::pair<std::size_t, std::size_t>> ring;
  for (std::size_t i = 0; i < nu; ++i) ring.emplace_back(0, i);
  for (std::size_t j = 0; j < nv; ++j) ring.emplace_back(j, nu);
  for (std::size_t i = nu; i > 0; --i) ring.emplace_back(nv, i);
  for (std::size_t j = nv; j > 0; --j) ring.emplace_back(j, 0);
  auto at = [&](std::size_t k) -> Vec3& { return grid[ring[k % ring.size()].first][ring[k % ring.size()].second]; };
  std::vector<Vec3> corners;
  for (const Vec3& p : _face_corner_points(face))
    if (std::none_of(corners.begin(), corners.end(), [&](const Vec3& c) { return _dist(c, p) <= WELD_TOLERANCE; }))
      corners.push_back(p);
  const PointGrid was = grid;
  std::set<std::size_t> taken;
  for (const Vec3& c : corners) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < ring.size(); ++k)
      if (_dist(at(k), c) < _dist(at(best), c)) best = k;
    const double d = _dist(at(best), c);
    const double step = std::min(_dist(at(best), at(best + 1)), _dist(at(best), at(best + ring.size() - 1)));
    if (!(d > WELD_TOLERANCE) || !(d < 0.4 * step) || !taken.insert(best).second) continue;
    at(best) = c;
  }
  if (taken.empty()) return 0;
  bool whole = _grid_fold_count(grid, tol).first == 0;
  for (std::size_t j = 0; j < nv && whole; ++j)
    for (std::size_t i = 0; i < nu && whole; ++i)
      whole = _quad_geom_ok({grid[j][i], grid[j][i + 1], grid[j + 1][i + 1], grid[j + 1][i]}, tol);
  if (!whole) {
    grid = was;
    return 0;
  }
  return taken.size();
}

// True when every quad of `mesh` passes the cell test with `tol`.
bool every_quad_ok(const zve::QuadMesh& mesh, double tol) {
  return std::all_of(mesh.quads.begin(), mesh.quads.end(), [&](const zve::Quad& q) {
    std::vector<Vec3> pts;
    for (const int v : q) pts.push_back(mesh.verts.at(static_cast<std::size_t>(v)));
    return _quad_geom_ok(pts, tol);
  });
}

// Puts the vertices of `drawn` (`patch` with its rims drawn in off the cages of `builder`) that
// stood on a corner of `face` in `patch` back on that corner, one by one, where the patch still
// passes the cell test with `tol` and the output check beside those cages: the cages that meet at
// a corner of a wall of an open hole (the holed face's ring and the walls beside it) have a vertex
// there, and a wall's vertex drawn in off it leaves theirs on one side only. Returns how many went
// back.
std::size_t corners_back_on_face(const platform::Ptr<platform::BRepFace>& face, const zve::QuadMesh& patch,
                                 zve::QuadMesh& drawn, const QuadObjBuilder& builder, double tol) {
  const std::vector<Vec3> corners = _face_corner_points(face);
  std::size_t back = 0;
  for (std::size_t v = 0; v < patch.verts.size() && v < drawn.verts.size(); ++v) {
    const zve::Vec3& at = patch.verts[v];
    if (!(zve::_dist(at, drawn.verts[v]) > WELD_TOLERANCE) ||
        std::none_of(corners.begin(), corners.end(), [&](const Vec3& c) { return _dist(c, at) <= WELD_TOLERANCE; }))
      continue;
    const zve::Vec3 was = drawn.verts[v];
    drawn.verts[v] = at;
    if (every_quad_ok(drawn, tol) && _contract_accepts_beside(builder, drawn, tol)) {
      ++back;
    } else {
      drawn.verts[v] = was;
    }
  }
  return back;
}

// Grid `g` of a face without holes beside the cages built in `builder`: whether its patch crosses
// them, and where it does, the patch made clear beside them (its rims on their rim vertices, or
// drawn in off them), when that clears it.
struct GridBesideBuilt {
  bool crossing = false;
  bool on_their_rims = false;  // `cleared` meets them on their rim vertices (not drawn in off them)
  std::size_t between = 0;     // and has that many rim vertices of its own on their rims' chords
  std::optional<zve::QuadMesh> cleared;
};

GridBesideBuilt grid_beside_built(const QuadObjBuilder& builder, const FallbackGrid& g, double tol, double on_rim_tol,
                                  const std::string& label) {
  GridBesideBuilt out;
  if (builder.quads.empty()) return out;
  const zve::QuadMesh patch = grid_mesh(g, builder, tol);
  if (_rim_crossings_with_built(patch, builder) == 0) return out;
  zve::QuadMesh taken = patch;
  const CageRim rim = _cage_rim(builder);
  const double reach = _rim_point_reach(patch, on_rim_tol);
  const RimPointsTaken t = _take_rim_points(taken, nullptr, {}, rim.points, nullptr, reach);
  // Its rim vertices between theirs go onto their chords.
  const std::size_t laid = t.taken > 0 ? _lay_rims_on_cage_rims(taken, nullptr, rim, reach) : 0;
  const bool whole = every_quad_ok(taken, tol);
  const bool accepted = t.taken > 0 && whole && _contract_accepts_beside(builder, taken, tol);
  _log(fmt::format("{}: its patch meets the cages built before it; its rims take {} of their rim vertices ({} "
                   "added to them): {}",
                   label, t.taken, t.added, accepted ? "clear" : "not clear"));
  if (accepted) {
    out.cleared = std::move(taken);
    out.on_their_rims = true;
    out.between = laid;
  } else if (std::optional<zve::QuadMesh> drawn = drawn_off_built(patch, &builder, tol, label)) {
    out.cleared = std::move(drawn);
  } else {
    // The output check may still pass the patch as it is beside them.
    out.crossing = !_contract_accepts_beside(builder, patch, tol);
  }
  return out;
}

// The grid of `face` whose sides run along its edges on the rim vertices the cages of `builder`
// have there (with `g`'s cells where no cage lies), as a patch that the output check passes beside
// them; no value where the face has no such grid, or it folds, laps over itself or fails the cell
// test with `tol`.
std::optional<std::pair<FallbackGrid, zve::QuadMesh>> grid_on_built_rims(const QuadObjBuilder& builder,
                                                                         const platform::Ptr<platform::BRepFace>& face,
                                                                         const FallbackGrid& g, double tol,
                                                                         double on_rim_tol, double min_mesh_pitch_cm,
                                                                         const std::string& label) {
  // Its sides that no cage lies on take the grid's cells, or two on a face less than the run's
  // minimum element length across: the grid's rows there would be slivers a small part of a
  // cell of theirs apart.
  const double area = absorb_failure([&] { return face->area(); }, 0.0);
  const bool small = area > 0.0 && std::sqrt(area) < min_mesh_pitch_cm;
  std::optional<FallbackGrid> on = absorb_failure(
      [&] {
        return _grid_on_cage_rims(face, _cage_rim(builder), small ? 2 : g.info.grid_u.value_or(2),
                                  small ? 2 : g.info.grid_v.value_or(2), on_rim_tol, tol, false, true);
      },
      std::optional<FallbackGrid>{});
  if (!on || grid_overlaps_itself(on->grid, on->reverse) || _grid_fold_count(on->grid, tol).first > 0)
    return std::nullopt;
  zve::QuadMesh patch = grid_mesh(*on, builder, tol);
  const bool whole = every_quad_ok(patch, tol);
  const bool accepted = whole && _contract_accepts_beside(builder, patch, tol);
  _log(fmt::format("{}: the grid of its edges on the rim vertices of the cages built before it ({}x{}): {}", label,
                   on->info.grid_u.value_or(0), on->info.grid_v.value_or(0), accepted ? "clear" : "not clear"));
  if (!accepted) return std::nullopt;
  return std::pair{std::move(*on), std::move(patch)};
}

}  // namespace

std::optional<zve::QuadMesh> _band_between_ringed_rims(const platform::Ptr<platform::BRepFace>& face, const CageRim& rims,
                                                       std::int64_t u_div, std::int64_t v_div, std::int64_t max_face_div,
                                                       double tol, double on_rim_tol) {
  if (!face || face_has_holes(face)) return std::nullopt;
  std::optional<zve::QuadMesh> band = absorb_failure(
      [&] {
        std::optional<zve::QuadMesh> on_rings = band_between_rim_rings(face, u_div, v_div, max_face_div, rims, on_rim_tol);
        // Rims of any shape (a boss's wall standing on another wall's window): rung as a strip's.
        if (!on_rings) on_rings = _tube_band_between_ringed_rims(face, u_div, v_div, max_face_div, tol, rims, on_rim_tol);
        return on_rings;
      },
      std::optional<zve::QuadMesh>{});
  if (!band || !every_quad_ok(*band, tol)) return std::nullopt;
  // Its quads wind as the face's normal does, judged by its first quad that passes the cell test.
  for (const zve::Quad& q : band->quads) {
    const PointGrid cell{{band->verts[static_cast<std::size_t>(q[0])], band->verts[static_cast<std::size_t>(q[1])]},
                         {band->verts[static_cast<std::size_t>(q[3])], band->verts[static_cast<std::size_t>(q[2])]}};
    if (!_quad_geom_ok({cell[0][0], cell[0][1], cell[1][1], cell[1][0]}, tol)) continue;
    if (_perimeter_grid_reverse(face, cell, cell.front(), tol))
      for (zve::Quad& r : band->quads) r = zve::Quad{r[3], r[2], r[1], r[0]};
    break;
  }
  return band;
}

std::pair<long long, long long> _add_face_grid_beside_built(QuadObjBuilder& builder, const std::string& group,
                                                           FallbackGrid& g, double tol, double on_rim_tol,
                                                           const std::string& label, const FaceRegrid& regrid,
                                                           const platform::Ptr<platform::BRepFace>& face,
                                                           double min_mesh_pitch_cm) {
  const GridBesideBuilt first = grid_beside_built(builder, g, tol, on_rim_tol, label);
  if (first.cleared && first.on_their_rims && (first.between == 0 || !face))
    return add_mesh_welded(builder, group, *first.cleared, tol);
  // Where its own rims cannot take their rim vertices, or keep vertices of their own between
  // theirs, a grid laid on those vertices from the start meets them on one polyline, where one
  // drawn in off them or coarser would leave a gap between the two rims or touch theirs between
  // their vertices.
  if ((first.cleared || first.crossing) && face)
    if (std::optional<std::pair<FallbackGrid, zve::QuadMesh>> on = grid_on_built_rims(builder, face, g, tol, on_rim_tol, min_mesh_pitch_cm, label)) {
      g = std::move(on->first);
      return add_mesh_welded(builder, group, on->second, tol);
    }
  if (first.cleared) return add_mesh_welded(builder, group, *first.cleared, tol);
  if (first.crossing && regrid) {
    // A face only a few of its cells across, beside cages whose chords cut its curved edges: its
    // rows next to the rim lie nearer the edge than the chords do and turn back over their quads.
    // Coarser grids keep their rows farther in; the finest that goes clear beside them is taken.
    const std::int64_t u0 = g.info.grid_u.value_or(2), v0 = g.info.grid_v.value_or(2);
    for (std::int64_t u = u0, v = v0; u > 2 || v > 2;) {
      u = std::max<std::int64_t>(2, u / 2);
      v = std::max<std::int64_t>(2, v / 2);
      std::optional<FallbackGrid> coarse = regrid(u, v);
      if (!coarse) continue;
      const GridBesideBuilt c =
          grid_beside_built(builder, *coarse, tol, on_rim_tol, fmt::format("{} ({}x{} grid)", label, u, v));
      if (c.crossing) continue;
      _log(fmt::format("{}: its {}x{} grid crosses the cages built before it; a {}x{} grid is laid instead", label,
                       u0, v0, u, v));
      g = std::move(*coarse);
      if (c.cleared) return add_mesh_welded(builder, group, *c.cleared, tol);
      break;
    }
  }
  return _builder_add_complete_grid_checked(builder, group, g.grid, g.reverse, tol);
}

EdgeGridsCall default_edge_grids_call() {
  return [](const platform::Ptr<platform::BRepFace>& face, const CageRim& rim, std::int64_t u_div, std::int64_t v_div,
            double on_rim_tol, double fit_tol_cm) {
    std::vector<FallbackGrid> out;
    if (std::optional<FallbackGrid> g = _grid_on_cage_rims(face, rim, u_div, v_div, on_rim_tol, fit_tol_cm, true)) {
      out.push_back(std::move(*g));
    } else if (const std::optional<std::array<FallbackGrid, 3>> three =
                   _three_edge_grids_on_cage_rims(face, rim, u_div, on_rim_tol, fit_tol_cm)) {
      out.assign(three->begin(), three->end());
    } else if (std::optional<FallbackGrid> round = _round_face_grid_on_cage_rims(face, rim, on_rim_tol, fit_tol_cm)) {
      out.push_back(std::move(*round));
    }
    return out;
  };
}

PerimeterGridCall default_perimeter_grid_call() {
  return [](const platform::Ptr<platform::BRepFace>& face, std::int64_t u_div, std::int64_t v_div,
            std::int64_t samples_per_coedge, double fit_tol_cm, std::int64_t max_face_div, bool allow_mesh_bbox) {
    PerimeterGridResult r = _build_v26_perimeter_uv_coons_grid(
        face, static_cast<double>(u_div), static_cast<double>(v_div), static_cast<double>(samples_per_coedge),
        fit_tol_cm, static_cast<double>(max_face_div), allow_mesh_bbox);
    // A grid that still folds may owe it to the quarters missing the outline's corners: the
    // lattice cut at the corners takes its place when it lies flat, whole and on the face.
    if (_grid_fold_count(r.grid, std::max(fit_tol_cm, SURFACE_TOLERANCE_FLOOR)).first > 0)
      if (std::optional<PerimeterGridResult> split = absorb_failure(
              [&] {
                return _corner_split_perimeter_grid(face, static_cast<double>(u_div), static_cast<double>(v_div),
                                                    static_cast<double>(samples_per_coedge), fit_tol_cm,
                                                    static_cast<double>(max_face_div));
              },
              std::optional<PerimeterGridResult>{})) {
        _log(fmt::format("perimeter grid: the quarters' lattice folds; the lattice cut at the outline's four corners "
                         "({}x{}) is used",
                         split->info.grid_u.value_or(0), split->info.grid_v.value_or(0)));
        split->info.candidates = r.info.candidates;
        r = std::move(*split);
      }
    FallbackGrid g = fallback_grid(r);
    g.info.candidates = r.info.candidates;
    return g;
  };
}

RegionGridCall default_region_grid_call() {
  return [](const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, std::int64_t u_div, std::int64_t v_div,
            std::int64_t samples_per_coedge, double fit_tol_cm, std::int64_t max_face_div, std::int64_t relax_iters,
            double boundary_tol_cm, std::int64_t boundary_auto_max_div, bool lock_internal_seams,
            double internal_seam_lock_tol_cm) {
    RegionBoundaryGrid r = _build_region_boundary_grid(
        comp_faces, static_cast<double>(u_div), static_cast<double>(v_div), static_cast<double>(samples_per_coedge),
        fit_tol_cm, static_cast<double>(max_face_div), static_cast<double>(relax_iters), boundary_tol_cm,
        static_cast<double>(boundary_auto_max_div), lock_internal_seams, internal_seam_lock_tol_cm);
    FallbackGrid g = fallback_grid(r);
    g.info.internal_seams = r.info.internal_seams;
    g.info.internal_seams_locked = r.info.internal_seams_locked;
    return g;
  };
}

bool _is_closed_region_no_perimeter_error(const std::exception_ptr& exc) {
  return error_is<NoOuterPerimeter>(exc);
}

namespace {

// A face's grid whose neighbouring cells face opposite ways, and no other way of laying the face.
class GridFoldsOverItself : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The closed-region fallback of one region: each face laid as a patch of its own, in the first
// of these ways that gives a sound one (a grid on the rims of the cages beside it, the rim bands
// and panel of a tube with a window across its seam, its perimeter grid or parameter lattice, a
// strip closed round a tube's period, a tube's tessellation cut into quads, the six-patch box of
// a closed face). A face none of them serves is recorded as failed; the others go on.
class PerFaceFallbackBuild {
 public:
  PerFaceFallbackBuild(QuadObjBuilder& builder, const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                       std::int64_t region_index, double u_div, double v_div, double samples_per_coedge,
                       double fit_tol_cm, double max_face_div, bool allow_mesh_bbox, const PerimeterGridCall& grid_call,
                       const std::function<CageRim(const QuadObjBuilder&)>& cage_rims,
                       const std::vector<std::size_t>& ringed, const EdgeGridsCall& edge_grids)
      : builder_(builder), faces_(faces), region_index_(region_index), u_div_(u_div), v_div_(v_div),
        samples_per_coedge_(samples_per_coedge), fit_tol_cm_(fit_tol_cm), max_face_div_(max_face_div),
        allow_mesh_bbox_(allow_mesh_bbox), call_(grid_call ? grid_call : default_perimeter_grid_call()),
        edge_grids_(edge_grids ? edge_grids : default_edge_grids_call()), cage_rims_(cage_rims), ringed_(ringed) {}

  PerFaceFallbackResult run() {
    // A patch that would cross those built before it is drawn in off them, unless a face of the
    // region has holes: its patch fills them across the faces that stand on their rims, and such a
    // region is built again face by face, its holes open, when its patches cross.
    const bool holed = std::any_of(faces_.begin(), faces_.end(), face_has_holes);
    drawn_off_ = holed ? nullptr : &builder_;
    for (std::size_t n = 0; n < faces_.size(); ++n) {
      const std::int64_t i = static_cast<std::int64_t>(n) + 1;
      try {
        build_face(n);
      } catch (...) {
        rethrow_interrupt();
        const std::exception_ptr error = std::current_exception();
        const std::string text = error_message(error);
        out_.local_failed.emplace_back(i, text);
        if (error_is<GridFoldsOverItself>(error)) out_.local_folded.push_back(i);
        out_.local_report.push_back(fmt::format("Region {} FaceFallback {}: skipped - {}", region_index_, i, text));
        _log(fmt::format("Region {} FaceFallback {} failed:\n{}", region_index_, i, traceback_text(error)));
      }
    }
    return std::move(out_);
  }

 private:
  // What the ways of laying one face share.
  struct FaceCall {
    std::size_t n = 0;
    std::int64_t i = 0;  // its number in the log, from 1
    std::int64_t ud = 2, vd = 2;
    double tol = 0.0, on_rim_tol = 0.0;
    std::string name, group;
    bool ringed = false;  // a wall of an open hole
  };

  FaceCall face_call(std::size_t n) const {
    FaceCall c;
    c.n = n;
    c.i = static_cast<std::int64_t>(n) + 1;
    c.ud = std::max<std::int64_t>(2, zve::py_int(u_div_));
    c.vd = std::max<std::int64_t>(2, zve::py_int(v_div_));
    c.tol = std::max(fit_tol_cm_, SURFACE_TOLERANCE_FLOOR);
    c.on_rim_tol = std::max(4.0 * c.tol, EDGE_TOLERANCE_FLOOR);
    c.ringed = std::find(ringed_.begin(), ringed_.end(), n) != ringed_.end();
    c.name = fmt::format("Region {} FaceFallback {}", region_index_, c.i);
    c.group = fmt::format("Region_{:03d}_FaceFallback_{:03d}", region_index_, c.i);
    return c;
  }

  void build_face(std::size_t n) {
    const FaceCall c = face_call(n);
    std::vector<FallbackGrid> laid = absorb_failure(
        [&] {
          return edge_grids_(faces_[c.n], cage_rims_ ? cage_rims_(builder_) : _cage_rim(builder_), c.ud, c.vd,
                             c.on_rim_tol, c.tol);
        },
        std::vector<FallbackGrid>{});
    if (laid.size() == 3) {
      add_three_edge_patch(c, laid);
      return;
    }
    if (laid.empty() && band_between_rings(c)) return;
    std::optional<FallbackGrid> on_rims = laid.size() == 1 ? flat(c, std::move(laid.front())) : std::nullopt;
    if (!on_rims && windowed_tube(c)) return;
    FallbackGrid g = on_rims ? std::move(*on_rims)
                             : call_(faces_[n], c.ud, c.vd, std::max<std::int64_t>(4, zve::py_int(samples_per_coedge_)),
                                     c.tol, std::max<std::int64_t>(8, zve::py_int(max_face_div_)), allow_mesh_bbox_);
    std::function<CageRim()> beside;
    if (cage_rims_) beside = [this] { return cage_rims_(builder_); };
    if (_lattice_where_grid_overlaps(faces_[n], g, c.ud, c.vd, zve::py_int(max_face_div_), c.tol, beside, c.on_rim_tol))
      _log(fmt::format("Region {} FaceFallback {}: the perimeter grid overlaps itself at the face's seam; the "
                       "face's parameter lattice ({}x{}) is used",
                       region_index_, c.i, *g.info.grid_u, *g.info.grid_v));
    else if (!on_rims &&
             _lattice_on_rims_beside(faces_[n], g, c.ud, c.vd, zve::py_int(max_face_div_), c.tol, beside, c.on_rim_tol))
      _log(fmt::format("Region {} FaceFallback {}: the face wraps round and a cage beside it rings it; its parameter "
                       "lattice on that cage's rim ({}x{}) is used",
                       region_index_, c.i, *g.info.grid_u, *g.info.grid_v));
    else if (!on_rims && lattice_of_tube(c, g))
      _log(fmt::format("Region {} FaceFallback {}: the face wraps round between two rims; its parameter lattice ({}x{}) "
                       "is used in place of its perimeter grid",
                       region_index_, c.i, *g.info.grid_u, *g.info.grid_v));
    // A wall of an open hole whose grid is not laid on its edges (a loop of more than four
    // edges) has its outline's nodes beside its corners on them: the holed face's ring and the
    // walls beside it meet it there.
    // A lattice on the rims of the cages beside it already has its outline on their vertices.
    if (!on_rims && c.ringed && g.info.method != kLatticeOnRims)
      if (const std::size_t moved = outline_nodes_onto_corners(faces_[n], g.grid, c.tol); moved > 0)
        _log(fmt::format("Region {} FaceFallback {}: {} node(s) of its grid's outline moved onto the face's corners",
                         region_index_, c.i, moved));
    // A grid whose neighbouring cells face opposite ways is folded over itself: as a patch it
    // turns part of the face inside out (the corner cells at a sphere's poles or a cone's apex,
    // which a four-sided grid cannot wrap round), so the face gets none.
    long long folded = _grid_fold_count(g.grid, c.tol).first;
    if (const std::optional<GridFault> fault = on_rims ? std::nullopt : tube_grid_fault(c, g, folded)) {
      if (strip_of_tube(c, *fault, g))
        folded = 0;
      else if (tessellated_tube(c, *fault))
        return;
    } else if (!on_rims && folded == 0) {
      strip_where_seam_slit(c, g);
    }
    if (folded > 0) {
      box_of_closed_face(c, folded);
      return;
    }
    add_grid_patch(c, g, beside);
  }

  // Why a face's grid cannot be its patch as it is, where a way of laying a tube may serve
  // instead: it folds, or (a tube without holes) its cells cross one another without a fold.
  struct GridFault {
    long long folded = 0;  // folded cell pairs; 0 where it crosses itself unfolded
    std::string what() const {
      return folded > 0 ? fmt::format("folds over itself ({} folded cell pair(s))", folded)
                        : std::string("crosses itself without a fold");
    }
    std::string was() const {
      return folded > 0 ? fmt::format("folded {} cell pair(s)", folded) : std::string("crossed itself");
    }
  };

  // The fault of the grid `g` of a face (`folded` of its cell pairs folded). A tube's grid can lap
  // over itself with no cell turned over: along a step of a notched rim, which runs across the
  // grid's rows, the rows starting on it lie almost along it and lean across one another by less
  // than the cell test sees. Its patch then crosses itself in the cage just as a folded one does.
  // A face with holes is left out: its patch is laid with its holes open, which may take the
  // crossing cells away.
  std::optional<GridFault> tube_grid_fault(const FaceCall& c, const FallbackGrid& g, long long folded) const {
    if (folded > 0) return GridFault{folded};
    const bool whole = absorb_failure(
        [&] {
          const auto loops = faces_[c.n]->loops();
          return loops && loops->count() == 1;
        },
        false);
    if (whole && _face_wraps_one_way(faces_[c.n], c.tol) && _grid_crosses_itself(g, builder_, c.tol))
      return GridFault{0};
    return std::nullopt;
  }

  // A face of four edges is laid on them, taking the rim vertices of the cages built before it
  // along them (its own chords would cut through their denser rims), the region's patches
  // among them: patches laid each on its own perimeter divide the edges they share each its own
  // way, and meet in T-junctions and gaps all along them. The grid so laid, unless it folds.
  std::optional<FallbackGrid> flat(const FaceCall& c, FallbackGrid on_rims) const {
    if (grid_overlaps_itself(on_rims.grid, on_rims.reverse) || _grid_fold_count(on_rims.grid, c.tol).first > 0) {
      _log(fmt::format("Region {} FaceFallback {}: the grid on the rims of the cages beside it folds; the face's "
                       "perimeter grid is used",
                       region_index_, c.i));
      return std::nullopt;
    }
    return on_rims;
  }

  // A face of three edges gets three grids from its edges' cuts to its centre, its edges
  // divided as the patches built before it divide them: a four-sided grid of its perimeter
  // would split one edge at a corner of its own, and the patches beside it would meet that
  // edge in T-junctions.
  void add_three_edge_patch(const FaceCall& c, const std::vector<FallbackGrid>& grids) {
    // The three grids as one mesh, their points at one place (the lines they share) one vertex.
    zve::QuadMesh patch;
    std::map<Vec3, int> vertex_at;
    for (const FallbackGrid& g : grids) {
      const zve::QuadMesh part = grid_mesh(g, builder_, c.tol);
      std::vector<int> id(part.verts.size());
      for (std::size_t v = 0; v < part.verts.size(); ++v) {
        const Vec3 p{part.verts[v][0], part.verts[v][1], part.verts[v][2]};
        const auto [it, fresh] = vertex_at.emplace(p, static_cast<int>(patch.verts.size()));
        if (fresh) patch.verts.push_back(part.verts[v]);
        id[v] = it->second;
      }
      for (const zve::Quad& q : part.quads) patch.quads.push_back({id[q[0]], id[q[1]], id[q[2]], id[q[3]]});
    }
    if (std::optional<zve::QuadMesh> drawn = drawn_off_built(patch, drawn_off_, c.tol, c.name, &out_.patches_cross))
      patch = std::move(*drawn);
    const auto [qn, rejected] = add_mesh_welded(builder_, c.group, patch, c.tol);
    ++out_.local_ok;
    out_.local_rejected += rejected;
    const FallbackGridFigures& f = grids.front().info;
    out_.local_report.push_back(fmt::format("Region {} FaceFallback {}: OK / quads={} / grid=3x{}x{} / method={}",
                                            region_index_, c.i, qn, f.grid_u.value_or(0), f.grid_v.value_or(0),
                                            f.method.value_or("")));
  }

  // A cage whose quads were checked as it was made goes in as it is, on vertices of its own,
  // all or none, drawn off the patches built before it where it would cross them.
  std::int64_t add_checked_cage(const FaceCall& c, zve::QuadMesh cage) {
    if (std::optional<zve::QuadMesh> drawn = drawn_off_built(cage, drawn_off_, c.tol, c.name, &out_.patches_cross))
      cage = std::move(*drawn);
    return _append_checked_cage(builder_, c.group, cage);
  }

  // A tube with a window across its seam has no four-sided grid: its perimeter grid folds into
  // bow-ties round the window, or at coarser divisions falls short of the face's curvature.
  // Its two rim bands and the panel between them each have four sides, at the cell size of a
  // ud x vd grid over the face.
  bool windowed_tube(const FaceCall& c) {
    const CageRim rims = cage_rims_ ? cage_rims_(builder_) : _cage_rim(builder_);
    const std::optional<zve::QuadMesh> tube =
        _windowed_tube_patch(faces_[c.n], c.ud, c.vd, zve::py_int(max_face_div_), c.tol, drawn_off_, c.name, &rims);
    if (!tube) return false;
    const std::int64_t qn = _append_checked_cage(builder_, c.group, *tube);
    ++out_.local_ok;
    out_.local_report.push_back(fmt::format(
        "Region {} FaceFallback {}: OK / quads={} / boundaryPts=0 / badCells=0 / folds=0 / method=rim bands and "
        "panel of a tube with a window across its seam",
        region_index_, c.i, qn));
    return true;
  }

  // A tube without holes that no cage beside it rings yet (the first of a turned part's walls to
  // be built) is laid as its parameter lattice rather than its perimeter grid: the lattice's
  // columns follow the face's parameter lines, so its chords keep to the face round the wrap and
  // its seam's two sides coincide, where the grid's quarters of the outline may do neither (a
  // cone's grid stood off it by ten times the tolerance). Replaces `g` where the lattice is sound.
  bool lattice_of_tube(const FaceCall& c, FallbackGrid& g) const {
    if (face_has_holes(faces_[c.n]) || !_face_wraps_one_way(faces_[c.n], c.tol)) return false;
    std::optional<FallbackGrid> lattice = absorb_failure(
        [&] { return wrapped_face_grid(faces_[c.n], c.ud, c.vd, zve::py_int(max_face_div_), c.tol, nullptr, c.on_rim_tol); },
        std::optional<FallbackGrid>{});
    if (!lattice || grid_overlaps_itself(lattice->grid, lattice->reverse) || _grid_fold_count(lattice->grid, c.tol).first > 0)
      return false;
    g = std::move(*lattice);
    return true;
  }

  // A face wrapped round one way between two rims that the cages beside it have divided with
  // different counts: a lattice on either rim would meet the other cage off its vertices, so it
  // is laid as a band going over from one count to the other, on both cages' rim vertices. Taken
  // where each of its quads passes the cell test and it keeps clear of the cages built before it.
  bool band_between_rings(const FaceCall& c) {
    if (!cage_rims_ || face_has_holes(faces_[c.n])) return false;
    const std::optional<CageRim> rims =
        absorb_failure([&] { return std::optional<CageRim>(cage_rims_(builder_)); }, std::optional<CageRim>{});
    std::optional<zve::QuadMesh> band =
        rims ? _band_between_ringed_rims(faces_[c.n], *rims, c.ud, c.vd, zve::py_int(max_face_div_), c.tol, c.on_rim_tol)
             : std::nullopt;
    if (!band) return false;
    if (_rim_crossings_with_built(*band, builder_) > 0 && !_contract_accepts_beside(builder_, *band, c.tol)) return false;
    const auto [qn, bad] = add_mesh_welded(builder_, c.group, *band, c.tol);
    ++out_.local_ok;
    out_.local_report.push_back(fmt::format(
        "Region {} FaceFallback {}: OK / quads={} / boundaryPts=0 / badCells={} / folds=0 / method=band between "
        "the rims beside it going over from one count to the other",
        region_index_, c.i, qn, bad));
    _log(out_.local_report.back());
    return true;
  }

  // A tube whose rims are no parameter lines (a bore's wall cut by the faces round it) folds in
  // any grid of its outline's four sides: cut along its seam into a strip, its columns run from
  // rim to rim and close round its period. Replaces `g` where the strip is sound.
  bool strip_of_tube(const FaceCall& c, const GridFault& fault, FallbackGrid& g) {
    const CageRim beside = cage_rims_ ? cage_rims_(builder_) : _cage_rim(builder_);
    std::optional<FallbackGrid> strip =
        _tube_strip_grid(faces_[c.n], c.ud, c.vd, zve::py_int(max_face_div_), c.tol, &beside, c.on_rim_tol);
    if (!strip || grid_overlaps_itself(strip->grid, strip->reverse) || _grid_fold_count(strip->grid, c.tol).first != 0)
      return false;
    _log(fmt::format("Region {} FaceFallback {}: its grid {}; the face is a tube, laid as a strip closed round its "
                     "period ({}x{})",
                     region_index_, c.i, fault.what(), *strip->info.grid_u, *strip->info.grid_v));
    g = std::move(*strip);
    return true;
  }

  // A tube's perimeter grid whose corners miss the ends of its seam (a bore's stub whose far rim
  // is the saddle where it meets another bore) divides the seam's two sides each its own way,
  // and its patch is slit open all along the seam: a strip closed round its period takes its
  // place where the strip leaves less open (its rims only), is sound, and no cage built before
  // lies on its rims (the faces built after it take the strip's rim vertices).
  void strip_where_seam_slit(const FaceCall& c, FallbackGrid& g) {
    if (face_has_holes(faces_[c.n]) || !_face_wraps_one_way(faces_[c.n], c.tol)) return;
    const CageRim beside =
        rim_off_holed_neighbours(faces_[c.n], cage_rims_ ? cage_rims_(builder_) : _cage_rim(builder_), c.on_rim_tol);
    std::optional<FallbackGrid> strip =
        _tube_strip_grid(faces_[c.n], c.ud, c.vd, zve::py_int(max_face_div_), c.tol, &beside, c.on_rim_tol);
    if (!strip || grid_overlaps_itself(strip->grid, strip->reverse) || _grid_fold_count(strip->grid, c.tol).first != 0)
      return;
    const zve::QuadMesh strip_mesh = grid_mesh(*strip, builder_, c.tol);
    const double grid_open = open_length(grid_mesh(g, builder_, c.tol));
    const double strip_open = open_length(strip_mesh);
    if (!(grid_open > (1.0 + SEAM_SLIT_OPEN_SHARE) * strip_open)) return;
    // The strip divides its rims its own way: where a cage built before lies on them, the grid,
    // whose outline takes the edges' own division as that cage did, stays.
    if (rim_points_inside_open_edges(strip_mesh, beside, c.on_rim_tol)) return;
    _log(fmt::format("Region {} FaceFallback {}: its grid is slit open along the face's seam ({:.4g}cm open against "
                     "{:.4g}cm); the face is a tube, laid as a strip closed round its period ({}x{})",
                     region_index_, c.i, grid_open, strip_open, *strip->info.grid_u, *strip->info.grid_v));
    g = std::move(*strip);
  }

  // A tube whose rims are notched, stepped or met by fins slanting over their notches folds or
  // laps over itself in every four-sided grid, and no strip of columns crosses it once each: its
  // tessellation, each triangle cut into three quads, follows any outline.
  bool tessellated_tube(const FaceCall& c, const GridFault& fault) {
    if (!_face_wraps_one_way(faces_[c.n], c.tol)) return false;
    const std::optional<zve::QuadMesh> cage = _split_triangle_cage(faces_[c.n], c.ud, c.vd, c.tol);
    if (!cage) return false;
    const std::int64_t qn = add_checked_cage(c, *cage);
    ++out_.local_ok;
    out_.local_report.push_back(fmt::format(
        "Region {} FaceFallback {}: OK / quads={} / boundaryPts=0 / badCells=0 / folds=0 / method=tessellation "
        "of a tube, each triangle cut into three quads (its grid {})",
        region_index_, c.i, qn, fault.was()));
    return true;
  }

  // A face that closes on itself (a sphere) folds at its poles in any four-sided grid; the six
  // patches of a box round it have no pole. Each side spans a quarter turn of a face about half
  // the box's mean extent across; its cells are as long as a chord of that radius may be to stay
  // within the tolerance (sagitta h^2 / 8r). Any other face whose grid folds gets none.
  void box_of_closed_face(const FaceCall& c, long long folded) {
    const std::int64_t box_div = closed_face_box_divisions(faces_[c.n], c.tol, zve::py_int(max_face_div_));
    std::optional<zve::QuadMesh> box;
    if (_face_closes_on_itself(faces_[c.n])) box = _closed_face_box_cage(faces_[c.n], box_div, c.tol);
    if (!box)
      throw GridFoldsOverItself(fmt::format("per-face fallback grid folds over itself: {} folded cell pair(s)", folded));
    const std::int64_t qn = add_checked_cage(c, *box);
    ++out_.local_ok;
    out_.local_report.push_back(fmt::format(
        "Region {} FaceFallback {}: OK / quads={} / grid=6x{}x{} / boundaryPts=0 / badCells=0 / offFace=0/0 / "
        "maxDev=0cm / folds=0 / method=six-patch box of a closed face (its four-sided grid folded {} cell "
        "pair(s) at its poles)",
        region_index_, c.i, qn, box_div, box_div, folded));
  }

  // A face of more than four edges laid as its perimeter grid splits its outline into quarters
  // wherever they fall, its corners inside its sides: along a curved edge it shares with a cage
  // built before it (a slot's round end through a tube's wall, its arcs cut in two where they
  // cross the tube's seam), the grid's rim leaves that cage's chords and the two cross. Its four
  // sides instead run between its sharp corners, on that cage's rim vertices: that grid, where it
  // lies flat, every cell passes the cell test and it keeps clear of the cages beside it.
  std::optional<FallbackGrid> grid_between_corners_beside(const FaceCall& c) const {
    std::optional<FallbackGrid> on = absorb_failure(
        [&] {
          return _grid_on_cage_rims(faces_[c.n], cage_rims_ ? cage_rims_(builder_) : _cage_rim(builder_), c.ud, c.vd,
                                    c.on_rim_tol, c.tol, true, true);
        },
        std::optional<FallbackGrid>{});
    if (!on || grid_overlaps_itself(on->grid, on->reverse) || _grid_fold_count(on->grid, c.tol).first > 0)
      return std::nullopt;
    const zve::QuadMesh patch = grid_mesh(*on, builder_, c.tol);
    if (!every_quad_ok(patch, c.tol) || !_contract_accepts_beside(builder_, patch, c.tol)) return std::nullopt;
    _log(fmt::format("{}: the grid of its sides between its corners on the rim vertices of the cages built before it "
                     "({}x{}) keeps clear of them and is used",
                     c.name, on->info.grid_u.value_or(0), on->info.grid_v.value_or(0)));
    return on;
  }

  // The face's grid as its patch: drawn off the patches built before it where it would cross
  // them, else laid with its walled holes open.
  void add_grid_patch(const FaceCall& c, const FallbackGrid& g, const std::function<CageRim()>& beside) {
    long long qn = 0, rejected = 0;
    const zve::QuadMesh patch = grid_mesh(g, builder_, c.tol);
    bool crossing = false;
    std::optional<zve::QuadMesh> drawn = drawn_off_built(patch, drawn_off_, c.tol, c.name, &crossing);
    if (crossing) {
      if (std::optional<FallbackGrid> on_sides = grid_between_corners_beside(c)) {
        add_grid_patch(c, *on_sides, beside);
        return;
      }
      out_.patches_cross = true;
    }
    if (drawn) {
      if (c.ringed)
        if (const std::size_t back = corners_back_on_face(faces_[c.n], patch, *drawn, builder_, c.tol); back > 0)
          _log(fmt::format("{}: {} vertex(es) of its rim drawn in off a corner of the face put back on it", c.name, back));
      std::tie(qn, rejected) = add_mesh_welded(builder_, c.group, *drawn, c.tol);
    } else {
      std::tie(qn, rejected) =
          _add_face_grid_open_walled(builder_, c.group, faces_[c.n], g, beside, c.tol, c.on_rim_tol, c.name);
    }
    if (qn <= 0) throw std::runtime_error("per-face fallback produced no usable quads");
    if (rejected > 0)
      out_.local_report.push_back(fmt::format("Region {} FaceFallback {}: warning - thin quads kept (no holes): {}",
                                              region_index_, c.i, rejected));
    const FallbackGridFigures& f = g.info;
    ++out_.local_ok;
    out_.local_eval_bad += f.bad_cells.value_or(0);
    out_.local_rejected += rejected;
    out_.local_report.push_back(fmt::format(
        "Region {} FaceFallback {}: OK / quads={} / grid={}x{} / boundaryPts={} / badCells={} / offFace={}/{} / "
        "maxDev={:.4g}cm / folds={} / method={}",
        region_index_, c.i, qn, f.grid_u.value_or(zve::py_int(u_div_)), f.grid_v.value_or(zve::py_int(v_div_)),
        f.boundary_pts.value_or(0), f.bad_cells.value_or(0), f.off_face.value_or(0), f.off_sampled.value_or(0),
        f.max_dev.value_or(0.0), f.folds.value_or(0), f.method.value_or("per-face fallback structured boundary grid")));
  }

  QuadObjBuilder& builder_;
  const std::vector<platform::Ptr<platform::BRepFace>>& faces_;
  std::int64_t region_index_;
  double u_div_, v_div_, samples_per_coedge_, fit_tol_cm_, max_face_div_;
  bool allow_mesh_bbox_;
  PerimeterGridCall call_;
  EdgeGridsCall edge_grids_;
  const std::function<CageRim(const QuadObjBuilder&)>& cage_rims_;
  const std::vector<std::size_t>& ringed_;
  const QuadObjBuilder* drawn_off_ = nullptr;
  PerFaceFallbackResult out_;
};

}  // namespace

PerFaceFallbackResult _build_component_per_face_fallback(
    QuadObjBuilder& builder, const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
    std::int64_t region_index, double u_div, double v_div, double samples_per_coedge, double fit_tol_cm,
    double max_face_div, bool allow_mesh_bbox, const PerimeterGridCall& grid_call,
    const std::function<CageRim(const QuadObjBuilder&)>& cage_rims, const std::vector<std::size_t>& ringed,
    const EdgeGridsCall& edge_grids) {
  return PerFaceFallbackBuild(builder, comp_faces, region_index, u_div, v_div, samples_per_coedge, fit_tol_cm,
                              max_face_div, allow_mesh_bbox, grid_call, cage_rims, ringed, edge_grids)
      .run();
}

}  // namespace zr_vx_core
