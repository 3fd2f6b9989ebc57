// The block planner on real shapes: boxes, filleted boxes, a plate with a hole, curved edges
// and the sample part; the plan's geometry, its division counts and its log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <regex>
#include <set>

#include "tests/blocks/planner/planner_support.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/blocks/reachability.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"

using namespace zr_vx_core;
using namespace planner_test;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
namespace fixtures = platform::workbench::fixtures;

// Options are written with designated initializers naming only the settings a case changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::int64_t side_total(const BlockPlan& plan, const std::vector<SegmentKey>& side) {
  std::int64_t t = 0;
  for (const auto& k : side) t += plan.solution->at(k);
  return t;
}

// A plan that the synchronized build would take: blocks, no irregular face, no over-cap edge,
// opposite sides equal.
void expect_clean(const BlockPlan& plan, std::size_t faces) {
  ASSERT_TRUE(plan.full);
  EXPECT_FALSE(plan.interval_solve_failed);
  EXPECT_EQ(plan.blocks.size(), faces);
  EXPECT_TRUE(plan.irregular.empty());
  EXPECT_TRUE(plan.over_cap.empty());
  ASSERT_TRUE(plan.report);
  EXPECT_TRUE(plan.report->ok);
  std::int64_t quads = 0;
  for (const auto& fp : plan.face_plans) {
    ASSERT_EQ(fp.sides.size(), 4u);
    EXPECT_EQ(side_total(plan, fp.sides[0]), side_total(plan, fp.sides[2])) << fp.face_index;
    EXPECT_EQ(side_total(plan, fp.sides[1]), side_total(plan, fp.sides[3])) << fp.face_index;
    EXPECT_EQ(*fp.grid_u, side_total(plan, fp.sides[0]));
    EXPECT_EQ(*fp.grid_v, side_total(plan, fp.sides[1]));
    quads += *fp.grid_u * *fp.grid_v;
  }
  EXPECT_EQ(plan.estimated_quads, quads);
}

// The oriented sides of a face plan join end to end into one closed loop.
void expect_closed_loop(const FaceBlockPlan& fp) {
  std::vector<Vec3> chain;
  for (const auto& side : fp.oriented_sides)
    for (const auto& seg : side) {
      ASSERT_GE(seg.points.size(), 2u);
      if (!chain.empty()) {
        EXPECT_LT(_dist(chain.back(), seg.points.front()), 1e-6) << fp.face_index;
      }
      chain.push_back(seg.points.front());
      chain.push_back(seg.points.back());
    }
  ASSERT_FALSE(chain.empty());
  EXPECT_LT(_dist(chain.back(), chain.front()), 1e-6) << fp.face_index;
}

std::vector<Ptr<platform::BRepFace>> faces_where(const Ptr<platform::Design>& d,
                                                  const std::function<bool(const Ptr<platform::BRepFace>&)>& pred) {
  std::vector<Ptr<platform::BRepFace>> out;
  for (const auto& f : faces_of(d))
    if (pred(f)) out.push_back(f);
  return out;
}

// The face whose display-mesh nodes all lie at height z.
Ptr<platform::BRepFace> face_at_z(const Ptr<platform::Design>& d, double z) {
  for (const auto& f : faces_of(d)) {
    if (surface_type(f) != platform::SurfaceTypes::PlaneSurfaceType) continue;
    auto bb = f->boundingBox();
    if (std::abs(bb->minPoint()->z() - z) < 1e-9 && std::abs(bb->maxPoint()->z() - z) < 1e-9) return f;
  }
  return nullptr;
}

// Chord-tolerance count of a circular arc of radius r and angle theta with equal pieces.
std::int64_t arc_count(double r, double theta, double tol) {
  return static_cast<std::int64_t>(std::ceil(theta / (2.0 * std::acos(1.0 - tol / r)) - 1e-9));
}

}  // namespace

class BlockPlannerTest : public PlannerTest {};

