/*
 * Measures part outlines in the 2-D domain, finds a point deep inside one and carries it back to
 * model space. Segment lengths give a median scale, from which the boundary tolerance is derived;
 * area and perimeter then cap it for thin outlines. The deepest-point search ranks cells by signed
 * clearance, and the lift relies on 2-D and 3-D points sharing their indices. Polygons are closed
 * implicitly: the last point joins the first through the modulo index.
 */
#include "zr_vx_core/neck/region_outline.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>
#include <tuple>

#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/vx_calls.hpp"
#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/neck/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

NeckOutlinePair _part_polygon_v1783(const zr_vantro_engine::WaistPart& part, const NeckTo2dFn& to2d) {
  NeckOutlinePair out;
  out.points3 = part.points3;
  // Only the lengths are compared; a 2-D list of another length is ignored in favour of the
  // mapping.
  if (part.points2 && part.points2->size() == out.points3.size()) {
    out.points2 = *part.points2;
    return out;
  }
  if (!to2d) return out;
  try {
    // Filled aside, so a mapping that fails midway leaves no partly mapped outline.
    std::vector<Vec2> mapped;
    mapped.reserve(out.points3.size());
    for (const Vec3& p : out.points3) mapped.push_back(to2d(p));
    out.points2 = std::move(mapped);
  } catch (...) {
    rethrow_interrupt();
    out.points2.clear();
  }
  return out;
}

double _polygon_area_2d_v1783(const std::vector<Vec2>& points2) {
  const std::size_t n = points2.size();
  if (n < 3) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& a = points2[i];
    const Vec2& b = points2[(i + 1) % n];
    // Shoelace sum, twice the signed area. The rectangle (0,0), (2,0), (2,1), (0,1) adds 0, 2, 2
    // and 0, giving 4 and an area of 2. Lobes of opposite orientation in a self-crossing outline
    // cancel.
    sum += a[0] * b[1] - b[0] * a[1];
  }
  return std::fabs(sum) / 2.0;
}

std::vector<double> _closed_segment_lengths_2d(const std::vector<Vec2>& polygon) {
  std::vector<double> lengths;
  const std::size_t n = polygon.size();
  if (n < 2) return lengths;
  lengths.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& a = polygon[i];
    const Vec2& b = polygon[(i + 1) % n];
    lengths.push_back(std::hypot(b[0] - a[0], b[1] - a[1]));
  }
  return lengths;
}

double _polygon_perimeter_2d_v1791(const std::vector<Vec2>& points2) {
  double total = 0.0;
  for (const double d : _closed_segment_lengths_2d(points2)) total += d;
  return total;
}

double _median_segment_length(std::vector<double> lengths) {
  // The negated comparison also removes NaN, which would break the ordering the sort needs.
  lengths.erase(std::remove_if(lengths.begin(), lengths.end(), [](double d) { return !(d > ZERO_LENGTH); }),
                lengths.end());
  if (lengths.empty()) return DEFAULT_MEDIAN_SEGMENT;
  std::sort(lengths.begin(), lengths.end());
  // For an even count this is the upper middle value: 1, 2, 3, 4 gives 3.
  return lengths[lengths.size() / 2];
}

double _global_segment_scale_v1791(const std::vector<zr_vantro_engine::WaistPart>& parts, const NeckTo2dFn& to2d) {
  std::vector<double> lengths;
  for (const auto& part : parts) {
    // Segments are pooled before the median is taken, so a part with many segments weighs more,
    // and one without 2-D points adds nothing.
    const auto seg = _closed_segment_lengths_2d(_part_polygon_v1783(part, to2d).points2);
    lengths.insert(lengths.end(), seg.begin(), seg.end());
  }
  return _median_segment_length(std::move(lengths));
}

double _region_boundary_tolerance_v1791(const std::vector<Vec2>& points2, std::optional<double> global_segment_scale) {
  const double scale = global_segment_scale.value_or(0.0);
  double tolerance = std::max(0.015 * scale, SAMPLING_TOLERANCE_FLOOR);
  const double area = _polygon_area_2d_v1783(points2);
  const double perimeter = _polygon_perimeter_2d_v1791(points2);
  if (perimeter > ZERO_LENGTH && area > 0.0) {
    // For a long strip this comes close to its width. A 10 by 0.004 strip has a mean width of
    // about 0.004, so a scale of 0.1 gives 0.0015 first and the cap lowers it to about 0.001.
    const double mean_width = 2.0 * area / perimeter;
    if (mean_width > ZERO_LENGTH) tolerance = std::min(tolerance, 0.25 * mean_width);
  }
  return std::max(tolerance, WELD_TOLERANCE);
}

