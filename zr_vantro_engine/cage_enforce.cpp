/*
 * Corrects a cage in place after its vertices were shifted, with the earlier positions as a fixed
 * reference. One pass moves boundary vertices until the smoothed boundary curve meets the
 * references; the other pulls shifted vertices back where edges became too short. Both first build
 * a flat work list, checking indices on the way, and then iterate over it unchecked until they
 * settle or run out of rounds.
 */
#include "zr_vantro_engine/cage_enforce.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <numbers>
#include <unordered_set>

#include "zr_vantro_engine/cage_boundary.hpp"
#include "zr_vantro_engine/cage_follow.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {

const Vec3& point_at(const std::vector<Vec3>& pts, int i, const char* what) {
  if (i < 0 || static_cast<std::size_t>(i) >= pts.size())
    throw std::out_of_range(std::string(what) + " index " + std::to_string(i) + " outside " +
                            std::to_string(pts.size()) + " points");
  return pts[static_cast<std::size_t>(i)];
}

}  // namespace

BoundaryLimitResult enforce_boundary_limit_follow(QuadMesh& mesh, const std::vector<Vec3>& tgt_verts,
                                                  double corner_deg, int iters) {
  const std::vector<BoundaryLoop> loops = mesh_boundary_loops(mesh);
  if (loops.empty()) return {};
  // A copy, so the targets stay fixed even when the caller passes the mesh's own vertex array.
  const std::vector<Vec3> tgt = tgt_verts;
  struct Entry {
    int vi, vp, vn;
    Vec3 tangent;
    bool is_corner;
  };
  std::vector<Entry> entries;
  for (const BoundaryLoop& loop : loops) {
    const long long n = static_cast<long long>(loop.size());
    if (n < 3) continue;
    for (long long idx = 0; idx < n; ++idx) {
      const int vi = loop[static_cast<std::size_t>(idx)];
      // py_mod wraps the index at both ends of the loop: in a loop of 5, position 0 has position 4
      // before it, where the built-in % would give -1.
      const int vp = loop[static_cast<std::size_t>(py_mod(idx - 1, n))];
      const int vn = loop[static_cast<std::size_t>(py_mod(idx + 1, n))];
      const Vec3& ti = point_at(tgt, vi, "target");
      const Vec3 d1 = _normalize(_sub(ti, point_at(tgt, vp, "target")));
      const Vec3 d2 = _normalize(_sub(point_at(tgt, vn, "target"), ti));
      // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN.
      const double c = std::max(-1.0, std::min(1.0, _dot(d1, d2)));
      const bool is_corner = std::acos(c) * (180.0 / std::numbers::pi) > corner_deg;
      // Called only for its throw. Every vertex of a loop takes a turn as vi, so vp and vn are
      // covered too and residual can index directly.
      point_at(mesh.verts, vi, "vertex");
      entries.push_back({vi, vp, vn, _normalize(_add(d1, d2)), is_corner});
    }
  }
  auto& cur = mesh.verts;
  auto residual = [&](int i, int vp, int vn) -> Vec3 {
    const Vec3& a = cur[static_cast<std::size_t>(vp)];
    const Vec3& b = cur[static_cast<std::size_t>(i)];
    const Vec3& c = cur[static_cast<std::size_t>(vn)];
    const Vec3& t = tgt[static_cast<std::size_t>(i)];
    Vec3 r;
    for (std::size_t k = 0; k < 3; ++k) r[k] = t[k] - ((a[k] + 4.0 * b[k]) + c[k]) / 6.0;
    return r;
  };
  // Measures the whole residual, including the part along the tangent that the steps leave alone,
  // so the result can stay above zero after the pass has settled.
  auto max_res = [&]() {
    double m = 0.0;
    for (const Entry& e : entries)
      if (!e.is_corner) m = std::max(m, _length(residual(e.vi, e.vp, e.vn)));
    return m;
  };

  BoundaryLimitResult result;
  result.max_residual_before = max_res();
  std::vector<char> moved(mesh.verts.size(), 0);
  std::vector<Vec3> delta(entries.size());
  const int rounds = std::max(1, iters);
  for (int it = 0; it < rounds; ++it) {
    // All steps are worked out before any vertex moves; updating in the same loop would make the
    // result depend on the order of the entries.
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const Entry& e = entries[k];
      if (e.is_corner) continue;
      const Vec3 r = residual(e.vi, e.vp, e.vn);
      const double rt = r[0] * e.tangent[0] + r[1] * e.tangent[1] + r[2] * e.tangent[2];
      for (std::size_t c = 0; c < 3; ++c) delta[k][c] = r[c] - rt * e.tangent[c];
    }
    double largest = 0.0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const Entry& e = entries[k];
      if (e.is_corner) continue;
      // Moving a vertex by s moves its own limit point by 4s/6, so 1.5 times the residual cancels
      // it while the neighbours stand still: a residual of 0.2 gives a step of 0.3, which moves
      // the limit by 0.2.
      const Vec3 step{1.5 * delta[k][0], 1.5 * delta[k][1], 1.5 * delta[k][2]};
      const double size = _length(step);
      // The negated comparison also skips a NaN size, which a plain <= test would let through.
      if (!(size > ZERO_LENGTH)) continue;
      Vec3& p = cur[static_cast<std::size_t>(e.vi)];
      for (std::size_t c = 0; c < 3; ++c) p[c] += step[c];
      if (!moved[static_cast<std::size_t>(e.vi)]) {
        moved[static_cast<std::size_t>(e.vi)] = 1;
        ++result.moved_vertex_count;
      }
      largest = std::max(largest, size);
    }
    if (largest <= SETTLED_STEP) break;
  }
  result.max_residual_after = max_res();
  return result;
}

