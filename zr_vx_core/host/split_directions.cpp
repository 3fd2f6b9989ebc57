/*
 * Reduces the normals sampled along a cut to one primary normal, then ranks that normal and the
 * world axes against the same samples and drops near-parallel repeats. The ranking reuses the
 * sample list that the averaging returns, so the normal query is not asked twice for a point.
 * Where no sample is usable, nothing can be ranked and the axes keep the order X, Y, Z.
 */
#include "zr_vx_core/host/split_directions.hpp"

#include <algorithm>
#include <cmath>

#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

std::pair<Vec3, std::vector<Vec3>> _average_cut_normal_v152(const CutJobView& job, const std::vector<Vec3>& points) {
  std::vector<Vec3> sampled;
  if (job.normal_at) {
    const std::size_t n = points.size();
    // With 100 points the stride is 4 and 25 are sampled; with 47 it is 1 and all 47 are.
    const std::size_t stride = std::max<std::size_t>(1, n / 24);
    for (std::size_t i = 0; i < n; i += stride) {
      const auto nrm = absorb_failure([&] { return job.normal_at(points[i]); }, std::optional<Vec3>());
      // Written as a negated comparison so that a NaN length is dropped as well.
      if (!nrm || !(_length(*nrm) > ZERO_NORMAL_LENGTH)) continue;
      sampled.push_back(_normalize(*nrm));
    }
  }
  if (!sampled.empty()) {
    Vec3 sum{0.0, 0.0, 0.0};
    for (const auto& s : sampled) sum = _add(sum, s);
    // Normalizing a near-zero sum would yield a direction made of rounding noise. Samples +Z and
    // -Z sum to zero, so entry 2 / 2 = 1, the -Z sample, is returned.
    if (_length(sum) > ZERO_NORMAL_SUM) return {_normalize(sum), sampled};
    return {sampled[sampled.size() / 2], sampled};
  }
  const std::vector<Vec3>& outline = job.source_boundary3.empty() ? points : job.source_boundary3;
  const auto nrm = absorb_failure([&] { return std::optional<Vec3>(_polygon_normal_approx(outline)); },
                                  std::optional<Vec3>());
  if (nrm && _length(*nrm) > ZERO_NORMAL_LENGTH) return {_normalize(*nrm), {}};
  return {Vec3{0.0, 0.0, 1.0}, {}};
}

std::vector<Vec3> _candidate_split_directions_v152(const CutJobView& job, const std::vector<Vec3>& points) {
  const auto [primary, sampled] = _average_cut_normal_v152(job, points);
  std::vector<Vec3> candidates{primary, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  if (!sampled.empty()) {
    // Captured by name: Clang 14 cannot capture a structured binding.
    auto score = [&sampled = sampled](const Vec3& d) {
      const Vec3 u = _normalize(d);
      double s = 0.0;
      // Samples (0, 0, 1) and (0.6, 0, 0.8) score Z at 1.8, X at 0.6 and Y at 0.
      for (const auto& n : sampled) s += std::abs(_dot(u, n));
      return s;
    };
    std::vector<std::pair<double, Vec3>> scored;
    for (const auto& c : candidates) scored.emplace_back(score(c), c);
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    candidates.clear();
    // The primary leads whatever its score; its second copy from the scored list falls to the
    // duplicate test below.
    candidates.push_back(primary);
    for (const auto& [s, c] : scored) candidates.push_back(c);
  }
  std::vector<Vec3> kept;
  for (const auto& c : candidates) {
    const Vec3 u = _normalize(c);
    const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const Vec3& k) { return std::abs(_dot(u, k)) > 0.995; });
    if (!duplicate) kept.push_back(u);
  }
  return kept;
}

}  // namespace zr_vx_core
