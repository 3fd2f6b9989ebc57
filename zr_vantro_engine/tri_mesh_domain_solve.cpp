// TriMeshDomain: the disk embedding (harmonic solve, mean-value polish) and the search grids.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vantro_engine/tri_mesh_domain.hpp"
#include "zr_vantro_engine/tri_mesh_domain_cells.hpp"

namespace zr_vantro_engine {

namespace {


// Calls the progress callback; its ordinary errors are ignored, an interrupt passes.
void call_progress(const std::function<void()>& progress) {
  try {
    progress();
  } catch (const EngineInterrupt&) {
    // This handler has to stand before the catch-all, which would otherwise swallow the interrupt
    // and leave a long solve impossible to stop from the callback.
    throw;
  } catch (...) {
  }
}

// Twice the signed area of the disk triangle (a, b, c), positive counter-clockwise.
inline double signed_area2(const Vec2& a, const Vec2& b, const Vec2& c) {
  // For a = (0, 0), b = (1, 0), c = (0, 1) this gives 1 * 1 - 0 * 0 = 1, twice the area 0.5;
  // swapping b and c gives -1.
  return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
}

// A grid cell index that must exist (every coordinate here is finite and near the box).
std::int64_t grid_index(double q) {
  // The conversion reports NaN, infinity and out-of-range floors as no value; here that becomes an
  // exception, so no triangle is filed under a wrong cell.
  const std::optional<std::int64_t> k = domain_cells::floor_index(q);
  if (!k) throw std::overflow_error("search grid cell index out of range");
  return *k;
}

}  // namespace

// Iteration budget that grows with the square root of the unknown count and is capped at 3000: m =
// 100 gives 40 + 8 * 40 = 360, while m = 10000 would give 3240 and is cut to 3000.
long long TriMeshDomain::_cg_auto_iters(long long m) {
  const long long budget = 40 + 8 * static_cast<long long>(4.0 * std::sqrt(static_cast<double>(m)));
  return std::min(3000LL, budget);
}

// Builds the embedding in a working list: the outer loop is pinned to the circle, the free
// vertices are solved for, and the orientation is fixed. Only then does it replace the stored
// coordinates, polish them and index them. An exception before that replacement leaves the earlier
// embedding and its grids usable; one after it leaves solved_ false, so queries throw until a
// later solve completes.
TriMeshDomain& TriMeshDomain::solve(const DomainSolveOptions& options) {
  _progress = options.progress;
  if (_loops.empty()) throw std::runtime_error("domain mesh has no boundary loop");
  const std::size_t n = verts.size();
  const std::vector<long long>& boundary = _loops.front();
  const std::size_t L = boundary.size();
  // Only the first loop is pinned. Vertices on any further loop count as free and are solved for
  // like interior ones.
  std::vector<char> bset(n, 0);
  for (long long v : boundary) bset[static_cast<std::size_t>(v)] = 1;

  std::vector<Vec2> work(n, Vec2{0.0, 0.0});
  // Tells a vertex that has its circle position from one still holding the (0, 0) it started with.
  std::vector<char> placed(n, 0);

  // The outer loop on the unit circle, by chord length from its first vertex.
  std::vector<double> arcs{0.0};
  arcs.reserve(L + 1);
  double total = 0.0;
  for (std::size_t i = 0; i < L; ++i) {
    // The modulo closes the loop, so the edge from the last vertex back to the first counts
    // towards the total.
    total += _dist(verts[static_cast<std::size_t>(boundary[i])], verts[static_cast<std::size_t>(boundary[(i + 1) % L])]);
    arcs.push_back(total);
  }
  for (std::size_t i = 0; i < L; ++i) {
    // Four equal edges of length 1 give arcs 0, 1, 2, 3 of a total 4, hence angles 0, pi/2, pi and
    // 3pi/2. The floor on the divisor keeps a loop of zero length from dividing by zero.
    const double a = ((2.0 * std::numbers::pi) * arcs[i]) / std::max(total, NEGLIGIBLE_DIVISOR);
    const std::size_t vi = static_cast<std::size_t>(boundary[i]);
    work[vi] = Vec2{std::cos(a), std::sin(a)};
    placed[vi] = 1;
  }

  // Free vertices: off the outer loop, with neighbours.
  std::vector<long long> interior;
  // Maps a vertex to its row in the linear system; -1 marks a vertex that is not an unknown.
  std::vector<long long> idx(n, -1);
  for (std::size_t v = 0; v < n; ++v)
    if (!bset[v] && !nbrs[v].empty()) {
      idx[v] = static_cast<long long>(interior.size());
      interior.push_back(static_cast<long long>(v));
    }
  const std::size_t m = interior.size();

  // Each unknown must equal the plain average of its neighbours. Written per row, degree times own
  // value minus the free neighbours equals the sum of the pinned neighbours; x and y share the
  // matrix and differ only in the right-hand side.
  if (m > 0) {
    std::vector<double> deg(m);
    std::vector<std::vector<std::size_t>> int_nb(m);
    std::vector<double> bx_sum(m), by_sum(m);
    for (std::size_t k = 0; k < m; ++k) {
      const std::vector<long long>& nb = nbrs[static_cast<std::size_t>(interior[k])];
      deg[k] = static_cast<double>(nb.size());
      double bx = 0.0, by = 0.0;
      for (long long w : nb) {
        const std::size_t wi = static_cast<std::size_t>(w);
        if (idx[wi] >= 0)
          int_nb[k].push_back(static_cast<std::size_t>(idx[wi]));
        else if (placed[wi]) {
          bx += work[wi][0];
          by += work[wi][1];
        }
      }
      bx_sum[k] = bx;
      by_sum[k] = by;
    }

    // Applies the matrix without storing it. `out` must not be the same vector as `x`, because
    // later rows still read the old values.
    auto mat_vec = [&](const std::vector<double>& x, std::vector<double>& out) {
      for (std::size_t k = 0; k < m; ++k) {
        double s = deg[k] * x[k];
        for (std::size_t j : int_nb[k]) s = s - x[j];
        out[k] = s;
      }
    };
    // A requested count of 0 is treated like no request and takes the automatic budget.
    const long long iters =
        (options.cg_iters && *options.cg_iters != 0) ? *options.cg_iters : _cg_auto_iters(static_cast<long long>(m));
    auto cg = [&](const std::vector<double>& bvec) {
      // Starting from x = 0 makes the first residual equal to the right-hand side, so no matrix
      // product is needed before the loop.
      std::vector<double> x(m, 0.0), r = bvec, p = bvec, ap(m, 0.0);
      NeumaierSum rs_sum, b_sum;
      for (std::size_t i = 0; i < m; ++i) {
        rs_sum.add(r[i] * r[i]);
        b_sum.add(bvec[i] * bvec[i]);
      }
      double rs = rs_sum.value();
      double b0 = std::sqrt(b_sum.value());
      // With a zero right-hand side the stopping test would compare against 0; using 1 turns the
      // tolerance into an absolute one.
      if (b0 == 0.0) b0 = 1.0;
      for (long long c = 0; c < iters; ++c) {
        // The working list is still private here, so an interrupt from the callback does not
        // disturb the stored embedding.
        if (options.progress && c % 25 == 0) call_progress(options.progress);
        mat_vec(p, ap);
        NeumaierSum pap_sum;
        for (std::size_t i = 0; i < m; ++i) pap_sum.add(p[i] * ap[i]);
        const double pap = pap_sum.value();
        // Checked before the division below. Stopping here keeps the x reached so far as the
        // answer.
        if (pap <= CG_BREAKDOWN) break;
        const double al = rs / pap;
        for (std::size_t i = 0; i < m; ++i) {
          x[i] = x[i] + al * p[i];
          r[i] = r[i] - al * ap[i];
        }
        NeumaierSum rs2_sum;
        for (std::size_t i = 0; i < m; ++i) rs2_sum.add(r[i] * r[i]);
        const double rs2 = rs2_sum.value();
        // The test is relative to the size of the right-hand side and comes after x was updated,
        // so the step that met the tolerance is kept.
        if (std::sqrt(rs2) < options.cg_tol * b0) break;
        const double beta = py_div(rs2, rs);
        rs = rs2;
        for (std::size_t i = 0; i < m; ++i) p[i] = r[i] + beta * p[i];
      }
      return x;
    };
    const std::vector<double> xs = cg(bx_sum);
    const std::vector<double> ys = cg(by_sum);
    for (std::size_t k = 0; k < m; ++k) {
      const std::size_t v = static_cast<std::size_t>(interior[k]);
      work[v] = Vec2{xs[k], ys[k]};
    }
  }
  // Vertices in no triangle stay at the centre (the working list starts there).

  double tot = 0.0;
  for (const TriIndices& t : tris)
    tot += signed_area2(work[static_cast<std::size_t>(t[0])], work[static_cast<std::size_t>(t[1])],
                        work[static_cast<std::size_t>(t[2])]);
  // A negative total means the loop ran clockwise relative to the triangles. Negating y mirrors
  // the disk: boundary points stay on the unit circle and every signed area changes sign.
  if (tot < 0.0)
    for (Vec2& p : work) p = Vec2{p[0], -p[1]};

  // From here the stored embedding is the new one; the queries wait for the new grids.
  solved_ = false;
  uv = std::move(work);
  if (options.polish_iters > 0 && m > 0) _mean_value_polish(interior, idx, bset, options.polish_iters);
  _build_grids();
  solved_ = true;
  return *this;
}

// Moves each free vertex repeatedly to the weighted mean of its neighbours, with weights taken
// from the 3-D shape, so the disk follows the surface's angles and lengths better than plain
// averaging. The result is kept only if every triangle ends with positive area.
void TriMeshDomain::_mean_value_polish(const std::vector<long long>& interior,
                                       const std::vector<long long>& /*idx*/,
                                       const std::vector<char>& /*bset*/, long long iters) {
  if (!uv) throw std::runtime_error("domain has no disk coordinates to polish");
  const std::size_t n = verts.size();
  // Directed mean-value weights from the 3-D corner angles, in first-insertion order.
  std::vector<std::vector<std::pair<long long, double>>> weights(n);
  auto add_weight = [&](long long i, long long j, double w) {
    auto& row = weights[static_cast<std::size_t>(i)];
    // A linear scan is enough because a row holds only the vertex's neighbours. An edge shared by
    // two triangles meets its entry twice, and the two contributions add up.
    for (auto& e : row)
      if (e.first == j) {
        e.second += w;
        return;
      }
    row.emplace_back(j, w);
  };
  for (const TriIndices& t : tris) {
    for (int corner = 0; corner < 3; ++corner) {
      const long long i = t[static_cast<std::size_t>(corner)];
      const long long j = t[static_cast<std::size_t>((corner + 1) % 3)];
      const long long k = t[static_cast<std::size_t>((corner + 2) % 3)];
      const Vec3& pi = verts[static_cast<std::size_t>(i)];
      const Vec3 e1 = _sub(verts[static_cast<std::size_t>(j)], pi);
      const Vec3 e2 = _sub(verts[static_cast<std::size_t>(k)], pi);
      const double l1 = _length(e1), l2 = _length(e2);
      if (l1 < NEGLIGIBLE_DIVISOR || l2 < NEGLIGIBLE_DIVISOR) continue;
      // Rounding can push the cosine just outside [-1, 1], where acos returns NaN.
      const double cosb = std::max(-1.0, std::min(1.0, _dot(e1, e2) / (l1 * l2)));
      const double tn = std::tan(0.5 * std::acos(cosb));
      // The weight is tan(angle / 2) / edge length. In an equilateral triangle of side 2 it is
      // tan(30°) / 2, about 0.289. The weight from i to j uses the angles at i, so it generally
      // differs from that of j to i.
      add_weight(i, j, tn / l1);
      add_weight(i, k, tn / l2);
    }
  }

  std::vector<Vec2>& pos = *uv;
  const std::vector<Vec2> saved = pos;
  for (long long s = 0; s < iters; ++s) {
    // During a solve, an interrupt here leaves the positions partly polished and solved_ false.
    if (_progress && s % 10 == 0) call_progress(_progress);
    // Positions are updated in place, so later vertices in a sweep already use the new places of
    // earlier ones; the result depends on the order of `interior`. Pinned vertices are not in that
    // list and stay on the circle.
    for (long long v : interior) {
      double sw = 0.0, sx = 0.0, sy = 0.0;
      for (const auto& [j, w] : weights[static_cast<std::size_t>(v)]) {
        const Vec2& q = pos[static_cast<std::size_t>(j)];
        sw += w;
        sx += w * q[0];
        sy += w * q[1];
      }
      if (sw > NEGLIGIBLE_DIVISOR) pos[static_cast<std::size_t>(v)] = Vec2{sx / sw, sy / sw};
    }
  }
  for (const TriIndices& t : tris)
    if (signed_area2(pos[static_cast<std::size_t>(t[0])], pos[static_cast<std::size_t>(t[1])],
                     pos[static_cast<std::size_t>(t[2])]) <= 0.0) {
      // One flipped or flat triangle discards the whole polish, not just the vertices around it. A
      // triangle that was already flat before the polish and stays so has the same effect.
      pos = saved;
      return;
    }
}

namespace {

// The most box cells a flat grid indexes densely: beyond it, or beyond kDenseCellsPerEntry box
// cells per listed triangle, its cells are found through the grid's map.
constexpr std::int64_t kDenseBoxCells = std::int64_t{1} << 22;
constexpr std::int64_t kDenseCellsPerEntry = 4;

}  // namespace

// Packs the map's lists into one array, with an offset table over the box of cells. It counts the
// entries per cell, turns the counts into running offsets, then copies each list to its place.
void TriMeshDomain::flatten(const DomainGrid3& grid, const KeyRange3& range, FlatGrid3& flat) {
  // Resetting first means every early return leaves `dense` false, and look-ups then go through
  // the map.
  flat = FlatGrid3{};
  if (range.empty) return;
  std::size_t total = 0;
  for (const auto& [key, list] : grid) total += list.size();
  std::int64_t box = 1;
  // Offsets are stored in 32 bits, so the number of entries has to fit.
  bool fits = total < std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; i < 3 && fits; ++i) {
    const std::int64_t extent = range.hi[i] - range.lo[i] + 1;
    // Bounding each extent before multiplying keeps the product far from overflow: both factors
    // are at most 2^22.
    if (extent <= 0 || extent > kDenseBoxCells) fits = false;
    else box *= extent;
    if (box > kDenseBoxCells) fits = false;
  }
  // With 1000 entries a box of up to 4000 cells is laid out densely. Small grids count as 16
  // entries, which allows 64 cells.
  if (!fits || box > kDenseCellsPerEntry * static_cast<std::int64_t>(std::max<std::size_t>(total, 16))) return;
  flat.dense = true;
  flat.lo = range.lo;
  for (std::size_t i = 0; i < 3; ++i) flat.span[i] = range.hi[i] - range.lo[i] + 1;
  const auto place = [&](const CellKey3& k) {
    // Row-major position with z running fastest: for spans (2, 3, 4) and offsets (1, 2, 3) it is
    // (1 * 3 + 2) * 4 + 3 = 23, the last of 24 cells. FlatGrid3::find must use the same formula.
    return static_cast<std::size_t>(((k[0] - flat.lo[0]) * flat.span[1] + (k[1] - flat.lo[1])) * flat.span[2] +
                                    (k[2] - flat.lo[2]));
  };
  std::vector<std::uint32_t> count(static_cast<std::size_t>(box), 0);
  for (const auto& [key, list] : grid) count[place(key)] = static_cast<std::uint32_t>(list.size());
  // The extra last element lets a cell's end be read as the next cell's start, even for the last
  // cell.
  flat.starts.resize(static_cast<std::size_t>(box) + 1);
  std::uint32_t at = 0;
  for (std::size_t c = 0; c < count.size(); ++c) {
    flat.starts[c] = at;
    at += count[c];
  }
  flat.starts.back() = at;
  flat.entries.resize(total);
  for (const auto& [key, list] : grid) std::copy(list.begin(), list.end(), flat.entries.begin() + flat.starts[place(key)]);
}

