/*
 * Measures how far quads lie from a surface and how long the segments of a point grid are. Quad
 * deviation comes from five bilinear points per cell put through a projection, with the largest
 * distance and the number of successful samples carried along together. The grid functions skip
 * points that fail to project, whereas the check over mesh ranges demands every expected sample
 * and throws otherwise. The directional variant samples segment midpoints instead, so that the u
 * and v errors can be told apart.
 */
#include "zr_vx_core/blocks/grid_measures.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

namespace {

// The centre, and the points halfway from it to the middle of each side. None lies on the cell's
// border, so neighbouring cells do not measure the same point twice.
constexpr double kSampleUv[5][2] = {{0.5, 0.5}, {0.25, 0.5}, {0.75, 0.5}, {0.5, 0.25}, {0.5, 0.75}};

// The projection's answer for p, or a failed answer when the call raises.
ProjectionHit safe_project(const Projection& proj, const Vec3& p) {
  try {
    return proj.project(p);
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    // An interrupt must end the whole measurement; other standard exceptions become a failed hit
    // that costs one sample.
    throw;
  } catch (const std::exception&) {
    return ProjectionHit{p, false, 0.0};
  }
}

// Adds to the caller's maximum and sample count, which lets one running pair cover many cells and
// several projections.
void measure_cell(const Projection& proj, const std::array<Vec3, 4>& corners, double& maximum, std::int64_t& samples) {
  for (const auto& uv : kSampleUv) {
    const ProjectionHit h = safe_project(proj, _bilinear_quad_point_v1751(corners, uv[0], uv[1]));
    if (!h.ok) continue;
    ++samples;
    if (h.dist > maximum) maximum = h.dist;
  }
}

}  // namespace

// The corners go round the quad: (0,0), (1,0), (1,1), (0,1). At u = 0.25, v = 0.5 their weights
// are 0.375, 0.125, 0.125 and 0.375, which sum to 1.
Vec3 _bilinear_quad_point_v1751(const std::array<Vec3, 4>& points, double u, double v) {
  const Vec3 &p00 = points[0], &p10 = points[1], &p11 = points[2], &p01 = points[3];
  Vec3 out{};
  for (int k = 0; k < 3; ++k)
    out[k] = ((1.0 - u) * (1.0 - v)) * p00[k] + (u * (1.0 - v)) * p10[k] + (u * v) * p11[k] + ((1.0 - u) * v) * p01[k];
  return out;
}

std::pair<double, std::int64_t> _grid_surface_deviation_v1751(const PointGrid& grid, const Projection* projection) {
  // A sample count of 0 tells "nothing measured" from a true deviation of 0.0, so callers need to
  // look at both values.
  if (projection == nullptr || grid.size() < 2) return {0.0, 0};
  double maximum = 0.0;
  std::int64_t samples = 0;
  for (std::size_t j = 0; j + 1 < grid.size(); ++j)
    for (std::size_t i = 0; i + 1 < grid[j].size(); ++i)
      measure_cell(*projection, {grid[j][i], grid[j].at(i + 1), grid[j + 1].at(i + 1), grid[j + 1].at(i)}, maximum,
                   samples);
  return {maximum, samples};
}

std::pair<double, std::int64_t> _mesh_ranges_surface_deviation_v1763(const zr_vantro_engine::QuadMesh& mesh,
                                                                      const std::vector<FaceQuadRange>& ranges) {
  double maximum = 0.0;
  std::int64_t samples = 0, expected = 0;
  const auto nq = static_cast<std::int64_t>(mesh.quads.size());
  for (const FaceQuadRange& r : ranges) {
    const std::int64_t start = std::max<std::int64_t>(0, r.quad_start);
    // Cuts the range to the mesh: 90 to 120 in a mesh of 100 quads becomes 90 to 100, which
    // expects 50 samples. An end before the start is raised to the start.
    const std::int64_t end = std::min(nq, std::max(start, r.quad_end));
    // A range without a projection adds nothing to the expected count, so it does not make the
    // check incomplete.
    if (!r.projection) continue;
    expected += (end - start) * 5;
    for (std::int64_t q = start; q < end; ++q) {
      const auto& quad = mesh.quads[static_cast<std::size_t>(q)];
      std::array<Vec3, 4> corners;
      for (int k = 0; k < 4; ++k) corners[k] = mesh.verts.at(static_cast<std::size_t>(quad[k]));
      measure_cell(*r.projection, corners, maximum, samples);
    }
  }
  // A single failed projection is enough to throw, because the maximum would otherwise say nothing
  // about the point that was missed.
  if (samples != expected)
    throw std::runtime_error("output-cage tolerance verification was incomplete: " + std::to_string(samples) + "/" +
                             std::to_string(expected) + " samples");
  return {maximum, samples};
}