TEST_F(BlockPlannerTest, SingleBoxFaceIsOneBlockWithItsEdgesAndDensityCell) {
  auto design = fixtures::box(10.0, 8.0, 5.0);
  auto top = face_at_z(design, 5.0);
  ASSERT_TRUE(top);
  auto plan = _face_block_analysis_v1752({top}, 0.001, 0.001, 2, 2);
  ASSERT_TRUE(plan);
  expect_clean(*plan, 1);
  EXPECT_EQ(plan->boundary_loops, 1);
  ASSERT_EQ(plan->edge_lengths.size(), 4u);
  std::multiset<long> lengths;
  for (const auto& [k, len] : plan->edge_lengths) {
    lengths.insert(std::lround(len * 1000));
    EXPECT_EQ(segment_start_code(k), 0);
    EXPECT_EQ(segment_end_code(k), 1000000000);
    EXPECT_EQ(plan->edge_share.at(k), 1);
  }
  EXPECT_EQ(lengths, (std::multiset<long>{8000, 8000, 10000, 10000}));
  const FaceBlockPlan& fp = plan->face_plans.front();
  // Density cell: perimeter / (2 * (2 + 2)) = 36 / 8.
  EXPECT_NEAR(fp.perimeter, 36.0, 1e-9);
  EXPECT_NEAR(fp.raw_density_cell, 4.5, 1e-12);
  EXPECT_LE(fp.raw_target_cell, fp.raw_density_cell);
  EXPECT_GT(fp.tolerance_triangles, 0);
  expect_closed_loop(fp);
  // Straight edges: chord count 1, surface and density counts from the cells.
  for (const auto& [k, len] : plan->edge_lengths) {
    const auto& acc = plan->accuracy_requirements.at(k);
    EXPECT_EQ(acc.edge, 1);
    EXPECT_EQ(acc.density, static_cast<std::int64_t>(std::ceil(len / 4.5)));
    EXPECT_EQ(acc.surface, static_cast<std::int64_t>(std::ceil(len / fp.raw_target_cell)));
    EXPECT_EQ(plan->targets.at(k), acc.required);
    EXPECT_EQ(plan->hard_min.at(k), acc.required);  // no minimum pitch
    EXPECT_EQ(plan->pitch_caps.at(k), 1000000000);
  }
  // The longest segment is e1, the longest BRep edge B1.
  EXPECT_EQ(plan->short_.at(plan->cap_groups.begin()->second.front()).front(), 'e');
  for (const auto& [pk, label] : plan->physical_short) EXPECT_EQ(label.front(), 'B');
  const auto& first_label_key = [&] {
    for (const auto& [k, l] : plan->short_)
      if (l == "e1") return k;
    return SegmentKey();
  }();
  EXPECT_NEAR(plan->edge_lengths.at(first_label_key), 10.0, 1e-9);
}

TEST_F(BlockPlannerTest, WholeBoxSharesEveryEdgeAndPlansClean) {
  auto design = fixtures::box(10.0, 8.0, 5.0);
  auto faces = faces_of(design);
  ASSERT_EQ(faces.size(), 6u);
  auto plan = _face_block_analysis_v1752(faces, 0.001, 0.001, 4, 4, {.verbose = false});
  ASSERT_TRUE(plan);
  expect_clean(*plan, 6);
  EXPECT_EQ(plan->edge_lengths.size(), 12u);
  for (const auto& [k, share] : plan->edge_share) EXPECT_EQ(share, 2);
  EXPECT_EQ(plan->boundary_loops, 0);
  // Shared edges carry one count for both faces: the grid of every face matches its sides.
  for (const auto& fp : plan->face_plans) expect_closed_loop(fp);
  // The summary names every field.
  const auto summary = log_starting("BLOCKS 5.25 summary: ");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0], "BLOCKS 5.25 summary: blocks=6 / irregular=0 / virtualCorners=0 / sharedSegments=12 / "
                        "estimatedQuads=" + std::to_string(plan->estimated_quads) +
                        " / solverOK=True / boundaryLoops=0");
  // Verbose-only lines are missing, the always-written ones are there.
  EXPECT_TRUE(log_starting("BLOCKS 5.25 edge ").empty());
  EXPECT_TRUE(log_starting("BLOCKS 5.25: outerPerimeter=").empty());
  EXPECT_EQ(log_starting("BLOCKS 5.25 reachability: ").size(), 1u);
  EXPECT_EQ(log_starting("BLOCKS 5.25 face").size(), 6u);  // the corner preflight lines
}

