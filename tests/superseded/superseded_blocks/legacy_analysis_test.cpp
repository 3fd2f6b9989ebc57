// The 1.7.51 block analysis on workbench shapes and on the project's real models: blocks and
// irregular faces, edge sharing, boundary chains, capped requirements, the solve and its log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include "tests/superseded/superseded_blocks/superseded_support.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/superseded/block_analysis_v1751.hpp"

using namespace zr_vx_core;
using namespace superseded_test;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
namespace fixtures = platform::workbench::fixtures;

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::int64_t side_sum(const LegacyBlockPlan& plan, const std::vector<std::string>& side) {
  std::int64_t t = 0;
  for (const auto& k : side) t += plan.solution->at(k);
  return t;
}

// A solved plan: opposite sides of every block sum equally, the grids are the side-0 and
// side-1 totals and the estimate is the sum of their products.
void expect_balanced(const LegacyBlockPlan& plan) {
  ASSERT_TRUE(plan.full);
  ASSERT_TRUE(plan.report && plan.solution && plan.estimated_quads);
  ASSERT_TRUE(plan.report->ok);
  std::int64_t quads = 0;
  for (const auto& fp : plan.face_plans) {
    ASSERT_EQ(fp.sides.size(), 4u);
    EXPECT_EQ(side_sum(plan, fp.sides[0]), side_sum(plan, fp.sides[2])) << fp.face_index;
    EXPECT_EQ(side_sum(plan, fp.sides[1]), side_sum(plan, fp.sides[3])) << fp.face_index;
    EXPECT_EQ(fp.grid_u, side_sum(plan, fp.sides[0]));
    EXPECT_EQ(fp.grid_v, side_sum(plan, fp.sides[1]));
    quads += *fp.grid_u * *fp.grid_v;
    for (const auto& [k, n] : *plan.solution) EXPECT_GE(n, plan.hard_min.at(k.text()));
  }
  EXPECT_EQ(*plan.estimated_quads, quads);
}

// The oriented sides of a face plan run end to end around its loop.
void expect_closed_loop(const LegacyFacePlan& fp) {
  std::vector<Vec3> ends;
  for (const auto& side : fp.oriented_sides)
    for (const auto& seg : side) {
      ASSERT_GE(seg.points.size(), 2u);
      if (!ends.empty()) {
        EXPECT_LT(_dist(ends.back(), seg.points.front()), 1e-6) << fp.face_index;
      }
      ends.push_back(seg.points.back());
    }
  ASSERT_FALSE(ends.empty());
  EXPECT_LT(_dist(ends.back(), fp.oriented_sides.front().front().points.front()), 1e-6) << fp.face_index;
}

Ptr<platform::BRepFace> plane_at_z(const Ptr<platform::Design>& d, double z) {
  for (const auto& f : planner_test::faces_of(d)) {
    if (planner_test::surface_type(f) != platform::SurfaceTypes::PlaneSurfaceType) continue;
    auto bb = f->boundingBox();
    if (std::abs(bb->minPoint()->z() - z) < 1e-9 && std::abs(bb->maxPoint()->z() - z) < 1e-9) return f;
  }
  return nullptr;
}

}  // namespace

class LegacyAnalysisTest : public SupersededTest {};

