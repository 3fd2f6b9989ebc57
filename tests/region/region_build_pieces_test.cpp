// Budgets, quality ranks, the layout progress monitor, part assembly and the cut polylines of a
// region build.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/workbench/faults.hpp"
#include "tests/support/clean_host.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/region/cut_polylines.hpp"
#include "zr_vx_core/region/part_assembly.hpp"
#include "zr_vx_core/region/part_budgets.hpp"
#include "zr_vx_core/region/progress_monitor.hpp"

using namespace zr_vx_core;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using zr_vantro_engine::ProgressData;
using zr_vantro_engine::QuadMesh;

namespace {

class RegionBuildPieces : public zrv_test::CleanHostTest {
 protected:
  RegionBuildPieces() : CleanHostTest("zrv_region_pieces_") {}
  void SetUp() override {
    CleanHostTest::SetUp();
    log_ = zrv_test::use_private_log("zrv_region_pieces_");
  }
  void TearDown() override {
    std::filesystem::remove(log_);
    CleanHostTest::TearDown();
  }
  std::vector<std::string> progress_lines() const {
    std::vector<std::string> out;
    for (const auto& l : zrv_test::log_entries_without_stamps(log_))
      if (l.rfind("VANTRO v5.25 progress", 0) == 0) out.push_back(l);
    return out;
  }
  std::filesystem::path log_;
};

// The square outline 0..side in z = 0, sampled every `step` from the origin counter-clockwise.
std::vector<Vec3> square_loop(double side, double step) {
  std::vector<Vec3> out;
  const int per_side = static_cast<int>(std::lround(side / step));
  const Vec3 corners[4] = {{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}};
  for (int e = 0; e < 4; ++e) {
    const Vec3& a = corners[e];
    const Vec3& b = corners[(e + 1) % 4];
    for (int s = 0; s < per_side; ++s) {
      const double t = static_cast<double>(s) / per_side;
      out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, 0.0});
    }
  }
  return out;
}

QuadMesh grid_part(double x0, int cells) {
  QuadMesh m;
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      m.verts.push_back({x0 + i, static_cast<double>(j), 0.0});
      m.locked.push_back(i == 0 || j == 0);
    }
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      const int a = j * (cells + 1) + i;
      m.quads.push_back({a, a + 1, a + cells + 2, a + cells + 1});
    }
  return m;
}

}  // namespace

TEST(RegionBudgets, TotalBudgetTable) {
  const struct {
    QuadBudgetValue in;
    std::int64_t out;
  } cases[] = {
      {std::monostate{}, 12000}, {std::int64_t{0}, 12000}, {std::int64_t{-5}, 12000},
      {0.5, 12000},              {1.5, 256},               {std::int64_t{100}, 256},
      {std::int64_t{99999}, 50000}, {std::string("300"), 300}, {std::string("300.5"), 12000},
      {std::string(" 4000 "), 4000}, {std::string("abc"), 12000},
      {std::numeric_limits<double>::quiet_NaN(), 12000}, {1e300, 50000},
  };
  for (const auto& c : cases) EXPECT_EQ(_region_total_quad_budget(c.in), c.out) << c.in.index();
}

TEST(RegionBudgets, SharesByPerimeter) {
  const struct {
    std::int64_t total;
    std::vector<double> perimeters;
    std::vector<std::int64_t> budgets;
  } cases[] = {
      {12000, {30.0, 10.0}, {8872, 3128}},
      {1000, {7.0, 7.0, 7.0}, {334, 333, 333}},
      {256, std::vector<double>(8, 3.0), std::vector<std::int64_t>(8, 32)},
      {12000, {5.0}, {12000}},
      {12000, {}, {12000}},
      {256, std::vector<double>(20, 1.0), std::vector<std::int64_t>(20, 16)},  // base floor 16
  };
  for (const auto& c : cases) {
    const auto got = _region_part_quad_budgets(c.total, c.perimeters);
    EXPECT_EQ(got, c.budgets) << c.total << " over " << c.perimeters.size();
  }
  // Perimeters: a 25 cm square part measures 100; a part that cannot be measured counts as 1.0,
  // one that collapses to a point as 1e-9.
  const std::vector<Vec3> unmeasurable{Vec3{0, 0, 0},
                                        Vec3{std::numeric_limits<double>::infinity(), 0, 0}};
  const std::vector<Vec3> point{Vec3{1, 1, 1}, Vec3{1, 1, 1}};
  const auto per = _region_part_perimeters({square_loop(25.0, 2.5), unmeasurable, point});
  ASSERT_EQ(per.size(), 3u);
  EXPECT_NEAR(per[0], 100.0, 1e-9);
  EXPECT_EQ(per[1], 1.0);
  EXPECT_EQ(per[2], 1e-9);
}