TEST_F(BlockPlannerTest, LogLinesCarryTheirFields) {
  auto design = fixtures::box(10.0, 8.0, 5.0);
  auto plan = _face_block_analysis_v1752({face_at_z(design, 5.0)}, 0.001, 0.002, 2, 2,
                                         {.max_face_div = 96, .quad_limit = 5000, .min_mesh_pitch_cm = 0.1});
  ASSERT_TRUE(plan);
  const auto pre = log_starting("BLOCKS 5.25 face1 corner preflight: ");
  ASSERT_EQ(pre.size(), 1u);
  EXPECT_TRUE(std::regex_match(pre[0], std::regex("BLOCKS 5.25 face1 corner preflight: outerEdges=4 / rawCorners=4 / "
                                                  "virtualCorners=0 / finalCorners=4 / BRep junction corners")))
      << pre[0];
  const auto reach = log_starting("BLOCKS 5.25 reachability: ");
  ASSERT_EQ(reach.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      reach[0], std::regex(R"(BLOCKS 5\.25 reachability: requested=0\.02mm / pitchBound=True / cap96=[0-9.e+-]+mm \(quads=\d+\) / quadLimit5000=[0-9.e+-]+mm \(maxDiv=\d+\))")))
      << reach[0];
  ASSERT_TRUE(plan->reachable_cap);
  EXPECT_DOUBLE_EQ(plan->reachable_cap->tolerance_cm, 0.002);  // already within the cap
  EXPECT_EQ(plan->reachable_cap->quads, plan->estimated_quads);
  const auto edges = log_starting("BLOCKS 5.25 edge e");
  EXPECT_EQ(edges.size(), 4u);
  for (const auto& l : edges)
    EXPECT_TRUE(std::regex_match(l, std::regex(R"(BLOCKS 5\.25 edge e\d: len=\d+cm shared=1 faceCell=[0-9.]+cm byEdgeTol=1 bySurfaceTol=\d+/\d+ byDensity=\d+/\d+ -> cage=\d+ / pitchCap=\d+)")))
        << l;
  const auto faces = log_starting("BLOCKS 5.25 face1: physicalEdges=4 segmentedEdges=4 corners=4 sides=[");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_TRUE(std::regex_match(faces[0], std::regex(R"(.*sides=\[e\d \| e\d \| e\d \| e\d\])"))) << faces[0];
  EXPECT_EQ(log_starting("BLOCKS 5.25 face1: grid ").size(), 1u);
  EXPECT_EQ(log_starting("BLOCKS 5.37 v1.7.108: minimum-length-priority totals retained").size(), 1u);
  EXPECT_EQ(log_starting("BLOCKS 5.25: outerPerimeter=36cm / edgeTol=0.001cm / surfaceTol=0.002cm / ").size(), 1u);
  // With a minimum pitch every segment has a real pitch cap, and the cap bounds each count.
  for (const auto& [k, len] : plan->edge_lengths) {
    EXPECT_EQ(plan->pitch_caps.at(k), static_cast<std::int64_t>(std::floor(len / 0.1 + 1e-9)));
    EXPECT_LE(plan->solution->at(k), plan->pitch_caps.at(k));
    EXPECT_EQ(plan->hard_min.at(k), 1);
  }
  EXPECT_TRUE(plan->pitch_topology_exceptions.empty());
  EXPECT_FALSE(plan->pitch_solver_fallback);
}

