// Welding, grids and the direct-append helpers of the cage builder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zr_vx_core/host/quad_obj_builder.hpp"

using zr_vx_core::CagePoint;
using zr_vx_core::QuadIds;
using zr_vx_core::QuadObjBuilder;
using zr_vx_core::WeldKey;

namespace {
// NaN plays two roles below: as a tolerance it is stored as 0.0, as a coordinate it makes the add
// throw.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(QuadObjBuilderWeld, KeysRoundHalfToEvenAndCubesNotDistances) {
  // 0.5 is a power of two, so the quotients are exact ties and the rounding mode alone decides the
  // key.
  QuadObjBuilder b(0.5);
  // x / 0.5 = 0.5, 1.5, 2.5 round to 0, 2, 2.
  EXPECT_EQ(b._key({0.25, 0, 0}), (WeldKey{0, 0, 0}));
  EXPECT_EQ(b._key({0.75, 0, 0}), (WeldKey{2, 0, 0}));
  EXPECT_EQ(b._key({1.25, 0, 0}), (WeldKey{2, 0, 0}));
  const auto a = b.add_vertex({0.25, 0, 0});
  const auto c = b.add_vertex({0.75, 0, 0});
  const auto d = b.add_vertex({1.25, 0, 0});
  // Ids count from 1 while the vector counts from 0, so id 2 is vertices[1].
  EXPECT_EQ(a, 1);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(d, 2);  // 0.5 apart from 0.75, like 0.25, yet welded
  ASSERT_EQ(b.vertices.size(), 2u);
  // The first point of a cube fixes the coordinates; later ones are dropped.
  EXPECT_EQ(b.vertices[1], (CagePoint{0.75, 0, 0}));
  EXPECT_EQ(b._map.size(), 2u);
}

TEST(QuadObjBuilderWeld, NegativeHalvesAndAllAxes) {
  QuadObjBuilder b(1.0);
  struct Case { double v; std::int64_t k; };
  // 0.49 and -0.51 are the controls that are not ties; the rest are exact halves and must go to
  // the even neighbour on either side of zero.
  for (const Case& c : {Case{-0.5, 0}, Case{-1.5, -2}, Case{-2.5, -2}, Case{0.5, 0}, Case{1.5, 2},
                        Case{2.5, 2}, Case{3.5, 4}, Case{0.49, 0}, Case{-0.51, -1}}) {
    EXPECT_EQ(b._key({c.v, 0, 0}), (WeldKey{c.k, 0, 0})) << c.v;
    EXPECT_EQ(b._key({0, c.v, 0}), (WeldKey{0, c.k, 0})) << c.v;
    EXPECT_EQ(b._key({0, 0, c.v}), (WeldKey{0, 0, c.k})) << c.v;
  }
}

TEST(QuadObjBuilderWeld, ZeroNegativeAndNaNToleranceWeldNothing) {
  for (double tol : {0.0, -0.01, kNaN}) {
    QuadObjBuilder b(tol);
    EXPECT_EQ(b._tol, 0.0);
    // An empty key means the point takes no part in welding, which is why the same point gets ids
    // 1 and 2 and the map stays empty.
    EXPECT_FALSE(b._key({1, 2, 3}).has_value());
    EXPECT_EQ(b.add_vertex({1, 2, 3}), 1);
    EXPECT_EQ(b.add_vertex({1, 2, 3}), 2);
    EXPECT_TRUE(b._map.empty());
    EXPECT_FALSE(b.preserve_groups);
  }
}

TEST(QuadObjBuilderWeld, NonFinitePointIsRefusedNotMovedToOrigin) {
  QuadObjBuilder b(0.1);
  // This vertex shares the origin's cube (0.01 / 0.1 rounds to 0), so a bad coordinate replaced by
  // zero would weld onto it without changing any count; the throw is what tells the two apart.
  b.add_vertex({0.01, 0, 0});
  for (CagePoint p : {CagePoint{kNaN, 0, 0}, CagePoint{0, kInf, 0}, CagePoint{0, 0, -kInf}}) {
    EXPECT_THROW(b.add_vertex(p), std::invalid_argument);
    EXPECT_THROW(b.append_vertex(p), std::invalid_argument);
  }
  EXPECT_EQ(b.vertices.size(), 1u);
  EXPECT_EQ(b._map.size(), 1u);

  // A grid holding one bad point adds nothing at all.
  const std::vector<std::vector<CagePoint>> grid = {{{0, 0, 0}, {1, 0, 0}},
                                                    {{0, 1, 0}, {1, kNaN, 0}}};
  // The bad point comes last, after two good points that would be new vertices. A count still at 1
  // shows the whole grid is checked before anything is stored.
  EXPECT_THROW(b.add_grid("G", grid), std::invalid_argument);
  EXPECT_EQ(b.vertices.size(), 1u);
  EXPECT_TRUE(b.quads.empty());
}

TEST(QuadObjBuilderWeld, OverflowingKeyIsAnError) {
  QuadObjBuilder b(1e-300);
  // Both inputs are finite, but 1e10 / 1e-300 is 1e310, beyond the range of a double, so no
  // integer key exists.
  EXPECT_THROW(b.add_vertex({1e10, 0, 0}), std::overflow_error);
  EXPECT_TRUE(b.vertices.empty());
}

