#include <gtest/gtest.h>

#include <cmath>

#include "neck_fixture.hpp"
#include "platform/workbench/faults.hpp"
#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"

namespace neck_test {
namespace {

using zr_vx_core::_clear_neck_preview_v52;
using zr_vx_core::_draw_neck_polyline_v52;
using zr_vx_core::_draw_neck_region_outline_v52;
using zr_vx_core::_log_neck_gfx_v1783;
using zr_vx_core::_neck_cut_preview_points_v52;
using zr_vx_core::state;
using zr_vantro_engine::NeckPreflight;

TEST_F(NeckTest, DrawsStripsWithWeightColourAndId) {
  const auto open = _draw_neck_polyline_v52(design, {{0, 0, 0}, {1, 0, 0}}, {255.9, 96.2, 0.0}, 6.0);
  ASSERT_TRUE(open);
  const auto closed = _draw_neck_region_outline_v52(design, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 210, 105}, 3.0);
  ASSERT_TRUE(closed);
  const auto shown = graphics()->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]->group_id, "ZR_VX_NECK_PREVIEW_v52");
  EXPECT_TRUE(shown[0]->strip);
  EXPECT_EQ(shown[0]->segments(), 1u);
  EXPECT_EQ(shown[0]->weight, 6.0);
  EXPECT_EQ(shown[0]->color, (std::array<int, 4>{255, 96, 0, 255}));
  // A closed outline of three points: four vertices, the first repeated, three segments.
  EXPECT_EQ(shown[1]->points(), (std::vector<std::array<double, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}));
  EXPECT_EQ(shown[1]->segments(), 3u);
  EXPECT_EQ(state().NECK_PREVIEW_GROUPS_V52.size(), 2u);
  // A closed line of two points runs there and back.
  const auto twice = _draw_neck_region_outline_v52(design, {{0, 0, 0}, {2, 0, 0}}, {1, 2, 3});
  EXPECT_EQ(graphics()->shown().back()->segments(), 2u);
  // Fewer than two points, or no design: nothing drawn, nothing logged.
  EXPECT_FALSE(_draw_neck_polyline_v52(design, {{0, 0, 0}}, {1, 1, 1}));
  EXPECT_FALSE(_draw_neck_polyline_v52(design, {}, {1, 1, 1}));
  EXPECT_FALSE(_draw_neck_polyline_v52(nullptr, {{0, 0, 0}, {1, 0, 0}}, {1, 1, 1}));
  EXPECT_EQ(graphics()->drawn.size(), 3u);
  EXPECT_FALSE(logged("neck preview draw failed"));
}

TEST_F(NeckTest, PropertyFailuresKeepTheLineAndDrawFailuresAreLogged) {
  auto& faults = wb::Faults::instance();
  faults.arm("CustomGraphicsLines.weight.set", wb::FaultKind::Throw);
  faults.arm("CustomGraphicsLines.color.set", wb::FaultKind::Throw);
  faults.arm("CustomGraphicsGroup.id.set", wb::FaultKind::Throw);
  ASSERT_TRUE(_draw_neck_polyline_v52(design, {{0, 0, 0}, {1, 0, 0}}, {1, 2, 3}, 6.0));
  const auto line = graphics()->shown().at(0);
  EXPECT_FALSE(line->weight);
  EXPECT_FALSE(line->color);
  EXPECT_EQ(line->group_id, "");
  // A failed addLines leaves the group (with its id) in the design, untracked, and logs.
  faults.arm("CustomGraphicsGroup.addLines", wb::FaultKind::Throw);
  EXPECT_FALSE(_draw_neck_polyline_v52(design, {{0, 0, 0}, {1, 0, 0}}, {1, 2, 3}));
  EXPECT_TRUE(logged("neck preview draw failed:\nplatform::HostError"));
  EXPECT_EQ(graphics()->groups.size(), 2u);
  EXPECT_EQ(state().NECK_PREVIEW_GROUPS_V52.size(), 1u);
  // The clear removes the untracked group through its id and the id-less one through the list.
  _clear_neck_preview_v52(design);
  EXPECT_TRUE(graphics()->groups.empty());
  EXPECT_TRUE(state().NECK_PREVIEW_GROUPS_V52.empty());
}

