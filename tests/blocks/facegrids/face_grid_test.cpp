// The face grid of one block face on real faces: box faces, a plate whose bottom side is two
// edges, a full cylinder side, a saddle B-spline patch and the fillet of a box. Plans and the
// round's canonical nodes are assembled here from the faces' own edge curves.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/facegrid_util.hpp"
#include "tests/support/planner_options.hpp"
#include "zr_vx_core/blocks/face_grid.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"
#include "zr_vx_core/blocks/canonical_edges.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"

namespace {

using namespace facegrid_test;
using namespace zr_vx_core;

using zrv_test::coarse_planner_options;

using Curve = std::function<Vec3(double)>;  // t in [0, 1], in the face's loop direction

// One segment of a side: its key, its curve along the loop, its division count, and whether the
// segment's stored direction runs against the loop.
struct SegSpec {
  std::string key;
  Curve curve;
  std::int64_t divisions;
  bool stored_reversed = false;
};

struct BuiltPlan {
  FaceBlockPlan plan;
  CanonicalNodeMap canonical;
  IntervalSolution solution;
};

// Canonical nodes of a segment shared by several sides are made once, from its first use.
BuiltPlan build_plan(const Ptr<platform::BRepFace>& face, const std::vector<std::vector<SegSpec>>& sides,
                     std::int64_t face_index = 1) {
  BuiltPlan b;
  b.plan.face = face;
  b.plan.face_index = face_index;
  b.plan.target_cell = 1.25;
  for (const auto& side : sides) {
    std::vector<SegmentKey> keys;
    std::vector<OrientedSegment> oriented;
    for (const SegSpec& s : side) {
      const SegmentKey key(s.key);
      keys.push_back(key);
      OrientedSegment o;
      o.key = key;
      for (int k = 0; k <= 24; ++k) o.points.push_back(s.curve(k / 24.0));
      oriented.push_back(o);
      if (!b.canonical.contains(key)) {
        std::vector<Vec3> nodes;
        for (std::int64_t k = 0; k <= s.divisions; ++k) nodes.push_back(s.curve(double(k) / double(s.divisions)));
        if (s.stored_reversed) nodes = std::vector<Vec3>(nodes.rbegin(), nodes.rend());
        b.canonical.set(key, nodes);
        b.solution.set(key, s.divisions);
      }
    }
    b.plan.sides.push_back(keys);
    b.plan.oriented_sides.push_back(oriented);
  }
  b.plan.block = std::make_shared<const IABlock>(IAKey("face"), b.plan.sides);
  return b;
}

Curve seg(const Vec3& a, const Vec3& c) {
  return [a, c](double t) { return Vec3{a[0] + (c[0] - a[0]) * t, a[1] + (c[1] - a[1]) * t, a[2] + (c[2] - a[2]) * t}; };
}

class FaceGridTest : public HostTest {
 protected:
  // The labels of the candidate log entries of face `n`, in the order made.
  std::vector<std::string> candidate_labels(int n) const {
    std::vector<std::string> out;
    const std::string prefix = "BLOCKS 5.25 face" + std::to_string(n) + " grid candidate ";
    for (const auto& l : log_lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size(), l.find(':') - prefix.size()));
    return out;
  }
  bool logged(const std::string& prefix) const { return log_count(prefix) > 0; }
};

