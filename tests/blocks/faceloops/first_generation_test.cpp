// The first-generation outer-loop reading and block report, and the retired pitch rule, on
// boxes and cylinders.
#include <gtest/gtest.h>

#include "tests/support/face_geometry_support.hpp"
#include "zr_vx_core/blocks/first_generation.hpp"
#include "zr_vx_core/shell/language.hpp"

using namespace fgtest;
namespace fx = platform::workbench::fixtures;

// The cache and counter are shared by six calls, one for each box face. Adjacent faces therefore
// meet the same edges again under the same keys.
TEST_F(FaceGeometryTest, FirstGenerationLoopsKeepTheHostsStrokeDirection) {
  auto d = fx::box(10, 8, 5);
  auto faces = faces_of(d);
  EdgePolylineCache cache;
  std::int64_t counter = 0;
  std::map<std::string, int> share;
  for (const auto& f : faces) {
    auto loop = _face_outer_edges_v1734(f, 0.01, cache, counter);
    ASSERT_EQ(loop.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      share[loop[i].edge_key] += 1;
      // The index wraps with % 4, so the last edge's end is also checked against the first edge's
      // start, which proves the loop closes.
      EXPECT_LE(_dist(loop[i].points.back(), loop[(i + 1) % 4].points.front()), 1e-9);
    }
  }
  EXPECT_EQ(cache.size(), 12u);
  for (const auto& [k, n] : share) EXPECT_EQ(n, 2);
  // Six faces times four edges give 24, while the cache holds 12 because a repeated edge adds no
  // second entry.
  EXPECT_EQ(counter, 24);
}

TEST_F(FaceGeometryTest, BlockReportOfAClosedBox) {
  auto d = fx::box(10, 8, 5);
  // Read before the analysis, because a successful run overwrites this shared setting.
  const double cell_before = state().GLOBAL_TARGET_CELL;
  const std::size_t mark = log_size();
  auto rep = _face_block_analysis_v1734(faces_of(d), 0.001, 4, 4);
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->blocks.size(), 6u);
  EXPECT_TRUE(rep->irregular.empty());
  EXPECT_TRUE(rep->report.ok);
  // Every edge is shared: the perimeter is the sum of all twelve edges, 4 * (10 + 8 + 5).
  EXPECT_DOUBLE_EQ(rep->target_cell, 92.0 / 16.0);
  EXPECT_DOUBLE_EQ(state().GLOBAL_TARGET_CELL, 92.0 / 16.0);
  EXPECT_NE(cell_before, state().GLOBAL_TARGET_CELL);
  const std::string log = log_since(mark);
  EXPECT_NE(log.find("BLOCKS: patchBoundaryLoops=0 (disc -- remainder stays in one piece)"), std::string::npos);
  // Opposite sides of a block must carry equal counts, so the twelve edges fall into three classes
  // of four parallel edges, one per box direction.
  EXPECT_NE(log.find("INTERVAL: ok=True / classes=3"), std::string::npos);
  EXPECT_NE(log.find("BLOCKS summary: blocks=6 / irregular=0 / sharedEdges=12 / estimatedQuads="), std::string::npos);
  EXPECT_NE(log.find("BLOCKS edge e1: len=10cm shared=2"), std::string::npos);
  // The estimate is the sum of u x v over the blocks.
  std::int64_t total = 0;
  // Each side of a box face is a single edge, so its first key gives the whole side's count. Sides
  // 0 and 1 suffice because 2 and 3 must match them.
  for (const auto& b : rep->blocks) total += rep->solution.at(b.sides()[0][0]) * rep->solution.at(b.sides()[1][0]);
  EXPECT_EQ(rep->estimated_quads, total);
  EXPECT_EQ(rep->faces.size(), 6u);
}

