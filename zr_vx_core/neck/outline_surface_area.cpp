#include "zr_vx_core/neck/outline_surface_area.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zr_vx_core {

namespace {

// The part of a closed polygon on one side of the line coordinate[axis] = c (keep_above: the
// side >= c), by one Sutherland-Hodgman pass, into `out`. A polygon that leaves and re-enters
// the half-plane keeps zero-area bridges along the line; they add nothing to an area.
void clip_half_plane(const std::vector<Vec2>& poly, int axis, double c, bool keep_above, std::vector<Vec2>& out) {
  out.clear();
  const std::size_t n = poly.size();
  auto inside = [&](const Vec2& p) { return keep_above ? p[axis] >= c : p[axis] <= c; };
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& a = poly[i];
    const Vec2& b = poly[i + 1 < n ? i + 1 : 0];
    const bool ia = inside(a), ib = inside(b);
    if (ia) out.push_back(a);
    if (ia != ib) {
      const double t = (c - a[axis]) / (b[axis] - a[axis]);
      Vec2 q;
      q[axis] = c;  // exactly on the line: cell corners are recognised by their coordinates
      q[1 - axis] = a[1 - axis] + t * (b[1 - axis] - a[1 - axis]);
      out.push_back(q);
    }
  }
}

// The grid coordinates lo + (hi - lo) k / cells for k = 0 .. cells, the last exactly hi.
std::vector<double> grid_lines(double lo, double hi, int cells) {
  std::vector<double> lines(static_cast<std::size_t>(cells) + 1);
  for (int k = 0; k <= cells; ++k) lines[static_cast<std::size_t>(k)] = lo + (hi - lo) * k / cells;
  lines.back() = hi;
  return lines;
}

}  // namespace

std::optional<double> _outline_surface_area(const std::vector<Vec2>& polygon, const NeckTo3dFn& to3d, int cells) {
  if (polygon.size() < 3 || !to3d) return std::nullopt;
  cells = std::max(cells, 1);
  double xlo = polygon[0][0], xhi = xlo, ylo = polygon[0][1], yhi = ylo;
  for (const Vec2& p : polygon) {
    xlo = std::min(xlo, p[0]);
    xhi = std::max(xhi, p[0]);
    ylo = std::min(ylo, p[1]);
    yhi = std::max(yhi, p[1]);
  }
  if (!(xhi > xlo) || !(yhi > ylo)) return 0.0;
  const std::vector<double> xs = grid_lines(xlo, xhi, cells);
  const std::vector<double> ys = grid_lines(ylo, yhi, cells);
  const auto g = static_cast<std::size_t>(cells);

  auto checked_lift = [&](const Vec2& p) {
    const Vec3 q = to3d(p);
    if (!_finite_pt3(q)) throw std::runtime_error("the inverse mapping gave a non-finite point");
    return q;
  };
  // Grid corners are shared by up to four pieces: each is lifted once.
  std::vector<std::optional<Vec3>> corners((g + 1) * (g + 1));
  auto lift = [&](const Vec2& p, std::size_t i, std::size_t j) -> Vec3 {
    const std::size_t ci = p[0] == xs[i] ? i : p[0] == xs[i + 1] ? i + 1 : g + 1;
    const std::size_t cj = p[1] == ys[j] ? j : p[1] == ys[j + 1] ? j + 1 : g + 1;
    if (ci > g || cj > g) return checked_lift(p);
    std::optional<Vec3>& slot = corners[cj * (g + 1) + ci];
    if (!slot) slot = checked_lift(p);
    return *slot;
  };

  double total = 0.0;
  std::vector<Vec2> half, strip, piece;
  std::vector<Vec3> up;
  for (std::size_t i = 0; i < g; ++i) {
    clip_half_plane(polygon, 0, xs[i], true, half);
    clip_half_plane(half, 0, xs[i + 1], false, strip);
    if (strip.size() < 3) continue;
    for (std::size_t j = 0; j < g; ++j) {
      clip_half_plane(strip, 1, ys[j], true, half);
      clip_half_plane(half, 1, ys[j + 1], false, piece);
      if (piece.size() < 3) continue;
      // The lifted piece's vector area: half the sum of the cross products of its corners.
      up.clear();
      for (const Vec2& p : piece) up.push_back(lift(p, i, j));
      Vec3 sum{0.0, 0.0, 0.0};
      for (std::size_t k = 1; k + 1 < up.size(); ++k) sum = _add(sum, _cross(_sub(up[k], up[0]), _sub(up[k + 1], up[0])));
      total += 0.5 * _length(sum);
    }
  }
  return total;
}

}  // namespace zr_vx_core
