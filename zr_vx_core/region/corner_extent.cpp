/*
 * Chooses four corner indices on a closed loop of boundary points by how far the points reach
 * along the diagonals of a frame fitted to the loop. The longest sampled chord gives one axis, and
 * the approximate face normal crossed with it gives the other. Each sign pair of the two axes then
 * claims its best-scoring point that keeps its distance from those already chosen. Input that
 * yields no frame or no four distinct corners falls back to quarter points by index.
 */
#include "zr_vx_core/region/corner_extent.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

std::vector<long long> _choose_four_corners_by_extent(const std::vector<Vec3>& pts,
                                                      const platform::Ptr<platform::BRepFace>& face) {
  const long long n = static_cast<long long>(pts.size());
  // Integer division repeats indices for short loops: n = 3 gives 0, 0, 1, 2.
  const std::vector<long long> even{0, n / 4, n / 2, 3 * n / 4};
  if (n < 4) return even;

  // The longest chord among sampled points (first pair of the largest distance).
  const long long step = std::max(1LL, n / 160);
  double best_d = 0.0;
  long long best_a = 0, best_b = 0;
  for (long long a = 0; a < n; a += step) {
    for (long long b = a + step; b < n; b += step) {
      const double d = _dist(pts[a], pts[b]);
      if (d > best_d) {
        best_d = d;
        best_a = a;
        best_b = b;
      }
    }
  }
  if (best_d <= NEGLIGIBLE_MAGNITUDE) return even;

  const Vec3 ax = _normalize(_sub(pts[best_b], pts[best_a]), Vec3{1.0, 0.0, 0.0});
  const Vec3 normal = _face_normal_approx(face, pts);
  const Vec3 ay = _normalize(_cross(normal, ax), Vec3{0.0, 1.0, 0.0});
  Vec3 c{0.0, 0.0, 0.0};
  for (const Vec3& p : pts) c = _add(c, p);
  c = Vec3{c[0] / static_cast<double>(n), c[1] / static_cast<double>(n), c[2] / static_cast<double>(n)};
  std::vector<std::pair<double, double>> uv;
  uv.reserve(pts.size());
  for (const Vec3& p : pts) {
    const Vec3 d = _sub(p, c);
    uv.emplace_back(_dot(d, ax), _dot(d, ay));
  }

  // The direction scores are sorted: a point that is not finite would leave their order
  // undefined, so it is refused here.
  for (long long i = 0; i < n; ++i)
    if (!std::isfinite(uv[i].first) || !std::isfinite(uv[i].second))
      throw std::invalid_argument("four-corner choice: boundary point " + std::to_string(i) + " is not finite");

  const long long min_sep = std::max(2LL, n / 12);
  // Index distance the shorter way round, since the loop closes: with n = 100, indices 2 and 98
  // are 4 apart.
  auto loop_dist = [n](long long i, long long j) {
    const long long d = std::llabs(i - j);
    return std::min(d, n - d);
  };
  std::vector<long long> chosen;
  const int signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& s : signs) {
    std::vector<std::pair<double, long long>> scores;
    scores.reserve(pts.size());
    for (long long i = 0; i < n; ++i) scores.emplace_back(s[0] * uv[i].first + s[1] * uv[i].second, i);
    std::sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a > b; });
    // The top score stands when no point is far enough from the earlier picks, so an index can
    // repeat.
    long long pick = scores.front().second;
    for (const auto& [score, i] : scores) {
      // Captured by name: Clang 14 cannot capture a structured binding.
      const bool apart =
          std::all_of(chosen.begin(), chosen.end(), [&, i = i](long long k) { return loop_dist(i, k) >= min_sep; });
      if (apart) {
        pick = i;
        break;
      }
    }
    chosen.push_back(pick);
  }

  std::vector<long long> uniq;
  for (long long k : chosen) {
    if (std::find(uniq.begin(), uniq.end(), k) == uniq.end()) uniq.push_back(k);
  }
  if (uniq.size() < 4) return even;
  std::sort(uniq.begin(), uniq.end());
  // The result starts just after the widest index gap, which becomes the closing side. With n =
  // 100, corners 0, 40, 55, 90 have gaps 40, 15, 35, 10 and return as 40, 55, 90, 0, in loop order
  // but not ascending.
  std::size_t k_star = 0;
  long long widest = -1;
  for (std::size_t k = 0; k < 4; ++k) {
    const long long gap = ((uniq[(k + 1) % 4] - uniq[k]) % n + n) % n;
    if (gap > widest) {
      widest = gap;
      k_star = k;
    }
  }
  const std::size_t start = (k_star + 1) % 4;
  return {uniq[start], uniq[(start + 1) % 4], uniq[(start + 2) % 4], uniq[(start + 3) % 4]};
}

}  // namespace zr_vx_core