TEST_F(NeckTest, ClearRemovesOnlyPreviewGroupsAndRefreshesOnRequest) {
  // A group of other origin stays.
  const auto other = design->rootComponent()->customGraphicsGroups()->add();
  other->id("someone else");
  for (int i = 0; i < 3; ++i) _draw_neck_polyline_v52(design, {{0, 0, 0}, {1.0 * i, 1, 0}}, {1, 1, 1});
  EXPECT_EQ(_log_neck_gfx_v1783("after-draw"), (std::pair<int, int>{4, 3}));
  EXPECT_TRUE(logged("GFX v1.7.83: after-draw groups=4 / tracked=3"));
  const int refreshes = app->viewportRefreshes();
  const int pumps = app->doEventsCalls();
  _clear_neck_preview_v52(nullptr, false);  // the active design, no refresh
  EXPECT_EQ(graphics()->groups.size(), 1u);
  EXPECT_EQ(graphics()->groups[0]->id(), "someone else");
  EXPECT_EQ(app->viewportRefreshes(), refreshes);
  EXPECT_EQ(app->doEventsCalls(), pumps);
  _clear_neck_preview_v52(design);
  EXPECT_EQ(app->viewportRefreshes(), refreshes + 1);
  EXPECT_EQ(app->doEventsCalls(), pumps + 1);
  EXPECT_EQ(_log_neck_gfx_v1783("after-clear"), (std::pair<int, int>{1, 0}));
  // With no design open: tracked groups still go, the scan is skipped, groups reads -1.
  _draw_neck_polyline_v52(design, {{0, 0, 0}, {1, 0, 0}}, {1, 1, 1});
  app->setActiveProduct(nullptr);
  EXPECT_EQ(_log_neck_gfx_v1783("no design"), (std::pair<int, int>{-1, 1}));
  _clear_neck_preview_v52();
  EXPECT_EQ(graphics()->groups.size(), 1u);
  EXPECT_TRUE(state().NECK_PREVIEW_GROUPS_V52.empty());
  EXPECT_TRUE(logged("GFX v1.7.83: no design groups=-1 / tracked=1"));
}

TEST_F(NeckTest, ClearGoesOnPastFailingGroups) {
  for (int i = 0; i < 3; ++i) _draw_neck_polyline_v52(design, {{0, 0, 0}, {1.0 * i, 1, 0}}, {1, 1, 1});
  // The first deletion of the tracked walk fails; the scan of the root component removes it.
  wb::Faults::instance().arm("CustomGraphicsGroup.deleteMe", wb::FaultKind::Throw);
  _clear_neck_preview_v52(design);
  EXPECT_TRUE(graphics()->groups.empty());
  // Tracked entries that are no longer valid are skipped and not counted.
  const auto g = _draw_neck_polyline_v52(design, {{0, 0, 0}, {1, 0, 0}}, {1, 1, 1});
  g->deleteMe();
  EXPECT_EQ(_log_neck_gfx_v1783("stale"), (std::pair<int, int>{0, 0}));
  _clear_neck_preview_v52(design);
  EXPECT_TRUE(state().NECK_PREVIEW_GROUPS_V52.empty());
}

NeckPreflight fired(long long ia, long long ib) {
  NeckPreflight pf;
  pf.shape = NeckPreflight::Shape::fired;
  pf.fired = true;
  pf.ia = ia;
  pf.ib = ib;
  return pf;
}

