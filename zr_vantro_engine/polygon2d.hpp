// 2-D polygon predicates. A polygon is a sequence of vertices closed implicitly (edge i runs
// from vertex i to vertex (i + 1) mod n; the closing vertex is not repeated); counter-clockwise
// is positive with x to the right and y up.
#pragma once

#include <vector>

#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// Signed area (shoelace): positive for counter-clockwise.
double polygon_signed_area2(const std::vector<Vec2>& poly);

// Even-odd containment with half-open edges: in an axis-aligned rectangle the left and bottom
// edges are inside, the right and top edges outside.
bool point_in_poly2(const std::vector<Vec2>& poly, const Vec2& p);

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
