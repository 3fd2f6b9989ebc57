// Pure parameter-space helpers of the earlier grid builders: element length, outline cleaning,
// scan-line crossings, spans, scan lattices, corner choice, slicing and resampling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/superseded/superseded_util.hpp"
#include "zr_vx_core/superseded/element_length.hpp"
#include "zr_vx_core/superseded/scan_grid.hpp"
#include "zr_vx_core/superseded/uv_corners.hpp"
#include "zr_vx_core/superseded/uv_polygon.hpp"

namespace {

using namespace zr_vx_core;
using namespace superseded_test;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const std::vector<Vec2> kSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const std::vector<Vec2> kDiamond{{1, 0}, {2, 1}, {1, 2}, {0, 1}};

// Plates of a given area: the element length reads nothing else of them.
class ElementLengthTest : public HostTest {
 protected:
  std::vector<platform::Ptr<platform::BRepFace>> plate_faces(double area_cm2) {
    // A box of 1 x area x tiny: its largest face has the wanted area; take that face alone.
    auto d = platform::workbench::fixtures::box(1.0, area_cm2, 0.5);
    keep_.push_back(d);
    for (const auto& f : faces_of(d)) {
      if (std::fabs(f->area() - area_cm2) < 1e-9) return {f};
    }
    ADD_FAILURE() << "no face of area " << area_cm2;
    return {};
  }
  std::vector<Ptr<platform::Design>> keep_;
};

TEST_F(ElementLengthTest, WorkedAreasRoundHalfToEven) {
  struct Case {
    double area, target, expect;
  } cases[] = {
      {1000.0, 1000, 1.0}, {6.25, 100, 0.2}, {12.25, 100, 0.4}, {0.25, 100, 0.05}, {0.05, 1000, 0.1 * 0.1},
      // Targets at or below 1 count as 1, fractional ones truncate: 6.25 cm^2 over 2 -> 17.68 mm.
      {6.25, 0, 2.5}, {6.25, -5, 2.5}, {6.25, 0.7, 2.5}, {6.25, 2.9, 1.8},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(_auto_max_element_len_cm_v1779(plate_faces(c.area), c.target), c.expect)
        << c.area << " / " << c.target;
  }
}

TEST_F(ElementLengthTest, UnreadableAreasAndNoFacesGiveTheLowerBound) {
  EXPECT_EQ(_auto_max_element_len_cm_v1779({}), 0.1 * 0.1);
  auto faces = plate_faces(1000.0);
  arm("BRepFace.area", FaultKind::Throw);
  EXPECT_EQ(_auto_max_element_len_cm_v1779(faces), 0.010000000000000002);
  // One unreadable face among two only drops that face: 500 + 500 cm^2 -> 1000 cm^2 -> 1.0 cm.
  auto two = plate_faces(500.0);
  auto other = plate_faces(500.0);
  two.push_back(other.front());
  two.push_back(nullptr);
  EXPECT_DOUBLE_EQ(_auto_max_element_len_cm_v1779(two), 1.0);
  arm("BRepFace.area", FaultKind::Throw, 1, 1);
  EXPECT_DOUBLE_EQ(_auto_max_element_len_cm_v1779(two, 500), 1.0);  // 500 cm^2 over 500
  EXPECT_THROW(_auto_max_element_len_cm_v1779(two, kNaN), std::exception);
}

TEST(UvPolygon, ScanLineCrossingsOfTheSquareAndTheDiamond) {
  struct Case {
    const std::vector<Vec2>* poly;
    double coord;
    char axis;
    std::vector<double> expect;
  } cases[] = {
      {&kSquare, 0.5, 'v', {0.0, 1.0}},  {&kSquare, 0.0, 'v', {0.0, 1.0}},  {&kSquare, 1.0, 'v', {0.0, 1.0}},
      {&kSquare, 1.5, 'v', {}},          {&kSquare, 0.25, 'u', {0.0, 1.0}}, {&kDiamond, 0.0, 'v', {1.0}},
      {&kDiamond, 2.0, 'v', {}},         {&kDiamond, 1.0, 'v', {0.0, 2.0}}, {&kDiamond, 0.5, 'v', {0.5, 1.5}},
  };
  for (const auto& c : cases) EXPECT_EQ(_line_poly_intersections(*c.poly, c.coord, c.axis), c.expect) << c.coord;
  // The same outline given closed, or with non-finite points among its samples.
  std::vector<Vec2> closed = kDiamond;
  closed.push_back(kDiamond.front());
  closed.insert(closed.begin() + 2, Vec2{kNaN, 7.0});
  EXPECT_EQ(_line_poly_intersections(closed, 0.5), (std::vector<double>{0.5, 1.5}));
}

TEST(UvPolygon, CleaningClosingAndBounds) {
  EXPECT_EQ(_closed_uv_poly({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 0}}),
            (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 0}}));
  EXPECT_EQ(_line_poly_intersections({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 0}}, 0.5),
            (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(_closed_uv_poly({{0, 0}, {2, 1}}), (std::vector<Vec2>{{0, 0}, {2, 1}, {0, 0}}));
  EXPECT_TRUE(_line_poly_intersections({{0, 0}, {2, 1}}, 0.5).empty());
  EXPECT_EQ(_closed_uv_poly({{3, 3}, {3, 3}}), (std::vector<Vec2>{{3, 3}}));
  EXPECT_EQ(_closed_uv_poly({{kInf, 0}, {1, kNaN}}), std::vector<Vec2>{});

  EXPECT_EQ(_uv_poly_bounds({{0, kNaN}, {2, 3}}), (UvBox{0.0, 2.0, 3.0, 3.0}));
  EXPECT_FALSE(_uv_poly_bounds({}).has_value());
  EXPECT_FALSE(_uv_poly_bounds({{kNaN, kNaN}}).has_value());
}

