/*
 * Splits a closed outline in two along a chord that is relaxed on the surface. A far end that lies
 * inside a segment first has to become a node, because the split takes node indices; the preflight
 * returned by the insertion carries the shifted indices for that. The split then builds one chord
 * and appends it to both walks around the outline, so the two sides hold identical seam points.
 */
#include "zr_vantro_engine/neck_split.hpp"

#include <algorithm>
#include <stdexcept>

#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {

// Gauss-Seidel fairing of one candidate between the fixed ends: each point is replaced at once
// by the projection of 0.5 p + 0.25 (prev + next).
std::vector<Vec3> fair_candidate(std::vector<Vec3> pts, const Vec3& a3, const Vec3& b3,
                                 const SurfaceProjectFn& project, long long sweeps) {
  const std::size_t k = pts.size();
  for (long long r = 0; r < sweeps; ++r) {
    // The sweep runs from the a3 end and works in place, so pts[s - 1] is already this sweep's
    // value while pts[s + 1] is still the last one's. Swapping the ends can therefore give
    // slightly different points. a3 and b3 are not in pts and never move.
    for (std::size_t s = 0; s < k; ++s) {
      const Vec3 prev = s > 0 ? pts[s - 1] : a3;
      const Vec3 nxt = s + 1 < k ? pts[s + 1] : b3;
      const Vec3& p = pts[s];
      Vec3 q{};
      // With p = 0, prev = 1 and next = 3 in one coordinate, q = 0 + 0.25 * 4 = 1: halfway from p
      // to the neighbours' mean of 2.
      for (int i = 0; i < 3; ++i) q[i] = 0.5 * p[i] + 0.25 * (prev[i] + nxt[i]);
      pts[s] = project(q);
    }
  }
  return pts;
}

// The fixed ends are put back before measuring, since pts holds interior points alone and the
// first and last segments count towards the length.
double candidate_length(const std::vector<Vec3>& pts, const Vec3& a3, const Vec3& b3) {
  std::vector<Vec3> line;
  line.reserve(pts.size() + 2);
  line.push_back(a3);
  line.insert(line.end(), pts.begin(), pts.end());
  line.push_back(b3);
  return polyline_length3(line);
}

// Outline indices from i0 forward to i1, both included.
std::vector<std::size_t> walk(std::size_t i0, std::size_t i1, std::size_t n) {
  std::vector<std::size_t> out;
  std::size_t i = i0;
  std::size_t steps = 0;
  while (true) {
    out.push_back(i);
    if (i == i1) return out;
    i = (i + 1) % n;
    // With i1 below n the walk arrives within n - 1 steps, as 8, 9, 0, 1 for n = 10 from 8 to 1.
    // The throw stops an endless loop when i1 is no valid index.
    if (++steps > n) throw std::runtime_error("region boundary walk did not close");
  }
}

}  // namespace

std::vector<Vec3> fair_surface_chord(const Vec3& a3, const Vec3& b3, const std::optional<Vec2>& a2,
                                     const std::optional<Vec2>& b2, const To3dFn& to3d,
                                     const SurfaceProjectFn& project, double divisions,
                                     double relax_iters) {
  // At least two segments means at least one interior point, so m - 1 below is never zero or
  // negative; 2.9 divisions give m = 2 and the single point at t = 0.5.
  const long long m = std::max<long long>(2, py_int(divisions));
  const long long sweeps = std::max<long long>(0, py_int(relax_iters));
  std::vector<Vec3> ch3;
  ch3.reserve(static_cast<std::size_t>(m - 1));
  for (long long s = 1; s < m; ++s) {
    const double t = static_cast<double>(s) / static_cast<double>(m);
    Vec3 p{};
    for (int i = 0; i < 3; ++i) p[i] = a3[i] + (b3[i] - a3[i]) * t;
    ch3.push_back(project(p));
  }
  ch3 = fair_candidate(std::move(ch3), a3, b3, project, sweeps);
  if (!a2 || !b2 || !to3d) return ch3;
  std::vector<Vec3> chd;
  chd.reserve(static_cast<std::size_t>(m - 1));
  // This candidate starts from the straight 2-D path, which on a curved surface can take another
  // route than the model chord. It is faired between the same a3 and b3, so the two lengths are
  // comparable.
  for (long long s = 1; s < m; ++s) {
    const double t = static_cast<double>(s) / static_cast<double>(m);
    const Vec2 p2{(*a2)[0] + ((*b2)[0] - (*a2)[0]) * t, (*a2)[1] + ((*b2)[1] - (*a2)[1]) * t};
    chd.push_back(project(to3d(p2)));
  }
  chd = fair_candidate(std::move(chd), a3, b3, project, sweeps);
  // A length that is not a number never wins the comparison.
  if (candidate_length(chd, a3, b3) < candidate_length(ch3, a3, b3)) return chd;
  return ch3;
}

