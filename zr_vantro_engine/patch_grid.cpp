/*
 * Fills a four-sided patch with nodes by blending its sides. Both kinds of grid go through
 * blend_grid and differ only in the weight function and in which sides set the counts. The
 * interior grid is chosen by building the linear one as a seed and, in contour-offset mode,
 * comparing its folded cells with those of the smoothstep one. The sides must agree at their
 * shared corners for the grid's border to reproduce them.
 */
#include "zr_vantro_engine/patch_grid.hpp"

#include <string>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/py_compat.hpp"

namespace zr_vantro_engine {

namespace {

using Side = std::vector<Vec2>;

// One node of the transfinite blend at column i, row j with blend weights u and v; the corners
// are bottom[0], bottom[ni], top_rev[0] and top_rev[ni]. The eight terms are summed left to
// right, each corner weight formed as the product of its two factors before it scales the
// coordinate, so the result is fixed bit for bit.
Vec2 blend_node(const Side& b, const Side& r, const Side& t, const Side& l, long long i,
                long long j, long long ni, double u, double v) {
  const Vec2& bi = py_at(b, i);
  const Vec2& ti = py_at(t, i);
  const Vec2& lj = py_at(l, j);
  const Vec2& rj = py_at(r, j);
  const Vec2& p00 = py_at(b, 0);
  const Vec2& p10 = py_at(b, ni);
  const Vec2& p01 = py_at(t, 0);
  const Vec2& p11 = py_at(t, ni);
  Vec2 out{};
  for (int c = 0; c < 2; ++c) {
    // The side terms together weigh 2, and the corner terms take 1 back. At the centre of a unit
    // square x sums to 0.25 + 0.25 + 0 + 0.5 = 1, less 0.25 * (0 + 1 + 0 + 1) = 0.5, which gives
    // 0.5.
    double s = (1.0 - v) * bi[c];
    s = s + v * ti[c];
    s = s + (1.0 - u) * lj[c];
    s = s + u * rj[c];
    s = s - ((1.0 - u) * (1.0 - v)) * p00[c];
    s = s - (u * (1.0 - v)) * p10[c];
    s = s - ((1.0 - u) * v) * p01[c];
    s = s - (u * v) * p11[c];
    out[c] = s;
  }
  return out;
}

// The blend over rows 0 .. nj and columns 0 .. ni, with the parameter weights passed through
// `weight` (identity for the linear Coons blend).
template <class Weight>
Grid2 blend_grid(const Side& b, const Side& r, const Side& t, const Side& l, long long ni,
                 long long nj, Weight weight) {
  Grid2 grid;
  for (long long j = 0; j <= nj; ++j) {
    // Only the blend weight is reshaped; the side points are still picked by the plain indices i
    // and j. A count of -1 runs no pass at all, while a count of 0 reaches the division.
    const double v = weight(py_div(static_cast<double>(j), static_cast<double>(nj)));
    std::vector<Vec2> row;
    for (long long i = 0; i <= ni; ++i) {
      const double u = weight(py_div(static_cast<double>(i), static_cast<double>(ni)));
      row.push_back(blend_node(b, r, t, l, i, j, ni, u, v));
    }
    grid.push_back(std::move(row));
  }
  return grid;
}

double linear_weight(double s) { return s; }

// The cast comes before the subtraction so that an empty side gives -1 and not a huge unsigned
// number.
long long count_minus_one(const Side& s) { return static_cast<long long>(s.size()) - 1; }

}  // namespace

Grid2 _coons2(const Side& bottom, const Side& right, const Side& top_rev, const Side& left_rev) {
  const long long k = count_minus_one(bottom);
  return blend_grid(bottom, right, top_rev, left_rev, k, k, linear_weight);
}

Grid2 _coons2_rect(const Side& bottom, const Side& right, const Side& top_rev,
                   const Side& left_rev) {
  return blend_grid(bottom, right, top_rev, left_rev, count_minus_one(bottom),
                    count_minus_one(right), linear_weight);
}

double _offset_blend_v1798(double s) {
  if (s <= 0.0) return 0.0;
  if (s >= 1.0) return 1.0;
  // For s = 0.25 this is 0.0625 * 2.5 = 0.15625, and s = 0.5 stays 0.5. The slope is zero at both
  // ends.
  return (s * s) * (3.0 - 2.0 * s);
}

Grid2 _contour_offset_grid2_v1798(const Side& bottom, const Side& right, const Side& top_rev,
                                  const Side& left_rev) {
  const long long cu = count_minus_one(bottom);
  const long long cv = count_minus_one(right);
  // Returns before a zero count could be divided by; a single row has no cells, so its fold count
  // is 0.
  if (cu < 1 || cv < 1) return Grid2{bottom};
  return blend_grid(bottom, right, top_rev, left_rev, cu, cv, _offset_blend_v1798);
}

long long _grid2_fold_count_v1798(const Grid2& grid) {
  const long long rows = static_cast<long long>(grid.size());
  const long long columns = rows == 0 ? 0 : static_cast<long long>(grid[0].size());
  if (rows < 2 || columns < 2) return 0;
  long long positive = 0;
  long long negative = 0;
  std::vector<double> signs;
  for (long long j = 0; j + 1 < rows; ++j) {
    const auto& r0 = grid[static_cast<std::size_t>(j)];
    const auto& r1 = grid[static_cast<std::size_t>(j + 1)];
    for (long long i = 0; i + 1 < columns; ++i) {
      const Vec2& a = py_at(r0, i);
      const Vec2& b = py_at(r0, i + 1);
      const Vec2& c = py_at(r1, i + 1);
      const Vec2& d = py_at(r1, i);
      // The signed areas of triangles a, b, d and c, d, b added up: positive for a
      // counter-clockwise cell, and zero when the two halves cancel.
      const double area =
          0.5 * (_cross2(_sub2(b, a), _sub2(d, a)) + _cross2(_sub2(d, c), _sub2(b, c)));
      signs.push_back(area);
      if (area > 0.0)
        ++positive;
      else if (area < 0.0)
        ++negative;
    }
  }
  // The patch may wind either way, so the majority sets the reference sign, known only once all
  // cells are measured. With 7 negative, 2 positive and 1 zero cell, 3 count as folded.
  const double dominant = positive >= negative ? 1.0 : -1.0;
  long long folded = 0;
  for (double area : signs)
    if (area * dominant <= 0.0) ++folded;
  return folded;
}

Grid2 _interior_grid2_v1798(const Side& bottom, const Side& right, const Side& top_rev,
                            const Side& left_rev, bool rect) {
  Grid2 seed = rect ? _coons2_rect(bottom, right, top_rev, left_rev)
                    : _coons2(bottom, right, top_rev, left_rev);
  if (std::string(INTERIOR_LAYOUT_MODE) != "contour-offset") return seed;
  // This grid takes its row count from right even when rect is false, so right needs as many
  // points as bottom for both grids to have the same shape.
  Grid2 offset = _contour_offset_grid2_v1798(bottom, right, top_rev, left_rev);
  const long long offset_folds = _grid2_fold_count_v1798(offset);
  const long long seed_folds = _grid2_fold_count_v1798(seed);
  // A tie goes to the offset grid: 0 against 0 returns it, 3 against 2 returns the seed.
  if (offset_folds > seed_folds) return seed;
  return offset;
}

}  // namespace zr_vantro_engine
