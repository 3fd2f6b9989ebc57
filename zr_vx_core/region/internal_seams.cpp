/*
 * Turns the edges used more than once inside a region of faces into long polylines and writes them
 * over interior rows or columns of a grid. Shared edges are found by counting edge keys, sampled,
 * then joined end to end, and the chains come out longest first. That order matters to the locking
 * step, where seams claim grid lines in the order given and a claimed line is closed to later
 * ones. Locking works on one copy of the grid, so each seam is measured against nodes that earlier
 * seams have already moved.
 */
#include "zr_vx_core/region/internal_seams.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/polyline_primitives.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

std::vector<std::vector<Vec3>> _chain_polylines_by_ends(const std::vector<std::vector<Vec3>>& segs,
                                                        double tol_cm) {
  if (segs.empty()) return {};
  // Joining is looser than cleaning: with tol_cm = 0.001, ends up to 0.004 apart are joined, while
  // a point is dropped as a repeat only within 0.00025 of the one before.
  const double join_tol = 4.0 * std::max(tol_cm, EDGE_TOLERANCE_FLOOR);
  const double pt_tol = std::max(tol_cm, SAMPLING_TOLERANCE_FLOOR);
  auto close = [join_tol](const Vec3& a, const Vec3& b) { return _dist(a, b) <= join_tol; };

  std::vector<std::vector<Vec3>> pool;
  for (const auto& s : segs) {
    if (s.size() < 2) continue;
    // Lengths of chains with a non-finite point would leave the longest-first order undefined.
    for (const Vec3& p : s)
      if (!_finite_pt3(p)) throw std::invalid_argument("internal seam sample is not finite");
    pool.push_back(s);
  }

  std::vector<std::pair<double, std::vector<Vec3>>> chains;
  while (!pool.empty()) {
    std::vector<Vec3> chain = std::move(pool.front());
    pool.erase(pool.begin());
    bool joined = true;
    // Each pass joins at most one segment and then scans the pool again from its start, because
    // the join moved an end of the chain and segments passed over earlier may now fit. A pass
    // without a join ends the chain.
    for (int guard = 0; joined && guard < 10000; ++guard) {
      joined = false;
      for (std::size_t k = 0; k < pool.size(); ++k) {
        const std::vector<Vec3>& s = pool[k];
        if (close(chain.back(), s.front())) {
          // The segment's first point is left out because the chain's last point already stands
          // for the joint: A B and B C give A B C.
          chain.insert(chain.end(), s.begin() + 1, s.end());
        } else if (close(chain.back(), s.back())) {
          // The segment runs the other way, so it is walked backwards without its last point: A B
          // and C B give A B C.
          chain.insert(chain.end(), s.rbegin() + 1, s.rend());
        } else if (close(chain.front(), s.back())) {
          chain.insert(chain.begin(), s.begin(), s.end() - 1);
        } else if (close(chain.front(), s.front())) {
          // Reversed and without its first point, which meets the chain's front: chain B C and
          // segment B A give A B C.
          chain.insert(chain.begin(), s.rbegin(), s.rend() - 1);
        } else {
          continue;
        }
        // Erased only after its points are copied, since s refers into the pool. The scan must
        // then stop, because s and the positions after k no longer hold.
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
        joined = true;
        break;
      }
    }
    std::vector<Vec3> clean{chain.front()};
    // Distance is taken from the last point kept, not the last one seen, so a run of tiny steps is
    // thinned rather than lost: with steps of 0.2 pt_tol along a line, every second point stays.
    for (std::size_t i = 1; i < chain.size(); ++i)
      if (_dist(chain[i], clean.back()) > 0.25 * pt_tol) clean.push_back(chain[i]);
    // A ring drops its repeated end before the length is taken, so the stretch that closed it is
    // no longer among the points measured.
    if (clean.size() >= 2 && _dist(clean.front(), clean.back()) <= pt_tol) clean.pop_back();
    const double len = _polyline_length3(clean);
    if (clean.size() >= 2 && len > 10.0 * pt_tol) chains.emplace_back(len, std::move(clean));
  }
  std::stable_sort(chains.begin(), chains.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::vector<Vec3>> out;
  out.reserve(chains.size());
  for (auto& c : chains) out.push_back(std::move(c.second));
  return out;
}

std::vector<std::vector<Vec3>> _region_internal_seam_polylines(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, double samples_per_edge,
    double tol_cm) {
  std::vector<std::string> order;
  std::map<std::string, long long> uses;
  std::map<std::string, platform::Ptr<platform::BRepEdge>> edge_obj;
  for (const auto& face : comp_faces) {
    for (const auto& edge : _face_edges(face)) {
      const std::string k = _edge_key(edge);
      auto [it, fresh] = uses.emplace(k, 0);
      // First-seen order is kept apart from the map, which sorts by key text, because chaining
      // starts from the first segment and depends on their order.
      if (fresh) order.push_back(k);
      // Counts listings, not faces, so an edge that one face lists twice also qualifies as a seam.
      ++it->second;
      edge_obj[k] = edge;
    }
  }
  const double steps = static_cast<double>(std::max(2LL, _int_trunc(samples_per_edge)));
  std::vector<std::vector<Vec3>> segs;
  for (const std::string& k : order) {
    if (uses[k] < 2) continue;
    std::vector<Vec3> s = _sample_edge_3d(edge_obj[k], steps);
    if (s.size() >= 2) segs.push_back(std::move(s));
  }
  return _chain_polylines_by_ends(segs, tol_cm);
}

// Zero-length edges are left out so that collapsed rows or columns do not pull the median down.
// For an even count the upper middle value is taken: 1, 2, 3, 4 gives 3. A row shorter than the
// first throws through at().
double _median_grid_edge_length(const PointGrid& grid) {
  if (grid.size() < 2 || grid[0].size() < 2) return 0.0;
  const std::size_t rows = grid.size(), cols = grid[0].size();
  std::vector<double> lens;
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i + 1 < cols; ++i) {
      const double d = _dist(grid[j].at(i), grid[j].at(i + 1));
      if (d > ZERO_LENGTH) lens.push_back(d);
    }
  for (std::size_t j = 0; j + 1 < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i) {
      const double d = _dist(grid[j].at(i), grid[j + 1].at(i));
      if (d > ZERO_LENGTH) lens.push_back(d);
    }
  if (lens.empty()) return 0.0;
  std::sort(lens.begin(), lens.end());
  return lens[lens.size() / 2];
}