// The border of the grid is the side nodes themselves and carries their tags.
void expect_border_is_canonical(const BlockFaceGrid& r, const BuiltPlan& b) {
  const std::int64_t U = r.face_info.grid_u, V = r.face_info.grid_v;
  ASSERT_EQ(r.grid.size(), static_cast<std::size_t>(V + 1));
  const auto node_of = [&](const SideNodeTag& t) { return b.canonical.at(t.key).at(static_cast<std::size_t>(t.index)); };
  ASSERT_EQ(r.boundary_tags.bottom.size(), static_cast<std::size_t>(U + 1));
  ASSERT_EQ(r.boundary_tags.top.size(), static_cast<std::size_t>(U + 1));
  ASSERT_EQ(r.boundary_tags.left.size(), static_cast<std::size_t>(V + 1));
  ASSERT_EQ(r.boundary_tags.right.size(), static_cast<std::size_t>(V + 1));
  // A corner is the end node of two segments: the grid holds the column side's, the tags name
  // the row side's, both canonical nodes of the same corner.
  const auto corner_ok = [&](const Vec3& p, const SideNodeTag& row, const SideNodeTag& col) {
    return (p == node_of(row) || p == node_of(col)) && dist3(node_of(row), node_of(col)) < 1e-6;
  };
  EXPECT_TRUE(corner_ok(r.grid[0][0], r.boundary_tags.bottom[0], r.boundary_tags.left[0]));
  EXPECT_TRUE(corner_ok(r.grid[0][U], r.boundary_tags.bottom[U], r.boundary_tags.right[0]));
  EXPECT_TRUE(corner_ok(r.grid[V][0], r.boundary_tags.top[0], r.boundary_tags.left[V]));
  EXPECT_TRUE(corner_ok(r.grid[V][U], r.boundary_tags.top[U], r.boundary_tags.right[V]));
  for (std::int64_t i = 1; i < U; ++i) {
    EXPECT_EQ(r.grid[0][i], node_of(r.boundary_tags.bottom[i])) << "bottom " << i;
    EXPECT_EQ(r.grid[V][i], node_of(r.boundary_tags.top[i])) << "top " << i;
  }
  for (std::int64_t j = 1; j < V; ++j) {
    EXPECT_EQ(r.grid[j][0], node_of(r.boundary_tags.left[j])) << "left " << j;
    EXPECT_EQ(r.grid[j][U], node_of(r.boundary_tags.right[j])) << "right " << j;
  }
}

TEST_F(FaceGridTest, BoxTopFaceTakesTheContourOffsetParameterGrid) {
  auto design = platform::workbench::fixtures::box(10, 8, 5);
  auto top = face_where(design, [](const auto& f) { return std::abs(centre(f)[2] - 5.0) < 1e-9; });
  ASSERT_TRUE(top);
  // Loop c0 (0,0) -> c1 (10,0) -> c2 (10,8) -> c3 (0,8); the edge "X1" is stored the other way.
  BuiltPlan b = build_plan(top, {{{"X0", seg({0, 0, 5}, {10, 0, 5}), 5}},
                                 {{"Y1", seg({10, 0, 5}, {10, 8, 5}), 4}},
                                 {{"X1", seg({10, 8, 5}, {0, 8, 5}), 5, true}},
                                 {{"Y0", seg({0, 8, 5}, {0, 0, 5}), 4}}});
  const BlockFaceGrid r = _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.01, 0.001, 0);
  expect_border_is_canonical(r, b);
  // The reversed stored edge reads its tags counting down along the loop, so the top (side 2
  // reversed) counts up again.
  EXPECT_EQ(r.boundary_tags.top.front().index, 0);
  EXPECT_EQ(r.boundary_tags.top.back().index, 5);
  for (int j = 1; j < 4; ++j)
    for (int i = 1; i < 5; ++i) {
      EXPECT_NEAR(r.grid[j][i][2], 5.0, 1e-9);
      EXPECT_NEAR(r.grid[j][i][0], 2.0 * i, 1e-9);  // even sides give the even lattice
      EXPECT_NEAR(r.grid[j][i][1], 2.0 * j, 1e-9);
    }
  EXPECT_EQ(candidate_labels(1), (std::vector<std::string>{"exact face UV contour offset", "exact face UV Coons"}));
  const FaceGridInfo& fi = r.face_info;
  EXPECT_EQ(fi.mapping, "exact face UV contour offset");
  EXPECT_EQ(fi.interior_layout, "contour-offset");
  EXPECT_EQ(fi.grid_u, 5);
  EXPECT_EQ(fi.grid_v, 4);
  EXPECT_EQ(fi.quads, 20);
  EXPECT_EQ(fi.deviation_samples, 100);
  EXPECT_LT(fi.max_surface_deviation, 1e-6);
  EXPECT_EQ(fi.dominant_tolerance_direction, "U/V");
  EXPECT_NEAR(fi.minimum_u_pitch, 2.0, 1e-9);
  EXPECT_NEAR(fi.minimum_v_pitch, 2.0, 1e-9);
  EXPECT_NEAR(fi.minimum_grid_pitch, 2.0, 1e-9);
  EXPECT_DOUBLE_EQ(fi.target_cell, 1.25);
  EXPECT_EQ(fi.eval_fail, 0);
  EXPECT_TRUE(fi._projection);
  // Counter-clockwise seen from +Z on the top face, whose normal points up: no reversal.
  EXPECT_FALSE(r.reverse);
  EXPECT_TRUE(logged("BLOCKS 5.28 face1 grid selected: exact face UV contour offset / quads=20 / collapsed=0 / folds=0"));
  // The next round reuses the cached projection.
  const std::string first_note = fi.projection;
  const BlockFaceGrid again = _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.01, 0.001, 0);
  EXPECT_EQ(again.face_info.projection, first_note + " (cached)");
  EXPECT_EQ(again.face_info._projection, fi._projection);
  const BlockFaceGrid third = _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.01, 0.001, 0);
  EXPECT_EQ(third.face_info.projection, first_note + " (cached)");
}