TEST(QuadObjBuilderGrid, TwoByTwoGridWindingAndReverse) {
  const CagePoint a{0, 0, 0}, bb{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  for (bool reverse : {false, true}) {
    QuadObjBuilder b;
    EXPECT_EQ(b.add_grid("Face", {{a, bb}, {c, d}}, reverse), 1);
    ASSERT_EQ(b.vertices.size(), 4u);
    EXPECT_EQ(b.vertices[0], a);
    EXPECT_EQ(b.vertices[1], bb);
    EXPECT_EQ(b.vertices[2], c);
    EXPECT_EQ(b.vertices[3], d);
    ASSERT_EQ(b.quads.size(), 1u);
    EXPECT_EQ(b.quads[0].first, "Face");
    // Ids follow the rows: a=1, bb=2, c=3, d=4. Forward walks a, bb, d, c, counter-clockwise seen
    // from +Z; reverse keeps the first corner and walks the loop the other way.
    EXPECT_EQ(b.quads[0].second, reverse ? (QuadIds{1, 3, 4, 2}) : (QuadIds{1, 2, 4, 3}));
  }
}

TEST(QuadObjBuilderGrid, TooSmallGridsAddNothing) {
  QuadObjBuilder b(0.1);
  // In order: no rows, a single row, a single column, and two rows without points. A cell needs
  // two rows and two columns.
  const std::vector<std::vector<std::vector<CagePoint>>> grids = {
      {}, {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, {{{0, 0, 0}}, {{0, 1, 0}}}, {{}, {}}};
  for (const auto& g : grids) {
    EXPECT_EQ(b.add_grid("G", g), 0);
  }
  EXPECT_TRUE(b.vertices.empty());
  EXPECT_TRUE(b.quads.empty());
  // The tolerance is positive, so a vertex pass would have left entries here.
  EXPECT_TRUE(b._map.empty());
}

TEST(QuadObjBuilderGrid, RowsReadUpToFirstRowLengthAndShortRowFails) {
  QuadObjBuilder b;
  // The second row's third point lies beyond the first row's length and is never added.
  EXPECT_EQ(b.add_grid("G", {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}, {9, 9, 9}}}), 1);
  EXPECT_EQ(b.vertices.size(), 4u);

  QuadObjBuilder s;
  // The first row sets the length to 3, so three points and then two are stored before the read
  // fails; unlike a non-finite point, a short row leaves its vertices behind.
  EXPECT_THROW(s.add_grid("G", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}}),
               std::out_of_range);
  // The vertex pass got as far as the missing point; no quad was added.
  EXPECT_EQ(s.vertices.size(), 5u);
  EXPECT_TRUE(s.quads.empty());
}

TEST(QuadObjBuilderGrid, CollapsedCellsGetFreshVertices) {
  const CagePoint P{0, 0, 0}, A{0, 1, 0}, B{1, 1, 0}, C{2, 1, 0};
  QuadObjBuilder b(0.001);
  EXPECT_EQ(b.add_grid("G", {{P, P, P}, {A, B, C}}), 2);
  ASSERT_EQ(b.vertices.size(), 12u);
  ASSERT_EQ(b.quads.size(), 2u);
  // Welding gives P=1, A=2, B=3, C=4, so the first cell would be 1, 1, 3, 2 with a repeated id. It
  // gets four new vertices in that corner order instead, and the second cell four more: 4 + 2 * 4
  // = 12.
  EXPECT_EQ(b.quads[0].second, (QuadIds{5, 6, 7, 8}));
  EXPECT_EQ(b.quads[1].second, (QuadIds{9, 10, 11, 12}));
  // The vertex pass: P once, then A, B, C.
  const std::vector<CagePoint> expected = {P, A, B, C, P, P, B, A, P, P, C, B};
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(b.vertices[k], expected[k]) << k;
  // Only the vertex pass entered the weld map.
  EXPECT_EQ(b._map.size(), 4u);
}

TEST(QuadObjBuilderGrid, SharedBoundaryOfTwoGridsWelds) {
  QuadObjBuilder b(1e-4);
  // Two 3x3 grids meeting along x = 2, the second one a hair off.
  std::vector<std::vector<CagePoint>> g1, g2;
  for (int j = 0; j < 3; ++j) {
    g1.push_back({});
    g2.push_back({});
    for (int i = 0; i < 3; ++i) {
      g1.back().push_back({double(i), double(j), 0});
      // The 1e-6 shift is a hundredth of the tolerance: 2.000001 / 1e-4 is 20000.01, which rounds
      // to the same key as 2.0.
      g2.back().push_back({2.0 + i + (i == 0 ? 1e-6 : 0.0), double(j), 0});
    }
  }
  EXPECT_EQ(b.add_grid("A", g1), 4);
  EXPECT_EQ(b.add_grid("B", g2), 4);
  EXPECT_EQ(b.vertices.size(), 15u);  // 9 + 9 - 3 shared
  // Grid A owns quads 0 to 3, so quad 4 is B's first cell. Its first corner must reuse the id of
  // A's vertex at (2, 0), the second corner of quad 1.
  EXPECT_EQ(b.quads[4].second[0], b.quads[1].second[1]);
}

TEST(QuadObjBuilderAppend, DirectAppendsKeepTheIdInvariant) {
  QuadObjBuilder b(0.5);
  EXPECT_EQ(b.append_vertex({0, 0, 0}), 1);
  EXPECT_EQ(b.append_vertex({0, 0, 0}), 2);  // no welding
  // Even with a positive tolerance, appended points are not registered, so the map stays empty.
  EXPECT_TRUE(b._map.empty());
  b.append_vertex({1, 0, 0});
  b.append_vertex({1, 1, 0});
  b.append_quad("R", {1, 2, 3, 4});
  // With four vertices the valid ids are 1 to 4; 0 and 5 test both ends, and a refused quad is not
  // stored.
  EXPECT_THROW(b.append_quad("R", {0, 1, 2, 3}), std::out_of_range);
  EXPECT_THROW(b.append_quad("R", {1, 2, 3, 5}), std::out_of_range);
  EXPECT_EQ(b.quads.size(), 1u);
}