TEST_F(LegacyAnalysisTest, AllBoxFacesAreSixBlocksJoinedByTwelveSharedEdges) {
  auto design = fixtures::box(10.0, 8.0, 5.0);
  auto plan = _face_block_analysis_v1751(planner_test::faces_of(design), 0.001, 0.001, 2, 2);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->blocks.size(), 6u);
  EXPECT_TRUE(plan->irregular.empty());
  ASSERT_EQ(plan->edge_share.size(), 12u);
  for (const auto& [k, share] : plan->edge_share) EXPECT_EQ(share, 2) << k;
  EXPECT_EQ(plan->boundary_loops, 0);
  expect_balanced(*plan);
  for (const auto& fp : plan->face_plans) {
    expect_closed_loop(fp);
    EXPECT_EQ(fp.block->key().text(), "face" + std::to_string(fp.face_index));
    EXPECT_EQ(fp.block.get(), plan->blocks[static_cast<std::size_t>(&fp - plan->face_plans.data())].get());
  }
  // Every edge takes the finer cell of its two faces.
  for (const auto& fp : plan->face_plans)
    for (const auto& side : fp.sides)
      for (const auto& k : side) EXPECT_LE(plan->edge_cells.at(k), fp.target_cell);
  // Labels run from the longest edge: the four 10 cm edges are e1..e4.
  for (const auto& [k, label] : plan->short_) {
    const int n = std::stoi(label.substr(1));
    const double len = plan->edge_lengths.at(k);
    EXPECT_NEAR(len, n <= 4 ? 10.0 : n <= 8 ? 8.0 : 5.0, 1e-9) << label;
  }
  const auto summary = log_starting("BLOCKS 5.25 legacy summary: ");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0], "BLOCKS 5.25 legacy summary: blocks=6 / irregular=0 / sharedEdges=12 / estimatedQuads=" +
                            std::to_string(*plan->estimated_quads) + " / solverOK=True / boundaryLoops=0");
  // Verbose lines: one per edge, per face and per grid, and the perimeter line.
  EXPECT_EQ(log_starting("BLOCKS 5.25 legacy edge e").size(), 12u);
  std::size_t face_lines = 0;
  for (const auto& line : log_starting("BLOCKS 5.25 legacy face"))
    face_lines += line.find(": edges=4 corners=4 sides=[") != std::string::npos;
  EXPECT_EQ(face_lines, 6u);
  EXPECT_EQ(log_starting("BLOCKS 5.25 legacy: outerPerimeter=").size(), 1u);
  for (const auto& fp : plan->face_plans)
    EXPECT_EQ(log_starting("BLOCKS 5.25 legacy face" + std::to_string(fp.face_index) + ": grid " +
                           std::to_string(*fp.grid_u) + "x" + std::to_string(*fp.grid_v) + "=" +
                           std::to_string(*fp.grid_u * *fp.grid_v) + " quads")
                  .size(),
              1u);
  EXPECT_EQ(plan->cap, 96);
  EXPECT_EQ(plan->quad_limit, 0);
  EXPECT_DOUBLE_EQ(plan->edge_tolerance, 0.001);
  EXPECT_DOUBLE_EQ(plan->boundary_fit_tol_cm, 0.001);
}

TEST_F(LegacyAnalysisTest, OneBoxFaceIsOneBlockInsideOneBoundaryLoop) {
  auto design = fixtures::box(10.0, 8.0, 5.0);
  auto top = plane_at_z(design, 5.0);
  ASSERT_TRUE(top);
  auto plan = _face_block_analysis_v1751({top}, 0.001, 0.001, 2, 2, {.quad_limit = 500.7, .verbose = false});
  ASSERT_TRUE(plan);
  expect_balanced(*plan);
  EXPECT_EQ(plan->boundary_loops, 1);
  EXPECT_EQ(plan->quad_limit, 500);
  ASSERT_EQ(plan->face_plans.size(), 1u);
  const LegacyFacePlan& fp = plan->face_plans[0];
  expect_closed_loop(fp);
  // Density cell: perimeter 36 over 2 x (2 + 2); the target cell is never larger.
  EXPECT_NEAR(fp.perimeter, 36.0, 1e-9);
  EXPECT_NEAR(fp.density_cell, 4.5, 1e-12);
  EXPECT_LE(fp.target_cell, fp.density_cell);
  EXPECT_GT(fp.tolerance_triangles, 0);
  EXPECT_EQ(plan->face_target_cells, std::vector<double>{fp.target_cell});
  EXPECT_EQ(plan->target_cell, fp.target_cell);
  for (const auto& [k, len] : plan->edge_lengths) {
    EXPECT_EQ(plan->edge_share.at(k), 1);
    EXPECT_EQ(plan->edge_cells.at(k), fp.target_cell);
    // Straight edges: the surface cells decide.
    const auto by_surface = static_cast<std::int64_t>(std::ceil(len / fp.target_cell));
    EXPECT_EQ(plan->targets.at(k), std::max<std::int64_t>(1, by_surface)) << k;
    EXPECT_EQ(plan->hard_min.at(k), plan->targets.at(k));
    EXPECT_DOUBLE_EQ(plan->weights.at(k), std::max(1.0, len / fp.target_cell));
    // The end points are the edge's own vertices.
    const auto& [start, end] = plan->edge_endpoints.at(k);
    EXPECT_EQ(start, plan->edge_objects.at(k)->startVertex()->entityToken());
    EXPECT_EQ(end, plan->edge_objects.at(k)->endVertex()->entityToken());
  }
  EXPECT_TRUE(log_starting("BLOCKS 5.25 legacy edge").empty());  // not verbose
  EXPECT_EQ(log_starting("BLOCKS 5.25 legacy summary: blocks=1 / irregular=0 / sharedEdges=0").size(), 1u);
}