TEST_F(FaceGridTest, BottomFaceOfTheBoxRunsClockwiseAgainstItsNormal) {
  auto design = platform::workbench::fixtures::box(10, 8, 5);
  auto bottom = face_where(design, [](const auto& f) { return std::abs(centre(f)[2]) < 1e-9; });
  ASSERT_TRUE(bottom);
  // Loop counter-clockwise seen from +Z; the face's normal points down (or the evaluator's
  // normal up with the face reversed): the decision follows the evaluator's normal.
  BuiltPlan b = build_plan(bottom, {{{"a", seg({0, 0, 0}, {10, 0, 0}), 3}},
                                    {{"b", seg({10, 0, 0}, {10, 8, 0}), 3}},
                                    {{"c", seg({10, 8, 0}, {0, 8, 0}), 3}},
                                    {{"d", seg({0, 8, 0}, {0, 0, 0}), 3}}});
  const BlockFaceGrid r = _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.01, 0.001, 0);
  const Vec3 n = _face_normal_approx(bottom, {});
  EXPECT_EQ(r.reverse, n[2] < 0.0);
}

TEST_F(FaceGridTest, SideSplitIntoTwoEdgesKeepsBothEdgesNodes) {
  auto design = platform::workbench::fixtures::plateSplitSide(3.0);
  auto face = faces_of(design).at(0);
  // Bottom: "B0" (0..3, 2 divisions) and "B1" (3..10, 5 divisions, stored from x = 10 back).
  BuiltPlan b = build_plan(face, {{{"B0", seg({0, 0, 0}, {3, 0, 0}), 2}, {"B1", seg({3, 0, 0}, {10, 0, 0}), 5, true}},
                                  {{"R", seg({10, 0, 0}, {10, 6, 0}), 3}},
                                  {{"T", seg({10, 6, 0}, {0, 6, 0}), 7}},
                                  {{"L", seg({0, 6, 0}, {0, 0, 0}), 3}}});
  const BlockFaceGrid r = _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.01, 0.001, 0);
  expect_border_is_canonical(r, b);
  ASSERT_EQ(r.face_info.grid_u, 7);
  const auto& bt = r.boundary_tags.bottom;
  EXPECT_EQ(bt[0].key, SegmentKey("B0"));
  EXPECT_EQ(bt[2].key, SegmentKey("B0"));  // the joint node belongs to the first edge
  EXPECT_EQ(bt[2].index, 2);
  EXPECT_EQ(bt[3].key, SegmentKey("B1"));
  EXPECT_EQ(bt[3].index, 4);  // counting down along the reversed edge
  EXPECT_EQ(bt[7].index, 0);
  EXPECT_EQ(r.grid[0][2], (Vec3{3, 0, 0}));
  for (int j = 1; j < 3; ++j)
    for (int i = 1; i < 7; ++i) {
      const Vec3& p = r.grid[j][i];
      EXPECT_NEAR(p[2], 0.0, 1e-9);
      EXPECT_GT(p[0], 0.0);
      EXPECT_LT(p[0], 10.0);
      EXPECT_GT(p[1], 0.0);
      EXPECT_LT(p[1], 6.0);
    }
  // The uneven bottom shows in the spacing measures.
  EXPECT_GT(r.face_info.boundary_spacing_ratio, 1.0);
  EXPECT_GT(r.face_info.opposite_arc_mismatch, 0.0);
  EXPECT_EQ(r.face_info.mapping, "exact face UV contour offset");
}