long long neck_split_divisions(std::size_t n) {
  // Integer division: 199 points give 9 and 500 give 25, while 100 points are raised to 8 and 1000
  // are held at 48.
  return std::max<long long>(8, std::min<long long>(48, static_cast<long long>(n) / 20));
}

std::pair<SplitSide, SplitSide> split_region_at_neck(const std::vector<Vec3>& loop_pts,
                                                     const std::optional<std::vector<Vec2>>& pts2,
                                                     const To3dFn& to3d, const To2dFn& to2d,
                                                     const SurfaceProjectFn& project, long long ia_in,
                                                     long long ib_in,
                                                     const std::optional<PointTags>& tags) {
  const std::size_t n = loop_pts.size();
  if (n < 4) throw std::invalid_argument("region perimeter is too short to split");
  // Both indices are wrapped before they are compared, so -1 and 9 count as the same node of a
  // 10-point outline.
  const std::size_t ia = wrap_index(ia_in, n);
  const std::size_t ib = wrap_index(ib_in, n);
  if (ia == ib) throw std::invalid_argument("waist endpoints are identical");
  if (pts2 && pts2->size() < n) throw IndexError("list index out of range");
  const Vec3& a3 = loop_pts[ia];
  const Vec3& b3 = loop_pts[ib];
  std::optional<Vec2> a2, b2;
  if (pts2) {
    a2 = (*pts2)[ia];
    b2 = (*pts2)[ib];
  }
  // The chord runs from ia's end to ib's and leaves both ends out, so k is one less than the
  // divisions: 200 points give 10 segments and k = 9.
  const std::vector<Vec3> chord =
      fair_surface_chord(a3, b3, a2, b2, to3d, project,
                         static_cast<double>(neck_split_divisions(n)), 60.0);
  const std::size_t k = chord.size();
  // Both walks include ia and ib. With n = 200, ia = 10 and ib = 60 they hold 51 and 151 nodes,
  // and with k = 9 the sides have 60 and 160 points.
  const std::vector<std::size_t> wa = walk(ia, ib, n);
  const std::vector<std::size_t> wb = walk(ib, ia, n);

  auto chord2 = [&](bool reverse) -> std::optional<std::vector<Vec2>> {
    if (!pts2) return std::nullopt;
    std::vector<Vec2> out;
    out.reserve(k);
    for (std::size_t s = 0; s < k; ++s) {
      // Without to2d the chord's domain points are spaced evenly on the straight line from a2 to
      // b2, at t = 0.1 to 0.9 for k = 9, whatever shape the faired chord has.
      if (to2d) {
        out.push_back(to2d(chord[s]));
      } else {
        const double t = static_cast<double>(s + 1) / static_cast<double>(k + 1);
        out.push_back({(*a2)[0] + ((*b2)[0] - (*a2)[0]) * t, (*a2)[1] + ((*b2)[1] - (*a2)[1]) * t});
      }
    }
    if (reverse) std::reverse(out.begin(), out.end());
    return out;
  };
  // Tags of any other length can't be matched to nodes, so both sides then go without tags.
  const bool with_tags = tags && tags->size() == n;
  auto make_side = [&](const std::vector<std::size_t>& w, bool reverse) {
    SplitSide side;
    side.points3.reserve(w.size() + k);
    for (std::size_t i : w) side.points3.push_back(loop_pts[i]);
    if (reverse) {
      // Side a's walk ends at ib, so the chord must be followed backwards to close at ia. The 2-D
      // points are reversed likewise, which keeps points3, points2 and tags aligned index by
      // index.
      side.points3.insert(side.points3.end(), chord.rbegin(), chord.rend());
    } else {
      side.points3.insert(side.points3.end(), chord.begin(), chord.end());
    }
    if (pts2) {
      std::vector<Vec2> p2;
      p2.reserve(w.size() + k);
      for (std::size_t i : w) p2.push_back((*pts2)[i]);
      const auto c2 = chord2(reverse);
      p2.insert(p2.end(), c2->begin(), c2->end());
      side.points2 = std::move(p2);
    }
    if (with_tags) {
      PointTags t;
      t.reserve(w.size() + k);
      for (std::size_t i : w) t.push_back((*tags)[i]);
      t.resize(w.size() + k);
      side.tags = std::move(t);
    }
    return side;
  };
  SplitSide side_a = make_side(wa, true);
  SplitSide side_b = make_side(wb, false);
  return {std::move(side_a), std::move(side_b)};
}