TEST_F(LegacyAnalysisTest, IrregularFacesAreListedAndLogged) {
  struct Case {
    const char* what;
    std::function<std::vector<Ptr<platform::BRepFace>>()> faces;
    std::int64_t index;
    std::string line;
  };
  auto cylinder = fixtures::cylinder(3.0, 8.0);
  auto sample = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("face_recognition_sample_part.stp"));
  const std::vector<Case> cases{
      // One closed circle: a single corner.
      {"cylinder cap", [&] { return std::vector<Ptr<platform::BRepFace>>{plane_at_z(cylinder, 8.0)}; }, 1,
       "BLOCKS 5.25 legacy face1: outerEdges=1 corners=1 -> non-tensor face"},
      // The L-shaped face of the sample part: seven edges, one of them a small round that
      // continues its neighbours tangentially, so five corners.
      {"sample part face 2", [&] { return std::vector<Ptr<platform::BRepFace>>{planner_test::faces_of(sample)[1]}; },
       1, "BLOCKS 5.25 legacy face1: outerEdges=7 corners=5 -> non-tensor face"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(log_path_);
    auto plan = _face_block_analysis_v1751(c.faces(), 0.001, 0.001, 2, 2);
    ASSERT_TRUE(plan) << c.what;
    // No block: the short plan, without a solve and without a summary.
    EXPECT_FALSE(plan->full) << c.what;
    EXPECT_TRUE(plan->blocks.empty() && plan->face_plans.empty()) << c.what;
    EXPECT_FALSE(plan->solution || plan->report || plan->estimated_quads) << c.what;
    EXPECT_EQ(plan->irregular, std::vector<std::int64_t>{c.index}) << c.what;
    EXPECT_EQ(plan->boundary_loops, 1) << c.what;
    EXPECT_FALSE(plan->edge_cache.empty()) << c.what;
    EXPECT_EQ(plan->edge_endpoints.size(), plan->edge_objects.size()) << c.what;
    EXPECT_EQ(log_starting(c.line).size(), 1u) << c.what;
    EXPECT_TRUE(log_starting("BLOCKS 5.25 legacy summary").empty()) << c.what;
  }
  // Irregular faces do not stop the others: the cylinder's caps beside its side.
  auto all = _face_block_analysis_v1751(planner_test::faces_of(cylinder), 0.001, 0.001, 2, 2);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->irregular.size() + all->blocks.size(), 3u);
  EXPECT_GE(all->irregular.size(), 2u);
}

TEST_F(LegacyAnalysisTest, NoFacesOrNoEngineGiveNoPlan) {
  // The shared target cell: untouched when nothing is usable, cleared once past that check,
  // also when the engine then turns out to be missing.
  struct Case {
    const char* what;
    bool with_faces;
    bool engine_fails;
    bool plan;
    double cell_after;
  };
  auto design = fixtures::box();
  for (const Case& c : {Case{"no faces", false, false, false, 0.25}, Case{"no engine", true, true, false, 0.0},
                        Case{"plan", true, false, true, 0.0}}) {
    reset_addin_state_for_tests();
    state().LOG_PATH = log_path_.string();
    std::filesystem::remove(log_path_);
    set_engine_load_failure_for_tests(c.engine_fails);
    state().GLOBAL_TARGET_CELL = 0.25;
    auto faces = c.with_faces ? planner_test::faces_of(design) : std::vector<Ptr<platform::BRepFace>>{};
    auto plan = _face_block_analysis_v1751(faces, 0.001, 0.001, 2, 2);
    EXPECT_EQ(plan.has_value(), c.plan) << c.what;
    EXPECT_EQ(state().GLOBAL_TARGET_CELL, c.cell_after) << c.what;
    EXPECT_EQ(log_starting("BLOCKS 5.25 legacy: no usable outer loop").size(), c.with_faces ? 0u : 1u) << c.what;
    // Past the usable check the perimeter line is written, the summary only with a plan.
    EXPECT_EQ(log_starting("BLOCKS 5.25 legacy: outerPerimeter=").size(), c.with_faces ? 1u : 0u) << c.what;
    EXPECT_EQ(log_starting("BLOCKS 5.25 legacy summary").size(), c.plan ? 1u : 0u) << c.what;
  }
  // Faces none of which has a readable loop count as no usable outer loop.
  reset_addin_state_for_tests();
  state().LOG_PATH = log_path_.string();
  std::filesystem::remove(log_path_);
  set_engine_load_failure_for_tests(false);
  Faults::instance().arm("BRepFace.loops", FaultKind::Throw, 100);
  EXPECT_FALSE(_face_block_analysis_v1751(planner_test::faces_of(design), 0.001, 0.001, 2, 2));
  EXPECT_EQ(log_starting("BLOCKS 5.25 legacy: no usable outer loop").size(), 1u);
}