double _signed_clearance_2d_v1791(const Vec2& point2, const std::vector<Vec2>& polygon) {
  const std::size_t n = polygon.size();
  if (n == 0) throw std::invalid_argument("min() arg is an empty sequence");
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i)
    nearest = std::min(nearest, _distance_point_segment2_v152(point2, polygon[i], polygon[(i + 1) % n]));
  bool inside = false;
  // When the inside test fails, the point reads as outside. If it fails for every candidate, the
  // deepest-point search returns no point instead of an unproven one.
  try {
    vx_require_engine();
    inside = zr_vantro_engine::point_in_poly2(polygon, point2);
  } catch (...) {
    rethrow_interrupt();
    inside = false;
  }
  return inside ? nearest : -nearest;
}

NeckDeepestPoint _region_deepest_point_2d_v1791(const std::vector<Vec2>& polygon, double sufficient_clearance,
                                                double iteration_limit) {
  if (polygon.size() < 3) return {};
  double min_x = polygon[0][0], max_x = polygon[0][0], min_y = polygon[0][1], max_y = polygon[0][1];
  for (const Vec2& p : polygon) {
    min_x = std::min(min_x, p[0]);
    max_x = std::max(max_x, p[0]);
    min_y = std::min(min_y, p[1]);
    max_y = std::max(max_y, p[1]);
  }
  const double width = max_x - min_x, height = max_y - min_y;
  // A flat box has no interior, and its zero side would spoil the aspect ratio and cell sizes
  // below.
  if (!(width > 0.0) || !(height > 0.0)) return {};

  const double seed_cells = 64.0;
  const double aspect = width / height;
  // Rows and columns follow the box's shape so that cells come out nearly square. A 4 by 1 box has
  // aspect 4, hence 4 rows, 16 columns and cells of 0.25 by 0.25. A very long box still gets one
  // row.
  const long long steps_y =
      std::max(1LL, static_cast<long long>(zr_vantro_engine::round_half_even(std::sqrt(seed_cells / aspect))));
  const long long steps_x = std::max(
      1LL, static_cast<long long>(zr_vantro_engine::round_half_even(seed_cells / static_cast<double>(steps_y))));
  const double cell_x = width / static_cast<double>(steps_x);
  const double cell_y = height / static_cast<double>(steps_y);
  // One percent of the shorter side, but never finer than a fraction of the longer one, which
  // limits the subdivision in very thin boxes.
  const double precision = std::max(0.01 * std::min(width, height), OUTLINE_PRECISION_FRACTION * std::max(width, height));
  const double enough = std::max(0.0, sufficient_clearance);
  const long long limit = static_cast<long long>(std::trunc(iteration_limit));

  // (-potential, sequence, centre x, centre y, half x, half y): the smallest entry first, i.e.
  // the largest potential, the earlier offered cell among equals.
  using Cell = std::tuple<double, long long, double, double, double, double>;
  std::priority_queue<Cell, std::vector<Cell>, std::greater<Cell>> queue;
  std::optional<Vec2> best_point;
  double best_clearance = -std::numeric_limits<double>::infinity();
  long long counter = 0;

  auto offer = [&](double cx, double cy, double hx, double hy) {
    const double clearance = _signed_clearance_2d_v1791({cx, cy}, polygon);
    if (clearance > best_clearance) {
      best_clearance = clearance;
      best_point = Vec2{cx, cy};
    }
    ++counter;
    // Clearance changes by no more than the distance moved, so centre clearance plus half diagonal
    // bounds what the cell can hold: 0.1 with half sides 0.3 and 0.4 gives 0.6. It is negated for
    // the smallest-first queue, and the counter settles ties by order of offering.
    queue.emplace(-(clearance + std::hypot(hx, hy)), counter, cx, cy, hx, hy);
  };

  for (long long ix = 0; ix < steps_x; ++ix)
    for (long long iy = 0; iy < steps_y; ++iy)
      offer(min_x + (static_cast<double>(ix) + 0.5) * cell_x, min_y + (static_cast<double>(iy) + 0.5) * cell_y,
            0.5 * cell_x, 0.5 * cell_y);

  long long iterations = 0;
  while (!queue.empty() && iterations < limit) {
    // Checked before a cell is taken, so a seed cell that is deep enough ends the search without
    // any subdivision.
    if (enough > 0.0 && best_clearance >= enough) break;
    ++iterations;
    const auto [neg_potential, seq, cx, cy, hx, hy] = queue.top();
    (void)seq;
    queue.pop();
    // The top cell has the largest bound, so once it cannot beat the best by more than the
    // precision, no waiting cell can. Bound 0.52, best 0.515 and precision 0.01 end the search.
    if (-neg_potential - best_clearance <= precision) break;
    const double chx = hx * 0.5, chy = hy * 0.5;
    // The four quarters cover the parent cell exactly, so no area is lost when it leaves the
    // queue.
    offer(cx - chx, cy - chy, chx, chy);
    offer(cx + chx, cy - chy, chx, chy);
    offer(cx - chx, cy + chy, chx, chy);
    offer(cx + chx, cy + chy, chx, chy);
  }
  // Reaching the iteration limit is no failure: the best centre so far is returned if it lies
  // inside.
  if (!best_point || best_clearance <= 0.0) return {};
  return {best_point, best_clearance};
}