TEST(RegionBudgets, PartBudgetsAndQualityRanks) {
  EXPECT_EQ(_part_effective_quad_budget(10.0), 64);
  EXPECT_EQ(_part_effective_quad_budget(std::nullopt), 12000);
  EXPECT_EQ(_part_effective_quad_budget(300.9), 300);
  MeshQuality a, b, c, d;
  a.edge_ratio = 1.5;
  b.edge_ratio = 2.0;
  c.edge_ratio = std::numeric_limits<double>::infinity();
  d.degenerate = 1;
  d.edge_ratio = 1.2;
  EXPECT_LT(_vantro_quality_rank_v54(a), _vantro_quality_rank_v54(b));
  EXPECT_EQ(_vantro_quality_rank_v54(c).ratio, 1e30);
  EXPECT_LT(_vantro_quality_rank_v54(c), _vantro_quality_rank_v54(d));
  MeshQuality nan_ratio;
  nan_ratio.edge_ratio = std::numeric_limits<double>::quiet_NaN();
  nan_ratio.mixed_folds = 2;
  EXPECT_EQ(_vantro_quality_rank_v54(nan_ratio), (QualityRank{2, 1e30}));
}

TEST_F(RegionBuildPieces, MonitorLogsFirstEventPumpsOnTimeAndStopsAfterTheBudget) {
  const auto progress = _vantro_progress_monitor_v54("Region part 1/2", 5.0);
  progress("side_resample", {});
  EXPECT_EQ(app->doEventsCalls(), 0);  // logged (the last line is 10 s old) but not pumped
  ASSERT_EQ(progress_lines().size(), 1u);
  EXPECT_EQ(progress_lines()[0], "VANTRO v5.25 progress [Region part 1/2] 0.0s: side_resample");
  steady->advance(0.1);
  progress("side_resample", {});
  EXPECT_EQ(app->doEventsCalls(), 0);
  steady->advance(0.02);  // exactly 0.12 s since the monitor was made
  progress("side_resample", {});
  EXPECT_EQ(app->doEventsCalls(), 1);
  EXPECT_EQ(progress_lines().size(), 1u);  // same stage, not periodic
  // A budget of 5 s counts as 15 s: an event at exactly 15 s passes, the next one raises.
  steady->advance(15.0 - 0.12);
  EXPECT_NO_THROW(progress("relax_iter", {}));
  steady->advance(0.1);
  try {
    progress("relax_iter", {});
    FAIL() << "no budget error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "VANTRO build time budget exceeded (15.1s / 15.0s) at relax_iter. Density was bounded "
              "and the operation was stopped before modifying the source BRep.");
  }
  EXPECT_THROW(progress("relax_iter", {}), std::runtime_error);  // and every event after it
}

TEST_F(RegionBuildPieces, MonitorOnASteppingClockReachesItsDeadline) {
  // Every reading moves the clock on 1 s: a layout that only reports progress still stops.
  const auto progress = _vantro_progress_monitor_v54("VANTRO part");
  steady->stepPerReading(1.0);
  int events = 0;
  EXPECT_THROW(
      {
        while (events < 1000) {
          progress("patch_row", {{"row", 3LL}, {"rows", 9LL}});
          ++events;
        }
      },
      std::runtime_error);
  // The first event reads 0 s, the 121st reads 120 s (exactly the default budget) and passes,
  // the next is over it. Every event after the first is at least 0.12 s after the last pump.
  EXPECT_EQ(events, 121);
  EXPECT_EQ(app->doEventsCalls(), 120);
}