TEST_F(LegacyAnalysisTest, SmallCapLimitsTargetsAndReportsEveryOverCapEdge) {
  // A 10 x 6 plate whose bottom side is two edges (3 and 7 cm) and whose top is one: with cells
  // of 1 cm every edge but the 3 cm one needs more than the cap of 4 ("surface"), and the solve
  // must raise the top edge above the cap to match the two bottom edges ("constraint").
  auto design = fixtures::plateSplitSide(3.0);
  auto faces = planner_test::faces_of(design);
  ASSERT_EQ(faces.size(), 1u);
  auto plan = _face_block_analysis_v1751(faces, 0.001, 0.001, 8, 8, {.max_face_div = 4.9});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->cap, 4);
  expect_balanced(*plan);
  ASSERT_EQ(plan->face_plans.size(), 1u);
  const double cell = plan->face_plans[0].target_cell;
  ASSERT_LE(cell, 1.0 + 1e-12);
  std::map<std::string, std::pair<std::int64_t, std::string>> reported;
  for (const auto& [key, count, cap, reason] : plan->over_cap) {
    EXPECT_EQ(cap, 4);
    if (reason != "constraint") reported[key] = {count, reason};
  }
  for (const auto& [k, len] : plan->edge_lengths) {
    const auto required = static_cast<std::int64_t>(std::ceil(len / plan->edge_cells.at(k) - 1e-12));
    EXPECT_EQ(plan->targets.at(k), std::min<std::int64_t>(4, required)) << k;
    EXPECT_EQ(plan->hard_min.at(k), plan->targets.at(k)) << k;
    if (required > 4) {
      ASSERT_TRUE(reported.count(k)) << k;
      EXPECT_EQ(reported[k], (std::pair<std::int64_t, std::string>{required, "surface"})) << k;
      const auto line = log_starting("BLOCKS 5.25 legacy edge " + plan->short_.at(k) + ": ");
      ASSERT_EQ(line.size(), 1u);
      EXPECT_TRUE(line[0].ends_with(" -> 4 (OVER CAP)")) << line[0];
    } else {
      EXPECT_FALSE(reported.count(k)) << k;
    }
  }
  // The side of two edges: its edges are the bottom ones, the opposite single edge is raised.
  const LegacyFacePlan& fp = plan->face_plans[0];
  int split_side = -1;
  for (int s = 0; s < 4; ++s)
    if (fp.sides[s].size() == 2) split_side = s;
  ASSERT_GE(split_side, 0);
  const std::string& opposite = fp.sides[(split_side + 2) % 4].front();
  const std::int64_t raised = plan->solution->at(opposite);
  EXPECT_GT(raised, 4);
  EXPECT_EQ(raised, side_sum(*plan, fp.sides[split_side]));
  EXPECT_NE(std::find(plan->over_cap.begin(), plan->over_cap.end(), OverCapEdge{opposite, raised, 4, "constraint"}),
            plan->over_cap.end());
}