TEST_F(BlockPlannerTest, FilletedBoxPlansCleanWithVirtualCornersOnRoundedCaps) {
  auto design = fixtures::boxFilletedVerticalEdges(1.5);
  auto faces = faces_of(design);
  auto plan = _face_block_analysis_v1752(faces, 0.001, 0.001, 4, 4, {.verbose = false});
  ASSERT_TRUE(plan);
  expect_clean(*plan, faces.size());
  for (const auto& fp : plan->face_plans) expect_closed_loop(fp);
  // Top and bottom: a rounded rectangle without junction corners gets four virtual corners,
  // which cut BRep edges inside: keys whose codes lie strictly between 0 and 1e9.
  int rounded = 0;
  for (const auto& fp : plan->face_plans) {
    if (surface_type(fp.face) != platform::SurfaceTypes::PlaneSurfaceType) continue;
    auto bb = fp.face->boundingBox();
    if (std::abs(bb->maxPoint()->z() - bb->minPoint()->z()) > 1e-9) continue;
    ++rounded;
    EXPECT_EQ(fp.corner_info.virtual_corners, 4) << fp.face_index;
    EXPECT_EQ(fp.corner_info.method, "virtual corner augmentation");
    int interior_cuts = 0;
    for (const auto& side : fp.sides) {
      const std::int64_t s = segment_start_code(side.front());
      const std::int64_t e = segment_end_code(side.front());
      const auto& pts = plan->edge_cache.at(side.front());
      (void)pts;
      if ((s > 0 && s < 1000000000) || (e > 0 && e < 1000000000)) ++interior_cuts;
    }
    EXPECT_GT(interior_cuts, 0);
  }
  EXPECT_EQ(rounded, 2);
  // A virtual cut is shared: both segments at a cut carry the same virtual vertex key, and the
  // vertical side faces that use the cut edge see the same keys.
  std::map<std::string, int> virtual_keys;
  for (const auto& [k, ends] : plan->edge_endpoints) {
    if (ends.first.rfind("virtual:", 0) == 0) ++virtual_keys[ends.first];
    if (ends.second.rfind("virtual:", 0) == 0) ++virtual_keys[ends.second];
  }
  EXPECT_FALSE(virtual_keys.empty());
  for (const auto& [vk, n] : virtual_keys) EXPECT_EQ(n, 2) << vk;
  const auto summary = log_starting("BLOCKS 5.25 summary: ");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_NE(summary[0].find("virtualCorners=8"), std::string::npos) << summary[0];
}

TEST_F(BlockPlannerTest, CurvedSegmentsFollowChordToleranceAndElementLength) {
  // The top face of a filleted box: four straight edges and four quarter arcs of radius 1.5.
  auto design = fixtures::boxFilletedVerticalEdges(1.5);
  auto top = face_at_z(design, 5.0);
  ASSERT_TRUE(top);
  std::map<double, std::int64_t> arc_counts;
  for (double tol : {0.01, 0.001, 0.0001}) {
    auto plan = _face_block_analysis_v1752({top}, tol, tol, 2, 2, {.density_mode = "tolerance"});
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->blocks.size(), 1u);
    std::int64_t arc_total = 0;
    for (const auto& [k, len] : plan->edge_lengths) {
      const auto& pts = plan->edge_cache.at(k);
      const auto& acc = plan->accuracy_requirements.at(k);
      const bool straight = sagitta(pts) < 1e-9;
      if (straight) {
        EXPECT_EQ(acc.edge, 1) << k.text_form();
        continue;
      }
      // An arc piece: its angle from its length. The count is at least the closed-form count
      // of equal chords within the tolerance (fewer would miss it) and not far above it, and
      // every chord of the solved count stays within the tolerance.
      const double theta = len / 1.5;
      const std::int64_t exact = arc_count(1.5, theta, tol);
      EXPECT_GE(acc.edge, exact) << k.text_form() << " tol " << tol;
      EXPECT_LE(acc.edge, exact * 3 / 2 + 2) << k.text_form() << " tol " << tol;
      const std::int64_t n = plan->solution->at(k);
      EXPECT_GE(n, acc.edge);
      EXPECT_LE(1.5 * (1.0 - std::cos(theta / (2.0 * static_cast<double>(n)))), tol * 1.001);
      // Outer-boundary curved segments keep their chord count as a minimum.
      EXPECT_EQ(plan->boundary_accuracy_minima_v17110.at(k), acc.edge);
      arc_total += acc.edge;
    }
    arc_counts[tol] = arc_total;
  }
  EXPECT_LT(arc_counts[0.01], arc_counts[0.001]);
  EXPECT_LT(arc_counts[0.001], arc_counts[0.0001]);

  // The element-length cap raises the counts of long edges and leaves short ones alone.
  auto loose = _face_block_analysis_v1752({top}, 0.01, 0.01, 2, 2, {.density_mode = "tolerance"});
  auto capped = _face_block_analysis_v1752({top}, 0.01, 0.01, 2, 2,
                                           {.density_mode = "tolerance", .max_element_len_cm = 0.2});
  ASSERT_TRUE(loose && capped);
  EXPECT_NEAR(capped->face_plans.front().raw_density_cell, 0.2, 1e-12);
  EXPECT_NEAR(loose->face_plans.front().raw_density_cell, 1e9, 1e-3);
  for (const auto& [k, len] : capped->edge_lengths) {
    const auto& acc = capped->accuracy_requirements.at(k);
    EXPECT_EQ(acc.density, static_cast<std::int64_t>(std::ceil(len / 0.2)));
    EXPECT_EQ(loose->accuracy_requirements.at(k).density, 1);
    EXPECT_GE(capped->solution->at(k), loose->solution->at(k));
    if (len > 5.0) {
      EXPECT_GT(capped->solution->at(k), loose->solution->at(k)) << k.text_form();
    }
  }
  EXPECT_GT(capped->estimated_quads, loose->estimated_quads);
}

