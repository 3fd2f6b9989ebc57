// The one-part layout with substitute engine calls (a layout that records what it was asked,
// qualities given in order, compensations that move, fold or fail), and once with the engine's
// own calls on a flat square.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/clean_host.hpp"
#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/region/one_part_layout.hpp"

using namespace zr_vx_core;
namespace zve = zr_vantro_engine;

namespace {

std::vector<Vec3> square(double side, int per_side) {
  std::vector<Vec3> out;
  const Vec3 c[4] = {{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}};
  for (int e = 0; e < 4; ++e)
    for (int s = 0; s < per_side; ++s) {
      const double t = static_cast<double>(s) / per_side;
      out.push_back({c[e][0] + (c[(e + 1) % 4][0] - c[e][0]) * t,
                     c[e][1] + (c[(e + 1) % 4][1] - c[e][1]) * t, 0.0});
    }
  return out;
}

zve::QuadMesh grid(int cells) {
  zve::QuadMesh m;
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      m.verts.push_back({static_cast<double>(i), static_cast<double>(j), 0.0});
      m.locked.push_back(i == 0 || j == 0 || i == cells || j == cells);
    }
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      const int a = j * (cells + 1) + i;
      m.quads.push_back({a, a + 1, a + cells + 2, a + cells + 1});
    }
  return m;
}

RegionPrep flat_prep() {
  RegionPrep prep;
  prep.project = zve::ProjectFn{[](const Vec3& p) { return Vec3{p[0], p[1], 0.0}; }, nullptr};
  prep.normal_at = [](const Vec3&) { return Vec3{0, 0, 1}; };
  prep.target_cell = 1.0;
  prep.k_max = 24;
  prep.k_requested = 4;
  return prep;
}

MeshQuality clean_quality(double ratio = 1.0) {
  MeshQuality q;
  q.edge_ratio = ratio;
  return q;
}

class OnePartLayout : public zrv_test::CleanHostTest {
 protected:
  OnePartLayout() : CleanHostTest("zrv_one_part_") {}
  void SetUp() override {
    CleanHostTest::SetUp();
    log_ = zrv_test::use_private_log("zrv_one_part_");
  }
  void TearDown() override {
    std::filesystem::remove(log_);
    CleanHostTest::TearDown();
  }
  bool logged(const std::string& prefix) const {
    for (const auto& l : zrv_test::log_entries_without_stamps(log_))
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // A substitute layout: records every request, answers a 3 x 3 grid (or `cage`) with a layout
  // record whose k tells the calls apart (5 for the first, 6 for the second, ...).
  OnePartEngineCalls substitute() {
    OnePartEngineCalls c;
    c.build_region_ngon_quadmesh = [this](const std::vector<Vec3>& p3, const zve::ProjectFn&,
                                          const zve::RegionMeshOptions& o) {
      requests.push_back(o);
      zve::LayoutInfo info;
      info.k = 4 + static_cast<long long>(requests.size());
      info.relax_iters = static_cast<long long>(o.relax_iters);
      info.sub_regions = sub_regions;
      seen_points = p3.size();
      return std::make_pair(cage, info);
    };
    c.mesh_quality = [this](const zve::QuadMesh& m, const NormalAtFn&, double) {
      measured.push_back(m);
      if (qualities.empty()) return clean_quality();
      const MeshQuality q = qualities.front();
      qualities.erase(qualities.begin());
      return q;
    };
    return c;
  }

  std::filesystem::path log_;
  zve::QuadMesh cage = grid(3);
  std::vector<zve::SubRegionInfo> sub_regions;
  std::vector<zve::RegionMeshOptions> requests;
  std::vector<MeshQuality> qualities;
  std::vector<zve::QuadMesh> measured;
  std::size_t seen_points = 0;
};

}  // namespace

