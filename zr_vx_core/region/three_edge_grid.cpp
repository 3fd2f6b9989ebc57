#include "zr_vx_core/region/three_edge_grid.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "zr_vx_core/host/boundary_grids.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/polyline_primitives.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/edge_line.hpp"
#include "zr_vx_core/region/perimeter_grid.hpp"
#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

namespace {

// Samples of an edge: a half circle's chords stay far inside any tolerance a rim point is taken by.
constexpr int kEdgeSamples = 64;

// The rim point of `rim` nearest `corner` within `tol`, else the corner itself.
Vec3 corner_point(const CageRim& rim, const Vec3& corner, double tol) {
  Vec3 best = corner;
  double nearest = tol;
  for (const Vec3& p : rim.points)
    if (const double d = _dist(p, corner); d <= nearest) {
      nearest = d;
      best = p;
    }
  return best;
}

// The vertices along edge `run` from `first` to `last`: the rim points on it in their order, or
// none where it has none.
std::vector<Vec3> rim_points_along(const EdgeLine& run, const CageRim& rim, double on_rim_tol) {
  std::vector<std::pair<double, Vec3>> on;
  for (std::size_t r = 0; r < rim.points.size(); ++r) {
    const double tol = _on_edge_tol(on_rim_tol, r < rim.spacing.size() ? rim.spacing[r] : 0.0);
    const auto [d, a] = run.project(rim.points[r]);
    if (d <= tol && a > tol && a < run.length() - tol) on.emplace_back(a, rim.points[r]);
  }
  std::sort(on.begin(), on.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<Vec3> out;
  for (const auto& [a, p] : on) out.push_back(p);
  return out;
}

// `h` steps from `from` to `to` on the face, both ends exact.
std::optional<std::vector<Vec3>> line_on_face(const platform::Ptr<platform::SurfaceEvaluator>& ev, const Vec3& from,
                                              const Vec3& to, std::size_t h) {
  std::vector<Vec3> out{from};
  for (std::size_t j = 1; j < h; ++j) {
    const std::optional<Vec3> p = _surface_point_nearest(ev, _add(from, _scale(_sub(to, from), static_cast<double>(j) / static_cast<double>(h))));
    if (!p) return std::nullopt;
    out.push_back(*p);
  }
  out.push_back(to);
  return out;
}

}  // namespace

std::optional<std::array<FallbackGrid, 3>> _three_edge_grids_on_cage_rims(const platform::Ptr<platform::BRepFace>& face,
                                                                         const CageRim& rim, std::int64_t div,
                                                                         double on_rim_tol, double fit_tol_cm) {
  if (!face) return std::nullopt;
  const auto loops = face->loops();
  if (!loops || loops->count() != 1) return std::nullopt;
  const auto coedges = _ordered_coedges(_outer_loop(face));
  if (coedges.size() != 3) return std::nullopt;
  const platform::Ptr<platform::SurfaceEvaluator> ev = face->evaluator();
  if (!ev) return std::nullopt;
  for (std::size_t k = 0; k < 3; ++k)
    if (!coedges[k]->edge() || coedges[k]->edge()->entityToken() == coedges[(k + 1) % 3]->edge()->entityToken())
      return std::nullopt;  // a seam: the face wraps round
  std::array<EdgeLine, 3> runs;
  std::vector<Vec3> outer;
  for (std::size_t k = 0; k < 3; ++k) {
    runs[k].pts = _sample_coedge_uv(coedges[k], ev, kEdgeSamples).pts;
    if (runs[k].pts.size() < 2) return std::nullopt;
    runs[k].arc = _polyline_cumulative_lengths(runs[k].pts);
    if (!(runs[k].length() > 0.0)) return std::nullopt;
    outer.insert(outer.end(), runs[k].pts.begin(), runs[k].pts.end() - 1);
  }
  const double joined = std::max(on_rim_tol, EDGE_TOLERANCE_FLOOR);
  for (std::size_t k = 0; k < 3; ++k)
    if (_dist(runs[k].pts.back(), runs[(k + 1) % 3].pts.front()) > joined) return std::nullopt;

  // The edges' counts. The grid at the corner where edge k meets edge k + 1 runs between the
  // end of edge k and the start of edge k + 1, and between the lines to the centre from where
  // those edges are cut: the line from edge k has as many steps as the start of edge k + 1, and
  // the end of edge k as many as the line from edge k + 1. Each edge's count is then the sum of
  // the lines from the other two, which takes an even total, and each edge shorter in steps
  // than the other two together.
  std::array<Vec3, 3> corners;
  for (std::size_t k = 0; k < 3; ++k) corners[k] = corner_point(rim, runs[k].pts.front(), joined);
  std::array<std::vector<Vec3>, 3> inner;
  std::array<std::size_t, 3> n{0, 0, 0};
  std::size_t most = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    inner[k] = rim_points_along(runs[k], rim, on_rim_tol);
    if (!inner[k].empty()) n[k] = inner[k].size() + 1;
    most = std::max(most, n[k]);
  }
  // An edge no rim divides takes the most steps of those a rim divides (`div` rounded up to
  // even where none is), one more where the total would be odd.
  if (most == 0) most = static_cast<std::size_t>(std::max<std::int64_t>(2, div + div % 2));
  for (std::size_t k = 0; k < 3; ++k)
    if (inner[k].empty()) n[k] = most;
  for (std::size_t k = 0; k < 3 && (n[0] + n[1] + n[2]) % 2 != 0; ++k)
    if (inner[k].empty()) ++n[k];
  if ((n[0] + n[1] + n[2]) % 2 != 0) return std::nullopt;
  // The steps of the line to the centre from edge k.
  std::array<std::size_t, 3> to_c{};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t others = n[(k + 1) % 3] + n[(k + 2) % 3];
    if (others <= n[k]) return std::nullopt;
    to_c[k] = (others - n[k]) / 2;
  }
  std::array<std::vector<Vec3>, 3> side;
  for (std::size_t k = 0; k < 3; ++k) {
    side[k].push_back(corners[k]);
    if (!inner[k].empty()) {
      side[k].insert(side[k].end(), inner[k].begin(), inner[k].end());
    } else {
      for (std::size_t j = 1; j < n[k]; ++j)
        side[k].push_back(runs[k].at(runs[k].length() * static_cast<double>(j) / static_cast<double>(n[k])));
    }
    side[k].push_back(corners[(k + 1) % 3]);
  }
  // Where edge k is cut: as many steps from its start as the line from edge k - 1.
  std::array<std::size_t, 3> cut{};
  for (std::size_t k = 0; k < 3; ++k) cut[k] = to_c[(k + 2) % 3];

  // The centre, and the lines to it from where the edges are cut.
  Vec3 mean{0.0, 0.0, 0.0};
  for (std::size_t k = 0; k < 3; ++k) mean = _add(mean, _add(corners[k], side[k][cut[k]]));
  const std::optional<Vec3> centre = _surface_point_nearest(ev, _scale(mean, 1.0 / 6.0));
  if (!centre) return std::nullopt;
  std::array<std::vector<Vec3>, 3> to_centre;
  for (std::size_t k = 0; k < 3; ++k) {
    std::optional<std::vector<Vec3>> line = line_on_face(ev, side[k][cut[k]], *centre, to_c[k]);
    if (!line) return std::nullopt;
    to_centre[k] = std::move(*line);
  }

  // The grid at the corner between edge k and edge k + 1: bottom from where edge k is cut to
  // the corner, right on to where edge k + 1 is cut, left from edge k's cut to the centre, top
  // from the centre to edge k + 1's cut.
  std::array<FallbackGrid, 3> out;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t next = (k + 1) % 3;
    const std::size_t nu = to_c[next], nv = to_c[k];
    const std::vector<Vec3> bottom(side[k].begin() + static_cast<std::ptrdiff_t>(cut[k]), side[k].end());
    const std::vector<Vec3> right(side[next].begin(), side[next].begin() + static_cast<std::ptrdiff_t>(cut[next]) + 1);
    const std::vector<Vec3> top(to_centre[next].rbegin(), to_centre[next].rend());
    const std::vector<Vec3>& left = to_centre[k];
    FallbackGrid& g = out[k];
    g.grid = _coons_grid_3d_from_sides(bottom, right, top, left, static_cast<double>(nu), static_cast<double>(nv));
    for (std::size_t j = 1; j < nv; ++j)
      for (std::size_t i = 1; i < nu; ++i) {
        const std::optional<Vec3> p = _surface_point_nearest(ev, g.grid[j][i]);
        if (!p) return std::nullopt;
        g.grid[j][i] = *p;
      }
    if (_grid_fold_count(g.grid, fit_tol_cm).first > 0) return std::nullopt;
    g.reverse = _perimeter_grid_reverse(face, g.grid, outer, fit_tol_cm);
    g.info.grid_u = static_cast<std::int64_t>(nu);
    g.info.grid_v = static_cast<std::int64_t>(nv);
    g.info.boundary_pts = static_cast<std::int64_t>(2 * (nu + nv));
    g.info.method = "three-edge face as three grids from its edges' middles to its centre";
  }
  return out;
}

}  // namespace zr_vx_core