TEST_F(BlockPlannerTest, CylinderSideEdgesAreArcsWithChordCounts) {
  // The lateral face of a cylinder: two full circles and the seam twice.
  auto design = fixtures::cylinder(3.0, 8.0);
  auto side = faces_where(design, [](const auto& f) {
    return surface_type(f) == platform::SurfaceTypes::CylinderSurfaceType;
  });
  ASSERT_EQ(side.size(), 1u);
  auto plan = _face_block_analysis_v1752(side, 0.001, 0.001, 2, 2,
                                         {.max_face_div = 1024, .density_mode = "tolerance"});
  ASSERT_TRUE(plan);
  expect_clean(*plan, 1);
  bool circles = false;
  for (const auto& [k, len] : plan->edge_lengths) {
    if (std::abs(len - 8.0) < 1e-6) {
      EXPECT_EQ(plan->edge_share.at(k), 2);  // the seam, used twice by one face
      continue;
    }
    circles = true;
    EXPECT_NEAR(len, 2 * kPi * 3.0, 1e-3);
    const auto& acc = plan->accuracy_requirements.at(k);
    const std::int64_t exact = arc_count(3.0, 2 * kPi, 0.001);
    EXPECT_GE(acc.edge, exact);
    EXPECT_LE(acc.edge, exact * 3 / 2 + 2);
    EXPECT_GE(plan->solution->at(k), acc.edge);
  }
  EXPECT_TRUE(circles);
  const auto& fp = plan->face_plans.front();
  EXPECT_EQ(*fp.grid_u * *fp.grid_v, plan->estimated_quads);

  // The whole cylinder: each cap is bounded by one closed circle that its loop runs one way
  // for the top and the other way for the bottom; both caps still find their four corners on
  // the circle, so all three faces are blocks and the circles are shared with the side.
  auto whole = _face_block_analysis_v1752(faces_of(design), 0.001, 0.001, 2, 2,
                                          {.max_face_div = 1024, .density_mode = "tolerance"});
  ASSERT_TRUE(whole);
  expect_clean(*whole, 3);
  for (const auto& f : whole->face_plans) {
    expect_closed_loop(f);
    if (surface_type(f.face) != platform::SurfaceTypes::PlaneSurfaceType) continue;
    EXPECT_EQ(f.corner_info.final_corners, 4);
    // The cap's oriented pieces run the way its loop runs: each piece begins where the one
    // before it ends, so the four sides walk the circle once.
    double walked = 0.0;
    for (const auto& s : f.oriented_sides)
      for (const auto& seg : s) walked += _polyline_length3(seg.points);
    EXPECT_NEAR(walked, 2 * kPi * 3.0, 1e-3);
  }
  for (const auto& [k, share] : whole->edge_share) EXPECT_EQ(share, 2) << k.text_form();
}