WaistEndpointInsertion insert_waist_endpoint_v1798(const std::vector<Vec3>& pts3,
                                                   const std::optional<std::vector<Vec2>>& pts2,
                                                   const NeckPreflight& preflight,
                                                   const std::optional<PointTags>& tags) {
  auto unchanged = [&] { return WaistEndpointInsertion{pts3, pts2, tags, preflight, false}; };
  if (preflight.ib_exact) return unchanged();
  const long long segment_index = preflight.ib_segment;
  const std::optional<Vec3>& q3 = preflight.ib_point3;
  const std::optional<Vec2>& q2 = preflight.ib_point2;
  if (segment_index < 0 || !q3) return unchanged();
  // Adding the node to pts3 alone would shift every later 2-D point against its model point.
  if (pts2 && !q2) return unchanged();
  const std::size_t n = pts3.size();
  if (static_cast<std::size_t>(segment_index) >= n) return unchanged();
  const std::size_t seg = static_cast<std::size_t>(segment_index);
  const Vec3& a3 = pts3[seg];
  const Vec3& b3 = pts3[(seg + 1) % n];
  // A far end this close to a node would leave a segment of almost no length.
  if (std::min(_dist(*q3, a3), _dist(*q3, b3)) <= SPLIT_AT_VERTEX_DISTANCE) return unchanged();

  WaistEndpointInsertion out;
  out.inserted = true;
  out.pts3 = pts3;
  // For the closing segment, seg = n - 1, this appends at the end, which still lies between the
  // last node and node 0.
  out.pts3.insert(out.pts3.begin() + static_cast<std::ptrdiff_t>(seg + 1), *q3);
  if (pts2) {
    if (pts2->size() < seg + 1) throw IndexError("list index out of range");
    std::vector<Vec2> p2 = *pts2;
    p2.insert(p2.begin() + static_cast<std::ptrdiff_t>(seg + 1), Vec2{(*q2)[0], (*q2)[1]});
    out.pts2 = std::move(p2);
  }
  if (tags && tags->size() == n) {
    PointTags t = *tags;
    t.insert(t.begin() + static_cast<std::ptrdiff_t>(seg + 1), (*tags)[seg]);
    out.tags = std::move(t);
  }
  out.preflight = preflight;
  const long long ia = preflight.ia;
  // With segment 5, ia = 9 becomes 10 and ia = 5 stays, while ib becomes 6.
  out.preflight.ia = ia > segment_index ? ia + 1 : ia;
  out.preflight.ib = segment_index + 1;
  // Marked exact, this preflight makes a repeated call return at the first test instead of
  // inserting the point twice.
  out.preflight.ib_exact = true;
  out.preflight.ib_inserted = true;
  return out;
}

}  // namespace zr_vantro_engine