TEST_F(FaceGridTest, FullCylinderSideUnwrapsAcrossItsSeam) {
  auto design = platform::workbench::fixtures::cylinder(3.0, 8.0);
  auto side = first_face(design, platform::SurfaceTypes::CylinderSurfaceType);
  const auto circle = [](double z, bool backwards) {
    return Curve([z, backwards](double t) {
      const double a = 2.0 * M_PI * (backwards ? 1.0 - t : t);
      return Vec3{3.0 * std::cos(a), 3.0 * std::sin(a), z};
    });
  };
  // The seam is the same segment on sides 1 and 3, once in each direction. The loop runs round
  // the bottom, up the seam, back round the top and down: its parameters cross the seam and come
  // back, so the unwrapped loop closes without winding and the exact parameter grids are used.
  BuiltPlan b = build_plan(side, {{{"C0", circle(0.0, false), 12}},
                                  {{"S", seg({3, 0, 0}, {3, 0, 8}), 4}},
                                  {{"C1", circle(8.0, true), 12, true}},
                                  {{"S", seg({3, 0, 8}, {3, 0, 0}), 4}}});
  const BlockFaceGrid r = _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.05, 0.001, 0);
  expect_border_is_canonical(r, b);
  EXPECT_FALSE(logged("BLOCKS 5.25: exact UV Coons disabled"));
  EXPECT_EQ(r.face_info.mapping, "exact face UV contour offset");
  // The seam's tags are the same on both sides of the grid.
  for (int j = 0; j <= 4; ++j) EXPECT_EQ(r.boundary_tags.left[j], r.boundary_tags.right[j]);
  for (int j = 1; j < 4; ++j)
    for (int i = 1; i < 12; ++i) {
      const Vec3& p = r.grid[j][i];
      EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, 1e-9);
      EXPECT_NEAR(p[2], 2.0 * j, 1e-9);
      EXPECT_NEAR(std::atan2(p[1], p[0]) + (i > 6 ? 2.0 * M_PI : 0.0), 2.0 * M_PI * i / 12.0, 1e-9);
    }
  // Chords around the circle sag; the straight V edges do not.
  EXPECT_EQ(r.face_info.dominant_tolerance_direction, "U");
  EXPECT_GT(r.face_info.u_surface_deviation, 0.05);
  EXPECT_LT(r.face_info.v_surface_deviation, 0.25 * r.face_info.u_surface_deviation);
}

TEST_F(FaceGridTest, FullCylinderLoopThatWindsUsesModelSpaceCandidatesOnly) {
  auto design = platform::workbench::fixtures::cylinder(3.0, 8.0);
  auto side = first_face(design, platform::SurfaceTypes::CylinderSurfaceType);
  // Both circles run the same way round: the unwrapped parameters wind twice round the cylinder,
  // the loop cannot be laid out in parameters, and only the model-space candidates are made.
  // Their straight-across Coons interiors pass through the axis, so nothing clean is left.
  const auto ccw = [](double z) {
    return Curve([z](double t) { return Vec3{3.0 * std::cos(2.0 * M_PI * t), 3.0 * std::sin(2.0 * M_PI * t), z}; });
  };
  BuiltPlan b = build_plan(side, {{{"C0", ccw(0.0), 12}},
                                  {{"S", seg({3, 0, 0}, {3, 0, 8}), 4}},
                                  {{"C1", ccw(8.0), 12}},
                                  {{"S", seg({3, 0, 8}, {3, 0, 0}), 4}}});
  std::string message;
  try {
    _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.05, 0.001, 0);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_TRUE(logged("BLOCKS 5.25: exact UV Coons disabled / unwrapped closure du=12.5664 dv=0 / winding=(2, 0)"));
  EXPECT_EQ(candidate_labels(1), (std::vector<std::string>{"3D contour offset + face projection",
                                                           "3D Coons + face projection",
                                                           "3D Coons + face projection + relaxation"}));
  EXPECT_EQ(message.rfind("synchronized block has no unfolded mapping (best ", 0), 0u) << message;
  EXPECT_NE(message.find("; 3D Coons + face projection:collapsed="), std::string::npos) << message;
}