TEST_F(BlockPlannerTest, PlateWithHoleAndMissingDisplayMesh) {
  auto design = fixtures::plateWithHole(2.0);
  auto faces = faces_of(design);
  ASSERT_EQ(faces.size(), 1u);
  auto plan = _face_block_analysis_v1752(faces, 0.001, 0.001, 2, 2);
  ASSERT_TRUE(plan);
  expect_clean(*plan, 1);
  EXPECT_EQ(plan->boundary_loops, 1);
  EXPECT_EQ(plan->edge_lengths.size(), 4u);  // only the outer loop enters the plan
  double total = 0.0;
  for (const auto& [k, len] : plan->edge_lengths) total += len;
  EXPECT_NEAR(total, 36.0, 1e-9);

  // Without a display mesh the face plans with its density cell, and says so.
  Faults::instance().arm("MeshCalculator.calculate", FaultKind::Empty, 100);
  auto bare = _face_block_analysis_v1752(faces, 0.001, 0.001, 2, 2);
  ASSERT_TRUE(bare);
  const auto& fp = bare->face_plans.front();
  EXPECT_EQ(fp.tolerance_triangles, 0);
  EXPECT_DOUBLE_EQ(fp.raw_target_cell, fp.raw_density_cell);
  EXPECT_EQ(log_starting("BLOCKS 5.25 face1: no display mesh; tolerance cell = density cell 4.5cm").size(), 1u);
}

TEST_F(BlockPlannerTest, ManyCornersReduceToFourAndUnreadableLoopsAreIrregular) {
  // A dog-bone outline has eight junction corners; the four strongest remain and the other
  // edges join the sides, so some side holds several segments.
  auto bone = faces_of(fixtures::dogBonePlate(1.0));
  auto plan = _face_block_analysis_v1752(bone, 0.001, 0.001, 2, 2);
  ASSERT_TRUE(plan);
  expect_clean(*plan, 1);
  const auto& fp = plan->face_plans.front();
  EXPECT_EQ(fp.corner_info.method, "strongest-corner reduction");
  std::size_t pieces = 0;
  for (const auto& side : fp.sides) pieces += side.size();
  EXPECT_EQ(pieces, plan->edge_lengths.size());
  EXPECT_GT(pieces, 4u);
  expect_closed_loop(fp);

  // A face whose loops cannot be read has no segments: it is irregular, logged, and the
  // other face still becomes a block.
  auto box = faces_of(fixtures::box());
  Faults::instance().clear();
  ASSERT_TRUE(_face_block_analysis_v1752({box[0]}, 0.001, 0.001, 2, 2));
  const int per_face = Faults::instance().calls("BRepFace.loops");
  Faults::instance().clear();
  Faults::instance().arm("BRepFace.loops", FaultKind::Empty, 1000, per_face);
  auto mixed = _face_block_analysis_v1752({box[0], box[1]}, 0.001, 0.001, 2, 2);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->blocks.size(), 1u);
  EXPECT_EQ(mixed->irregular, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(log_starting("BLOCKS 5.25 face2: segmentedEdges=0 / corners=0 -> non-tensor face").size(), 1u);
  // No readable loop at all, or no faces: no plan, one line each.
  Faults::instance().arm("BRepFace.loops", FaultKind::Empty, 1000);
  EXPECT_FALSE(_face_block_analysis_v1752({box[0], box[1]}, 0.001, 0.001, 2, 2));
  Faults::instance().clear();
  EXPECT_FALSE(_face_block_analysis_v1752({}, 0.001, 0.001, 2, 2));
  EXPECT_EQ(log_starting("BLOCKS 5.25: no usable outer loop").size(), 2u);
}