TEST_F(OnePartLayout, RequestCarriesBudgetMappingAndLimits) {
  RegionPrep prep = flat_prep();
  const std::vector<Vec3> p3 = square(3.0, 3);
  const struct {
    std::optional<double> budget;
    double expected;
  } budgets[] = {{10.0, 64.0}, {std::nullopt, 12000.0}, {300.9, 300.0}};
  for (const auto& b : budgets) {
    requests.clear();
    _build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 40, 0.01, b.budget, {}, false,
                               false, substitute());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*requests[0].quad_budget, b.expected);
  }
  const auto& o = requests[0];
  EXPECT_FALSE(o.mapping);  // the region has no mapping: the engine maps the part itself
  EXPECT_EQ(o.relax_update_budget, 60000.0);
  EXPECT_EQ(o.max_subregions, 32.0);
  EXPECT_FALSE(o.max_corners);
  EXPECT_FALSE(o.k);
  EXPECT_EQ(*o.target_cell, 1.0);
  EXPECT_TRUE(o.progress);  // a monitor of its own
  // The region's mapping with the part's own points; negative smoothing is asked as none; four
  // expected corners cap the corners and report them.
  std::vector<Vec2> p2;
  for (const Vec3& p : p3) p2.push_back({p[0] + 100.0, p[1]});
  prep.mapping = RegionMapping{{}, [](const Vec2& q) { return Vec3{q[0] - 100.0, q[1], 0.0}; }, {}};
  prep.expect_four_corners = true;
  sub_regions = {zve::SubRegionInfo{4, false, 12}};
  zve::LAST_CORNER_REDUCTION.clear();
  requests.clear();
  _build_one_vantro_part_v52(prep, p3, p2, 6, -3, 0.01, 500.0, {}, false, true, substitute());
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(requests[0].mapping);
  EXPECT_EQ(requests[0].mapping->pts2, p2);
  EXPECT_FALSE(requests[0].mapping->to2d);
  EXPECT_EQ(requests[0].relax_iters, 0.0);
  EXPECT_EQ(*requests[0].k, 6.0);
  EXPECT_EQ(*requests[0].max_corners, 4.0);
  EXPECT_TRUE(requests[0].split_necks);
  EXPECT_TRUE(logged("VANTRO corners=[4] / reduction: (not attempted)"));
  sub_regions = {zve::SubRegionInfo{4, false, 6}, zve::SubRegionInfo{4, true, 6}};
  _build_one_vantro_part_v52(prep, p3, p2, 6, 0, 0.01, 500.0, {}, false, true, substitute());
  EXPECT_TRUE(logged("VANTRO corners=[4, 4] after cap (block analysis expected [4]) / reduction: (not attempted)"));
}

TEST_F(OnePartLayout, RetryWithoutSmoothingIsKeptOnlyWhenStrictlyBetter) {
  const RegionPrep prep = flat_prep();
  const std::vector<Vec3> p3 = square(3.0, 3);
  MeshQuality folded = clean_quality(2.0);
  folded.mixed_folds = 1;
  // Better: the retry's layout, its record and no smoothing.
  qualities = {folded, clean_quality(3.0)};
  const OnePartResult better =
      _build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 40, 0.01, 1000.0, {}, false,
                                 false, substitute());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].relax_iters, 40.0);
  EXPECT_EQ(requests[1].relax_iters, 0.0);
  EXPECT_EQ(better.layout_info.k, 6);
  EXPECT_EQ(better.relax_used, 0);
  EXPECT_TRUE(logged("VANTRO v5.25 quality retry without relaxation: "));
  // Equal rank: the first layout stays, and its fold stops the part when the other layouts tried
  // after it (split at necks, four corners, k 10 and 2, each twice) fold as well.
  requests.clear();
  qualities = std::vector<MeshQuality>(10, folded);
  try {
    _build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 40, 0.01, 1000.0, {}, false,
                               false, substitute());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "VANTRO produced 1 locally inverted quads");
  }
  EXPECT_EQ(requests.size(), 10u);
  // Without smoothing there is no retry: a degenerate cage stops at once.
  requests.clear();
  MeshQuality degenerate = clean_quality();
  degenerate.degenerate = 2;
  qualities = {degenerate};
  try {
    _build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 0, 0.01, 1000.0, {}, false,
                               false, substitute());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "VANTRO produced 2 degenerate quads");
  }
  EXPECT_EQ(requests.size(), 1u);
  // A cage without quads.
  cage = zve::QuadMesh{};
  try {
    _build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 40, 0.01, 1000.0, {}, false,
                               false, substitute());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "VANTRO produced no quads");
  }
}