std::optional<std::array<double, 3>> _barycentric_2d_v1791(const Vec2& p, const Vec2& a, const Vec2& b,
                                                           const Vec2& c) {
  // Twice the triangle's signed area; near zero the divisions below would blow up. With a (0,0), b
  // (1,0), c (0,1) and the point (0.25,0.25), it is 1 and the weights are 0.5, 0.25 and 0.25.
  const double d = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
  if (std::fabs(d) <= ZERO_TRIANGLE_DETERMINANT) return std::nullopt;
  const double wa = ((b[1] - c[1]) * (p[0] - c[0]) + (c[0] - b[0]) * (p[1] - c[1])) / d;
  const double wb = ((c[1] - a[1]) * (p[0] - c[0]) + (a[0] - c[0]) * (p[1] - c[1])) / d;
  return std::array<double, 3>{wa, wb, 1.0 - wa - wb};
}

// The result lies in the plane of three model points, so on a curved surface it approximates the
// surface point.
std::optional<Vec3> _lift_point_by_barycentric_v1791(const Vec2& point2, const std::vector<Vec2>& polygon,
                                                     const std::vector<Vec3>& points3) {
  const long long count = static_cast<long long>(polygon.size());
  if (count < 3 || static_cast<long long>(points3.size()) < count) return std::nullopt;
  std::vector<long long> steps;
  const long long top = std::max(1LL, count - 2);
  for (const long long s : {std::max(1LL, count / 3), std::max(1LL, count / 4), std::max(1LL, count / 5),
                            std::max(1LL, count / 8), 2LL, 1LL}) {
    // Wide triangles are tried before narrow ones, each step once. For 48 points the steps are 16,
    // 12, 9, 6, 2 and 1; for 4 points just 1 and 2 remain.
    if (s >= 1 && s <= top && std::find(steps.begin(), steps.end(), s) == steps.end()) steps.push_back(s);
  }
  // Thins the starting corners of long outlines: 480 points give a stride of 10 and 48 starts,
  // while fewer than 96 points use every one.
  const long long stride = std::max(1LL, count / 48);
  std::optional<std::array<double, 3>> best_weights;
  std::array<long long, 3> best_indices{};
  double best_area = 0.0;

  auto weighted = [&](const std::array<double, 3>& w, const std::array<long long, 3>& idx) {
    Vec3 out{0.0, 0.0, 0.0};
    for (int axis = 0; axis < 3; ++axis)
      for (int k = 0; k < 3; ++k) out[axis] += w[k] * points3[static_cast<std::size_t>(idx[k])][axis];
    return out;
  };

  for (long long first = 0; first < count; first += stride) {
    for (const long long step : steps) {
      const long long second = (first + step) % count, third = (first + 2 * step) % count;
      // Wrapping can make corners coincide: with 4 points and step 2, the third corner is the
      // first again.
      if (first == second || second == third || first == third) continue;
      const Vec2& a = polygon[static_cast<std::size_t>(first)];
      const Vec2& b = polygon[static_cast<std::size_t>(second)];
      const Vec2& c = polygon[static_cast<std::size_t>(third)];
      const double area = std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
      const auto w = _barycentric_2d_v1791(point2, a, b, c);
      if (!w) continue;
      // The small negative margin lets a point on a triangle's edge count as contained despite
      // rounding.
      if (std::min({(*w)[0], (*w)[1], (*w)[2]}) >= -OUTLINE_BARYCENTRIC_MARGIN) return weighted(*w, {first, second, third});
      if (area > best_area) {
        best_area = area;
        best_weights = w;
        best_indices = {first, second, third};
      }
    }
  }
  if (!best_weights) return std::nullopt;
  // No sampled triangle contained the point, so the largest one extrapolates to it, with at least
  // one negative weight.
  return weighted(*best_weights, best_indices);
}

}  // namespace zr_vx_core