TEST(UvPolygon, DedupeSortedThinsAgainstTheLastKeptValue) {
  EXPECT_EQ(_dedupe_sorted({3, 1, 1.0000000001, kInf, 2}, 1e-9), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(_dedupe_sorted({0.0, 0.6, 1.2}, 1.0), (std::vector<double>{0.0, 1.2}));
  EXPECT_EQ(_dedupe_sorted({0.0, 0.5}, 0.5), (std::vector<double>{0.0}));
  EXPECT_EQ(_dedupe_sorted({kNaN}, 0.5), std::vector<double>{});
}

TEST(UvPolygon, MergeToleranceFollowsTheOutlineSize) {
  // 200 units wide: values 1.5e-7 apart merge (tolerance 2e-7), values 3e-7 apart do not.
  const std::vector<Vec2> wide{{0, 0}, {100, -1e-7}, {200, 0}, {200, 1}, {100, 1}, {0, 1}};
  const std::vector<Vec2> notch{{0, 0}, {200, 0}, {200, 2}, {100 + 1.5e-7, 2}, {100 + 1.5e-7, 1},
                                {100, 1}, {100, 2}, {0, 2}};
  EXPECT_EQ(_line_poly_intersections(notch, 1.5).size(), 3u);  // 0, 100 (merged pair), 200
  const std::vector<Vec2> notch2{{0, 0}, {200, 0}, {200, 2}, {100 + 3e-7, 2}, {100 + 3e-7, 1},
                                 {100, 1}, {100, 2}, {0, 2}};
  EXPECT_EQ(_line_poly_intersections(notch2, 1.5).size(), 4u);
  EXPECT_EQ(_line_poly_intersections(wide, 0.5).size(), 2u);
}

TEST(ScanSpans, ExtremeLinesMoveInwardAndNudgesFindCrossings) {
  // On the lower extreme the first inward position crosses twice.
  const ScanSpan low = _span_at_scan(kSquare, 0.0, 'v', 0.0, 1.0);
  EXPECT_TRUE(low.ok);
  EXPECT_EQ(low.coord, 1e-10);
  EXPECT_EQ(low.lo, 0.0);
  EXPECT_EQ(low.hi, 1.0);
  const ScanSpan high = _span_at_scan(kSquare, 1.0, 'v', 0.0, 1.0);
  EXPECT_EQ(high.coord, 1.0 - 1e-10);
  // The diamond's lowest corner gives one crossing; at the first inward nudge (2e-10) the two
  // crossings still merge (closer than 2e-9), at the second (2e-8) they do not.
  const ScanSpan tip = _span_at_scan(kDiamond, 0.0, 'v', 0.0, 2.0);
  EXPECT_TRUE(tip.ok);
  EXPECT_EQ(tip.coord, 2.0 * 1e-08);
  EXPECT_NEAR(tip.hi - tip.lo, 4e-08, 1e-15);
  // A line beyond the outline fails and keeps its coordinate.
  EXPECT_EQ(_span_at_scan(kSquare, 5.0, 'v', 0.0, 10.0), (ScanSpan{false, 5.0, 0.0, 0.0}));
  // A non-convex outline: the span runs from the first to the last of four crossings.
  const std::vector<Vec2> u_shape{{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  EXPECT_EQ(_span_at_scan(u_shape, 1.5, 'v', 0.0, 2.0), (ScanSpan{true, 1.5, 0.0, 3.0}));
}

TEST(ScanSpans, FillInterpolatesBetweenAndCopiesAtTheEnds) {
  const ScanSpan bad{false, 9.0, 0.0, 0.0};
  const auto [out, count] = _fill_invalid_spans({bad, {true, 1.0, 0.0, 2.0}, bad, {true, 3.0, 1.0, 5.0}, bad});
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out, (std::vector<ScanSpan>{{true, 1.0, 0.0, 2.0},
                                        {true, 1.0, 0.0, 2.0},
                                        {true, 2.0, 0.5, 3.5},
                                        {true, 3.0, 1.0, 5.0},
                                        {true, 3.0, 1.0, 5.0}}));
  const std::vector<ScanSpan> none{bad, bad};
  const auto [same, n] = _fill_invalid_spans(none);
  EXPECT_EQ(same, none);
  EXPECT_EQ(n, 2);
}

TEST(ScanGrid, UnitSquareAtFourByThree) {
  const ScanCandidate c = _choose_boundary_scan_grid(kSquare, 4, 3);
  EXPECT_EQ(c.info.orientation, "rows_v");
  EXPECT_EQ(c.info.score, std::make_tuple(0, 1.0, 1.0));
  EXPECT_EQ(c.info.bbox, (UvBox{0, 1, 0, 1}));
  ASSERT_EQ(c.grid_uv.size(), 4u);
  const double rows[] = {1e-10, 1.0 / 3.0, 2.0 / 3.0, 1.0 - 1e-10};
  for (int j = 0; j < 4; ++j) {
    ASSERT_EQ(c.grid_uv[j].size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_DOUBLE_EQ(c.grid_uv[j][i][1], rows[j]);
      EXPECT_DOUBLE_EQ(c.grid_uv[j][i][0], i / 4.0);
    }
  }
  const auto cols = _scan_candidate(kSquare, 4, 3, "cols_u");
  ASSERT_TRUE(cols.has_value());
  EXPECT_EQ(cols->info.score, c.info.score);  // a tie: the rows, tried first, win
  EXPECT_EQ(_choose_boundary_scan_grid(kSquare, 2.9, 3).grid_uv.front().size(), 3u);
  // v_div 0: one row (moved inward) for the rows, one row of low ends for the columns.
  EXPECT_EQ(_scan_candidate(kSquare, 4, 0, "rows_v")->grid_uv.size(), 1u);
  const auto low_ends = _scan_candidate(kSquare, 4, 0, "cols_u");
  ASSERT_EQ(low_ends->grid_uv.size(), 1u);
  for (const Vec2& p : low_ends->grid_uv.front()) EXPECT_EQ(p[1], 0.0);
}

TEST(ScanGrid, FewerFailedLinesWinWhateverTheWidths) {
  // A wide, low triangle whose apex row fails in the rows (the nudges cannot reach it from the
  // top) but every column finds two crossings.
  const std::vector<Vec2> line{{0.5, 0}, {0.5, 1}, {0.5, 2}};
  EXPECT_THROW(
      {
        try {
          _choose_boundary_scan_grid(line, 3, 3);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "boundary scan candidate failed");
          throw;
        }
      },
      std::runtime_error);
  // An outline whose top lies on one point: rows reach it by the inward nudge, columns at its
  // ends fail.
  const std::vector<Vec2> tri{{0, 0}, {4, 0}, {2, 1}};
  const auto rows = _scan_candidate(tri, 4, 2, "rows_v");
  const auto cols = _scan_candidate(tri, 4, 2, "cols_u");
  ASSERT_TRUE(rows && cols);
  const ScanCandidate best = _choose_boundary_scan_grid(tri, 4, 2);
  EXPECT_EQ(best.info.invalid, std::min(rows->info.invalid, cols->info.invalid));
  if (rows->info.invalid != cols->info.invalid) {
    EXPECT_EQ(best.info.orientation, rows->info.invalid < cols->info.invalid ? "rows_v" : "cols_u");
  }
}

TEST(UvCorners, CircularDistanceAndCornerChoice) {
  EXPECT_EQ(_closed_indices_distance(10, 1, 9), 2);
  EXPECT_EQ(_closed_indices_distance(10, 3, 3), 0);
  EXPECT_EQ(_closed_indices_distance(10, -1, 1), 2);
  EXPECT_EQ(_closed_indices_distance(10, 2.9, 0), 2);
  EXPECT_EQ(_closed_indices_distance(0, 5, 1), 0);

  std::vector<Vec2> square16;
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < 4; ++k) {
      const double t = k / 4.0;
      const Vec2 p = s == 0 ? Vec2{t, 0} : s == 1 ? Vec2{1, t} : s == 2 ? Vec2{1 - t, 1} : Vec2{0, 1 - t};
      square16.push_back(p);
    }
  }
  EXPECT_EQ(_choose_four_corner_indices_from_uv(square16), (std::vector<long long>{0, 4, 8, 12}));
  EXPECT_EQ(_choose_four_corner_indices_from_uv({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}}),
            (std::vector<long long>{0, 2, 4, 6}));
  EXPECT_TRUE(_choose_four_corner_indices_from_uv({{0, 0}, {1, 0}, {1, 1}}).empty());
  EXPECT_TRUE(_choose_four_corner_indices_from_uv({{kNaN, 0}, {kNaN, 1}, {kNaN, 2}, {kNaN, 3}}).empty());
  // At 1900 points the separation is round(66.5) = 66: corners 66 apart pass, 65 apart do not.
  std::vector<Vec2> many(1900, Vec2{0.5, 0.5});
  many[0] = {0, 0};
  many[66] = {1, 0};
  many[132] = {1, 1};
  many[197] = {0, 1};
  const auto picked = _choose_four_corner_indices_from_uv(many);
  ASSERT_EQ(picked.size(), 4u);
  EXPECT_EQ(picked[0], 0);
  EXPECT_EQ(picked[1], 66);
  EXPECT_EQ(picked[2], 132);
  EXPECT_NE(picked[3], 197);  // 65 from 132: rejected, the fill-up takes the farthest index
}

