// Where on a triangle the point nearest a query lies, by the Voronoi-region walk of the
// closest-point query. The engine's and the add-in's closest points on a triangle both take the
// walk from here and differ only in how they form the final point (how they divide, and what a
// flat triangle gives).
#pragma once

#include <array>
#include <utility>

namespace zr_vantro_engine {

// The region the walk ends in, and what the closest point is formed from:
//   corner: `base` itself;
//   edge:   base + along * (num / den);
//   face:   a + (b - a) * (num / den) + (c - a) * (num2 / den), with `base` = a,
//           `along` = b - a and `across` = c - a.
struct TriangleNearest {
  enum class Where { corner, edge, face };
  Where where = Where::corner;
  std::array<double, 3> base{};
  std::array<double, 3> along{};
  std::array<double, 3> across{};
  double num = 0.0;
  double num2 = 0.0;
  double den = 1.0;
};

// The walk over triangle (a, b, c) for p, testing in the fixed order corner a, corner b, edge ab,
// corner c, edge ac, edge bc, face. `sub(x, y)` is x - y and `dot(x, y)` the dot product, so each
// caller measures with its own vector operations.
template <class Sub, class Dot>
TriangleNearest nearest_on_triangle(const std::array<double, 3>& p, const std::array<double, 3>& a,
                                    const std::array<double, 3>& b, const std::array<double, 3>& c,
                                    Sub sub, Dot dot) {
  using Where = TriangleNearest::Where;
  const auto ab = sub(b, a);
  const auto ac = sub(c, a);
  const auto ap = sub(p, a);
  const double d1 = dot(ab, ap);
  const double d2 = dot(ac, ap);
  if (d1 <= 0.0 && d2 <= 0.0) return {Where::corner, a, {}, {}, 0.0, 0.0, 1.0};

  const auto bp = sub(p, b);
  const double d3 = dot(ab, bp);
  const double d4 = dot(ac, bp);
  if (d3 >= 0.0 && d4 <= d3) return {Where::corner, b, {}, {}, 0.0, 0.0, 1.0};

  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return {Where::edge, a, ab, {}, d1, 0.0, d1 - d3};

  const auto cp = sub(p, c);
  const double d5 = dot(ab, cp);
  const double d6 = dot(ac, cp);
  if (d6 >= 0.0 && d5 <= d6) return {Where::corner, c, {}, {}, 0.0, 0.0, 1.0};

  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return {Where::edge, a, ac, {}, d2, 0.0, d2 - d6};

  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
    return {Where::edge, b, sub(c, b), {}, d4 - d3, 0.0, (d4 - d3) + (d5 - d6)};

  return {Where::face, a, ab, ac, vb, vc, (va + vb) + vc};
}

// The point the walk's result names, formed with the caller's vector operations `add(x, y)` and
// `scale(x, s)`: `ratio(num, den)` gives an edge's parameter and `weights(num, num2, den)` the
// face's weights (of b - a and of c - a), so that each caller divides its own way.
template <class Add, class Scale, class Ratio, class Weights>
std::array<double, 3> point_on_triangle(const TriangleNearest& n, Add add, Scale scale, Ratio ratio,
                                        Weights weights) {
  switch (n.where) {
    case TriangleNearest::Where::corner:
      return n.base;
    case TriangleNearest::Where::edge:
      return add(n.base, scale(n.along, ratio(n.num, n.den)));
    case TriangleNearest::Where::face:
      break;
  }
  const std::pair<double, double> vw = weights(n.num, n.num2, n.den);
  return add(n.base, add(scale(n.along, vw.first), scale(n.across, vw.second)));
}

}  // namespace zr_vantro_engine