TEST_F(FaceGridTest, UnreadableParametersLeaveOnlyModelSpaceCandidates) {
  // On the box's top face with every parameter lookup failing, the three model-space candidates
  // are made, the contour-offset one first, and the first clean one by priority is chosen.
  auto design = platform::workbench::fixtures::box(10, 8, 5);
  auto top = face_where(design, [](const auto& f) { return std::abs(centre(f)[2] - 5.0) < 1e-9; });
  BuiltPlan b = build_plan(top, {{{"X0", seg({0, 0, 5}, {10, 0, 5}), 5}},
                                 {{"Y1", seg({10, 0, 5}, {10, 8, 5}), 4}},
                                 {{"X1", seg({10, 8, 5}, {0, 8, 5}), 5}},
                                 {{"Y0", seg({0, 8, 5}, {0, 0, 5}), 4}}});
  arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 100000);
  const BlockFaceGrid r = _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.01, 0.001, 50);
  Faults::instance().clear();
  EXPECT_FALSE(logged("BLOCKS 5.25: exact UV Coons disabled"));  // no log for an unplaced node
  EXPECT_EQ(candidate_labels(1), (std::vector<std::string>{"3D contour offset + face projection",
                                                           "3D Coons + face projection",
                                                           "3D Coons + face projection + relaxation"}));
  EXPECT_EQ(r.face_info.mapping, "3D contour offset + face projection");
  EXPECT_EQ(r.face_info.projected, 4 * 3);
  EXPECT_EQ(r.face_info.relax_iters, 0);
  EXPECT_TRUE(logged("BLOCKS 5.25 face1 grid candidate 3D Coons + face projection + relaxation: collapsed=0 / folds=0/31 / "
                     "evalFail=0 / projectionFail=0 / projected=12 / relax=50"));
  for (int j = 1; j < 4; ++j)
    for (int i = 1; i < 5; ++i) EXPECT_NEAR(r.grid[j][i][2], 5.0, 1e-9);
  // The relaxation count is the caller's, 24 when none is given, bounded to 8..80.
  for (const auto& [asked, done] : std::vector<std::pair<std::int64_t, int>>{{0, 24}, {-3, 24}, {5, 8}, {100, 80}}) {
    arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 100000);
    _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.01, 0.001, asked);
    Faults::instance().clear();
    EXPECT_TRUE(logged("BLOCKS 5.25 face1 grid candidate 3D Coons + face projection + relaxation: collapsed=0 / "
                       "folds=0/31 / evalFail=0 / projectionFail=0 / projected=12 / relax=" + std::to_string(done)))
        << asked;
  }
}

TEST_F(FaceGridTest, SaddlePatchChoosesByPriorityAndAccuracy) {
  auto design = platform::workbench::fixtures::saddlePatch();
  auto face = faces_of(design).at(0);
  const auto on = [](double x0, double y0, double x1, double y1) {
    return Curve([=](double t) {
      const double x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
      return Vec3{x, y, 0.1 * (x * x - y * y)};
    });
  };
  const auto plan_for = [&](std::int64_t n) {
    return build_plan(face, {{{"s0", on(-5, -5, 5, -5), n}}, {{"s1", on(5, -5, 5, 5), n}},
                             {{"s2", on(5, 5, -5, 5), n}}, {{"s3", on(-5, 5, -5, -5), n}}});
  };
  BuiltPlan loose = plan_for(6);
  const BlockFaceGrid r = _build_block_face_grid_v1751(loose.plan, loose.canonical, loose.solution, 1.0, 0.001, 0);
  expect_border_is_canonical(r, loose);
  EXPECT_EQ(r.face_info.mapping, "exact face UV contour offset");
  for (int j = 1; j < 6; ++j)
    for (int i = 1; i < 6; ++i) {
      const Vec3& p = r.grid[j][i];
      EXPECT_NEAR(p[2], 0.1 * (p[0] * p[0] - p[1] * p[1]), 1e-7);
    }
  EXPECT_GT(r.face_info.max_surface_deviation, 0.0);  // the bilinear cells leave the curved face
  EXPECT_LT(r.face_info.max_surface_deviation, 1.0);

  // A tolerance both grids miss, on sides whose nodes crowd differently (the bottom towards its
  // start, the top evenly): the two interiors differ, and the contour-offset grid gives way only
  // to a strictly closer Coons grid, with the log line that says so.
  const auto crowded = [&](double x0, double y0, double x1, double y1) {
    const Curve c = on(x0, y0, x1, y1);
    return Curve([c](double t) { return c(t * t); });
  };
  BuiltPlan tight = build_plan(face, {{{"s0", crowded(-5, -5, 5, -5), 6}}, {{"s1", on(5, -5, 5, 5), 6}},
                                      {{"s2", on(5, 5, -5, 5), 6}}, {{"s3", on(-5, 5, -5, -5), 6}}});
  const BlockFaceGrid t = _build_block_face_grid_v1751(tight.plan, tight.canonical, tight.solution, 0.004, 0.001, 0);
  expect_border_is_canonical(t, tight);
  std::string line;
  for (const auto& l : log_lines())
    if (l.rfind("BLOCKS 5.28 face1 contour offset rejected on accuracy: offset=", 0) == 0) line = l;
  ASSERT_FALSE(line.empty()) << "the crowded bottom's contour-offset grid is the less accurate one here";
  {
    double off = 0, alt = 0, req = 0;
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "BLOCKS 5.28 face1 contour offset rejected on accuracy: offset=%lfcm / exact face UV "
                          "Coons=%lfcm / requested=%lfcm",
                          &off, &alt, &req),
              3)
        << line;
    EXPECT_GT(off, req);
    EXPECT_LT(alt, off);
    EXPECT_EQ(t.face_info.mapping, "exact face UV Coons");
    EXPECT_EQ(t.face_info.interior_layout, "coons");
    EXPECT_NEAR(t.face_info.max_surface_deviation, alt, 1e-8);
  }
}