TEST_F(RegionBuildPieces, MonitorLineRules) {
  const auto progress = _vantro_progress_monitor_v54("", 120.0);
  progress("layout_plan", {{"quad_budget", 300LL}, {"subregions", 2LL}, {"region_tag", std::monostate{}},
                           {"effective_k", 6.5}, {"other", 1LL}});
  progress("patch_start", {});                                  // endpoint: no data
  progress("patch_start", {{"patch", 1LL}, {"patches", 4LL}});  // same stage again
  progress("patch_row", {{"row", 2LL}, {"rows", 4LL}});         // not an endpoint
  progress("patch_row", {{"row", 4LL}, {"rows", 4LL}});         // the last row
  progress("relax_start", {});                                  // important
  steady->advance(2.0);
  progress("relax_batch", {{"processed_vertices", 10LL}, {"actual_iters", 3LL}});  // periodic
  const auto lines = progress_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "VANTRO v5.25 progress [] 0.0s: layout_plan / subregions=2 / effective_k=6.5 / quad_budget=300");
  EXPECT_EQ(lines[1], "VANTRO v5.25 progress [] 0.0s: patch_start");
  EXPECT_EQ(lines[2], "VANTRO v5.25 progress [] 0.0s: patch_row / row=4 / rows=4");
  EXPECT_EQ(lines[3], "VANTRO v5.25 progress [] 0.0s: relax_start");
  EXPECT_EQ(lines[4], "VANTRO v5.25 progress [] 2.0s: relax_batch / processed_vertices=10 / actual_iters=3");
}

TEST_F(RegionBuildPieces, MonitorIgnoresAFailingPumpButNotAnAbort) {
  const auto progress = _vantro_progress_monitor_v54("Region");
  Faults::instance().arm("Application.doEvents", FaultKind::Throw, 1);
  steady->advance(0.2);
  EXPECT_NO_THROW(progress("relax_iter", {}));
  EXPECT_EQ(app->doEventsCalls(), 1);
  steady->advance(0.05);  // the failed pump still counts: the next is not due yet
  progress("relax_iter", {});
  EXPECT_EQ(app->doEventsCalls(), 1);
  Faults::instance().arm_error("Application.doEvents",
                               std::make_exception_ptr(zr_vantro_engine::EngineInterrupt("stop")));
  steady->advance(0.2);
  EXPECT_THROW(progress("relax_iter", {}), zr_vantro_engine::EngineInterrupt);
}

TEST(PartAssembly, ConcatenatesWithoutWelding) {
  const QuadMesh a = grid_part(0.0, 2), b = grid_part(2.0, 1), empty;
  const auto [cage, ranges] = _assemble_vantro_parts_v52({a, empty, b});
  ASSERT_EQ(cage.verts.size(), 9u + 4u);
  ASSERT_EQ(cage.quads.size(), 5u);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(*ranges[0].part_index, 1);
  EXPECT_EQ(*ranges[0].vertex_count, 9);
  EXPECT_EQ(*ranges[1].vertex_start, 9);
  EXPECT_EQ(*ranges[1].vertex_count, 0);
  EXPECT_EQ(*ranges[1].quad_start, *ranges[2].quad_start);
  EXPECT_EQ(*ranges[2].part_index, 3);
  EXPECT_FALSE(ranges[2].source_index);
  // The shared side x = 2 stays twice; the second part's quad uses only its own copies.
  EXPECT_EQ(cage.verts[2], cage.verts[9]);
  for (int idx : cage.quads[4]) EXPECT_GE(idx, 9);
  EXPECT_EQ(cage.locked, [&] {
    std::vector<bool> l(a.locked);
    l.insert(l.end(), b.locked.begin(), b.locked.end());
    return l;
  }());
  try {
    _assemble_vantro_parts_v52({});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no VANTRO part meshes to assemble");
  }
  QuadMesh bad = grid_part(0.0, 1);
  bad.quads[0][2] = bad.quads[0][0];
  try {
    _assemble_vantro_parts_v52({a, bad});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "neck part contains a collapsed quad");
  }
}