TEST_F(OnePartLayout, AFoldingLayoutGivesWayToTheNextLayoutThatIsClean) {
  const std::vector<Vec3> p3 = square(3.0, 3);
  MeshQuality folded = clean_quality(2.0);
  folded.mixed_folds = 3;
  const struct {
    const char* what;
    bool split_necks, four_cornered_region;
    int folding_layouts;  // layouts that fold before the clean one
    bool necks, capped, forced;  // what the clean layout was asked
    std::optional<double> k;
    const char* logged;
    std::int64_t pitch_k_cap = 24;  // the region's division cap (the minimum element length's)
    double k_max = 24.0;            // the cap the clean layout was asked with
  } cases[] = {
      // The layout and its unsmoothed retry fold: the outline split at its necks is next.
      {"split at necks", false, false, 2, true, false, false, std::nullopt, "VANTRO part layout retry (split at necks / relax=40): "},
      // Already split (the connected neck layout): four corners, one tensor patch where it fits.
      {"four corners", true, false, 2, true, true, false, std::nullopt, "VANTRO part layout retry (four corners / relax=40): "},
      // A region the blocks expect four-cornered: the decomposed layout without the cap.
      {"decomposed", true, true, 2, true, false, false, std::nullopt, "VANTRO part layout retry (decomposed / relax=40): "},
      // Split and four corners fold too (smoothed and not): twice the division count.
      {"finer", false, false, 6, false, false, false, 10.0, "VANTRO part layout retry (k=10 / relax=40): "},
      // A region whose minimum element length caps its count at 2: the finer retry is asked
      // above the cap, or it would lay out the same folding cage again.
      {"finer past the cap", false, false, 6, false, false, false, 10.0, "VANTRO part layout retry (k=10 / relax=40): ",
       2, 10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegionPrep prep = flat_prep();
    prep.k_max = c.pitch_k_cap;
    prep.expect_four_corners = c.four_cornered_region;
    if (c.four_cornered_region) prep.forced_corners = std::vector<double>{0, 3, 6, 9};
    requests.clear();
    qualities = std::vector<MeshQuality>(static_cast<std::size_t>(c.folding_layouts), folded);
    const OnePartResult r = _build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 40, 0.01, 1000.0, {},
                                                       false, c.split_necks, substitute());
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.folding_layouts) + 1);
    const zve::RegionMeshOptions& o = requests.back();
    EXPECT_EQ(o.split_necks, c.necks);
    EXPECT_EQ(o.max_corners.has_value(), c.capped);
    EXPECT_EQ(o.forced_corners.has_value(), c.forced);
    EXPECT_EQ(o.k, c.k);
    EXPECT_EQ(o.k_max, c.k_max);
    EXPECT_EQ(o.relax_iters, 40.0);
    // The clean layout is kept with its record and its smoothing.
    EXPECT_EQ(r.layout_info.k, 4 + static_cast<long long>(requests.size()));
    EXPECT_EQ(r.relax_used, 40);
    EXPECT_EQ(r.quality.mixed_folds, 0);
    EXPECT_TRUE(logged(c.logged));
  }
  // A degenerate cage is no fold: no other layout is tried.
  requests.clear();
  MeshQuality degenerate = clean_quality();
  degenerate.degenerate = 1;
  qualities = {degenerate, degenerate};
  EXPECT_THROW(_build_one_vantro_part_v52(flat_prep(), p3, std::nullopt, std::nullopt, 40, 0.01, 1000.0, {}, false,
                                          false, substitute()),
               std::runtime_error);
  EXPECT_EQ(requests.size(), 2u);
  // A layout that raises ends the search: the fold stops the part; a user abort passes.
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort);
    requests.clear();
    qualities = {folded, folded};
    OnePartEngineCalls calls = substitute();
    const auto layout = calls.build_region_ngon_quadmesh;
    calls.build_region_ngon_quadmesh = [&, layout](const std::vector<Vec3>& p, const zve::ProjectFn& f,
                                                   const zve::RegionMeshOptions& o) {
      if (requests.size() == 2) {
        requests.push_back(o);
        if (abort) throw zve::EngineInterrupt("abort");
        throw std::runtime_error("sub-region has fewer than 3 usable corners");
      }
      return layout(p, f, o);
    };
    if (abort) {
      EXPECT_THROW(_build_one_vantro_part_v52(flat_prep(), p3, std::nullopt, std::nullopt, 40, 0.01, 1000.0, {},
                                              false, false, calls),
                   zve::EngineInterrupt);
      continue;
    }
    try {
      _build_one_vantro_part_v52(flat_prep(), p3, std::nullopt, std::nullopt, 40, 0.01, 1000.0, {}, false, false, calls);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "VANTRO produced 3 locally inverted quads");
    }
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_TRUE(logged("VANTRO part layout retry (split at necks) failed: sub-region has fewer than 3 usable corners"));
  }
}