TEST_F(BlockPlannerTest, PerEdgeCapListsOverCapEdgesWithReasons) {
  // A tight chord tolerance on the cylinder's circles against a small cap.
  auto design = fixtures::cylinder(3.0, 8.0);
  auto side = faces_where(design, [](const auto& f) {
    return surface_type(f) == platform::SurfaceTypes::CylinderSurfaceType;
  });
  auto plan = _face_block_analysis_v1752(side, 0.0001, 0.0001, 2, 2, {.max_face_div = 50, .density_mode = "tolerance"});
  ASSERT_TRUE(plan);
  ASSERT_FALSE(plan->over_cap.empty());
  for (const auto& [pk, total, cap, reason] : plan->over_cap) {
    EXPECT_EQ(cap, 50);
    EXPECT_GT(total, 50);
    std::int64_t sum = 0;
    for (const auto& k : plan->cap_groups.at(pk)) sum += plan->solution->at(k);
    EXPECT_EQ(sum, total);
    EXPECT_EQ(reason, "edge");
    EXPECT_EQ(plan->physical_short.at(pk).front(), 'B');
    EXPECT_EQ(log_starting("BLOCKS 5.25 BRep " + plan->physical_short.at(pk) + ": logicalSegments=1 / totalDivisions=" +
                           std::to_string(total) + " > cap50 (edge)")
                  .size(),
              1u);
  }
  // The estimate at the cap relaxes the tolerance until the circles fit 50 divisions.
  ASSERT_TRUE(plan->reachable_cap);
  EXPECT_GT(plan->reachable_cap->tolerance_cm, 0.0001);
  EXPECT_LE(plan->reachable_cap->max_division, 50);
  // A circle of 50 equal chords on radius 3 deviates by 3 (1 - cos(pi/50)); the estimate's
  // square-root model lands near it.
  const double needed = 3.0 * (1.0 - std::cos(kPi / 50.0));
  EXPECT_GT(plan->reachable_cap->tolerance_cm, needed * 0.3);
  EXPECT_LT(plan->reachable_cap->tolerance_cm, needed * 3.0);
}

TEST_F(BlockPlannerTest, SamplePartPlansEveryFaceAndReportsItsFailedSolve) {
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(
      zrv_test::step_model_path("face_recognition_sample_part.stp"));
  auto faces = faces_of(design);
  ASSERT_EQ(faces.size(), 23u);
  BlockAnalysisOptions run{.max_face_div = 1024, .verbose = false, .min_mesh_pitch_cm = 0.1,
                           .sampling_tol_cm = 0.0001, .density_mode = "tolerance"};
  auto plan = _face_block_analysis_v1752(faces, 0.005, 0.005, 4, 4, run);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(plan->full);
  EXPECT_EQ(plan->blocks.size() + plan->irregular.size(), faces.size());
  EXPECT_GT(plan->blocks.size(), 0u);
  // A closed solid planned by outer loops only: an edge is shared by two faces unless its
  // other face holds it in an inner loop (a hole).
  std::size_t shared = 0;
  for (const auto& [k, share] : plan->edge_share) {
    EXPECT_TRUE(share == 1 || share == 2) << k.text_form();
    shared += share == 2;
  }
  EXPECT_GT(shared, plan->edge_share.size() / 2);
  // The segments of each BRep edge tile it: consecutive codes from 0 to 1e9, lengths adding up
  // to the edge's own length.
  for (const auto& [pk, segs] : plan->physical_segments) {
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segment_start_code(std::get<2>(segs.front())), 0);
    EXPECT_EQ(segment_end_code(std::get<2>(segs.back())), 1000000000);
    for (std::size_t i = 1; i < segs.size(); ++i)
      EXPECT_EQ(segment_end_code(std::get<2>(segs[i - 1])), segment_start_code(std::get<2>(segs[i])));
  }
  for (const auto& fp : plan->face_plans) expect_closed_loop(fp);
  // The corner choice of this part leaves opposite-side equations that no count assignment
  // meets under the boundary minima, with the pitch caps or without: the plan comes back
  // marked as a failed solve, so that a run stops instead of meshing it another way.
  EXPECT_TRUE(plan->interval_solve_failed);
  ASSERT_TRUE(plan->report);
  EXPECT_FALSE(plan->report->ok);
  EXPECT_FALSE(plan->pitch_bound_report->ok);
  EXPECT_EQ(log_starting("BLOCKS 5.25 pitch-bounded interval system is infeasible: residual=[(").size(), 1u);
  EXPECT_EQ(log_starting("BLOCKS 5.37: topology-exception solve also failed: [(").size(), 1u);
  EXPECT_TRUE(log_starting("BLOCKS 5.25 summary: ").empty());

  // Without a minimum pitch an unmet solve is no failure of the planner: the plan is returned
  // with the report's ok false and the summary says so.
  run.min_mesh_pitch_cm = 0.0;
  auto loose = _face_block_analysis_v1752(faces, 0.005, 0.005, 4, 4, run);
  ASSERT_TRUE(loose);
  EXPECT_FALSE(loose->interval_solve_failed);
  const auto summary = log_starting("BLOCKS 5.25 summary: ");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_NE(summary[0].find("solverOK=" + std::string(loose->report->ok ? "True" : "False")), std::string::npos);
  for (const auto& [k, n] : *loose->solution) EXPECT_GE(n, loose->hard_min.at(k));
}