MinPitchResult enforce_min_pitch_local(QuadMesh& mesh, const std::vector<Vec3>& tgt_verts,
                                       double min_pitch, double retreat, int rounds,
                                       double raw_collapse_fraction) {
  if (min_pitch <= 0.0) return {};
  struct Edge {
    int a, b;
    double floor;
  };
  std::vector<Edge> edges;
  {
    std::unordered_set<std::uint64_t> seen;
    for (const Quad& q : mesh.quads)
      for (std::size_t i = 0; i < 4; ++i) {
        const int a = std::min(q[i], q[(i + 1) % 4]);
        const int b = std::max(q[i], q[(i + 1) % 4]);
        const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
                                  static_cast<std::uint32_t>(b);
        // Quads that share an edge may list it in opposite directions; with the ends sorted, the
        // set keeps it once.
        if (seen.insert(key).second) edges.push_back({a, b, 0.0});
      }
  }
  auto& verts = mesh.verts;
  const std::size_t nv = verts.size();
  std::vector<char> moved_set(nv, 0);
  // Vertices still at their targets are never pulled, since a retreat towards the target would not
  // change them.
  for (std::size_t i = 0; i < nv; ++i)
    moved_set[i] = _dist(verts[i], point_at(tgt_verts, static_cast<int>(i), "target")) > ZERO_LENGTH;
  const double eps = min_pitch * PITCH_EPSILON_FRACTION;
  const double fraction = std::max(0.0, std::min(1.0, raw_collapse_fraction));
  for (Edge& e : edges) {
    point_at(verts, e.a, "vertex");
    point_at(verts, e.b, "vertex");
    const double raw_length = _dist(point_at(tgt_verts, e.a, "target"), point_at(tgt_verts, e.b, "target"));
    // With min_pitch 1.0 and a fraction of 0.3, an edge 1.2 long at the targets gets a floor of
    // 1.0, and one 0.5 long gets 0.15.
    e.floor = raw_length >= min_pitch - eps ? min_pitch : raw_length * fraction;
  }
  auto violates = [&](const Edge& e) {
    return _dist(verts[static_cast<std::size_t>(e.a)], verts[static_cast<std::size_t>(e.b)]) < e.floor - eps;
  };

  std::vector<char> retreated(nv, 0), flagged(nv, 0);
  int retreated_count = 0;
  const int max_rounds = std::max(1, rounds);
  std::vector<int> bad_vs;
  for (int r = 0; r < max_rounds; ++r) {
    bad_vs.clear();
    for (const Edge& e : edges) {
      if (!violates(e)) continue;
      for (int v : {e.a, e.b}) {
        const std::size_t vv = static_cast<std::size_t>(v);
        // A vertex on several short edges is listed once, so it retreats by one step per round.
        if (moved_set[vv] && !flagged[vv]) {
          flagged[vv] = 1;
          bad_vs.push_back(v);
        }
      }
    }
    if (bad_vs.empty()) break;
    bool progress = false;
    for (int v : bad_vs) {
      const std::size_t vv = static_cast<std::size_t>(v);
      flagged[vv] = 0;
      const Vec3& t = tgt_verts[vv];
      const Vec3 old = verts[vv];
      // retreat is the share of the offset that is kept: at 0.7 an offset of 1.0 becomes 0.7, then
      // 0.49 after a second round.
      const Vec3 now{t[0] + retreat * (old[0] - t[0]), t[1] + retreat * (old[1] - t[1]),
                     t[2] + retreat * (old[2] - t[2])};
      verts[vv] = now;
      if (_dist(now, old) > ZERO_LENGTH) {
        progress = true;
        if (!retreated[vv]) {
          retreated[vv] = 1;
          ++retreated_count;
        }
      }
    }
    // If no listed vertex moved noticeably, for example with retreat at 1.0, further rounds would
    // not help either; what is left is counted below.
    if (!progress) break;
  }
  MinPitchResult result;
  result.retreated_vertex_count = retreated_count;
  double min_after = 1e30;
  for (const Edge& e : edges) {
    if (violates(e)) ++result.remaining_violation_count;
    min_after = std::min(min_after, _dist(verts[static_cast<std::size_t>(e.a)], verts[static_cast<std::size_t>(e.b)]));
  }
  // A mesh without edges leaves the starting value in place and reports 0.0.
  result.min_pitch_after = min_after >= 1e30 ? 0.0 : min_after;
  return result;
}

}  // namespace zr_vantro_engine
