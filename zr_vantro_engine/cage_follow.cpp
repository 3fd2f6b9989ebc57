/*
 * Shifts the vertices of a quad cage so that the smooth surface it generates passes close to the
 * cage's starting positions. A limit stencil, built once from connectivity, predicts where a
 * vertex lands on that surface, and a damped iteration feeds the remaining error back into the
 * vertices. The shifts are then restricted in a fixed order: sliding along the surface, total
 * length, and finally folding against the starting shape. Work happens on a copy of the positions
 * and the mesh is written only near the end, so an exception thrown by the index checks leaves it
 * unchanged.
 */
#include "zr_vantro_engine/cage_follow.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {

// Keeps first-seen order. The linear search suits lists as short as the neighbours of one vertex.
void add_unique(std::vector<int>& list, int value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Must run before tables are indexed by quad corners: later code casts them to size_t unchecked,
// which would turn a negative index into a huge one.
void check_quad_indices(const std::vector<Quad>& quads, std::size_t nv) {
  for (const Quad& q : quads)
    for (int idx : q)
      if (idx < 0 || static_cast<std::size_t>(idx) >= nv)
        throw std::out_of_range("quad vertex index " + std::to_string(idx) + " outside the cage's " +
                                std::to_string(nv) + " vertices");
}

// Zero stays a case of its own, because any_flipped ignores values that had no sign at the
// targets.
double sign_of(double v) {
  if (v > 0.0) return 1.0;
  if (v < 0.0) return -1.0;
  return 0.0;
}

// f is the share of the offset that is kept: 0 gives the target, 1 the current position.
Vec3 lerp_from(const Vec3& tgt, const Vec3& cur, double f) {
  return {tgt[0] + (cur[0] - tgt[0]) * f, tgt[1] + (cur[1] - tgt[1]) * f,
          tgt[2] + (cur[2] - tgt[2]) * f};
}

}  // namespace

// A straight run gives 0 and a square corner 90. The clamp keeps rounding from taking acos outside
// its domain.
double loop_turning_angle_deg(const Vec3& prev, const Vec3& at, const Vec3& next) {
  const Vec3 d1 = _normalize(_sub(at, prev));
  const Vec3 d2 = _normalize(_sub(next, at));
  const double c = std::max(-1.0, std::min(1.0, _dot(d1, d2)));
  return std::acos(c) * (180.0 / std::numbers::pi);
}

// Counts steps the shorter way round a closed loop: with n = 10, positions 9 and 1 give remainders
// 8 and 2, so the distance is 2.
int corner_step_distance(int i, int n, int c) {
  const auto a = static_cast<int>(py_mod(static_cast<long long>(i - c), static_cast<long long>(n)));
  const auto b = static_cast<int>(py_mod(static_cast<long long>(c - i), static_cast<long long>(n)));
  return std::min(a, b);
}

// ---------------------------------------------------------------------------------------------
// Limit stencil

CageLimitStencil::CageLimitStencil(const QuadMesh& mesh) : CageLimitStencil(mesh, mesh_boundary_loops(mesh)) {}

// Takes loops the caller already has, which saves a second scan of the mesh.
CageLimitStencil::CageLimitStencil(const QuadMesh& mesh, const std::vector<BoundaryLoop>& loops) {
  const std::size_t nv = mesh.verts.size();
  check_quad_indices(mesh.quads, nv);
  enbr_.assign(nv, {});
  diag_.assign(nv, {});
  for (const Quad& q : mesh.quads) {
    for (std::size_t j = 0; j < 4; ++j) {
      // Corners j + 1 and j + 3 share an edge with corner j, and j + 2 lies across the quad.
      // Adjacent quads repeat an edge neighbour, so those are added once, while the diagonals gain
      // one entry per quad. The comparison of the two list sizes later relies on this.
      auto& nb = enbr_[static_cast<std::size_t>(q[j])];
      add_unique(nb, q[(j + 1) % 4]);
      add_unique(nb, q[(j + 3) % 4]);
      diag_[static_cast<std::size_t>(q[j])].push_back(q[(j + 2) % 4]);
    }
  }
  // A vertex on no loop keeps a zero flag and -1 neighbours. That includes boundary vertices whose
  // walk was dropped, so a zero flag does not prove that a vertex is interior.
  on_boundary_.assign(nv, 0);
  bprev_.assign(nv, -1);
  bnext_.assign(nv, -1);
  for (const BoundaryLoop& loop : loops) {
    const long long n = static_cast<long long>(loop.size());
    for (long long i = 0; i < n; ++i) {
      const int vi = loop[static_cast<std::size_t>(i)];
      if (vi < 0 || static_cast<std::size_t>(vi) >= nv)
        throw std::out_of_range("boundary vertex " + std::to_string(vi) + " outside the cage");
      on_boundary_[static_cast<std::size_t>(vi)] = 1;
      bprev_[static_cast<std::size_t>(vi)] = loop[static_cast<std::size_t>(py_mod(i - 1, n))];
      bnext_[static_cast<std::size_t>(vi)] = loop[static_cast<std::size_t>(py_mod(i + 1, n))];
    }
  }
}