TEST_F(FaceGridTest, FilletFaceInteriorLiesOnItsCylinder) {
  auto design = platform::workbench::fixtures::boxFilletedVerticalEdges(1.5);
  // The fillet of the vertical edge at (10, 8): axis (8.5, 6.5), quarter turn from +X to +Y.
  auto fillet = face_where(design, [](const auto& f) {
    const Vec3 c = centre(f);
    return surface_type(f) == platform::SurfaceTypes::CylinderSurfaceType && c[0] > 9.0 && c[1] > 7.0;
  });
  ASSERT_TRUE(fillet);
  const auto arc = [](double z, bool backwards) {
    return Curve([=](double t) {
      const double a = 0.5 * M_PI * (backwards ? 1.0 - t : t);
      return Vec3{8.5 + 1.5 * std::cos(a), 6.5 + 1.5 * std::sin(a), z};
    });
  };
  BuiltPlan b = build_plan(fillet, {{{"A0", arc(0.0, false), 4}},
                                    {{"L1", seg({8.5, 8, 0}, {8.5, 8, 5}), 3}},
                                    {{"A1", arc(5.0, true), 4}},
                                    {{"L0", seg({10, 6.5, 5}, {10, 6.5, 0}), 3}}});
  const BlockFaceGrid r = _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.1, 0.001, 0);
  expect_border_is_canonical(r, b);
  EXPECT_EQ(r.face_info.mapping, "exact face UV contour offset");
  for (int j = 1; j < 3; ++j)
    for (int i = 1; i < 4; ++i) {
      const Vec3& p = r.grid[j][i];
      EXPECT_NEAR(std::hypot(p[0] - 8.5, p[1] - 6.5), 1.5, 1e-7);
      EXPECT_GE(p[0], 8.5 - 1e-9);
      EXPECT_GE(p[1], 6.5 - 1e-9);
    }
}