TEST_F(OnePartLayout, ALayoutTheMesherCannotMakeGivesWayToTheOthers) {
  const std::vector<Vec3> p3 = square(3.0, 3);
  // `unmade` requests raise the mesher's layout error, the others answer the clean grid.
  auto calls_raising = [&](std::size_t unmade) {
    OnePartEngineCalls calls = substitute();
    const auto layout = calls.build_region_ngon_quadmesh;
    calls.build_region_ngon_quadmesh = [&, layout, unmade](const std::vector<Vec3>& p, const zve::ProjectFn& f,
                                                           const zve::RegionMeshOptions& o) {
      if (requests.size() < unmade) {
        requests.push_back(o);
        throw zve::LayoutComplexityError("sub-region has fewer than 3 usable corners");
      }
      return layout(p, f, o);
    };
    return calls;
  };
  const struct {
    const char* what;
    bool split_necks;
    std::size_t unmade;    // layouts that raise before one is made
    bool necks;            // what the layout kept was asked
    std::optional<double> k;
    const char* logged;
  } cases[] = {
      // The asked layout cannot be made: the outline split at its necks is next.
      {"split at necks", false, 1, true, std::nullopt, "VANTRO part layout retry (split at necks / relax=40): "},
      // The connected neck layout: four corners and twice the division count raise too, half of it
      // is laid; the division counts tried come from the region (4) as no layout gave one.
      {"half the count", true, 3, true, 2.0, "VANTRO part layout retry (k=2 / relax=40): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    requests.clear();
    const OnePartResult r = _build_one_vantro_part_v52(flat_prep(), p3, std::nullopt, std::nullopt, 40, 0.01,
                                                       1000.0, {}, false, c.split_necks, calls_raising(c.unmade));
    ASSERT_EQ(requests.size(), c.unmade + 1);
    EXPECT_EQ(requests.back().split_necks, c.necks);
    EXPECT_EQ(requests.back().k, c.k);
    if (c.split_necks) {
      EXPECT_EQ(requests[2].k, 8.0);
    }
    EXPECT_EQ(r.mesh.quads.size(), 9u);
    EXPECT_EQ(r.quality.mixed_folds, 0);
    EXPECT_TRUE(logged("VANTRO part layout failed: sub-region has fewer than 3 usable corners; the other layouts are tried"));
    EXPECT_TRUE(logged(c.logged));
  }
  // When no layout can be made the mesher's own error stands.
  requests.clear();
  try {
    _build_one_vantro_part_v52(flat_prep(), p3, std::nullopt, std::nullopt, 40, 0.01, 1000.0, {}, false, true,
                               calls_raising(100));
    FAIL() << "no error";
  } catch (const zve::LayoutComplexityError& e) {
    EXPECT_STREQ(e.what(), "sub-region has fewer than 3 usable corners");
  }
  EXPECT_EQ(requests.size(), 4u);
}

TEST_F(OnePartLayout, CompensationKeptRevertedOrFailed) {
  const RegionPrep prep = flat_prep();
  const std::vector<Vec3> p3 = square(3.0, 3);
  auto moving = [](zve::QuadMesh& m) {
    m.verts[5][2] += 0.25;
    return zve::FollowCompensationResult{0.25, 0.01, 0.9, 2};
  };
  // Kept: the moved cage, the raw copy untouched.
  OnePartEngineCalls calls = substitute();
  calls.compensate_surface_follow = moving;
  const OnePartResult kept = _build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 40,
                                                        0.01, 1000.0, {}, true, false, calls);
  EXPECT_TRUE(kept.comp.requested);
  EXPECT_TRUE(kept.comp.applied);
  EXPECT_FALSE(kept.comp.reverted);
  EXPECT_EQ(kept.comp.max_shift, 0.25);
  EXPECT_EQ(kept.comp.local_retreat_vertices, 2);
  EXPECT_EQ(kept.mesh.verts[5][2], 0.25);
  EXPECT_EQ(kept.raw_mesh.verts[5][2], 0.0);
  EXPECT_TRUE(logged("T-spline follow compensation applied: maxShift=0.25cm / residual=0.01cm / foldScale=0.900 / localRetreat=2"));
  // Reverted: the compensated cage has a fold; the numbers stay as the engine gave them.
  MeshQuality folded = clean_quality();
  folded.mixed_folds = 1;
  qualities = {clean_quality(), folded};
  const OnePartResult reverted = _build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 40,
                                                            0.01, 1000.0, {}, true, false, calls);
  EXPECT_FALSE(reverted.comp.applied);
  EXPECT_TRUE(reverted.comp.reverted);
  EXPECT_EQ(reverted.comp.fold_scale, 0.9);
  EXPECT_EQ(reverted.mesh.verts, reverted.raw_mesh.verts);
  EXPECT_EQ(reverted.mesh.verts[5][2], 0.0);
  EXPECT_TRUE(logged("T-spline follow compensation reverted by quality guard: "));
  // Raising in the engine: failed, nothing applied, the initial numbers.
  calls.compensate_surface_follow = [](zve::QuadMesh& m) -> zve::FollowCompensationResult {
    m.verts[5][2] = 9.0;  // a half-done move is thrown away with the cage
    throw std::runtime_error("limit solve diverged");
  };
  const OnePartResult failed = _build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 40,
                                                          0.01, 1000.0, {}, true, false, calls);
  EXPECT_TRUE(failed.comp.failed);
  EXPECT_FALSE(failed.comp.applied);
  EXPECT_EQ(failed.comp.max_shift, 0.0);
  EXPECT_EQ(failed.comp.fold_scale, 1.0);
  EXPECT_EQ(failed.mesh.verts[5][2], 0.0);
  EXPECT_TRUE(logged("T-spline follow compensation failed; raw cage retained:"));
  // Raising after the engine returned (measuring the compensated cage): applied stays true.
  calls.compensate_surface_follow = moving;
  int measures = 0;
  calls.mesh_quality = [&](const zve::QuadMesh&, const NormalAtFn&, double) {
    if (++measures == 2) throw std::runtime_error("quality failed");
    return clean_quality();
  };
  const OnePartResult after = _build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 40,
                                                         0.01, 1000.0, {}, true, false, calls);
  EXPECT_TRUE(after.comp.failed);
  EXPECT_TRUE(after.comp.applied);
  EXPECT_EQ(after.comp.max_shift, 0.25);
  EXPECT_EQ(after.mesh.verts[5][2], 0.0);
  // A user abort inside the compensation is never absorbed.
  calls.compensate_surface_follow = [](zve::QuadMesh&) -> zve::FollowCompensationResult {
    throw zve::EngineInterrupt("abort");
  };
  EXPECT_THROW(_build_one_vantro_part_v52(prep, p3, std::nullopt, std::nullopt, 40, 0.01, 1000.0,
                                          {}, true, false, calls),
               zve::EngineInterrupt);
}