TEST_F(BlockPlannerTest, FailedSolveStillListsTheEdgesWhoseOwnNeedsPassTheCap) {
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(
      zrv_test::step_model_path("face_recognition_sample_part.stp"));
  auto faces = faces_of(design);
  BlockAnalysisOptions run{.max_face_div = 1024, .verbose = false, .min_mesh_pitch_cm = 0.1,
                           .sampling_tol_cm = 0.0001, .density_mode = "tolerance"};
  // At the full cap every edge's own needs fit: the failed plan names no edge.
  auto roomy = _face_block_analysis_v1752(faces, 0.005, 0.005, 4, 4, run);
  ASSERT_TRUE(roomy);
  ASSERT_TRUE(roomy->interval_solve_failed);
  EXPECT_TRUE(roomy->over_cap.empty());

  run.max_face_div = 8;
  auto plan = _face_block_analysis_v1752(faces, 0.005, 0.005, 4, 4, run);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->interval_solve_failed);
  ASSERT_FALSE(plan->over_cap.empty());
  // Each edge named needs past the cap by its segments' own counts, which any solve would have
  // had to give it; and every such edge is named.
  auto own_need = [&](const std::vector<SegmentKey>& members) {
    std::int64_t need = 0;
    for (const auto& k : members) {
      const auto& r = plan->requirements.at(k);
      need += std::max({r.edge, r.surface, r.density});
    }
    return need;
  };
  std::set<std::string> named;
  for (const auto& [edge, required, cap, reason] : plan->over_cap) {
    named.insert(edge);
    EXPECT_EQ(cap, 8);
    EXPECT_EQ(required, own_need(plan->cap_groups.at(edge))) << edge;
    EXPECT_GT(required, 8) << edge;
    EXPECT_TRUE(reason == "edge" || reason == "surface" || reason == "density") << reason;
    EXPECT_NE(plan->physical_short.find(edge), nullptr) << edge;
  }
  for (const auto& [edge, members] : plan->cap_groups)
    EXPECT_EQ(named.count(edge), own_need(members) > 8 ? 1u : 0u) << edge;
  std::int64_t worst = 0;
  for (const auto& e : plan->over_cap) worst = std::max(worst, std::get<1>(e));
  const std::string message = _reachability_stop_message_v1752(*plan, 0.005, plan->over_cap);
  EXPECT_EQ(message.rfind("The requested tolerance 0.05 mm requires at least " + std::to_string(worst) +
                              " divisions per BRep edge.\n",
                          0),
            0u)
      << message;
  EXPECT_NE(message.find("Details: "), std::string::npos) << message;
}
