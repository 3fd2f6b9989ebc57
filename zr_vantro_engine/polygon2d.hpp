// 2-D polygon predicates. A polygon is a sequence of vertices closed implicitly (edge i runs
// from vertex i to vertex (i + 1) mod n; the closing vertex is not repeated); counter-clockwise
// is positive with x to the right and y up.
#pragma once

#include <cstddef>
#include <vector>

#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// Signed area (shoelace): positive for counter-clockwise.
double polygon_signed_area2(const std::vector<Vec2>& poly);

// Even-odd containment with half-open edges: in an axis-aligned rectangle the left and bottom
// edges are inside, the right and top edges outside.
bool point_in_poly2(const std::vector<Vec2>& poly, const Vec2& p);

// point_in_poly2 of one polygon for many points: its edges are kept in bands of y, and a point
// is tested against the edges of its band alone (an edge toggles the answer only at a y within
// its own span), with the same arithmetic, so the answer is point_in_poly2's. A polygon of few
// vertices, one whose edges would crowd the bands (many long edges across them), or one with a
// coordinate that is not a number is tested edge by edge.
class PolygonBands {
 public:
  explicit PolygonBands(std::vector<Vec2> poly);
  bool contains(const Vec2& p) const;
  const std::vector<Vec2>& polygon() const { return poly_; }

 private:
  std::size_t band_of(double y) const;

  std::vector<Vec2> poly_;
  std::size_t bands_ = 0;
  double y0_ = 0.0, height_ = 0.0;       // the bands' start and each band's height
  std::vector<std::size_t> first_;       // band b's edges are edges_[first_[b], first_[b + 1])
  std::vector<std::size_t> edges_;       // each edge by the place of its later vertex
};

// Proper crossing of p1-p2 and p3-p4 by exact signs: touching, shared ends and collinear
// overlap are not crossings.
bool _seg_intersect2(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4);

// Any contact of p1-p2 and p3-p4 (crossing, touching, collinear overlap) within the tolerance
// 1e-12 x scale^2, scale = max(1, |every coordinate|).
bool _seg_contact2(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4);

// Whether the chord from vertex ia to vertex ib stays strictly inside the polygon: it touches
// no edge other than the four at its ends, and up to four probes along it are inside.
// Indices may be negative (counted from the end); raises IndexError when out of range.
bool segment_inside_poly2(const std::vector<Vec2>& poly, long long ia, long long ib,
                          long long samples = 5);

}  // namespace zr_vantro_engine
