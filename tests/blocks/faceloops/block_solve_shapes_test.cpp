// The interval solver on blocks made from real faces: every face whose outer loop has four
// junction corners is one block whose sides are the loop's edges between corners.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/support/face_geometry_support.hpp"
#include "zr_vx_core/blocks/division_targets.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"

using namespace fgtest;
namespace fx = platform::workbench::fixtures;

namespace {

struct Plan {
  std::vector<IABlock> blocks;
  IAValueMap targets, weights, min_n;
  std::map<std::string, double> length;
};

// Blocks of the four-cornered faces of a run: sides start at the corner edges, in loop order.
Plan plan_of(const RunRead& run, double cell, double tol) {
  Plan p;
  for (std::size_t i = 0; i < run.faces.size(); ++i) {
    const auto& loop = run.loops[i];
    FaceCornerLoop L = _face_corner_loop_v1752(loop, run.cache);
    if (!L.usable) continue;
    std::vector<std::size_t> corners;
    for (std::size_t k = 0; k < loop.size(); ++k)
      if (L.junction_angles[k] >= 32.0) corners.push_back(k);
    if (corners.size() != 4) continue;
    std::vector<std::vector<IAKey>> sides;
    for (std::size_t c = 0; c < 4; ++c) {
      std::vector<IAKey> side;
      for (std::size_t k = corners[c]; k != corners[(c + 1) % 4]; k = (k + 1) % loop.size()) side.push_back(loop[k].edge_key);
      sides.push_back(side);
    }
    p.blocks.emplace_back(IAKey("face" + std::to_string(i + 1)), sides);
  }
  for (const auto& [key, pts] : run.cache) {
    const double len = _polyline_length3(pts);
    const std::int64_t by_tol = _uniform_edge_divisions_v1756(pts, tol, key);
    p.length[key] = len;
    p.targets[key] = std::max<double>(static_cast<double>(by_tol), std::round(len / cell));
    p.weights[key] = std::max(1.0, len / cell);
    p.min_n[key] = static_cast<double>(by_tol);
  }
  return p;
}

std::int64_t total(const IntervalSolution& s, const std::vector<IAKey>& side) {
  std::int64_t t = 0;
  for (const auto& k : side) t += s.at(k);
  return t;
}

void expect_balanced(const std::vector<IABlock>& blocks, const IntervalSolution& sol) {
  for (const auto& b : blocks) {
    EXPECT_EQ(total(sol, b.sides()[0]), total(sol, b.sides()[2])) << b.key().text();
    EXPECT_EQ(total(sol, b.sides()[1]), total(sol, b.sides()[3])) << b.key().text();
  }
}

}  // namespace

TEST_F(FaceGeometryTest, BoxSixFacesSolveWithEqualOppositeSides) {
  auto d = fx::box(10, 8, 5);
  RunRead run(faces_of(d));
  Plan p = plan_of(run, 0.7, 0.001);
  ASSERT_EQ(p.blocks.size(), 6u);
  auto [sol, rep] = _ia_solve_intervals(p.blocks, p.targets, {.weights = &p.weights, .min_n = &p.min_n});
  EXPECT_TRUE(rep.ok);
  expect_balanced(p.blocks, sol);
  EXPECT_EQ(rep.classes, 3);  // the three edge directions of a box
  for (const auto& [k, n] : sol) EXPECT_EQ(n, static_cast<std::int64_t>(std::round(p.length[k.text()] / 0.7)));
}

TEST_F(FaceGeometryTest, LPlateSplitIntoRectanglesBalancesAcrossTheSplit) {
  auto d = fx::lPlateSplitTop();
  RunRead run(faces_of(d));
  Plan p = plan_of(run, 0.7, 0.001);
  ASSERT_EQ(p.blocks.size(), run.faces.size());  // every face of the split plate is a rectangle
  // Targets that disagree along each chain of opposite edges: the solver must pick one count
  // per chain, across the split between the corner square and the arms.
  int k = 0;
  for (auto& [key, t] : p.targets) t += (k++ % 3);
  auto [sol, rep] = _ia_solve_intervals(p.blocks, p.targets, {.weights = &p.weights});
  EXPECT_TRUE(rep.ok);
  expect_balanced(p.blocks, sol);
  EXPECT_FALSE(rep.moved.empty());
  // Edges of the same length along one direction of the plate carry one count: the corner
  // square's 4 cm sides and the arms' 4 cm widths.
  std::set<std::int64_t> widths;
  for (const auto& [key, n] : sol) {
    const Polyline3& pts = run.cache.at(key.text());
    const Vec3 dir = _sub(pts.back(), pts.front());
    if (std::fabs(p.length[key.text()] - 4.0) < 1e-9 && std::fabs(dir[2]) < 1e-9) widths.insert(n);
  }
  EXPECT_LE(widths.size(), 2u);  // one count along x, one along y
}