TEST_F(FaceGridTest, SideAndSolutionChecks) {
  auto design = platform::workbench::fixtures::box(10, 8, 5);
  auto top = face_where(design, [](const auto& f) { return std::abs(centre(f)[2] - 5.0) < 1e-9; });
  const auto make = [&](std::int64_t u0, std::int64_t v0, std::int64_t u1, std::int64_t v1) {
    return build_plan(top, {{{"X0", seg({0, 0, 5}, {10, 0, 5}), u0}},
                            {{"Y1", seg({10, 0, 5}, {10, 8, 5}), v0}},
                            {{"X1", seg({10, 8, 5}, {0, 8, 5}), u1}},
                            {{"Y0", seg({0, 8, 5}, {0, 0, 5}), v1}}});
  };
  const auto message = [&](BuiltPlan& b) {
    try {
      _build_block_face_grid_v1751(b.plan, b.canonical, b.solution, 0.01, 0.001, 0);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  BuiltPlan m = make(6, 4, 5, 4);
  EXPECT_EQ(message(m), "block interval mismatch: 6x4 vs 5x4");
  BuiltPlan missing = make(4, 4, 4, 4);
  missing.solution = IntervalSolution{};
  missing.solution.set(SegmentKey("Y1"), 4);
  missing.solution.set(SegmentKey("Y0"), 4);
  EXPECT_EQ(message(missing), "block interval mismatch: 0x4 vs 0x4");
  BuiltPlan counts = make(4, 4, 4, 4);
  counts.solution.set(SegmentKey("X0"), 5);
  counts.solution.set(SegmentKey("X1"), 5);
  EXPECT_EQ(message(counts), "canonical side node count does not match the interval solution");
  BuiltPlan three = make(4, 4, 4, 4);
  three.plan.oriented_sides.pop_back();
  EXPECT_EQ(message(three), "face block does not contain four sides");
  BuiltPlan gap = make(4, 4, 4, 4);
  gap.plan.oriented_sides[0].push_back(OrientedSegment{SegmentKey("Y0"), {}});
  EXPECT_NE(message(gap).find("block side has an open BRep corner ("), std::string::npos);
  // No tessellation: the absent projection is cached, and the next call fails at once.
  BuiltPlan bare = make(4, 4, 4, 4);
  arm("TriangleMesh.nodeCoordinates", FaultKind::Empty, 1);
  arm("TriangleMesh.nodeCoordinatesAsDouble", FaultKind::Empty, 1);
  EXPECT_EQ(message(bare), "surface-tolerance verification mesh is unavailable: no projection mesh");
  EXPECT_EQ(message(bare), "surface-tolerance verification mesh is unavailable: no projection mesh (cached)");
  // A new tolerance rebuilds it.
  const BlockFaceGrid ok = _build_block_face_grid_v1751(bare.plan, bare.canonical, bare.solution, 0.02, 0.001, 0);
  EXPECT_EQ(ok.face_info.projection.find("(cached)"), std::string::npos);
}

}  // namespace

namespace {

// Every face of a planned body: the Form support applied first, the round's canonical nodes,
// then one grid per face.
class PlannedFaceGridTest : public FaceGridTest {};

void grid_every_face(const Ptr<platform::Design>& design, double fit_tol, std::vector<BlockFaceGrid>* out = nullptr) {
  auto plan = _face_block_analysis_v1752(faces_of(design), 0.05, 0.05, 1, 1, coarse_planner_options());
  ASSERT_TRUE(plan && plan->full && plan->report && plan->report->ok);
  _ensure_calculated_form_direction_support_v201(*plan, 3);
  const CanonicalNodeMap canonical = _canonical_block_edges_v1751(*plan);
  for (auto& fp : plan->face_plans) {
    const BlockFaceGrid r = _build_block_face_grid_v1751(fp, canonical, *plan->solution, fit_tol, 0.001, 0);
    BuiltPlan view;
    view.canonical = canonical;
    expect_border_is_canonical(r, view);
    auto ev = fp.face->geometry()->evaluator();
    for (std::size_t j = 1; j + 1 < r.grid.size(); ++j)
      for (std::size_t i = 1; i + 1 < r.grid[j].size(); ++i)
        EXPECT_LT(distance_to_surface(ev, r.grid[j][i]), 2.0 * fit_tol) << "face " << fp.face_index;
    EXPECT_EQ(r.face_info.grid_u, fp.grid_u.value_or(-1));
    EXPECT_EQ(r.face_info.grid_v, fp.grid_v.value_or(-1));
    EXPECT_EQ(r.face_info.deviation_samples, 5 * r.face_info.quads);
    if (out) out->push_back(r);
  }
}

TEST_F(PlannedFaceGridTest, BoxAndFilletedBoxFacesGridOnTheirSharedNodes) {
  grid_every_face(platform::workbench::fixtures::box(10, 8, 5), 0.01);
  grid_every_face(platform::workbench::fixtures::boxFilletedVerticalEdges(1.5), 0.05);
}

TEST_F(PlannedFaceGridTest, CylinderFacesGridOnTheirSharedNodes) {
  std::vector<BlockFaceGrid> grids;
  grid_every_face(platform::workbench::fixtures::cylinder(3.0, 8.0), 0.05, &grids);
  ASSERT_EQ(grids.size(), 3u);
  for (const auto& g : grids) EXPECT_EQ(g.face_info.mapping, "exact face UV contour offset");
}

}  // namespace
