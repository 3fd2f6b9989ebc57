/*
 * Finds the stretches of the selected outlines that leave the source loop and keeps those met an
 * odd number of times. Each outline segment is first classed as on or off the loop through an
 * index of grid-rounded points, neighbouring off-loop segments are then chained into runs, and the
 * runs are tallied by their point keys. One tolerance serves the index, the segment test and the
 * tally, so the stages agree on which points coincide.
 */
#include "zr_vx_core/region/cut_polylines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

#include "zr_vx_core/region/perimeter_provenance.hpp"
#include "zr_vx_core/host/quad_mesh_copy.hpp"
#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

namespace {

using Key = std::array<std::int64_t, 3>;

double dist3(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Holds a reference to the loop, which must outlive the index. One key can list several positions,
// since samples in the same grid cell share it.
class SourceIndex {
 public:
  SourceIndex(const std::vector<Vec3>& loop, double tol) : loop_(loop), tol_(tol) {
    for (std::size_t k = 0; k < loop.size(); ++k)
      index_[_qpoint_key_v152(loop[k], tol)].push_back(static_cast<std::int64_t>(k));
  }

  bool original_segment(const Vec3& a, const Vec3& b) const {
    const auto* la = find(a);
    const auto* lb = find(b);
    const std::int64_t n = static_cast<std::int64_t>(loop_.size());
    if (la && lb) {
      // The modulo makes the last and first samples neighbours, as 4 and 0 are in a loop of 5.
      for (std::int64_t ia : *la)
        for (std::int64_t ib : *lb)
          if ((ia + 1) % n == ib || (ib + 1) % n == ia) return true;
      // Two known samples that are not neighbours form a chord, so the distance test below is not
      // tried for them.
      return false;
    }
    // An end that is no loop sample: original when both ends lie on one loop segment.
    for (std::size_t k = 0; k < loop_.size(); ++k) {
      const Vec3& s = loop_[k];
      const Vec3& e = loop_[(k + 1) % loop_.size()];
      if (_point_segment_distance3_v1799(a, s, e) <= tol_ &&
          _point_segment_distance3_v1799(b, s, e) <= tol_)
        return true;
    }
    return false;
  }

 private:
  const std::vector<std::int64_t>* find(const Vec3& p) const {
    auto it = index_.find(_qpoint_key_v152(p, tol_));
    return it == index_.end() ? nullptr : &it->second;
  }

  const std::vector<Vec3>& loop_;
  double tol_;
  std::map<Key, std::vector<std::int64_t>> index_;
};

}  // namespace

std::vector<std::vector<Vec3>> _extract_conversion_cut_polylines_v152(
    const std::vector<Vec3>& source_loop, const std::vector<std::vector<Vec3>>& selected_boundaries,
    double tolerance) {
  if (source_loop.size() < 3) return {};
  const double tol = std::max(tolerance, WELD_TOLERANCE);
  const SourceIndex index(source_loop, tol);

  std::vector<std::vector<Vec3>> runs;
  for (const auto& outline : selected_boundaries) {
    std::vector<Vec3> pts(outline);
    // A kept closing point would add a near-zero segment at the wrap-around.
    if (pts.size() > 2 && dist3(pts.front(), pts.back()) <= tol) pts.pop_back();
    const std::size_t n = pts.size();
    if (n < 2) continue;
    std::vector<bool> flags(n);
    // Flag i belongs to the segment from point i to point i + 1; true means off the loop.
    for (std::size_t i = 0; i < n; ++i) flags[i] = !index.original_segment(pts[i], pts[(i + 1) % n]);
    const auto first_original = std::find(flags.begin(), flags.end(), false);
    if (std::find(flags.begin(), flags.end(), true) == flags.end()) continue;
    if (first_original == flags.end()) {
      std::vector<Vec3> run(pts);
      run.push_back(pts[0]);
      runs.push_back(std::move(run));
      continue;
    }
    const std::size_t f = static_cast<std::size_t>(first_original - flags.begin());
    // Starting behind an original segment keeps a run that crosses index 0 in one piece, and the
    // walk ends on that same segment, which flushes the last run. With segments 2 and 3 of 6
    // original, it visits 3, 4, 5, 0, 1, 2 and stores 4, 5, 0, 1 as one run.
    const std::size_t start = (f + 1) % n;
    std::vector<Vec3> current;
    for (std::size_t step = 0; step < n; ++step) {
      const std::size_t i = (start + step) % n;
      const Vec3& a = pts[i];
      const Vec3& b = pts[(i + 1) % n];
      if (flags[i]) {
        if (current.empty()) current.push_back(a);
        if (dist3(current.back(), b) > 0.1 * tol) current.push_back(b);
      } else if (!current.empty()) {
        if (current.size() >= 2) runs.push_back(current);
        current.clear();
      }
    }
  }

  struct Entry {
    std::int64_t count = 0;
    std::vector<Vec3> run;
  };
  std::map<std::vector<Key>, std::size_t> slot;
  std::vector<Entry> tally;
  for (const auto& run : runs) {
    std::vector<Vec3> cleaned;
    for (const Vec3& p : run)
      if (cleaned.empty() || dist3(cleaned.back(), p) > 0.1 * tol) cleaned.push_back(p);
    if (cleaned.size() < 2) continue;
    std::vector<Key> seq;
    for (const Vec3& p : cleaned) seq.push_back(_qpoint_key_v152(p, tol));
    std::vector<Key> rev(seq.rbegin(), seq.rend());
    // The smaller of the two directions is the key, so neighbouring parts that trace a shared
    // chord in opposite directions meet in one slot.
    const std::vector<Key>& key = std::min(seq, rev);
    auto [it, added] = slot.try_emplace(key, tally.size());
    if (added) tally.push_back(Entry{0, cleaned});
    ++tally[it->second].count;
  }
  std::vector<std::vector<Vec3>> out;
  for (const Entry& e : tally)
    if (e.count % 2 == 1) out.push_back(e.run);
  return out;
}

}  // namespace zr_vx_core
