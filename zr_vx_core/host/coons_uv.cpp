/*
 * Computes a lattice of parameter pairs from four boundary rows by bilinear blending, running each
 * node through the same formula once per coordinate. The corners come from bottom and top alone,
 * so left and right must start and end at those corners for the first and last rows to follow
 * bottom and top.
 */
#include "zr_vx_core/host/coons_uv.hpp"

#include <algorithm>
#include <stdexcept>

namespace zr_vx_core {

namespace {

const Vec2& last_entry(const std::vector<Vec2>& side, const char* name) {
  if (side.empty()) throw std::out_of_range(std::string("coons side is empty: ") + name);
  return side.back();
}

// One coordinate of the blended node, summed from the left in the order of the patch formula;
// the corner sum is formed completely before it is subtracted.
double blend(double u, double v, double b, double t, double l, double r, double p00, double p10,
             double p01, double p11) {
  // Adding both pairs of sides counts the corners twice, hence the subtraction. At u = v = 0 the
  // sum is b + l, which is twice p00, and c is p00, so p00 remains.
  const double one_u = 1.0 - u;
  const double one_v = 1.0 - v;
  double s = one_v * b;
  s = s + v * t;
  s = s + one_u * l;
  s = s + u * r;
  double c = (one_u * one_v) * p00;
  c = c + (u * one_v) * p10;
  c = c + (one_u * v) * p01;
  c = c + (u * v) * p11;
  return s - c;
}

}  // namespace

UvGrid _coons_uv_grid_from_four_sides(const std::vector<Vec2>& bottom,
                                      const std::vector<Vec2>& right,
                                      const std::vector<Vec2>& top,
                                      const std::vector<Vec2>& left, double u_div, double v_div) {
  // The lower limit of 1 keeps the divisions by nu and nv defined: 2.9 gives 2, while 0 or -3
  // gives 1.
  const long long nu = std::max(1LL, _int_trunc(u_div));
  const long long nv = std::max(1LL, _int_trunc(v_div));
  if (bottom.empty()) throw std::out_of_range("coons side is empty: bottom");
  const Vec2 p00 = bottom.front();
  // Taken from the end of the side, while the loop reads entries 0 to nu; the two agree only when
  // the side has exactly nu + 1 entries.
  const Vec2 p10 = last_entry(bottom, "bottom");
  if (top.empty()) throw std::out_of_range("coons side is empty: top");
  const Vec2 p01 = top.front();
  const Vec2 p11 = last_entry(top, "top");

  UvGrid grid;
  grid.reserve(static_cast<std::size_t>(nv + 1));
  for (long long j = 0; j <= nv; ++j) {
    const double v = static_cast<double>(j) / static_cast<double>(nv);
    const Vec2& l = left.at(static_cast<std::size_t>(j));
    const Vec2& r = right.at(static_cast<std::size_t>(j));
    std::vector<Vec2> row;
    row.reserve(static_cast<std::size_t>(nu + 1));
    for (long long i = 0; i <= nu; ++i) {
      const double u = static_cast<double>(i) / static_cast<double>(nu);
      const Vec2& b = bottom.at(static_cast<std::size_t>(i));
      const Vec2& t = top.at(static_cast<std::size_t>(i));
      const double cu = blend(u, v, b[0], t[0], l[0], r[0], p00[0], p10[0], p01[0], p11[0]);
      const double cv = blend(u, v, b[1], t[1], l[1], r[1], p00[1], p10[1], p01[1], p11[1]);
      row.push_back(Vec2{cu, cv});
    }
    grid.push_back(std::move(row));
  }
  return grid;
}

}  // namespace zr_vx_core