// True exactly when _limit_of uses its interior mask, so the two conditions have to change
// together.
bool CageLimitStencil::interior_stencil_applies(int i) const {
  if (on_boundary(i)) return false;
  const std::size_t n = enbr(i).size();
  return n >= 3 && diag(i).size() == n;
}

Vec3 CageLimitStencil::_limit_of(int i, const std::vector<Vec3>& cur) const {
  const std::size_t ii = static_cast<std::size_t>(i);
  const Vec3& b = cur[ii];
  if (on_boundary_[ii]) {
    const Vec3& a = cur[static_cast<std::size_t>(bprev_[ii])];
    const Vec3& c = cur[static_cast<std::size_t>(bnext_[ii])];
    // The weights 1, 4, 1 involve only loop neighbours, so the boundary curve does not depend on
    // the interior. Heights 0, 3, 0 give 12 / 6 = 2.
    return {((a[0] + 4.0 * b[0]) + c[0]) / 6.0, ((a[1] + 4.0 * b[1]) + c[1]) / 6.0,
            ((a[2] + 4.0 * b[2]) + c[2]) / 6.0};
  }
  const auto& nb = enbr_[ii];
  const auto& dg = diag_[ii];
  const std::size_t n = nb.size();
  // A vertex fully ringed by quads has as many edge neighbours as diagonals. An open fan of two
  // quads has three neighbours but two diagonals, so the mask does not fit and the vertex counts
  // as its own limit.
  if (n < 3 || dg.size() != n) return b;
  Vec3 s{0.0, 0.0, 0.0}, d{0.0, 0.0, 0.0};
  for (int u : nb) {
    const Vec3& p = cur[static_cast<std::size_t>(u)];
    s[0] += p[0];
    s[1] += p[1];
    s[2] += p[2];
  }
  for (int u : dg) {
    const Vec3& p = cur[static_cast<std::size_t>(u)];
    d[0] += p[0];
    d[1] += p[1];
    d[2] += p[2];
  }
  const long long ni = static_cast<long long>(n);
  // The Catmull-Clark weights are n * n for the vertex, 4 per edge neighbour and 1 per diagonal.
  // They add up to n * (n + 5), which makes the result an average: for n = 4, 16 + 16 + 4 = 36 = 4
  // * 9.
  const double w = static_cast<double>(ni * (ni + 5));
  const double nn = static_cast<double>(ni * ni);
  return {((nn * b[0] + 4.0 * s[0]) + d[0]) / w, ((nn * b[1] + 4.0 * s[1]) + d[1]) / w,
          ((nn * b[2] + 4.0 * s[2]) + d[2]) / w};
}

// ---------------------------------------------------------------------------------------------
// Fold tests

CageFoldTests::CageFoldTests(const std::vector<Quad>& quads, const std::vector<Vec3>& tgt,
                             const std::vector<int>& movable)
    : quads_(quads), tgt_(tgt), movable_(movable) {
  check_quad_indices(quads, tgt.size());
  ref_n_.reserve(quads.size());
  for (const Quad& q : quads) ref_n_.push_back(_qnormal(tgt, q));
  base_sign_.reserve(quads.size());
  auto get0 = [this](int j) -> const Vec3& { return tgt_[static_cast<std::size_t>(j)]; };
  // The reference signs come from the targets, so a quad that was already bent there is compared
  // with its own starting shape and not with a flat one.
  for (std::size_t qi = 0; qi < quads.size(); ++qi) {
    const auto v = _tri_dots(get0, qi, quads[qi]);
    base_sign_.push_back({sign_of(v[0]), sign_of(v[1]), sign_of(v[2]), sign_of(v[3])});
  }
  movable_set_.assign(tgt.size(), 0);
  // at() throws for a movable index outside the targets; _fold_count_at later indexes by the same
  // list unchecked.
  for (int i : movable) movable_set_.at(static_cast<std::size_t>(i)) = 1;
}