TEST_F(LegacyAnalysisTest, ChordToleranceDecidesACircleAboveTheCap) {
  // The cap circle of radius 3 needs about pi / acos(1 - 0.001 / 3) = 122 equal chords.
  auto design = fixtures::cylinder(3.0, 8.0);
  auto plan = _face_block_analysis_v1751({plane_at_z(design, 8.0)}, 0.001, 0.001, 2, 2);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->over_cap.size(), 1u);
  const auto& [key, count, cap, reason] = plan->over_cap[0];
  const auto needed = static_cast<std::int64_t>(std::ceil(kPi / std::acos(1.0 - 0.001 / 3.0)));
  EXPECT_GE(count, needed - 1);
  EXPECT_LE(count, needed * 5 / 4);
  EXPECT_EQ(cap, 96);
  EXPECT_EQ(reason, "edge");
  EXPECT_LE(arc_sagitta(3.0, 2 * kPi * 3.0, count), 0.001 * 1.2);
  const auto line = log_starting("BLOCKS 5.25 legacy edge e1: ");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_NE(line[0].find(" byEdgeTol=" + std::to_string(count) + " "), std::string::npos) << line[0];
  EXPECT_TRUE(line[0].ends_with(" -> 96 (OVER CAP)")) << line[0];
}

TEST_F(LegacyAnalysisTest, UnreadableVerticesAndDisplayMeshFallBack) {
  auto design = fixtures::box(10.0, 8.0, 5.0);
  auto top = plane_at_z(design, 5.0);
  // End vertices that cannot be read: every end key is the edge key's fallback.
  Faults::instance().arm("BRepEdge.endVertex", FaultKind::Throw, 1000);
  auto plan = _face_block_analysis_v1751({top}, 0.001, 0.001, 2, 2, {.verbose = false});
  ASSERT_TRUE(plan);
  for (const auto& [k, ends] : plan->edge_endpoints) {
    EXPECT_EQ(ends.first, plan->edge_objects.at(k)->startVertex()->entityToken());
    EXPECT_EQ(ends.second, k + ":end");
  }
  Faults::instance().clear();
  Faults::instance().arm("BRepEdge.startVertex", FaultKind::Throw, 1000);
  plan = _face_block_analysis_v1751({top}, 0.001, 0.001, 2, 2, {.verbose = false});
  ASSERT_TRUE(plan);
  for (const auto& [k, ends] : plan->edge_endpoints) EXPECT_EQ(ends.first, k + ":start");
  expect_balanced(*plan);

  // Without a display mesh the face's target cell is its density cell.
  Faults::instance().clear();
  Faults::instance().arm("MeshCalculator.calculate", FaultKind::Throw, 100);
  plan = _face_block_analysis_v1751({top}, 0.001, 0.001, 2, 2, {.verbose = false});
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->face_plans.size(), 1u);
  EXPECT_EQ(plan->face_plans[0].tolerance_triangles, 0);
  EXPECT_DOUBLE_EQ(plan->face_plans[0].target_cell, 4.5);
  for (const auto& [k, len] : plan->edge_lengths)
    EXPECT_EQ(plan->targets.at(k), static_cast<std::int64_t>(std::ceil(len / 4.5)));
  expect_balanced(*plan);
}

// ---- the project's real models ------------------------------------------------------------------