TEST(UvCorners, SlicesLengthsAndResampling) {
  const std::vector<int> six{0, 1, 2, 3, 4, 5};
  EXPECT_EQ(_slice_closed_poly(six, 1, 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(_slice_closed_poly(six, 4, 1), (std::vector<int>{4, 5, 0, 1}));
  EXPECT_EQ(_slice_closed_poly(six, 2, 2), (std::vector<int>{2}));
  EXPECT_EQ(_slice_closed_poly(six, -1, 0), (std::vector<int>{5, 0}));
  EXPECT_TRUE(_slice_closed_poly(std::vector<int>{}, 0, 3).empty());

  const auto [lens, total] = _polyline_lengths_3d({{0, 0, 0}, {3, 4, 0}});
  EXPECT_EQ(lens, (std::vector<double>{0.0, 5.0}));
  EXPECT_EQ(total, 5.0);
  EXPECT_EQ(_polyline_lengths_3d({}).first, std::vector<double>{0.0});

  const std::vector<Vec2> side{{0, 0}, {1, 0}, {2, 0}};
  EXPECT_EQ(_resample_uv_by_3d_length(side, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {4, 0, 0}}, 2),
            (std::vector<Vec2>{{0, 0}, {1.3333333333333333, 0}, {2, 0}}));
  EXPECT_EQ(_resample_uv_by_3d_length(side, std::nullopt, 2), (std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(_resample_uv_by_3d_length(side, std::vector<Vec3>{{0, 0, 0}}, 2),
            (std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(_resample_uv_by_3d_length(side, std::nullopt, -3).size(), 2u);
  EXPECT_EQ(_resample_uv_by_3d_length({{5, 6}}, std::nullopt, 3), std::vector<Vec2>(4, Vec2{5, 6}));
  EXPECT_EQ(_resample_uv_by_3d_length({}, std::nullopt, 1), std::vector<Vec2>(2, Vec2{0, 0}));
  EXPECT_EQ(_resample_uv_by_3d_length(side, std::vector<Vec3>(3, Vec3{1, 1, 1}), 2), std::vector<Vec2>(3, Vec2{0, 0}));
  // A zero-length first model segment: the side still starts on its first pair.
  EXPECT_EQ(_resample_uv_by_3d_length(side, std::vector<Vec3>{{0, 0, 0}, {0, 0, 0}, {2, 0, 0}}, 2).front(),
            (Vec2{0, 0}));
}

}  // namespace