TEST(CutPolylines, ParityTable) {
  const std::vector<Vec3> loop = square_loop(10.0, 1.0);  // 40 samples, (5, 0) and (5, 10) among them
  // The left half, closed by the chord x = 5 (samples (5, 9) .. (5, 1) are not loop points), and
  // the right half closed by the same chord the other way.
  std::vector<Vec3> left, right;
  left.push_back({5, 10, 0});
  for (int x = 4; x >= 0; --x) left.push_back({static_cast<double>(x), 10, 0});
  for (int y = 9; y >= 0; --y) left.push_back({0, static_cast<double>(y), 0});
  for (int x = 1; x <= 5; ++x) left.push_back({static_cast<double>(x), 0, 0});
  for (int y = 1; y <= 9; ++y) left.push_back({5, static_cast<double>(y), 0});
  right.push_back({5, 0, 0});
  for (int x = 6; x <= 10; ++x) right.push_back({static_cast<double>(x), 0, 0});
  for (int y = 1; y <= 10; ++y) right.push_back({10, static_cast<double>(y), 0});
  for (int x = 9; x >= 5; --x) right.push_back({static_cast<double>(x), 10, 0});
  for (int y = 9; y >= 1; --y) right.push_back({5, static_cast<double>(y), 0});

  const auto one = _extract_conversion_cut_polylines_v152(loop, {left}, 1e-6);
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(one[0].size(), 11u);  // (5, 0), nine chord samples, (5, 10)
  EXPECT_EQ(one[0].front(), (Vec3{5, 0, 0}));
  EXPECT_EQ(one[0].back(), (Vec3{5, 10, 0}));
  // Both halves: the chord is seen twice and cancels; three times, it stays once.
  EXPECT_TRUE(_extract_conversion_cut_polylines_v152(loop, {left, right}, 1e-6).empty());
  EXPECT_EQ(_extract_conversion_cut_polylines_v152(loop, {left, right, left}, 1e-6).size(), 1u);
  // An outline along the loop gives nothing; one off the loop a closed polyline; fewer than three
  // loop points nothing at all.
  EXPECT_TRUE(_extract_conversion_cut_polylines_v152(loop, {loop}, 1e-6).empty());
  const std::vector<Vec3> inner{{2, 2, 0}, {3, 2, 0}, {3, 3, 0}};
  const auto closed = _extract_conversion_cut_polylines_v152(loop, {inner}, 1e-6);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0], (std::vector<Vec3>{{2, 2, 0}, {3, 2, 0}, {3, 3, 0}, {2, 2, 0}}));
  const auto there_and_back =
      _extract_conversion_cut_polylines_v152(loop, {{{2, 2, 0}, {3, 2, 0}}}, 1e-6);
  ASSERT_EQ(there_and_back.size(), 1u);
  EXPECT_EQ(there_and_back[0].size(), 3u);
  EXPECT_TRUE(_extract_conversion_cut_polylines_v152({{0, 0, 0}, {1, 0, 0}}, {inner}, 1e-6).empty());
  EXPECT_TRUE(_extract_conversion_cut_polylines_v152(loop, {}, 1e-6).empty());
}

TEST(CutPolylines, FarEndInsertedPartWayAlongTheLoop) {
  // The chord x = 5.5 ends between the loop samples (5, 0)-(6, 0) and (5, 10)-(6, 10). The short
  // pieces from the inserted ends to the samples beside them lie on the loop: the cut is the
  // chord alone, and the two selected halves cancel.
  const std::vector<Vec3> loop = square_loop(10.0, 1.0);
  std::vector<Vec3> left{{5.5, 10, 0}}, right{{5.5, 0, 0}};
  for (int x = 5; x >= 0; --x) left.push_back({static_cast<double>(x), 10, 0});
  for (int y = 9; y >= 0; --y) left.push_back({0, static_cast<double>(y), 0});
  for (int x = 1; x <= 5; ++x) left.push_back({static_cast<double>(x), 0, 0});
  left.push_back({5.5, 0, 0});
  for (int y = 1; y <= 9; ++y) left.push_back({5.5, static_cast<double>(y), 0});
  for (int x = 6; x <= 10; ++x) right.push_back({static_cast<double>(x), 0, 0});
  for (int y = 1; y <= 10; ++y) right.push_back({10, static_cast<double>(y), 0});
  for (int x = 9; x >= 6; --x) right.push_back({static_cast<double>(x), 10, 0});
  right.push_back({5.5, 10, 0});
  for (int y = 9; y >= 1; --y) right.push_back({5.5, static_cast<double>(y), 0});

  const auto one = _extract_conversion_cut_polylines_v152(loop, {left}, 1e-6);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].front(), (Vec3{5.5, 0, 0}));
  EXPECT_EQ(one[0].back(), (Vec3{5.5, 10, 0}));
  EXPECT_EQ(one[0].size(), 11u);
  EXPECT_TRUE(_extract_conversion_cut_polylines_v152(loop, {left, right}, 1e-6).empty());
  // Non-finite points raise rather than produce a key.
  std::vector<Vec3> bad = left;
  bad[3][0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_ANY_THROW(_extract_conversion_cut_polylines_v152(loop, {bad}, 1e-6));
}