TEST_F(NeckTest, CutPreviewPoints) {
  const auto prep = flat_prep(zrv_test::sampled_polygon(zrv_test::dog_bone_corners(), 0.1));
  const long long n = static_cast<long long>(prep.loop_pts.size());
  // Across the neck at x = 6: nodes at (6, 2.5) and (6, 3.5).
  long long ia = -1, ib = -1;
  for (long long i = 0; i < n; ++i) {
    const Vec3& p = prep.loop_pts[static_cast<std::size_t>(i)];
    if (std::fabs(p[0] - 6) < 1e-9 && std::fabs(p[1] - 2.5) < 1e-9) ia = i;
    if (std::fabs(p[0] - 6) < 1e-9 && std::fabs(p[1] - 3.5) < 1e-9) ib = i;
  }
  ASSERT_GE(ia, 0);
  ASSERT_GE(ib, 0);
  const auto line = _neck_cut_preview_points_v52(prep, fired(ia, ib));
  ASSERT_EQ(line.size(), 29u);
  EXPECT_EQ(line.front(), prep.loop_pts[static_cast<std::size_t>(ia)]);
  EXPECT_EQ(line.back(), prep.loop_pts[static_cast<std::size_t>(ib)]);
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    EXPECT_NEAR(line[i][0], 6.0, 1e-9);
    EXPECT_NEAR(line[i][1], 2.5 + static_cast<double>(i) / 28.0, 1e-9);
  }
  // An exact far end between perimeter points replaces the node; with ib_exact true it is ignored.
  NeckPreflight part = fired(ia, ib);
  part.ib_point3 = Vec3{6, 3.45, 0};
  EXPECT_EQ(_neck_cut_preview_points_v52(prep, part).back(), prep.loop_pts[static_cast<std::size_t>(ib)]);
  part.ib_exact = false;
  EXPECT_EQ(_neck_cut_preview_points_v52(prep, part).back(), (Vec3{6, 3.45, 0}));
  // Indices outside the perimeter, or no preflight: nothing, silently.
  EXPECT_TRUE(_neck_cut_preview_points_v52(prep, fired(0, n)).empty());
  EXPECT_TRUE(_neck_cut_preview_points_v52(prep, fired(-1, 3)).empty());
  EXPECT_TRUE(_neck_cut_preview_points_v52(prep, std::nullopt).empty());
  EXPECT_EQ(_neck_cut_preview_points_v52(prep, fired(0, n - 1)).size(), 29u);
  EXPECT_FALSE(logged("neck cut preview construction failed"));
  // The plane fallback (no mapping) still gets a line.
  auto plain = prep;
  plain.mapping.reset();
  EXPECT_EQ(_neck_cut_preview_points_v52(plain, fired(ia, ib)).size(), 29u);
  // A failing projection is logged and gives no line.
  auto broken = prep;
  broken.project.fn = [](const Vec3&) -> Vec3 { throw std::runtime_error("surface lost"); };
  EXPECT_TRUE(_neck_cut_preview_points_v52(broken, fired(ia, ib)).empty());
  EXPECT_TRUE(logged("neck cut preview construction failed:\nstd::runtime_error: surface lost"));
}

TEST_F(NeckTest, AVoidNeckHasNoCutLine) {
  // Ends close in space but far apart over the surface: a record without ends, whatever its
  // index fields hold.
  const auto prep = flat_prep(zrv_test::sampled_polygon(zrv_test::dog_bone_corners(), 0.1));
  NeckPreflight voided;
  voided.shape = NeckPreflight::Shape::void_neck;
  voided.void_ = true;
  voided.score = 9.9;
  voided.width = 1.0;
  EXPECT_TRUE(_neck_cut_preview_points_v52(prep, voided).empty());
  voided.ia = 3;
  voided.ib = 40;
  EXPECT_TRUE(_neck_cut_preview_points_v52(prep, voided).empty());
  EXPECT_FALSE(logged("neck cut preview construction failed"));
}

}  // namespace
}  // namespace neck_test