TEST_F(FaceGeometryTest, BlockReportOfACylinderAndAnOpenBand) {
  auto d = fx::cylinder(3.0, 8.0);
  auto faces = faces_of(d);
  std::size_t mark = log_size();
  // The limit of 10 is set low enough for the estimate to exceed it. That marks the report OVER
  // but leaves the solver result ok.
  auto rep = _face_block_analysis_v1734(faces, 0.01, 4, 4, 48, 32.0, 10, false);
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->blocks.size(), 1u);  // the side: circle, seam, circle, seam
  EXPECT_EQ(rep->irregular.size(), 2u);
  std::string log = log_since(mark);
  EXPECT_NE(log.find("edges=1 corners=1 -> needs submapping/virtual corners (not solved in this pass)"), std::string::npos);
  EXPECT_NE(log.find(" / quadLimit=10 OVER / solverOK=True"), std::string::npos);
  EXPECT_EQ(log.find("BLOCKS edge "), std::string::npos);  // detail lines only when verbose
  // The side alone is a band open at both ends: two boundary loops.
  std::vector<Ptr<platform::BRepFace>> side;
  // The side's loop passes the seam twice and so has four co-edges, while a cap's loop is one
  // circle.
  for (const auto& f : faces)
    if (f->loops()->item(0)->coEdges()->count() == 4) side.push_back(f);
  ASSERT_EQ(side.size(), 1u);
  // Moving the mark keeps the first report's lines out of the next search.
  mark = log_size();
  ASSERT_TRUE(_face_block_analysis_v1734(side, 0.01, 4, 4));
  EXPECT_NE(log_since(mark).find("BLOCKS: patchBoundaryLoops=2 (ring -- the remainder will come apart into 2 shells)"),
            std::string::npos);
}

TEST_F(FaceGeometryTest, BlockReportWithoutUsableFaces) {
  // A known value set beforehand shows that a run without a result leaves the shared cell size
  // alone.
  state().GLOBAL_TARGET_CELL = 1.25;
  const std::size_t mark = log_size();
  EXPECT_FALSE(_face_block_analysis_v1734({}, 0.001, 4, 4));
  EXPECT_NE(log_since(mark).find("BLOCKS: no usable outer loop on any selected face"), std::string::npos);
  EXPECT_EQ(state().GLOBAL_TARGET_CELL, 1.25);
}

TEST_F(FaceGeometryTest, RetiredPitchRule) {
  auto d = fx::box(10, 8, 5);
  auto faces = faces_of(d);
  auto r = _retired_automatic_form_pitch_v1768(faces);
  EXPECT_NEAR(r.shortest_source_element, 5.0, 1e-9);
  EXPECT_EQ(r.divisor, 10);
  EXPECT_NEAR(r.pitch, 0.5, 1e-10);
  EXPECT_EQ(r.edge_count, 12);  // shared edges are measured once
  // The requested divisor is cut to a whole number and held between 2 and 100: 7.9 gives 7, 1.0
  // rises to 2 and 1000.0 drops to 100. With no request it is 10, hence the pitch 5.0 / 10 = 0.5
  // above.
  const std::pair<std::optional<double>, std::int64_t> divisors[] = {{std::nullopt, 10}, {1.0, 2}, {1000.0, 100}, {7.9, 7}};
  for (const auto& [in, want] : divisors) EXPECT_EQ(_retired_automatic_form_pitch_v1768(faces, in).divisor, want);
  try {
    _retired_automatic_form_pitch_v1768({});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(_tr("選択面", "The original selected BRep element lengths")), std::string::npos);
  }
  auto edges = faces[0]->edges();
  EXPECT_EQ(_source_edge_length_v1768(nullptr), 0.0);
  // With the parameter range query failing, the measurement must still return the edge's own
  // length instead of zero.
  platform::workbench::Faults::instance().arm("CurveEvaluator3D.getParameterExtents", platform::workbench::FaultKind::Fail, 1);
  EXPECT_NEAR(_source_edge_length_v1768(edges->item(0)), edges->item(0)->length(), 1e-9);
}