// Returns false for an absent or empty cell and leaves `first` and `last` untouched. On success
// they point into the grid's own storage, so they hold only until the grids are rebuilt.
bool TriMeshDomain::FlatGrid3::find(const DomainGrid3& grid, const CellKey3& key, const long long*& first,
                                    const long long*& last) const {
  if (!dense) {
    const auto it = grid.find(key);
    if (it == grid.end() || it->second.empty()) return false;
    first = it->second.data();
    last = first + it->second.size();
    return true;
  }
  std::int64_t offset[3];
  for (std::size_t i = 0; i < 3; ++i) {
    offset[i] = key[i] - lo[i];
    // Each axis is checked on its own, since an offset outside its span could otherwise land on
    // the position of a different cell.
    if (offset[i] < 0 || offset[i] >= span[i]) return false;
  }
  const std::size_t c = static_cast<std::size_t>((offset[0] * span[1] + offset[1]) * span[2] + offset[2]);
  if (starts[c] == starts[c + 1]) return false;
  first = entries.data() + starts[c];
  last = entries.data() + starts[c + 1];
  return true;
}

void TriMeshDomain::_build_grids() {
  // New grids under a new name: no answer kept from earlier ones is read again.
  static std::atomic<std::uint64_t> next_search_id{1};
  // The counter is shared by all domains, so the per-thread memo cannot mix up two of them.
  // Relaxed order suffices because only uniqueness matters, and counting from 1 leaves 0 for empty
  // memo slots.
  search_id_ = next_search_id.fetch_add(1, std::memory_order_relaxed);
  if (verts.empty() || tris.empty()) throw std::runtime_error("domain mesh is empty");
  if (!uv) throw std::runtime_error("domain has no disk coordinates to index");
  Vec3 lo = verts.front(), hi = verts.front();
  for (const Vec3& p : verts)
    for (std::size_t i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  double diag = _dist(lo, hi);
  // When all vertices coincide the diagonal is 0; 1 stands in so that cell sizes and slack stay
  // positive.
  if (diag == 0.0) diag = 1.0;
  // Cells along the diagonal: 10000 triangles give 100, and anything up to 16 triangles gives 4.
  const double nn = std::max(4.0, std::sqrt(static_cast<double>(tris.size())));

  // Each triangle's corners and box, which both the grids and the search read.
  candidates_.resize(tris.size());
  for (std::size_t ti = 0; ti < tris.size(); ++ti) {
    Candidate& c = candidates_[ti];
    // The corners are copies, so a later change to `verts` reaches the search only after a
    // rebuild.
    for (std::size_t k = 0; k < 3; ++k) c.corners[k] = verts[static_cast<std::size_t>(tris[ti][k])];
    for (std::size_t i = 0; i < 3; ++i) {
      c.lo[i] = std::min({c.corners[0][i], c.corners[1][i], c.corners[2][i]});
      c.hi[i] = std::max({c.corners[0][i], c.corners[1][i], c.corners[2][i]});
    }
    // Only a triangle whose corners span a clear angle: the nearest point's divisors are then
    // far from zero. An edge whose squared length underflows to zero has no angle to measure.
    const Vec3 ab = _sub(c.corners[1], c.corners[0]), ac = _sub(c.corners[2], c.corners[0]);
    const Vec3 n = _cross(ab, ac);
    // The squared cross product equals sine squared times both squared edge lengths. Legs 3 and 4
    // at a right angle give 144 against 9 * 16 = 144, so sine squared is 1. Triangles that fail
    // are always measured in full.
    c.skippable = _dot(n, n) > SKIPPABLE_TRIANGLE_SINE2 * _dot(ab, ab) * _dot(ac, ac) && _dot(ab, ab) > 0.0;
  }
  skip_slack_ = SKIP_SLACK_FRACTION * diag;

  // Files each triangle under every cell its box touches and returns the cell size really used,
  // which the search must divide by to reach the same keys.
  auto build_grid = [&](double cell_in, DomainGrid3& grid, KeyRange3& range) {
    const double cell = std::max(cell_in, LENGTH_FLOOR);
    grid.clear();
    range = KeyRange3{};
    for (std::size_t ti = 0; ti < tris.size(); ++ti) {
      const Candidate& c = candidates_[ti];
      CellKey3 kmin{}, kmax{};
      for (std::size_t i = 0; i < 3; ++i) {
        // Keys count from the mesh's low corner, so they start at 0. With cell 0.5, a box from 0.2
        // to 1.3 above that corner covers floor(0.4) = 0 to floor(2.6) = 2, three cells.
        kmin[i] = grid_index((c.lo[i] - lo[i]) / cell);
        kmax[i] = grid_index((c.hi[i] - lo[i]) / cell);
      }
      // Each key is visited once per triangle, so a cell never lists a triangle twice; the search
      // relies on this when it leaves its first cell unmarked.
      for (std::int64_t kx = kmin[0]; kx <= kmax[0]; ++kx)
        for (std::int64_t ky = kmin[1]; ky <= kmax[1]; ++ky)
          for (std::int64_t kz = kmin[2]; kz <= kmax[2]; ++kz) grid[CellKey3{kx, ky, kz}].push_back(static_cast<long long>(ti));
      for (std::size_t i = 0; i < 3; ++i) {
        range.lo[i] = range.empty ? kmin[i] : std::min(range.lo[i], kmin[i]);
        range.hi[i] = range.empty ? kmax[i] : std::max(range.hi[i], kmax[i]);
      }
      // Cleared only after all three axes are seeded; clearing it inside the loop would mix the
      // default bounds into the remaining axes.
      range.empty = false;
    }
    return cell;
  };

  _g3lo = lo;
  _g3hi = hi;
  _g3cell = build_grid(diag / nn, _g3, g3_range_);
  // The coarse grid has 16 cells along the diagonal whatever the triangle count, so queries far
  // from the surface cross empty space in few rings.
  _g3coarse_cell = build_grid(diag / 16.0, _g3coarse, g3coarse_range_);
  flatten(_g3, g3_range_, g3_flat_);
  flatten(_g3coarse, g3coarse_range_, g3coarse_flat_);

  // The unit disk is 2 wide, so this puts nn cells across it.
  const double c2 = 2.0 / nn;
  _g2cell = c2;
  _g2.clear();
  g2_range_ = KeyRange2{};
  const std::vector<Vec2>& pos = *uv;
  for (std::size_t ti = 0; ti < tris.size(); ++ti) {
    const Vec2& a = pos[static_cast<std::size_t>(tris[ti][0])];
    const Vec2& b = pos[static_cast<std::size_t>(tris[ti][1])];
    const Vec2& c = pos[static_cast<std::size_t>(tris[ti][2])];
    // Disk keys are taken from the origin and can be negative: with cell 0.5, x from -0.3 to 0.6
    // covers floor(-0.6) = -1 to floor(1.2) = 1.
    const std::int64_t x0 = grid_index(std::min({a[0], b[0], c[0]}) / c2);
    const std::int64_t x1 = grid_index(std::max({a[0], b[0], c[0]}) / c2);
    const std::int64_t y0 = grid_index(std::min({a[1], b[1], c[1]}) / c2);
    const std::int64_t y1 = grid_index(std::max({a[1], b[1], c[1]}) / c2);
    for (std::int64_t kx = x0; kx <= x1; ++kx)
      for (std::int64_t ky = y0; ky <= y1; ++ky) _g2[CellKey2{kx, ky}].push_back(static_cast<long long>(ti));
    g2_range_.lo = g2_range_.empty ? CellKey2{x0, y0} : CellKey2{std::min(g2_range_.lo[0], x0), std::min(g2_range_.lo[1], y0)};
    g2_range_.hi = g2_range_.empty ? CellKey2{x1, y1} : CellKey2{std::max(g2_range_.hi[0], x1), std::max(g2_range_.hi[1], y1)};
    g2_range_.empty = false;
  }
}

}  // namespace zr_vantro_engine