std::pair<double, double> _polyline_to_grid_line_cost(const std::vector<Vec3>& seam_pts,
                                                      const std::vector<Vec3>& line_pts) {
  if (seam_pts.empty() || line_pts.size() < 2) return {1e100, 1e100};
  // Samples follow the line's density within bounds: 5 line points give 12 samples, 30 give 60 and
  // 100 give 80.
  const long long count = std::min(80LL, std::max(12LL, 2 * static_cast<long long>(line_pts.size())));
  const std::vector<Vec3> samples = _resample_open_polyline(seam_pts, static_cast<double>(count));
  double sum = 0.0, worst = 0.0;
  // Measured from the seam to the line only, so stretches of the line that lie beyond the seam add
  // nothing to the cost.
  for (const Vec3& p : samples) {
    const double d = _point_polyline_distance3_local(p, line_pts);
    sum += d;
    worst = std::max(worst, d);
  }
  return {sum / static_cast<double>(samples.size()), worst};
}

std::vector<Vec3> _orient_resampled_polyline_to_line(const std::vector<Vec3>& seam_pts, double count,
                                                     const Vec3& start_ref, const Vec3& end_ref) {
  std::vector<Vec3> fwd = _resample_open_polyline(seam_pts, count);
  std::vector<Vec3> rev = _resample_open_polyline(std::vector<Vec3>(seam_pts.rbegin(), seam_pts.rend()), count);
  // The two end gaps are summed for each direction. For a line from x = 0 to x = 10 and a seam
  // running from 10 to 0, df is 20 and dr is 0, so the reversed samples are returned.
  const double df = _dist(fwd.front(), start_ref) + _dist(fwd.back(), end_ref);
  const double dr = _dist(rev.front(), start_ref) + _dist(rev.back(), end_ref);
  return dr < df ? rev : fwd;
}