DirectionalPitch _grid_directional_pitch_v1768(const PointGrid& grid) {
  const std::size_t rows = grid.size();
  const std::size_t cols = rows ? grid[0].size() : 0;
  std::optional<double> mu, mv;
  auto take = [](std::optional<double>& m, double len) {
    // Collapsed segments are passed over; otherwise one pair of coincident points would pull the
    // pitch to zero.
    if (len > ZERO_GRID_SEGMENT && (!m || len < *m)) m = len;
  };
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i + 1 < cols; ++i) take(mu, _dist(grid[j].at(i), grid[j].at(i + 1)));
  for (std::size_t j = 0; j + 1 < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i) take(mv, _dist(grid[j].at(i), grid[j + 1].at(i)));
  DirectionalPitch p;
  p.u = mu.value_or(0.0);
  p.v = mv.value_or(0.0);
  // Zero stands for a direction without a measurable segment, so the minimum then comes from the
  // other direction alone.
  if (p.u > 0.0 && p.v > 0.0) p.minimum = std::min(p.u, p.v);
  else if (p.u > 0.0) p.minimum = p.u;
  else if (p.v > 0.0) p.minimum = p.v;
  return p;
}

std::vector<std::int64_t> _sample_index_set_v1770(std::int64_t count, std::int64_t maximum) {
  count = std::max<std::int64_t>(0, count);
  maximum = std::max<std::int64_t>(1, maximum);
  std::vector<std::int64_t> out;
  if (count <= 0) return out;
  if (count <= maximum) {
    for (std::int64_t i = 0; i < count; ++i) out.push_back(i);
    return out;
  }
  // Handled apart because the spacing below divides by maximum - 1; a single sample is taken from
  // the middle, such as index 5 of 10.
  if (maximum == 1) return {count / 2};
  for (std::int64_t index = 0; index < maximum; ++index) {
    // Spreads the indices evenly with both ends included: 6 items and a maximum of 4 give 0, 1.67,
    // 3.33 and 5, rounded to 0, 2, 3 and 5.
    const double q = static_cast<double>(index * (count - 1)) / static_cast<double>(maximum - 1);
    const auto v = static_cast<std::int64_t>(zr_vantro_engine::round_half_even(q));
    if (out.empty() || out.back() != v) out.push_back(v);
  }
  return out;
}

DirectionalDeviation _grid_directional_surface_deviation_v1770(const PointGrid& grid, const Projection* projection) {
  DirectionalDeviation r;
  const auto rows = static_cast<std::int64_t>(grid.size());
  const std::int64_t cols = rows ? static_cast<std::int64_t>(grid[0].size()) : 0;
  if (projection == nullptr || rows < 2 || cols < 2) return r;
  // Nine rows at most, with up to 256 segments each, bound the u direction to 2304 projections
  // however fine the grid is.
  for (std::int64_t row : _sample_index_set_v1770(rows, 9))
    for (std::int64_t col : _sample_index_set_v1770(cols - 1, 256)) {
      const Vec3 mid = _lerp3(grid[row].at(col), grid[row].at(col + 1), 0.5);
      const ProjectionHit h = safe_project(*projection, mid);
      if (!h.ok) continue;
      ++r.u_samples;
      if (h.dist > r.u) r.u = h.dist;
    }
  // The same with the roles swapped: segments between successive rows, followed along at most nine
  // columns, give the v deviation.
  for (std::int64_t col : _sample_index_set_v1770(cols, 9))
    for (std::int64_t row : _sample_index_set_v1770(rows - 1, 256)) {
      const Vec3 mid = _lerp3(grid[row].at(col), grid[row + 1].at(col), 0.5);
      const ProjectionHit h = safe_project(*projection, mid);
      if (!h.ok) continue;
      ++r.v_samples;
      if (h.dist > r.v) r.v = h.dist;
    }
  return r;
}

}  // namespace zr_vx_core