TEST_F(FaceGeometryTest, SideWithSeveralEdgesIsBalancedAgainstOne) {
  // The cylinder whose top circle is split into four arcs: its side is the block
  // [bottom circle], [seam], [four arcs], [seam], so the four arcs must add up to the circle.
  auto d = fx::cappedCylinderOffCentreVertices();
  RunRead run(faces_of(d));
  Plan p = plan_of(run, 0.37, 0.001);
  const IABlock* side = nullptr;
  for (const auto& b : p.blocks)
    for (const auto& s : b.sides())
      if (s.size() == 4) side = &b;
  ASSERT_TRUE(side);
  auto [sol, rep] = _ia_solve_intervals(p.blocks, p.targets, {.weights = &p.weights, .min_n = &p.min_n});
  EXPECT_TRUE(rep.ok);
  expect_balanced(p.blocks, sol);
  EXPECT_GT(rep.steps, 0);
}

TEST_F(FaceGeometryTest, StripOfFacesTakesTheLargestCrossEdgeRequirement) {
  auto d = fx::curvatureStrip();
  RunRead run(faces_of(d));
  Plan p = plan_of(run, 2.0, 0.0005);
  ASSERT_EQ(p.blocks.size(), 4u);
  auto [sol, rep] = _ia_solve_intervals(p.blocks, p.targets, {.weights = &p.weights, .min_n = &p.min_n});
  EXPECT_TRUE(rep.ok);
  expect_balanced(p.blocks, sol);
  // The cross edges (the two ends and the line, arc and spline between faces) form one class:
  // one count, at least what the most curved of them needs for the tolerance.
  std::int64_t most = 0, least = 1 << 30;
  std::set<std::int64_t> cross_counts;
  for (const auto& b : p.blocks) {
    for (int s : {1, 3}) {
      ASSERT_EQ(b.sides()[s].size(), 1u);
      const std::string key = b.sides()[s][0].text();
      cross_counts.insert(sol.at(key));
      most = std::max<std::int64_t>(most, static_cast<std::int64_t>(p.min_n.at(key)));
      least = std::min<std::int64_t>(least, static_cast<std::int64_t>(p.min_n.at(key)));
    }
  }
  EXPECT_EQ(cross_counts.size(), 1u);
  EXPECT_LT(least, most) << "the cross edges need different counts";
  EXPECT_EQ(*cross_counts.begin(), most);
}

TEST_F(FaceGeometryTest, SolverReportsFailureWhereNoDivisionExists) {
  auto d = fx::cappedCylinderOffCentreVertices();
  RunRead run(faces_of(d));
  Plan p = plan_of(run, 0.37, 0.001);
  // Four arcs that need at least 5 divisions each against a circle capped at 12.
  IAValueMap mn, mx;
  for (const auto& b : p.blocks)
    for (int i = 0; i < 2; ++i) {
      const auto& a = b.sides()[i];
      const auto& c = b.sides()[i + 2];
      const auto& many = a.size() == 4 ? a : c;
      const auto& one = a.size() == 4 ? c : a;
      if (many.size() == 4 && one.size() == 1) {
        for (const auto& k : many) mn[k] = 5;
        mx[one[0]] = 12;
      }
    }
  ASSERT_EQ(mn.size(), 4u);
  auto [sol, rep] = _ia_solve_intervals(p.blocks, p.targets, {.weights = &p.weights, .min_n = &mn, .max_n = &mx});
  EXPECT_FALSE(rep.ok);
  ASSERT_FALSE(rep.residual.empty());
  EXPECT_TRUE(rep.infeasible_bounds.empty());
  for (const auto& [k, v] : mn) EXPECT_GE(sol.at(k), 5);
  EXPECT_LE(sol.at(mx.begin()->first), 12);
}