// The cross product of the diagonals, left unnormalised so that larger quads weigh more when
// normals are summed. A unit square listed counter-clockwise in the xy plane gives (0, 0, 2),
// twice its area.
Vec3 CageFoldTests::_qnormal(const std::vector<Vec3>& pts, const Quad& q) {
  const Vec3& a = pts.at(static_cast<std::size_t>(q[0]));
  const Vec3& b = pts.at(static_cast<std::size_t>(q[1]));
  const Vec3& c = pts.at(static_cast<std::size_t>(q[2]));
  const Vec3& d = pts.at(static_cast<std::size_t>(q[3]));
  return _cross(_sub(c, a), _sub(d, b));
}

bool CageFoldTests::any_flipped(const std::array<double, 4>& values, std::size_t qi) const {
  const auto& base = base_sign_[qi];
  // Only a strict change of sign counts: a value that shrinks to exactly zero is not a flip, nor
  // is any value whose reference was zero.
  for (std::size_t ti = 0; ti < 4; ++ti)
    if (base[ti] != 0.0 && values[ti] * base[ti] < 0.0) return true;
  return false;
}

std::vector<int> CageFoldTests::_flipped_now(const std::vector<Vec3>& cur) const {
  // Fixed vertices are read from the targets whatever cur holds for them, which matches the way
  // _fold_count_at builds its points.
  auto get = [&](int j) -> const Vec3& {
    const std::size_t jj = static_cast<std::size_t>(j);
    return movable_set_[jj] ? cur[jj] : tgt_[jj];
  };
  std::vector<int> bad;
  for (std::size_t qi = 0; qi < quads_.size(); ++qi)
    if (any_flipped(_tri_dots(get, qi, quads_[qi]), qi)) bad.push_back(static_cast<int>(qi));
  return bad;
}

int CageFoldTests::_fold_count_at(double scale, const std::vector<Vec3>& cur) const {
  std::vector<Vec3> pts = tgt_;
  for (int i : movable_) {
    const std::size_t ii = static_cast<std::size_t>(i);
    pts[ii] = lerp_from(tgt_[ii], cur[ii], scale);
  }
  auto get = [&pts](int j) -> const Vec3& { return pts[static_cast<std::size_t>(j)]; };
  int folds = 0;
  for (std::size_t qi = 0; qi < quads_.size(); ++qi)
    if (any_flipped(_tri_dots(get, qi, quads_[qi]), qi)) ++folds;
  return folds;
}

// ---------------------------------------------------------------------------------------------
// Compensation