TEST_F(OnePartLayout, EngineLayoutOfAFlatSquare) {
  // The engine's own calls: a 6 cm square laid out, oriented along +z and compensated.
  const RegionPrep prep = flat_prep();
  const OnePartResult r = _build_one_vantro_part_v52(prep, square(6.0, 12), std::nullopt,
                                                     std::nullopt, 40, 0.01, 400.0);
  ASSERT_FALSE(r.mesh.quads.empty());
  EXPECT_LE(r.mesh.quads.size(), 400u);
  EXPECT_EQ(r.mesh.quads.size(), r.raw_mesh.quads.size());
  EXPECT_EQ(r.quality.degenerate, 0);
  EXPECT_EQ(r.quality.mixed_folds, 0);
  EXPECT_TRUE(r.comp.requested);
  EXPECT_TRUE(r.comp.applied || r.comp.reverted);
  for (const auto& q : r.mesh.quads) {
    const Vec3& a = r.mesh.verts[q[0]];
    const Vec3& b = r.mesh.verts[q[1]];
    const Vec3& c = r.mesh.verts[q[2]];
    const double nz = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    EXPECT_GT(nz, 0.0);
  }
  for (const Vec3& v : r.raw_mesh.verts) {
    EXPECT_GE(v[0], -1e-9);
    EXPECT_LE(v[0], 6.0 + 1e-9);
    EXPECT_NEAR(v[2], 0.0, 1e-9);
  }
}