namespace {

// Outer-loop uses of every edge, read straight from the host: the loop flagged outer, else the
// first loop.
std::map<std::string, std::int64_t> outer_loop_uses(const std::vector<Ptr<platform::BRepFace>>& faces) {
  std::map<std::string, std::int64_t> uses;
  for (const auto& face : faces) {
    auto loops = face->loops();
    Ptr<platform::BRepLoop> outer;
    for (std::size_t i = 0; i < loops->count() && !outer; ++i)
      if (loops->item(i)->isOuter()) outer = loops->item(i);
    if (!outer && loops->count() > 0) outer = loops->item(0);
    if (!outer) continue;
    auto coedges = outer->coEdges();
    for (std::size_t i = 0; i < coedges->count(); ++i) uses[coedges->item(i)->edge()->entityToken()] += 1;
  }
  return uses;
}

// Chains of the once-used edges, joined where their end vertices lie within 1e-7 cm of each
// other (touching bodies of an assembly have distinct vertices at one position).
std::int64_t boundary_chains(const std::map<std::string, std::int64_t>& uses,
                             const std::map<std::string, Ptr<platform::BRepEdge>>& edges) {
  std::vector<Vec3> points;
  std::vector<std::pair<std::size_t, std::size_t>> links;
  for (const auto& [token, n] : uses) {
    if (n != 1) continue;
    const auto& e = edges.at(token);
    points.push_back(_p3(e->startVertex()->geometry()));
    points.push_back(_p3(e->endVertex()->geometry()));
    links.emplace_back(points.size() - 2, points.size() - 1);
  }
  std::vector<std::size_t> parent(points.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  std::function<std::size_t(std::size_t)> find = [&](std::size_t i) {
    return parent[i] == i ? i : parent[i] = find(parent[i]);
  };
  for (const auto& [a, b] : links) parent[find(b)] = find(a);
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t j = i + 1; j < points.size(); ++j)
      if (_dist(points[i], points[j]) < 1e-7) parent[find(j)] = find(i);
  std::set<std::size_t> roots;
  for (std::size_t i = 0; i < points.size(); ++i) roots.insert(find(i));
  return static_cast<std::int64_t>(roots.size());
}

}  // namespace

TEST_F(LegacyAnalysisTest, RealModelsAgreeWithIndependentMeasures) {
  const double edge_tol = 0.005;
  for (const char* model : {"face_recognition_sample_part.stp", "as1_pe_203.stp"}) {
    auto design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path(model));
    const auto faces = planner_test::faces_of(design);
    auto plan = _face_block_analysis_v1751(faces, edge_tol, 0.005, 4, 4, {.verbose = false});
    ASSERT_TRUE(plan) << model;
    ASSERT_TRUE(plan->full) << model;
    EXPECT_EQ(plan->blocks.size() + plan->irregular.size(), faces.size()) << model;

    // Edge sharing and boundary chains against the host's own loops and vertices.
    const auto uses = outer_loop_uses(faces);
    std::map<std::string, std::int64_t> shares(plan->edge_share.begin(), plan->edge_share.end());
    EXPECT_EQ(shares, uses) << model;
    std::map<std::string, Ptr<platform::BRepEdge>> edges(plan->edge_objects.begin(), plan->edge_objects.end());
    EXPECT_EQ(plan->boundary_loops, boundary_chains(uses, edges)) << model;

    // Opposite sides agree when the solve succeeded.
    ASSERT_TRUE(plan->report) << model;
    if (plan->report->ok) {
      expect_balanced(*plan);
    } else {
      EXPECT_FALSE(plan->report->residual.empty() && plan->report->infeasible_bounds.empty() &&
                   plan->report->upper_violations.empty())
          << model;
    }
    for (const auto& fp : plan->face_plans) expect_closed_loop(fp);

    // Lines and arcs below the cap, cut into their solved count of equal arcs: the sagitta stays
    // within the edge tolerance (up to the polyline's sampling at a fifth of it) and no interval
    // is longer than the edge's cell.
    std::set<std::string> over;
    for (const auto& e : plan->over_cap) over.insert(std::get<0>(e));
    int arcs = 0, lines = 0;
    for (const auto& [k, edge] : plan->edge_objects) {
      // Edges of irregular faces only are not in the solve.
      if (over.count(k) || !plan->solution->contains(k)) continue;
      const std::int64_t n = plan->solution->at(k);
      const double length = edge->length();
      const auto type = edge->curveType();
      if (type == platform::Curve3DTypes::Line3DCurveType) {
        ++lines;
      } else if (type == platform::Curve3DTypes::Arc3DCurveType || type == platform::Curve3DTypes::Circle3DCurveType) {
        ++arcs;
        const double r = circumradius(edge_point(edge, 0.0), edge_point(edge, 1.0 / 3.0), edge_point(edge, 2.0 / 3.0));
        EXPECT_LE(arc_sagitta(r, length, n), edge_tol * 1.2 + 1e-9) << model << " " << k << " r=" << r << " n=" << n;
      } else {
        continue;
      }
      EXPECT_LE(length / static_cast<double>(n), plan->edge_cells.at(k) * (1.0 + 1e-3)) << model << " " << k;
    }
    EXPECT_GT(arcs, 0) << model;
    EXPECT_GT(lines, 0) << model;
  }
}
