// Polyline fractions and slices, junction turns, corner reduction, division targets and the
// equal-arc resampler, on small polylines whose answers are known exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "zr_vx_core/blocks/corner_reduction.hpp"
#include "zr_vx_core/blocks/division_targets.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/resample_polyline.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include <fstream>
#include <iterator>

using namespace zr_vx_core;

namespace {
// Segments of 1 and 3 along x, 4 in all, so fraction f lies at x = 4f and the middle vertex at
// 0.25.
const Polyline3 kThree{{0, 0, 0}, {1, 0, 0}, {4, 0, 0}};

void expect_points(const Polyline3& got, const Polyline3& want) {
  // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
  // helper; the calling test carries on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[i][c], want[i][c], 1e-12) << "point " << i;
}

// Gives n + 1 points with both ends included, so n must be positive. The chords lie inside the
// arc, which makes the length slightly less than pi * r.
Polyline3 semicircle(double r, int n) {
  Polyline3 p;
  for (int i = 0; i <= n; ++i) {
    double a = M_PI * i / n;
    p.push_back({r * std::cos(a), r * std::sin(a), 0.0});
  }
  return p;
}
}  // namespace

TEST(PolylineFractions, LengthAndTable) {
  EXPECT_DOUBLE_EQ(_polyline_length3({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}), 17.0);
  EXPECT_EQ(_polyline_length3({}), 0.0);
  EXPECT_EQ(_polyline_length3({{1, 2, 3}}), 0.0);
  auto t = _polyline_fraction_table_v1752(kThree);
  EXPECT_EQ(t.fractions, (std::vector<double>{0.0, 0.25, 1.0}));
  EXPECT_EQ(t.total, 4.0);
  EXPECT_TRUE(_polyline_fraction_table_v1752({}).fractions.empty());
  EXPECT_EQ(_polyline_fraction_table_v1752({{1, 1, 1}}).fractions, (std::vector<double>{0.0}));
  // With no length to divide by, the table still holds one fraction per point, zeros rather than
  // NaN.
  auto same = _polyline_fraction_table_v1752({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  EXPECT_EQ(same.fractions, (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(same.total, 0.0);
}

TEST(PolylineFractions, PointAtFraction) {
  // Fraction 0.625 is 2.5 along the run, 1.5 into the second segment. Fractions outside 0 to 1
  // clamp to the ends, and NaN reads as the start.
  struct Case {
    double f;
    double x;
  } cases[] = {{0.125, 0.5}, {0.25, 1.0}, {0.625, 2.5}, {-0.5, 0.0}, {0.0, 0.0}, {NAN, 0.0}, {1.0, 4.0}, {2.0, 4.0}};
  for (const auto& c : cases) {
    auto p = _polyline_point_at_fraction_v1752(kThree, c.f);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ((*p)[0], c.x) << c.f;
  }
  EXPECT_FALSE(_polyline_point_at_fraction_v1752({}, 0.5));
  EXPECT_EQ(*_polyline_point_at_fraction_v1752({{7, 8, 9}}, 0.5), (Vec3{7, 8, 9}));
  EXPECT_EQ(*_polyline_point_at_fraction_v1752({{2, 0, 0}, {2, 0, 0}}, 0.7), (Vec3{2, 0, 0}));
  EXPECT_EQ(*_polyline_point_at_fraction_v1752({{0, 0, 0}, {0, 0, 0}, {2, 0, 0}}, 0.0), (Vec3{0, 0, 0}));
}

TEST(PolylineFractions, Slices) {
  // Both cuts are interpolated, at x = 0.5 and x = 2.5, and the vertex between them is kept.
  // Swapped fractions, as on the next line, give the same slice in the same direction.
  expect_points(_polyline_slice_fraction_v1752(kThree, 0.125, 0.625), {{0.5, 0, 0}, {1, 0, 0}, {2.5, 0, 0}});
  expect_points(_polyline_slice_fraction_v1752(kThree, 0.625, 0.125), {{0.5, 0, 0}, {1, 0, 0}, {2.5, 0, 0}});
  expect_points(_polyline_slice_fraction_v1752(kThree, 0, 1), kThree);
  expect_points(_polyline_slice_fraction_v1752(kThree, 0.25, 1), {{1, 0, 0}, {4, 0, 0}});
  // An empty range still yields two points, as does a run of coinciding points, so the slice keeps
  // a start and an end. A single point comes back alone.
  expect_points(_polyline_slice_fraction_v1752(kThree, 0.5, 0.5), {{2, 0, 0}, {2, 0, 0}});
  expect_points(_polyline_slice_fraction_v1752({{5, 5, 5}}, 0.1, 0.2), {{5, 5, 5}});
  EXPECT_TRUE(_polyline_slice_fraction_v1752({}, 0.1, 0.2).empty());
  expect_points(_polyline_slice_fraction_v1752({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 0.2, 0.3), {{1, 0, 0}, {1, 0, 0}});
  // Slices of a curve tile it: consecutive slices share their cut points exactly.
  Polyline3 arc = semicircle(2.0, 40);
  auto a = _polyline_slice_fraction_v1752(arc, 0.0, 0.3);
  auto b = _polyline_slice_fraction_v1752(arc, 0.3, 1.0);
  // Equality is exact here: the cut at 0.3 has to come out bit for bit the same as an end and as a
  // start, or neighbouring slices would not join.
  EXPECT_EQ(a.back(), b.front());
  EXPECT_NEAR(_polyline_length3(a) + _polyline_length3(b), _polyline_length3(arc), 1e-12);
  EXPECT_NEAR(_polyline_length3(a), 0.3 * _polyline_length3(arc), 1e-12);
}

TEST(PolylineFractions, JunctionTurns) {
  const Polyline3 in{{0, 0, 0}, {1, 0, 0}};
  // The turn is measured from prev's last segment to the step from prev's end to next's second
  // point: a next starting at (5, 5, 5) still gives 90, from (1, 0, 0) to (1, 1, 0). A one-point
  // side has no direction and reads as the x axis, hence 0 after a run along x but 90 after one
  // along y. An empty side gives 0.
  struct Case {
    Polyline3 prev, next;
    double deg;
  } cases[] = {
      {in, {{1, 0, 0}, {1, 1, 0}}, 90.0},
      {in, {{1, 0, 0}, {2, 0, 0}}, 0.0},
      {in, {{1, 0, 0}, {0, 0, 0}}, 180.0},
      {in, {{5, 5, 5}, {1, 1, 0}}, 90.0},
      {in, {}, 0.0},
      {{}, in, 0.0},
      {in, {{1, 0, 0}}, 0.0},
      {{{0, 0, 0}, {0, 1, 0}}, {{0, 1, 0}}, 90.0},
      {{{1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}, 90.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(_turn_angle_deg_v1734(c.prev, c.next), c.deg, 1e-9);
  // A length of 1e-13 counts as no direction at all, and the x axis is returned instead of a
  // scaled-up rounding error.
  EXPECT_EQ(_normalize_v1734({1e-13, 0, 0}), (Vec3{1, 0, 0}));
}

class CornerReduction : public ::testing::Test {
 protected:
  // The state outlives a single test, so it is reset before each one to keep the results
  // independent of test order.
  void SetUp() override { state()._vx.reset(); }  // the local turning measure
  // A 10 x 10 square sampled at its corners and edge midpoints, starting at a corner.
  Polyline3 square{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}, {5, 10, 0}, {0, 10, 0}, {0, 5, 0}};
  NormalAtFn up = [](const Vec3&) { return std::optional<Vec3>(Vec3{0, 0, 1}); };
};

TEST_F(CornerReduction, FewCandidatesComeBackSortedWithoutGeometry) {
  // Three distinct candidates fit the limit of 4 and come back sorted without duplicates. Index 9
  // on an empty polyline shows that no point is read on this path.
  EXPECT_EQ(_reduce_corner_indices_v1752({}, {5, 5, 2, 9}, up, 4), (std::vector<std::int64_t>{2, 5, 9}));
  EXPECT_TRUE(_reduce_corner_indices_v1752(square, {0, 2, 4, 6, 1}, up, 0).empty());
}

TEST_F(CornerReduction, StrongestWellSpacedTurns) {
  EXPECT_EQ(_reduce_corner_indices_v1752(square, {0, 1, 2, 3, 4, 5, 6}, up), (std::vector<std::int64_t>{0, 2, 4, 6}));
  // Only three true corners are offered, 0, 2 and 4. The fourth place falls to a straight
  // midpoint, and of the equal candidates 1, 3 and 5 the smallest index wins.
  EXPECT_EQ(_reduce_corner_indices_v1752(square, {0, 1, 2, 3, 4, 5}, up), (std::vector<std::int64_t>{0, 1, 2, 4}));
  // All points coinciding: the third pass returns the smallest indices.
  Polyline3 dot(6, Vec3{1, 1, 1});
  EXPECT_EQ(_reduce_corner_indices_v1752(dot, {5, 4, 3, 2, 1, 0}, up), (std::vector<std::int64_t>{0, 1, 2, 3}));
  // Five candidates exceed the default limit of four, so the geometry is read and index 9 lies
  // outside the eight points.
  EXPECT_THROW(_reduce_corner_indices_v1752(square, {0, 1, 2, 3, 9}, up), std::out_of_range);
}

TEST_F(CornerReduction, CloseStrongTurnsGiveWayToSpacedOnes) {
  // A hexagon-like loop with two sharp notch corners 1 % of the perimeter apart: the weaker
  // of the two is dropped in favour of a well-spaced corner.
  Polyline3 loop{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5.2, 10, 0}, {5, 9.6, 0}, {4.8, 10, 0}, {0, 10, 0}};
  auto got = _reduce_corner_indices_v1752(loop, {0, 1, 2, 3, 4, 5, 6}, up);
  ASSERT_EQ(got.size(), 4u);
  int notch = 0;
  // Indices 3 to 5 form the notch, with neighbours about 0.45 apart on a perimeter of about 40.5.
  for (auto i : got) notch += (i >= 3 && i <= 5);
  EXPECT_LE(notch, 1);
}

TEST(DivisionTargets, IndexSplitSearch) {
  const Polyline3 zig{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
  // One to three divisions each leave a vertex 1 away from its chord, so a tolerance of 0.5 needs
  // all four segments. At exactly 1.0 a single chord passes, so the limit is inclusive.
  EXPECT_EQ(_ia_target_from_tolerance(zig, 0.5), 4);
  EXPECT_EQ(_ia_target_from_tolerance(zig, 1.0), 1);
  EXPECT_EQ(_ia_target_from_tolerance(zig, 0.5, 1, 3), 3);
  // No deviation can meet a negative tolerance, so the default upper limit of 200 is returned.
  EXPECT_EQ(_ia_target_from_tolerance(zig, -1.0), 200);
  EXPECT_EQ(_ia_target_from_tolerance({{0, 0, 0}, {1, 0, 0}}, 0.1, 0), 0);
  // When the lower limit of 7 exceeds the upper limit of 5, the upper one wins.
  EXPECT_EQ(_ia_target_from_tolerance(zig, 0.1, 7, 5), 5);
  // The middle point lies 1 from the infinite line but sqrt(2), about 1.41, from the chord itself.
  // Needing two divisions at 1.2 shows that distance is taken to the segment, so doubling back is
  // noticed.
  const Polyline3 back{{0, 0, 0}, {-1, 1, 0}, {4, 0, 0}};
  EXPECT_EQ(_ia_target_from_tolerance(back, 1.2), 2);
  EXPECT_EQ(_ia_target_from_tolerance(back, 1.5), 1);
  // A closed run never gets one division: its single chord would have zero length.
  const Polyline3 ring{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  // Two or three divisions leave a corner about 0.71 from a chord, so only four meet 0.1. A
  // tolerance of 5 would accept anything, yet the count stops at two.
  EXPECT_EQ(_ia_target_from_tolerance(ring, 0.1), 4);
  EXPECT_EQ(_ia_target_from_tolerance(ring, 0.1, 2), 4);
  EXPECT_EQ(_ia_target_from_tolerance(ring, 5.0), 2);
}

TEST(DivisionTargets, EqualArcCountFallsBackWithoutEngine) {
  state()._vx.reset();
  EXPECT_EQ(_uniform_edge_divisions_v1756({}, 0.01), 1);
  EXPECT_EQ(_uniform_edge_divisions_v1756({{0, 0, 0}, {5, 0, 0}}, 0.01), 1);
  const Polyline3 zig{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
  // Without the engine the count is that of the index split search, 4 for this zigzag at 0.5.
  EXPECT_EQ(_uniform_edge_divisions_v1756(zig, 0.5, "e1"), 4);
}

TEST(DivisionTargets, PitchCap) {
  state()._vx.reset();
  const Polyline3 line{{0, 0, 0}, {4.5, 0, 0}, {9, 0, 0}};
  EXPECT_EQ(_uniform_pitch_division_cap_v1761(line, 3.0), 3);
  EXPECT_EQ(_uniform_pitch_division_cap_v1761(line, 0.0), IA_NO_CAP);
  EXPECT_EQ(_uniform_pitch_division_cap_v1761(line, -1.0), IA_NO_CAP);
  EXPECT_EQ(_uniform_pitch_division_cap_v1761({{0, 0, 0}}, 1.0), IA_NO_CAP);
  // A pitch longer than the run still leaves one division. The two coinciding points below count
  // as a closed run, whose minimum is two.
  EXPECT_EQ(_uniform_pitch_division_cap_v1761(line, 20.0), 1);
  EXPECT_EQ(_uniform_pitch_division_cap_v1761({{1, 1, 1}, {1, 1, 1}}, 1.0), 2);
  // The quotient is just under 3, and plain truncation would give 2; a length short by rounding
  // alone must not lose a division.
  EXPECT_EQ(_uniform_pitch_division_cap_v1761({{0, 0, 0}, {8.9999999999, 0, 0}}, 3.0), 3);
  // A finely sampled semicircle of radius 1: chords of 1 cm at three divisions.
  const Polyline3 arc = semicircle(1.0, 2000);
  EXPECT_EQ(_uniform_pitch_division_cap_v1761(arc, 0.8), 3);
  // Arc length alone would allow three, since pi / 1.03 is about 3.05. Their chords are only 1.0
  // long, below the pitch, so the cap drops to two, with chords of about 1.41.
  EXPECT_EQ(_uniform_pitch_division_cap_v1761(arc, 1.03), 2);
  // A full circle longer than nothing but shorter than the pitch keeps two divisions.
  Polyline3 circle;
  for (int i = 0; i <= 64; ++i) circle.push_back({std::cos(2 * M_PI * i / 64), std::sin(2 * M_PI * i / 64), 0});
  // The sine of 2 * pi is not exactly zero in floating point, so the first point is copied to
  // close the loop exactly.
  circle.back() = circle.front();
  EXPECT_EQ(_uniform_pitch_division_cap_v1761(circle, 10.0), 2);
  // The cap's chords really are at least the pitch.
  const std::int64_t cap = _uniform_pitch_division_cap_v1761(circle, 0.9);
  auto nodes = _resample_polyline_v1749(circle, static_cast<double>(cap));
  for (std::size_t i = 1; i < nodes.size(); ++i) EXPECT_GE(_dist(nodes[i - 1], nodes[i]), 0.9 * 0.9999999);
  auto finer = _resample_polyline_v1749(circle, static_cast<double>(cap + 1));
  // One division more must break the pitch somewhere, which shows the cap is the largest count
  // allowed and not merely a valid one. Here six chords are about 1.0 long and seven about 0.87.
  double shortest = 1e9;
  for (std::size_t i = 1; i < finer.size(); ++i) shortest = std::min(shortest, _dist(finer[i - 1], finer[i]));
  EXPECT_LT(shortest, 0.9);
}

TEST(ResamplePolyline, EqualArcNodes) {
  EXPECT_TRUE(_resample_polyline_v1749({}, 3).empty());
  EXPECT_EQ(_resample_polyline_v1749({{1, 2, 3}}, 3), Polyline3(4, Vec3{1, 2, 3}));
  EXPECT_EQ(_resample_polyline_v1749({{1, 2, 3}, {1, 2, 3}}, 2), Polyline3(3, Vec3{1, 2, 3}));
  // Counts below one give a single piece with both ends, and others are truncated: 2.9 makes two
  // pieces and three nodes.
  for (double n : {0.0, -5.0, 0.7}) EXPECT_EQ(_resample_polyline_v1749(kThree, n), (Polyline3{{0, 0, 0}, {4, 0, 0}}));
  EXPECT_EQ(_resample_polyline_v1749(kThree, 2.9).size(), 3u);
  const Polyline3 p{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}};
  expect_points(_resample_polyline_v1749(p, 3), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  // The repeated vertex adds a segment of zero length, which must neither shift the nodes nor
  // cause a division by zero.
  expect_points(_resample_polyline_v1749({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {3, 0, 0}}, 3),
                {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  const Polyline3 arc = semicircle(3.0, 77);
  auto a = _resample_polyline_v1749(arc, 9);
  EXPECT_EQ(a, _resample_polyline_v1749(arc, 9));
  EXPECT_EQ(a.front(), arc.front());
  EXPECT_EQ(a.back(), arc.back());
}

TEST(ResamplePolyline, RefusesACountThatIsNotFiniteOrTooLarge) {
  // The expected messages spell the bound out as 10000000, so changing the constant means changing
  // them too.
  const double kMax = static_cast<double>(RESAMPLE_POLYLINE_MAX_PIECES);
  const struct {
    double n;
    std::string message;
  } refused[] = {
      {std::nan(""), "_resample_polyline_v1749: the count nan is not a finite number"},
      {INFINITY, "_resample_polyline_v1749: the count inf is not a finite number"},
      {-INFINITY, "_resample_polyline_v1749: the count -inf is not a finite number"},
      {kMax + 1.0, "_resample_polyline_v1749: 10000001 pieces are too many (at most 10000000)"},
      {4e18, "_resample_polyline_v1749: 4000000000000000000 pieces are too many (at most 10000000)"},
  };
  for (const auto& c : refused) {
    // Whatever the points: a count the resampler cannot honour is never read as one piece.
    for (const Polyline3& pts : {kThree, Polyline3{{1, 2, 3}}, Polyline3{}}) {
      try {
        _resample_polyline_v1749(pts, c.n);
        // Reached only if the call returns; without it a count accepted by mistake would pass
        // unnoticed.
        ADD_FAILURE() << c.message << ": no error for " << pts.size() << " points";
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
  // A large count within the bound resamples, its fraction truncated.
  EXPECT_EQ(_resample_polyline_v1749(Polyline3{{1, 2, 3}}, 100000.7).size(), 100001u);
}

TEST(DivisionTargets, EngineCountsAndTheCrowdingNote) {
  reset_addin_state_for_tests();
  ASSERT_TRUE(_ensure_engine());
  // A long straight run that ends in a tight hook: adaptive knots crowd into the hook, equal
  // arcs must be short everywhere.
  Polyline3 hook;
  for (int i = 0; i <= 40; ++i) hook.push_back({0.5 * i, 0, 0});
  for (int i = 1; i <= 40; ++i) hook.push_back({20 + 0.3 * std::sin(M_PI * i / 40), 0.3 - 0.3 * std::cos(M_PI * i / 40), 0});
  const std::int64_t uniform = zr_vantro_engine::uniform_tolerance_divisions_open_polyline3(hook, 0.001);
  const std::int64_t adaptive = zr_vantro_engine::tolerance_divisions_open_polyline3(hook, 0.001);
  // The case needs a wide gap between the two counts, so the test stops here if the hook no longer
  // produces one.
  ASSERT_GE(uniform, 2 * adaptive);
  std::ifstream probe(_initial_log_path(), std::ios::ate);
  // Remembers where the log ends before the call, or 0 if it cannot be opened, so that the search
  // below ignores notes left by earlier runs.
  const std::streamoff mark = probe ? static_cast<std::streamoff>(probe.tellg()) : 0;
  EXPECT_EQ(_uniform_edge_divisions_v1756(hook, 0.001, "e3"), uniform);
  std::ifstream in(_initial_log_path());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string want = "BLOCKS 5.25 edge e3: equal-arc tolerance needs " + std::to_string(uniform) +
                           " divisions; independent adaptive knots would need " + std::to_string(adaptive) + " (" +
                           zr_vantro_engine::py_format_fixed(double(uniform) / double(adaptive), 2) +
                           "x). Uniform correspondence is retained to prevent opposite-side grid crowding.";
  EXPECT_NE(text.find(want, static_cast<std::size_t>(mark)), std::string::npos);
  // The pitch cap through the engine's resample agrees with the fallback resampler.
  const Polyline3 arc = semicircle(1.0, 2000);
  EXPECT_EQ(_uniform_pitch_division_cap_v1761(arc, 0.8), 3);
  EXPECT_EQ(_uniform_pitch_division_cap_v1761(arc, 1.03), 2);
}