TEST_F(OnePartLayout, DeepStarsGetALayoutThatNeitherFoldsNorCrosses) {
  // Stars of five to eight tips 6 cm out with valleys 2 to 3.5 cm in: where the first layout of
  // a star folds or crosses itself (a seven-tip star's does when its pieces are laid without
  // neck cuts), another layout takes its place. The cage is measured on its own: no quad crosses
  // another or itself, every quad faces +z as the outline winds, and every vertex lies on the
  // plane within the circle through the tips.
  for (int tips : {5, 6, 7, 8}) {
    for (double valley : {2.0, 2.25, 2.5, 3.0, 3.5}) {
      SCOPED_TRACE(std::to_string(tips) + " tips, valleys at " + std::to_string(valley));
      std::vector<Vec3> p3;
      for (const auto& p : zrv_test::sampled_polygon(zrv_test::star_corners(tips, 6.0, valley), 0.3))
        p3.push_back({p[0], p[1], 0.0});
      const OnePartResult r =
          _build_one_vantro_part_v52(flat_prep(), p3, std::nullopt, std::nullopt, 40, 0.01, 12000.0);
      ASSERT_FALSE(r.mesh.quads.empty());
      for (const zve::QuadMesh* m : {&r.mesh, &r.raw_mesh}) {
        const zve::SelfIntersectionReport crossing = zve::quad_mesh_self_intersections(m->verts, m->quads, 1e-9, 8);
        EXPECT_TRUE(crossing.intersections.empty());
        EXPECT_TRUE(crossing.self_crossing_quads.empty());
        EXPECT_FALSE(crossing.truncated);
        for (const auto& q : m->quads) EXPECT_GT(m->quad_normal(q)[2], 0.0);
        for (const Vec3& v : m->verts) {
          EXPECT_LE(std::hypot(v[0], v[1]), 6.0 + 1e-9);
          EXPECT_NEAR(v[2], 0.0, 1e-9);
        }
      }
    }
  }
}