SeamLockResult _lock_internal_seams_to_grid(const PointGrid& grid,
                                            const std::vector<std::vector<Vec3>>& seam_polylines,
                                            double tol_cm) {
  if (grid.size() < 3 || grid[0].size() < 3 || seam_polylines.empty()) return {grid, {}, {}};
  const long long rows = static_cast<long long>(grid.size());
  const long long cols = static_cast<long long>(grid[0].size());
  // The loops below index without bounds checks up to the first row's width. Longer rows pass, and
  // their extra nodes keep their positions.
  for (const auto& row : grid)
    if (static_cast<long long>(row.size()) < cols) throw std::out_of_range("grid row shorter than the first row");
  const double med_edge = _median_grid_edge_length(grid);
  // Both tolerances come from the grid as given and stay fixed while seams move nodes. With a
  // median edge of 1 and tol_cm = 0, auto_tol is 0.85 and limit is 1.7.
  const double auto_tol = std::max({tol_cm, 0.85 * med_edge, MESH_TOLERANCE_FLOOR});
  const double limit = std::max({2.0 * auto_tol, 1.25 * med_edge, MESH_TOLERANCE_FLOOR});
  using zr_vantro_engine::py_format_g;

  SeamLockResult out{grid, {}, {}};
  PointGrid& g = out.grid;
  std::vector<bool> used_rows(static_cast<std::size_t>(rows), false), used_cols(static_cast<std::size_t>(cols), false);
  auto column = [&](long long i) {
    std::vector<Vec3> c;
    c.reserve(static_cast<std::size_t>(rows));
    for (long long j = 0; j < rows; ++j) c.push_back(g[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)]);
    return c;
  };
  long long si = 0;
  for (const auto& seam : seam_polylines) {
    // Counted before any skip, so the numbers in the reports match positions in seam_polylines.
    ++si;
    if (seam.size() < 2) continue;
    if (_polyline_length3(seam) <= std::max(2.0 * auto_tol, MESH_TOLERANCE_FLOOR)) continue;
    struct Best {
      long long idx;
      std::pair<double, double> cost;
    };
    std::optional<Best> best_row, best_col;
    // The first and last rows are not candidates: 5 rows offer 1, 2 and 3. The end nodes of a
    // chosen row do move, though they lie on the outer columns.
    for (long long j = 1; j <= rows - 2; ++j) {
      if (used_rows[static_cast<std::size_t>(j)]) continue;
      const auto cost = _polyline_to_grid_line_cost(seam, g[static_cast<std::size_t>(j)]);
      // Pairs compare by mean first and by largest distance only on equal means. The strict
      // comparison leaves the lower index in place on a full tie.
      if (!best_row || cost < best_row->cost) best_row = Best{j, cost};
    }
    for (long long i = 1; i <= cols - 2; ++i) {
      if (used_cols[static_cast<std::size_t>(i)]) continue;
      const auto cost = _polyline_to_grid_line_cost(seam, column(i));
      if (!best_col || cost < best_col->cost) best_col = Best{i, cost};
    }
    if (!best_row && !best_col) {
      out.reports.push_back("internal seam " + std::to_string(si) + ": skipped (no candidate grid line)");
      continue;
    }
    const bool is_row = best_row && (!best_col || !(best_col->cost < best_row->cost));
    const Best& pick = is_row ? *best_row : *best_col;
    const auto [avg, mx] = pick.cost;
    // The mean picks the line but the largest distance decides whether it is accepted. A refused
    // seam tries no second line and leaves its pick free for later seams.
    if (mx > limit) {
      out.reports.push_back("internal seam " + std::to_string(si) + ": skipped (nearest " +
                            (is_row ? "row" : "col") + " " + std::to_string(pick.idx) +
                            " too far: max=" + py_format_g(mx, 4) + "cm / tol=" + py_format_g(auto_tol, 4) + "cm)");
      continue;
    }
    const std::size_t idx = static_cast<std::size_t>(pick.idx);
    if (is_row) {
      // One sample per column, so sample i becomes the node at column i. The end node is read at
      // cols - 1 because the row may be longer than the first.
      const std::vector<Vec3> pts =
          _orient_resampled_polyline_to_line(seam, static_cast<double>(cols), g[idx].front(), g[idx][static_cast<std::size_t>(cols - 1)]);
      for (long long i = 0; i < cols; ++i) {
        g[idx][static_cast<std::size_t>(i)] = pts[static_cast<std::size_t>(i)];
        out.locked_points[{pick.idx, i}] = pts[static_cast<std::size_t>(i)];
      }
      // Only this row is closed. Columns crossing it stay free, and a later column lock replaces
      // the shared node in both the grid and locked_points, which keeps the two in agreement.
      used_rows[idx] = true;
      out.reports.push_back("internal seam " + std::to_string(si) + ": locked to U row " + std::to_string(pick.idx) +
                            " (avg=" + py_format_g(avg, 4) + "cm max=" + py_format_g(mx, 4) + "cm)");
    } else {
      const std::vector<Vec3> col_before = column(pick.idx);
      const std::vector<Vec3> pts =
          _orient_resampled_polyline_to_line(seam, static_cast<double>(rows), col_before.front(), col_before.back());
      for (long long j = 0; j < rows; ++j) {
        g[static_cast<std::size_t>(j)][idx] = pts[static_cast<std::size_t>(j)];
        // Keys are (row, column) for both kinds of lock, so here the chosen index comes second.
        out.locked_points[{j, pick.idx}] = pts[static_cast<std::size_t>(j)];
      }
      used_cols[idx] = true;
      out.reports.push_back("internal seam " + std::to_string(si) + ": locked to V column " + std::to_string(pick.idx) +
                            " (avg=" + py_format_g(avg, 4) + "cm max=" + py_format_g(mx, 4) + "cm)");
    }
  }
  return out;
}

}  // namespace zr_vx_core