FollowCompensationResult compensate_surface_follow(QuadMesh& mesh, double corner_deg, int iters,
                                                   double damp, double max_shift_factor,
                                                   bool interior) {
  constexpr double tan_frac = 0.4;
  const std::size_t nv = mesh.verts.size();
  check_quad_indices(mesh.quads, nv);

  // Phase 1-2: targets, neighbourhoods, boundary loops, corners and corner taper.
  const std::vector<Vec3> tgt = mesh.verts;
  const std::vector<BoundaryLoop> loops = mesh_boundary_loops(mesh);
  const CageLimitStencil stencil(mesh, loops);
  std::vector<char> corner(nv, 0);
  std::vector<double> corner_taper(nv, 1.0);
  for (const BoundaryLoop& loop : loops) {
    const int n = static_cast<int>(loop.size());
    // Holds positions in the loop, not vertex indices, since corner distances are counted in steps
    // along the loop.
    std::vector<int> cidx;
    for (int i = 0; i < n; ++i) {
      const int vi = loop[static_cast<std::size_t>(i)];
      const double angle = loop_turning_angle_deg(tgt[static_cast<std::size_t>(stencil.bprev(vi))],
                                                  tgt[static_cast<std::size_t>(vi)],
                                                  tgt[static_cast<std::size_t>(stencil.bnext(vi))]);
      if (angle > corner_deg) {
        corner[static_cast<std::size_t>(vi)] = 1;
        cidx.push_back(i);
      }
    }
    for (int i = 0; i < n; ++i) {
      const int vi = loop[static_cast<std::size_t>(i)];
      if (corner[static_cast<std::size_t>(vi)]) continue;
      // Stays at 99 in a loop without corners, which the cap below turns into a taper of 1.0.
      int steps = 99;
      if (!cidx.empty()) {
        steps = corner_step_distance(i, n, cidx.front());
        for (int c : cidx) steps = std::min(steps, corner_step_distance(i, n, c));
      }
      // One step from a corner gives 1/3, two give 2/3, and three or more give 1.
      corner_taper[static_cast<std::size_t>(vi)] = std::min(1.0, steps / 3.0);
    }
  }

  // Phase 3: shortest incident edge at the targets.
  std::vector<double> min_edge(nv, 1e30);
  for (std::size_t i = 0; i < nv; ++i) {
    for (int u : stencil.enbr(static_cast<int>(i))) {
      const double d = _dist(tgt[i], tgt[static_cast<std::size_t>(u)]);
      // Coincident neighbours are skipped, as a zero length would shrink both shift limits of the
      // vertex to almost nothing.
      if (d > ZERO_LENGTH) min_edge[i] = std::min(min_edge[i], d);
    }
    if (min_edge[i] >= 1e30) min_edge[i] = 0.0;
  }

  // Phase 4: working positions and movable vertices.
  std::vector<Vec3> cur = mesh.verts;
  // Filled in ascending order, which the binary search in the fold guard depends on.
  std::vector<int> movable;
  for (std::size_t i = 0; i < nv; ++i) {
    const int ii = static_cast<int>(i);
    if (corner[i]) continue;
    if (stencil.on_boundary(ii) || (interior && !stencil.enbr(ii).empty())) movable.push_back(ii);
  }

  // Phase 5: damped Jacobi iteration on the limit rule.
  const int rounds = std::max(1, iters);
  std::vector<Vec3> lim(movable.size());
  for (int it = 0; it < rounds; ++it) {
    // All limits are read from the same positions before any vertex moves, so the result does not
    // depend on vertex numbering.
    for (std::size_t k = 0; k < movable.size(); ++k) lim[k] = stencil._limit_of(movable[k], cur);
    for (std::size_t k = 0; k < movable.size(); ++k) {
      Vec3& p = cur[static_cast<std::size_t>(movable[k])];
      const Vec3& t = tgt[static_cast<std::size_t>(movable[k])];
      // Adds back the part of the target the limit misses: with the target at 1.0, the limit at
      // 0.8 and damp 0.7, the vertex moves by 0.14. A vertex that is its own limit starts on its
      // target and stays there.
      for (std::size_t c = 0; c < 3; ++c) p[c] = p[c] + damp * (t[c] - lim[k][c]);
    }
  }

  // Phase 6: vertex normals at the targets (interior mode only).
  std::vector<std::optional<Vec3>> vnorm(nv);
  // Boundary-only runs can skip the normals, because boundary vertices are limited along their
  // loop tangent instead.
  if (interior) {
    std::vector<Vec3> acc(nv, Vec3{0.0, 0.0, 0.0});
    for (const Quad& q : mesh.quads) {
      const Vec3 qn = CageFoldTests::_qnormal(tgt, q);
      for (int idx : q) acc[static_cast<std::size_t>(idx)] = _add(acc[static_cast<std::size_t>(idx)], qn);
    }
    for (std::size_t i = 0; i < nv; ++i) {
      const double L = _length(acc[i]);
      if (L > ZERO_VECTOR_LENGTH) vnorm[i] = Vec3{acc[i][0] / L, acc[i][1] / L, acc[i][2] / L};
    }
  }

  // Phase 7: tangential limits.
  for (int i : movable) {
    const std::size_t ii = static_cast<std::size_t>(i);
    Vec3 d = _sub(cur[ii], tgt[ii]);
    if (stencil.on_boundary(i)) {
      const Vec3 t1 = _normalize(_sub(tgt[static_cast<std::size_t>(stencil.bnext(i))],
                                      tgt[static_cast<std::size_t>(stencil.bprev(i))]));
      double dt = _dot(d, t1);
      const Vec3 d_perp{d[0] - dt * t1[0], d[1] - dt * t1[1], d[2] - dt * t1[2]};
      const bool near_corner = corner_taper[ii] < 1.0;
      // One or two steps from a corner, sliding along the boundary is removed altogether;
      // elsewhere it is capped at 0.4 of the shortest edge. The part across the tangent is kept in
      // full.
      const double allow = near_corner ? 0.0 : tan_frac * min_edge[ii];
      if (std::fabs(dt) > allow) dt = dt > 0.0 ? allow : -allow;
      d = {d_perp[0] + dt * t1[0], d_perp[1] + dt * t1[1], d_perp[2] + dt * t1[2]};
    } else {
      // Without a usable normal the shift cannot be split, so it passes unchanged and only the
      // clamp in the next phase bounds it.
      if (!vnorm[ii]) continue;
      const Vec3& nrm = *vnorm[ii];
      const double dn = _dot(d, nrm);
      Vec3 d_tan{d[0] - dn * nrm[0], d[1] - dn * nrm[1], d[2] - dn * nrm[2]};
      const double tl = _length(d_tan);
      const double allow = tan_frac * min_edge[ii];
      if (tl > allow && tl > ZERO_VECTOR_LENGTH) {
        // Shrinks the sliding part to the allowed length without turning it; the part along the
        // normal is untouched.
        const double f = allow / tl;
        d_tan = {d_tan[0] * f, d_tan[1] * f, d_tan[2] * f};
      }
      d = {dn * nrm[0] + d_tan[0], dn * nrm[1] + d_tan[1], dn * nrm[2] + d_tan[2]};
    }
    cur[ii] = _add(tgt[ii], d);
  }

  // Phase 8: per-vertex clamp.
  for (int i : movable) {
    const std::size_t ii = static_cast<std::size_t>(i);
    const double shift = _dist(cur[ii], tgt[ii]);
    // With a shortest edge of 2 and a factor of 0.5 the limit is 1, so a shift of 4 is scaled by
    // 0.25. LENGTH_FLOOR takes over where min_edge is 0.
    const double lim_local = std::max(min_edge[ii] * max_shift_factor, LENGTH_FLOOR);
    if (shift > lim_local) cur[ii] = lerp_from(tgt[ii], cur[ii], lim_local / shift);
  }

  // Phase 9: fold guard.
  const CageFoldTests folds(mesh.quads, tgt, movable);
  double fold_scale = 1.0;
  std::vector<char> retreated(nv, 0);
  int retreated_count = 0;
  bool cleared = false;
  std::vector<char> in_vs(nv, 0);
  // Retreats only the vertices of folded quads, so that one bad spot does not weaken the
  // compensation elsewhere. A vertex caught in all 40 passes keeps less than a millionth of its
  // offset.
  for (int pass = 0; pass < 40; ++pass) {
    const std::vector<int> bad = folds._flipped_now(cur);
    if (bad.empty()) {
      cleared = true;
      break;
    }
    std::vector<int> vs;
    for (int qi : bad)
      for (int v : mesh.quads[static_cast<std::size_t>(qi)]) {
        const std::size_t vv = static_cast<std::size_t>(v);
        // in_vs makes a vertex shared by several folded quads retreat once per pass, and the
        // search leaves out corners and other fixed vertices.
        if (in_vs[vv] || !std::binary_search(movable.begin(), movable.end(), v)) continue;
        in_vs[vv] = 1;
        vs.push_back(v);
      }
    for (int v : vs) {
      const std::size_t vv = static_cast<std::size_t>(v);
      in_vs[vv] = 0;
      if (!retreated[vv]) {
        retreated[vv] = 1;
        ++retreated_count;
      }
      cur[vv] = lerp_from(tgt[vv], cur[vv], 0.7);
    }
  }
  // The last pass moves vertices without testing them again, so the folds are recounted before the
  // whole cage is scaled back.
  if (!cleared && folds._fold_count_at(1.0, cur) > 0) {
    // lo starts at 0, where the vertices sit on their targets and nothing is flipped, while hi is
    // a scale known to fold. Twelve halvings narrow the gap to 1/4096, and taking lo keeps to a
    // scale that tested without folds.
    double lo = 0.0, hi = 1.0;
    for (int h = 0; h < 12; ++h) {
      const double mid = 0.5 * (lo + hi);
      if (folds._fold_count_at(mid, cur) > 0)
        hi = mid;
      else
        lo = mid;
    }
    fold_scale = lo;
    for (int i : movable) {
      const std::size_t ii = static_cast<std::size_t>(i);
      cur[ii] = lerp_from(tgt[ii], cur[ii], fold_scale);
    }
  }

  // Phase 10-11: write-back and measures.
  mesh.verts = cur;
  FollowCompensationResult result;
  for (int i : movable) {
    const std::size_t ii = static_cast<std::size_t>(i);
    result.max_shift = std::max(result.max_shift, _dist(cur[ii], tgt[ii]));
    // Measured after the limits and the fold guard, so it includes the error they put back.
    result.max_residual = std::max(result.max_residual, _dist(stencil._limit_of(i, cur), tgt[ii]));
  }
  result.global_fold_scale = fold_scale;
  result.locally_retreated_vertex_count = retreated_count;
  return result;
}

FollowCompensationResult compensate_boundary_follow(QuadMesh& mesh, double corner_deg, int iters,
                                                    double max_shift_factor) {
  // With interior off, only boundary vertices that are not corners can move; the damping is fixed
  // at 0.7.
  return compensate_surface_follow(mesh, corner_deg, iters, 0.7, max_shift_factor, false);
}

}  // namespace zr_vantro_engine
