// The dialog side of the neck flow on real shapes: candidate groups, the plan signature, the
// flow gate and scope, the neck calculation (with scripted decompositions where a shape cannot
// show a rule) and the preview display.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <stdexcept>

#include "neck_shapes.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/query_cache.hpp"
#include "platform/workbench/ui_commands.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/blocks/outer_loop.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/neck/neck_flow_gate.hpp"
#include "zr_vx_core/neck/neck_plan_calc.hpp"
#include "zr_vx_core/neck/neck_plan_display.hpp"
#include "zr_vx_core/neck/region_catalog.hpp"
#include "zr_vx_core/neck/neck_signature.hpp"
#include "zr_vx_core/neck/presplit_candidates.hpp"
#include "zr_vx_core/neck/waist_planning.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace neck_test {
namespace {

namespace zvc = zr_vx_core;
namespace zve = zr_vantro_engine;
namespace fx = wb::fixtures;
using platform::BRepFace;
using platform::Ptr;
using zrv_test::faces_of;

// The largest face of `design` in the plane z = `z`.
Ptr<BRepFace> top_face(const Ptr<wb::WorkbenchDesign>& design, double z) {
  Ptr<BRepFace> best;
  for (const auto& f : flat_faces_at(design, z))
    if (!best || f->area() > best->area()) best = f;
  return best;
}

class NeckPlanTest : public NeckShapeTest {
 protected:
  std::shared_ptr<zvc::NeckPlan> calculate(const std::vector<Ptr<BRepFace>>& faces, double fit = 0.001) {
    return zvc::_calculate_neck_preview_plan_v1772(faces, 24, 24, 48, fit, 0.001, 1024, 512);
  }
};

TEST(NeckRegionSettings, PrepareRaisesTheSettingsToTheirMinimums) {
  using V = std::vector<double>;
  EXPECT_EQ(zvc::_clamped_neck_region_settings({1, 1, 3, 0.0, -1.0, 0, 5}), (V{2, 2, 4, 1e-08, 0.0, 2, 8}));
  EXPECT_EQ(zvc::_clamped_neck_region_settings({3.9, 24, 48, 0.001, 0.002, 1024, 512}),
            (V{3, 24, 48, 0.001, 0.002, 1024, 512}));
  EXPECT_EQ(zvc::_clamped_neck_region_settings({-7.5, 2.99, 4.5, 1e-9, 0.0, 2.5, 8.9}), (V{2, 2, 4, 1e-08, 0.0, 2, 8}));
}

TEST(NeckPresplitRule, Table) {
  EXPECT_TRUE(zvc::_needs_presplit_v1752(5, 4));
  EXPECT_TRUE(zvc::_needs_presplit_v1752(4, 3));
  EXPECT_TRUE(zvc::_needs_presplit_v1752(0, 0));
  EXPECT_TRUE(zvc::_needs_presplit_v1752(12, 4));
  EXPECT_FALSE(zvc::_needs_presplit_v1752(4, 4));
  EXPECT_FALSE(zvc::_needs_presplit_v1752(3, 4));
}

TEST_F(NeckPlanTest, CandidateGroupsOfRealShapes) {
  // A filleted box: the walls and fillets form one smooth ring; top and bottom have eight outer
  // edges each; every wall and fillet is a plain four-cornered patch.
  open(fx::boxFilletedVerticalEdges());
  const auto faces = faces_of(design);
  const auto [cands, stats] = zvc::_presplit_candidate_groups_v1753(faces, 0.001);
  ASSERT_TRUE(stats.smooth);
  EXPECT_FALSE(stats.fallback);
  std::size_t multi = 0, single = 0;
  for (const auto& c : cands) {
    if (c.kind == "multi-face-region") {
      ++multi;
      EXPECT_EQ(c.indices.size(), 8u);
      EXPECT_TRUE(std::is_sorted(c.indices.begin(), c.indices.end()));
      EXPECT_EQ(c.grouping, "smooth connected regions");
      EXPECT_FALSE(c.outer_edges);
      EXPECT_EQ(single, 0u) << "multi-face candidates come first";
    } else {
      ++single;
      EXPECT_EQ(c.kind, "single-face");
      EXPECT_EQ(c.reason, "outerEdges>4");
      EXPECT_EQ(c.outer_edges, 8);
      EXPECT_EQ(c.grouping, "individual topology");
      const double nz = std::abs(faces[c.indices[0]]->boundingBox()->maxPoint()->z() -
                                 faces[c.indices[0]]->boundingBox()->minPoint()->z());
      EXPECT_LT(nz, 1e-9) << "only the flat top and bottom need a split of their own";
    }
  }
  EXPECT_EQ(multi, 1u);
  EXPECT_EQ(single, 2u);

  // A triangular prism: top and bottom are 3-cornered, the walls four-cornered; the walls meet
  // at 60 degrees, so no smooth group.
  open(fx::triangularPrism());
  const auto tri = faces_of(design);
  const auto [tcands, tstats] = zvc::_presplit_candidate_groups_v1753(tri, 0.001);
  ASSERT_EQ(tcands.size(), 2u);
  for (const auto& c : tcands) {
    EXPECT_EQ(c.reason, "corners!=4");
    EXPECT_EQ(c.outer_edges, 3);
    EXPECT_EQ(c.corners, 3);
  }
  // The box alone: nothing to split. No faces: nothing at all.
  open(fx::box());
  EXPECT_TRUE(zvc::_presplit_candidate_groups_v1753(faces_of(design), 0.001).first.empty());
  const auto [none, nstats] = zvc::_presplit_candidate_groups_v1753({}, 0.001);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(nstats.groups, 0);
}

// The candidate grouping of a perforated plate and of the sample part, every face selected: the
// same candidates and statistics whether the host answers its containment probes from the body's
// kept classifier or from one built afresh for every probe. The plate needs no candidate: every
// face meets its neighbours at right angles and is four-cornered, or holed with a square outline.
TEST_F(NeckPlanTest, CandidateGroupsOfAPerforatedPlateAndTheSamplePartDoNotDependOnTheKeptClassifier) {
  struct Grouping {
    std::vector<zvc::PresplitCandidate> candidates;
    std::vector<double> stats;
  };
  const auto group = [](const std::vector<Ptr<BRepFace>>& faces) {
    const auto [cands, st] = zvc::_presplit_candidate_groups_v1753(faces, 0.001);
    EXPECT_TRUE(st.smooth);
    const zvc::SmoothComponentStats sm = st.smooth.value_or(zvc::SmoothComponentStats{});
    return Grouping{cands,
                    {static_cast<double>(sm.interior_edges), static_cast<double>(sm.crease_edges),
                     static_cast<double>(sm.failed_edges), sm.max_dihedral, static_cast<double>(sm.groups)}};
  };
  const int rows = 3, cols = 4;
  open(fx::plateWithManyHoles(rows, cols));
  const auto plate = faces_of(design);
  const Grouping kept = group(plate);
  EXPECT_TRUE(kept.candidates.empty());
  // Each hole's two rims and the sides' twelve edges, all creases of 90 degrees.
  const double shared = 2.0 * rows * cols + 12.0;
  EXPECT_EQ(kept.stats, (std::vector<double>{shared, shared, 0.0, 90.0, static_cast<double>(plate.size())}));
  {
    wb::QueryCachingScope fresh(false);
    const Grouping again = group(plate);
    EXPECT_EQ(again.candidates, kept.candidates);
    EXPECT_EQ(again.stats, kept.stats);
  }

  open(wb::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("face_recognition_sample_part.stp")));
  const auto sample = faces_of(design);
  const Grouping sample_kept = group(sample);
  EXPECT_FALSE(sample_kept.candidates.empty());
  wb::QueryCachingScope fresh(false);
  const Grouping sample_fresh = group(sample);
  EXPECT_EQ(sample_fresh.candidates, sample_kept.candidates);
  EXPECT_EQ(sample_fresh.stats, sample_kept.stats);
}

TEST_F(NeckPlanTest, CornerCountFollowsTheCornerAngle) {
  open(fx::box());
  const auto face = faces_of(design).front();
  EXPECT_EQ(zvc::_face_outer_corner_count_v1752(face, 0.001, 32.0), 4);
  EXPECT_EQ(zvc::_face_outer_corner_count_v1752(face, 0.001, 90.0), 4);  // exactly the angle counts
  EXPECT_EQ(zvc::_face_outer_corner_count_v1752(face, 0.001, 90.5), 0);
  // A cylinder's cap is bounded by one closed edge: fewer than two items, no corner.
  open(fx::cylinder());
  int caps = 0;
  for (const auto& f : faces_of(design)) {
    if (zvc::_face_outer_edge_count_v1751(f) != 1) continue;
    ++caps;
    EXPECT_EQ(zvc::_face_outer_corner_count_v1752(f, 0.001), 0);
  }
  EXPECT_EQ(caps, 2);
}

TEST_F(NeckPlanTest, SignatureTable) {
  open(fx::box());
  const auto faces = faces_of(design);
  const std::vector<Ptr<BRepFace>> ab{faces[0], faces[1]}, ba{faces[1], faces[0]};
  zvc::RunSettings run;
  const auto sig = [&](const std::vector<Ptr<BRepFace>>& f, double u = 24, double fit = 0.001,
                       std::optional<double> shared = std::nullopt) {
    return zvc::_neck_preview_signature_v1772(f, u, 24, 48, fit, 0.001, 1024, 512, run, shared);
  };
  const auto base = sig(ab);
  EXPECT_EQ(base, sig(ab));
  EXPECT_EQ(base.face_tokens.size(), 2u);
  EXPECT_EQ(base.version, "neck-preview-v1772");
  EXPECT_NE(base, sig(ba));                       // selection order counts
  EXPECT_EQ(sig(ab, 10.7), sig(ab, 10));          // counts truncate
  EXPECT_EQ(sig(ab, 24, 0.001 + 1e-13), base);    // beyond the 12th decimal
  EXPECT_NE(sig(ab, 24, 0.001 + 1e-12), base);    // at the 12th decimal
  EXPECT_EQ(sig(ab, 24, 0.001, 0.0001), base);    // the run setting stands in for no value
  run.BOUNDARY_DIV_TOL_CM = 0.0002;
  EXPECT_NE(sig(ab), base);
  run.BOUNDARY_DIV_MODE = 0;
  EXPECT_EQ(sig(ab).boundary_div_mode, 0);
  // The run's settings, not the dialog's record of the last run's, stand in.
  zvc::state().run_settings.BOUNDARY_DIV_MODE = 1;
  EXPECT_EQ(sig(ab).boundary_div_mode, 0);
  EXPECT_EQ(zvc::_neck_preview_signature_v1772(ab, 24, 24, 48, 0.001, 0.001, 1024, 512, run, std::nullopt, std::nullopt, 5.0),
            zvc::_neck_preview_signature_v1772(ab, 24, 24, 48, 0.001, 0.001, 1024, 512, run, std::nullopt, std::nullopt, 9.0));
  // A face without a token is left out.
  wb::Faults::instance().arm("BRepFace.entityToken", wb::FaultKind::Fail, 1000);
  EXPECT_TRUE(sig(ab).face_tokens.empty());
}

TEST(NeckFlowGate, StatesTable) {
  struct Case {
    double faces;
    bool exists, accepted, matches, requires_region, merge_all;
    double regions;
    const char* state;
    bool region_enabled, can_execute;
  };
  const Case cases[] = {
      {0, true, true, true, true, false, 1, "select_faces", false, false},
      {-2, true, true, true, false, false, 0, "select_faces", false, false},
      {2.9, false, false, false, false, false, 0, "calculate", false, false},
      {1, true, false, true, false, false, 0, "confirm_or_recalculate", false, false},
      {1, true, true, false, true, false, 1, "recalculate_stale", false, false},
      {1, true, true, true, true, false, 0, "select_region", true, false},
      {1, true, true, true, true, false, 2, "select_region", true, false},
      {1, true, true, true, true, false, 1, "ready", true, true},
      {1, true, true, true, true, true, 5, "ready", false, true},
      {1, true, true, true, false, false, 3, "ready", false, true},
  };
  for (const auto& c : cases) {
    const auto g = zvc::_neck_flow_gate_v1772(c.faces, c.exists, c.accepted, c.matches, c.requires_region,
                                              c.merge_all, c.regions);
    EXPECT_EQ(zvc::neck_flow_state_code(g.state), c.state) << c.faces << " " << c.regions;
    EXPECT_EQ(g.region_enabled, c.region_enabled) << c.state;
    EXPECT_EQ(g.can_execute, c.can_execute) << c.state;
    EXPECT_EQ(g.can_calculate, c.faces >= 1);
  }
  EXPECT_EQ(zvc::_neck_flow_gate_v1772(1, true, true, false).reason,
            "the accepted split plan no longer matches the inputs");
  EXPECT_EQ(zvc::_neck_flow_gate_v1772(1, true, true, true, true).reason_ja,
            "「② 残す領域を選択」で領域番号を1つ選んでください");
}

TEST(NeckFlowGate, EffectiveScopeTable) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(zvc::_effective_neck_scope_v17109("picked_region", 0.0), (P{"merge_all", "no_split_auto_all_selected_faces"}));
  EXPECT_EQ(zvc::_effective_neck_scope_v17109(std::nullopt, std::nullopt, true),
            (P{"merge_all", "no_split_auto_all_selected_faces"}));
  EXPECT_EQ(zvc::_effective_neck_scope_v17109("merge_all", 2.0, true), (P{"merge_all", "explicit_merge_all"}));
  EXPECT_EQ(zvc::_effective_neck_scope_v17109(std::nullopt, 2.0, false), (P{"picked_region", "explicit_scope_retained"}));
  EXPECT_EQ(zvc::_effective_neck_scope_v17109("picked_region", 1.0, true),
            (P{"picked_region", "explicit_region_required"}));
  EXPECT_EQ(zvc::_effective_neck_scope_v17109("odd", 1.0), (P{"odd", "explicit_scope_retained"}));
}

TEST_F(NeckTest, DialogInputsFollowTheFlow) {
  auto cmd = std::make_shared<wb::WorkbenchCommand>("cmd", app->queue());
  auto root = cmd->commandInputs();
  auto faces = root->addSelectionInput("faces", "Faces", "pick");
  auto scope = root->addDropDownCommandInput("scope", "Scope", platform::DropDownStyles::TextListDropDownStyle);
  scope->listItems()->add("Chosen region only", true);
  EXPECT_FALSE(zvc::_select_merge_all_scope_v17109(scope));  // one item: nothing to select
  EXPECT_TRUE(scope->listItems()->item(0)->isSelected());
  scope->listItems()->add("Convert all regions", false);
  EXPECT_TRUE(zvc::_select_merge_all_scope_v17109(scope));
  EXPECT_TRUE(scope->listItems()->item(1)->isSelected());
  EXPECT_FALSE(scope->listItems()->item(0)->isSelected());
  EXPECT_FALSE(zvc::_select_merge_all_scope_v17109(nullptr));

  EXPECT_EQ(zvc::_focus_neck_selection_stage_v1776(faces, nullptr, "faces"), "faces");
  EXPECT_TRUE(faces->hasFocus());
  EXPECT_EQ(zvc::_focus_neck_selection_stage_v1776(faces, nullptr, "region"), "none");
  EXPECT_FALSE(faces->hasFocus());
  EXPECT_EQ(zvc::_focus_neck_selection_stage_v1776(nullptr, nullptr, "faces"), "faces");

  // OK is shown again when hidden, and never hidden.
  cmd->isOKButtonVisible(false);
  zvc::_sync_neck_ok_visibility_v1776(cmd, zvc::_neck_flow_gate_v1772(0));
  EXPECT_TRUE(cmd->isOKButtonVisible());
  zvc::_sync_neck_ok_visibility_v1776(cmd, zvc::_neck_flow_gate_v1772(1, true, true, true));
  EXPECT_TRUE(cmd->isOKButtonVisible());
}

TEST_F(NeckTest, OkVisibilityLogsEachStateOnce) {
  zvc::_sync_neck_ok_visibility_v1776(nullptr, zvc::_neck_flow_gate_v1772(0));
  zvc::_sync_neck_ok_visibility_v1776(nullptr, zvc::_neck_flow_gate_v1772(0));
  zvc::_sync_neck_ok_visibility_v1776(nullptr, std::nullopt, false);
  zvc::_sync_neck_ok_visibility_v1776(nullptr, std::nullopt, false);
  zvc::_sync_neck_ok_visibility_v1776(nullptr, zvc::_neck_flow_gate_v1772(1, true, true, true));
  std::vector<std::string> ui_lines;
  for (const auto& l : log_lines())
    if (l.rfind("neck execute UI v1.7.77", 0) == 0) ui_lines.push_back(l);
  EXPECT_EQ(ui_lines, (std::vector<std::string>{
                          "neck execute UI v1.7.77: state=select_faces / OK=visible (enabled via validateInputs)",
                          "neck execute UI v1.7.77: state=blocked / OK=visible (enabled via validateInputs)",
                          "neck execute UI v1.7.77: state=ready / OK=visible (enabled via validateInputs)"}));
}

}  // namespace
}  // namespace neck_test

namespace neck_test {
namespace {

TEST_F(NeckPlanTest, ThreeLobesPlanTwoWaistCutsAndThreePartsWithoutTouchingTheDesign) {
  open(fx::threeLobePrism());
  const auto top = top_face(design, 1.0);
  ASSERT_TRUE(top);
  const std::size_t faces_before = faces_of(design).size();
  const auto plan = calculate({top});
  ASSERT_EQ(plan->components.size(), 1u);
  const auto& comp = plan->components[0];
  EXPECT_EQ(plan->total_cuts, 2);
  EXPECT_EQ(plan->total_parts, 3);
  EXPECT_EQ(plan->multiple_cut_components, 1);
  EXPECT_TRUE(plan->requires_region_pick);
  EXPECT_FALSE(plan->manual);
  EXPECT_FALSE(plan->accepted);
  EXPECT_EQ(plan->version, "v1.7.76");
  EXPECT_EQ(comp.label, "Source waist calculation - selected faces 1");
  EXPECT_TRUE(comp.error.empty());
  ASSERT_TRUE(comp.prep);
  ASSERT_TRUE(comp.to2d);
  // Each cut runs across one waist: from notch tip to notch tip at x = 6 and x = 12.
  std::vector<double> xs;
  for (const auto& cut : comp.cuts) {
    ASSERT_GE(cut.cut_points.size(), 2u);
    const Vec3 a = cut.cut_points.front(), b = cut.cut_points.back();
    EXPECT_NEAR(a[0], b[0], 1e-6);
    EXPECT_NEAR(std::abs(a[1] - b[1]), 2.0, 1e-6);
    EXPECT_NEAR(a[2], 1.0, 1e-9);
    xs.push_back(a[0]);
  }
  std::sort(xs.begin(), xs.end());
  EXPECT_NEAR(xs[0], 6.0, 1e-6);
  EXPECT_NEAR(xs[1], 12.0, 1e-6);
  // The three parts are the three lobes: their outlines tile the face's x range.
  ASSERT_EQ(comp.parts.size(), 3u);
  ASSERT_EQ(comp.part_paths.size(), 3u);
  for (const auto& part : comp.parts) {
    double lo = 1e9, hi = -1e9;
    for (const auto& p : part.points3) lo = std::min(lo, p[0]), hi = std::max(hi, p[0]);
    EXPECT_NEAR(hi - lo, 6.0, 1e-6);
  }
  // The signature is that of the same inputs now; nothing in the design changed.
  EXPECT_EQ(plan->signature, zvc::_neck_preview_signature_v1772({top}, 24, 24, 48, 0.001, 0.001, 1024, 512));
  EXPECT_EQ(plan->face_tokens, (std::vector<std::string>{zvc::_entity_token(top)}));
  EXPECT_EQ(faces_of(design).size(), faces_before);
  EXPECT_TRUE(logged("neck calculation v1.7.76 complete: selectedFaces=1 / candidates=1 / components=1 / cuts=2 / "
                     "parts=3 / multipleCutComponents=1 / ambiguous=0 / topologyChanged=NO"));
}

TEST_F(NeckPlanTest, ARegionWithCutsCoversItsFacesSingleFaceCandidates) {
  // The divided top: the two coplanar faces form one region with both waist cuts; each face
  // also needs a split on its own, but the region's plan already owns them.
  open(fx::threeLobePrismDivided());
  const auto tops = flat_faces_at(design, 1.0);
  ASSERT_EQ(tops.size(), 2u);
  const auto plan = calculate(tops);
  ASSERT_EQ(plan->components.size(), 1u);
  EXPECT_EQ(plan->candidates.size(), 1u);
  EXPECT_EQ(plan->components[0].indices, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(plan->components[0].candidate.kind, "multi-face-region");
  EXPECT_EQ(plan->total_cuts, 2);
  EXPECT_TRUE(logged("neck calculation: overlapping candidate skipped because an earlier connected-region cut plan "
                     "already owns faces=[0]"));
  EXPECT_TRUE(logged("already owns faces=[1]"));
  // Two lobes: one waist, one cut, two parts.
  open(fx::twoLobePrism());
  const auto two = calculate({top_face(design, 1.0)});
  EXPECT_EQ(two->total_cuts, 1);
  EXPECT_EQ(two->total_parts, 2);
  EXPECT_EQ(two->multiple_cut_components, 0);
  open(fx::threeLobePrismDivided());
  // Without a cut in the region, the faces are planned on their own.
  zvc::set_waist_decompose_for_tests([](const auto& loop, const auto& pts2, auto&&...) {
    return std::vector<zve::WaistPart>{zve::WaistPart{loop, pts2}};
  });
  const auto uncut = calculate(tops);
  EXPECT_EQ(uncut->components.size(), 3u);
  EXPECT_EQ(uncut->total_cuts, 0);
  EXPECT_EQ(uncut->total_parts, 0);
  EXPECT_FALSE(uncut->requires_region_pick);
}

TEST_F(NeckPlanTest, FailuresOfTheCalculation) {
  open(fx::threeLobePrismDivided());
  const auto tops = flat_faces_at(design, 1.0);
  const auto message = [&](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { calculate({}); }), "No target face is selected for calculation.");
  wb::Faults::instance().arm("BRepFace.entityToken", wb::FaultKind::Fail, 1);
  EXPECT_EQ(message([&] { calculate(tops); }),
            "A selected face could not be identified, so the split positions cannot be calculated.");

  // Preparation fails for every candidate: all are tried and logged, then one error counts them.
  int prepared = 0;
  zvc::set_neck_region_prepare_for_tests([&](const auto&, const auto&) -> zvc::RegionPrep {
    ++prepared;
    throw std::runtime_error("region perimeter is degenerate");
  });
  EXPECT_EQ(message([&] { calculate(tops); }),
            "3 candidate region(s) did not complete split-position calculation. An incomplete plan cannot advance. "
            "Check the detailed log.");
  EXPECT_EQ(prepared, 3);
  EXPECT_TRUE(logged("neck calculation: region preparation failed / faces=[0, 1]:\n"));
  EXPECT_TRUE(logged("region perimeter is degenerate"));

  // A decomposition that fails stops the calculation at once.
  zvc::set_neck_region_prepare_for_tests({});
  int decomposed = 0;
  zvc::set_waist_decompose_for_tests([&](auto&&...) -> std::vector<zve::WaistPart> {
    ++decomposed;
    throw std::runtime_error("engine failure");
  });
  EXPECT_EQ(message([&] { calculate(tops); }),
            "The waist split positions could not be calculated for the selected faces. Check the detailed log.");
  EXPECT_EQ(decomposed, 1);
  EXPECT_TRUE(logged("neck calculation: recursive waist planning failed / faces=[0, 1]:\n"));

  // No engine: that error comes before every other one.
  zvc::reset_addin_state_for_tests();
  zvc::set_engine_load_failure_for_tests(true);
  EXPECT_EQ(message([&] { calculate({}); }), "The waist calculation engine could not be loaded.");
}

// A closed smooth body has no perimeter: the calculation plans it without cuts instead of
// refusing the selection, so that the run's region strategy can build it face by face.
TEST_F(NeckPlanTest, ClosedBodiesArePlannedWithoutCutsOrParts) {
  // The filleted box's eight three-sided corner patches are also candidates of their own; as
  // the closed region has no cut, each is planned by itself (and has no neck either).
  const struct {
    const char* name;
    Ptr<wb::WorkbenchDesign> (*make)();
    std::size_t faces, candidates;
  } cases[] = {{"sphere", [] { return fx::sphere(); }, 1, 1},
               {"boxAllEdgesFilleted", [] { return fx::boxAllEdgesFilleted(); }, 26, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.make());
    const auto faces = faces_of(design);
    ASSERT_EQ(faces.size(), c.faces);
    std::shared_ptr<zvc::NeckPlan> plan;
    ASSERT_NO_THROW(plan = calculate(faces));
    ASSERT_EQ(plan->components.size(), c.candidates);
    const auto& comp = plan->components[0];
    EXPECT_EQ(comp.indices.size(), c.faces);
    for (std::size_t k = 1; k < plan->components.size(); ++k) {
      const auto& corner = plan->components[k];
      EXPECT_EQ(corner.indices.size(), 1u);
      EXPECT_TRUE(corner.error.empty()) << corner.error;
      EXPECT_TRUE(corner.prep);
      EXPECT_TRUE(corner.cuts.empty());
    }
    EXPECT_TRUE(comp.error.empty()) << comp.error;
    EXPECT_FALSE(comp.prep);
    EXPECT_FALSE(comp.to2d);
    EXPECT_TRUE(comp.cuts.empty());
    EXPECT_TRUE(comp.parts.empty());
    EXPECT_EQ(plan->total_cuts, 0);
    EXPECT_EQ(plan->total_parts, 0);
    EXPECT_FALSE(plan->requires_region_pick);
    EXPECT_EQ(plan->face_tokens.size(), c.faces);
    EXPECT_EQ(plan->signature, zvc::_neck_preview_signature_v1772(faces, 24, 24, 48, 0.001, 0.001, 1024, 512));
    // No region is offered for picking, and nothing was changed in the design.
    EXPECT_TRUE(zvc::_neck_region_catalog_v1783(plan.get()).empty());
    EXPECT_EQ(faces_of(design).size(), c.faces);
    EXPECT_TRUE(logged(fmt::format("neck calculation: closed region has no outline to split; planned without cuts / "
                                   "faces={} / reason=region perimeter edges not found",
                                   comp.indices)));
    EXPECT_FALSE(logged("neck calculation: region preparation failed"));
    EXPECT_TRUE(logged(fmt::format("neck calculation v1.7.76 complete: selectedFaces={} / candidates={} / "
                                   "components={} / cuts=0 / parts=0 / multipleCutComponents=0 / ambiguous=0",
                                   c.faces, c.candidates, c.candidates)));
  }
}

// A closed body selected together with an open face that has a neck: the open face's neck is
// still found and cut; the closed body is a complete component without cuts.
TEST_F(NeckPlanTest, AClosedBodyBesideANeckStillPlansTheNeck) {
  const auto sphere = fx::sphere();
  open(fx::dogBonePlate());
  std::vector<Ptr<BRepFace>> faces = faces_of(sphere);
  const auto plate = faces_of(design);
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_EQ(plate.size(), 1u);
  faces.push_back(plate[0]);
  const auto plan = calculate(faces);
  ASSERT_EQ(plan->components.size(), 2u);
  const zvc::NeckPlanComponent* closed = nullptr;
  const zvc::NeckPlanComponent* open_face = nullptr;
  for (const auto& comp : plan->components) {
    EXPECT_TRUE(comp.error.empty()) << comp.error;
    (comp.indices == std::vector<std::int64_t>{0} ? closed : open_face) = &comp;
  }
  ASSERT_TRUE(closed && open_face);
  EXPECT_TRUE(closed->cuts.empty());
  EXPECT_FALSE(closed->prep);
  EXPECT_EQ(open_face->indices, (std::vector<std::int64_t>{1}));
  ASSERT_TRUE(open_face->prep);
  // The neck is cut off at both ends (x = 6 and x = 12, across y 2.5..3.5): pad, neck, pad.
  ASSERT_EQ(open_face->cuts.size(), 2u);
  std::vector<double> xs;
  for (const auto& cut : open_face->cuts) {
    ASSERT_GE(cut.cut_points.size(), 2u);
    const Vec3 a = cut.cut_points.front(), b = cut.cut_points.back();
    EXPECT_NEAR(a[0], b[0], 1e-6);
    EXPECT_NEAR(std::abs(a[1] - b[1]), 1.0, 1e-6);
    xs.push_back(a[0]);
  }
  std::sort(xs.begin(), xs.end());
  EXPECT_NEAR(xs[0], 6.0, 1e-6);
  EXPECT_NEAR(xs[1], 12.0, 1e-6);
  EXPECT_EQ(open_face->parts.size(), 3u);
  EXPECT_EQ(plan->total_cuts, 2);
  EXPECT_EQ(plan->total_parts, 3);
  EXPECT_TRUE(plan->requires_region_pick);
  EXPECT_TRUE(logged("neck calculation: closed region has no outline to split; planned without cuts / faces=[0]"));
  // The regions offered for picking are the plate's pads (36 cm2 each) and its neck (6 cm2).
  const auto catalog = zvc::_neck_region_catalog_v1783(plan.get());
  ASSERT_EQ(catalog.size(), 3u);
  std::vector<double> areas;
  for (const auto& e : catalog) {
    EXPECT_EQ(e.face_token, zvc::_entity_token(plate[0]));
    areas.push_back(e.surface_area_cm2.value_or(e.area_cm2));
  }
  std::sort(areas.begin(), areas.end());
  EXPECT_NEAR(areas[0], 6.0, 0.1);
  EXPECT_NEAR(areas[1], 36.0, 0.1);
  EXPECT_NEAR(areas[2], 36.0, 0.1);
}

// Only the "no perimeter" failures of a closed region are planned without cuts; every other
// preparation failure still leaves the plan incomplete.
TEST_F(NeckPlanTest, OnlyAMissingPerimeterCountsAsAClosedRegion) {
  open(fx::dogBonePlate());
  const auto faces = faces_of(design);
  const struct {
    const char* error;
    bool no_perimeter;  // thrown as the region's missing perimeter, else as another failure
    bool planned;
  } cases[] = {{"region perimeter edges not found", true, true},
               {"Region perimeter loop too short: 2 points", true, true},
               {"region perimeter edges not found", false, false},  // the words alone say nothing
               {"region perimeter is degenerate", false, false},
               {"cannot evaluate the face", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string text = c.error;
    const bool no_perimeter = c.no_perimeter;
    zvc::set_neck_region_prepare_for_tests([&](const auto&, const auto&) -> zvc::RegionPrep {
      if (no_perimeter) throw zvc::NoOuterPerimeter(text);
      throw std::runtime_error(text);
    });
    if (c.planned) {
      std::shared_ptr<zvc::NeckPlan> plan;
      ASSERT_NO_THROW(plan = calculate(faces));
      ASSERT_EQ(plan->components.size(), 1u);
      EXPECT_TRUE(plan->components[0].error.empty());
      EXPECT_EQ(plan->total_cuts, 0);
    } else {
      try {
        calculate(faces);
        ADD_FAILURE() << "the calculation completed";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "1 candidate region(s) did not complete split-position calculation. An incomplete plan cannot "
                  "advance. Check the detailed log.");
      }
      EXPECT_TRUE(logged("neck calculation: region preparation failed / faces=[0]:\n"));
    }
  }
}

TEST_F(NeckPlanTest, ScriptedPartsAndCutsAreKeptByTheirSize) {
  open(fx::threeLobePrism());
  const auto top = top_face(design, 1.0);
  // Four parts (one of 3 points) and three cuts (one of 1 point); one ambiguous diagnostic
  // without a width and two of equal width.
  zvc::set_waist_decompose_for_tests([](const auto&, const auto&, auto&&, auto&&, auto&&,
                                        const zve::WaistDecomposeOptions& o) {
    const std::vector<Vec3> quad{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (long long id = 0; id < 3; ++id) {
      zve::WaistCut c;
      c.id = id;
      c.cut_points = id == 1 ? std::vector<Vec3>{{1, 1, 1}} : std::vector<Vec3>{{0, 0, 1}, {1, 1, 1}};
      o.cuts_out->push_back(c);
    }
    o.part_paths_out->assign({{{0, 0}}, {{0, 1}}, {{0, 1}, {2, 0}}, {{0, 1}, {2, 1}}});
    auto diag = [](std::optional<double> width, double score) {
      zve::WaistDiagnostic d;
      zve::CornerWaistDiagnostics c;
      c.written = true;
      c.metric_valid_coarse_candidate_count = 2;
      c.width = width;
      c.score = score;
      d.preflight.corner = c;
      return d;
    };
    o.diagnostics_out->push_back(diag(std::nullopt, 0.1));
    o.diagnostics_out->push_back(diag(0.5, 0.9));
    o.diagnostics_out->push_back(diag(0.5, 0.2));
    zve::WaistDiagnostic fired;
    fired.preflight.fired = true;
    fired.preflight.shape = zve::NeckPreflight::Shape::fired;
    o.diagnostics_out->push_back(fired);
    return std::vector<zve::WaistPart>{{quad, {}}, {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}}, {quad, {}}, {quad, {}}};
  });
  const auto plan = calculate({top});
  const auto& comp = plan->components.at(0);
  EXPECT_EQ(comp.parts.size(), 3u);
  EXPECT_EQ(zvc::_lineages_text(comp.part_paths), "[((0, 'a'),), ((0, 'b'), (2, 'a')), ((0, 'b'), (2, 'b'))]");
  ASSERT_EQ(comp.cuts.size(), 2u);
  EXPECT_EQ(comp.cuts[0].id, 0);
  EXPECT_EQ(comp.cuts[1].id, 2);
  EXPECT_EQ(comp.diagnostics.size(), 4u);
  ASSERT_EQ(comp.ambiguous.size(), 3u);
  EXPECT_EQ(zvc::_preflight_score(comp.ambiguous[0].preflight), 0.2);
  EXPECT_EQ(zvc::_preflight_score(comp.ambiguous[1].preflight), 0.9);
  EXPECT_FALSE(zvc::_preflight_width(comp.ambiguous[2].preflight));
  EXPECT_EQ(plan->ambiguous_count, 3);
  EXPECT_EQ(plan->total_parts, 3);
}

}  // namespace
}  // namespace neck_test

namespace neck_test {
namespace {

// A plan of two components drawn into an empty design: the first with two cuts and three parts
// (the second part empty), the second without cuts but with an undecided waist.
class NeckDisplayTest : public NeckTest {
 protected:
  void SetUp() override {
    NeckTest::SetUp();
    plan = std::make_shared<zvc::NeckPlan>();
    zvc::NeckPlanComponent a;
    auto square = [](double x0) {
      return std::vector<Vec3>{{x0, 0, 0}, {x0 + 1, 0, 0}, {x0 + 1, 1, 0}, {x0, 1, 0}};
    };
    a.parts = {{square(0), {}}, {{}, {}}, {square(2), {}}};
    a.cuts.resize(2);
    a.cuts[0].cut_points = {{1, 0, 0}, {1, 1, 0}};
    a.cuts[1].cut_points = {{2, 0, 0}, {2, 1, 0}};
    zvc::NeckPlanComponent b;
    b.prep = std::make_shared<zvc::RegionPrep>(flat_prep(zrv_test::sampled_polygon(zrv_test::dog_bone_corners(), 0.5)));
    zve::WaistDiagnostic d;
    zve::CornerWaistDiagnostics c;
    c.written = true;
    c.i = 12;  // (6, 0)
    c.j = 50;  // far side of the neck
    d.preflight.corner = c;
    b.ambiguous = {d};
    b.parts = {{square(5), {}}};  // uncut: never drawn
    plan->components = {a, b};
  }
  struct Line {
    double weight;
    std::array<int, 4> color;
    std::size_t points;
  };
  std::vector<Line> shown() const {
    std::vector<Line> out;
    for (const auto& l : graphics()->shown()) out.push_back({l->weight.value_or(-1), l->color.value_or(std::array<int, 4>{}), l->points().size()});
    return out;
  }
  std::shared_ptr<zvc::NeckPlan> plan;
};

TEST_F(NeckDisplayTest, StylesAndNumbering) {
  zvc::_display_neck_preview_plan_v1772(design, plan);
  auto lines = shown();
  ASSERT_EQ(lines.size(), 5u);  // two outlines, two cuts, one reference line
  EXPECT_EQ(lines[0].weight, 3.0);
  EXPECT_EQ(lines[0].color, (std::array<int, 4>{0, 210, 105, 255}));
  EXPECT_EQ(lines[0].points, 5u);  // closed
  EXPECT_EQ(lines[1].weight, 3.0);
  EXPECT_EQ(lines[1].color, (std::array<int, 4>{255, 128, 0, 255}));  // palette by part position
  EXPECT_EQ(lines[2].weight, 7.0);
  EXPECT_EQ(lines[2].color, (std::array<int, 4>{255, 96, 0, 255}));
  EXPECT_EQ(lines[3].weight, 7.0);
  EXPECT_EQ(lines[4].weight, 5.0);
  EXPECT_EQ(lines[4].color, (std::array<int, 4>{255, 190, 0, 255}));
  EXPECT_EQ(lines[4].points, 29u);
  EXPECT_TRUE(logged("GFX v1.7.83: after-draw groups=5 / tracked=5"));

  // Region 3 is the third part: the empty second part keeps its number.
  for (const zvc::NeckHighlight& h : {zvc::NeckHighlight(3), zvc::NeckHighlight("3"), zvc::NeckHighlight(3.7)}) {
    zvc::_display_neck_preview_plan_v1772(design, plan, h);
    lines = shown();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].weight, 1.0);
    EXPECT_EQ(lines[0].color, (std::array<int, 4>{0, 73, 36, 255}));  // 210 x 0.35 = 73.5, 105 x 0.35 = 36.75
    EXPECT_EQ(lines[1].weight, 9.0);
    EXPECT_EQ(lines[1].color, (std::array<int, 4>{255, 128, 0, 255}));
  }
  EXPECT_TRUE(logged("GFX v1.7.83: after-draw highlight=3 key=('seq', 3) groups=5 / tracked=5"));
  // Through the catalog: entry 1 names component 0, part 0.
  auto entry = [](std::int64_t c, std::int64_t p) {
    zvc::NeckRegionEntry e;
    e.component_index = c;
    e.part_index = p;
    return e;
  };
  plan->region_catalog = std::vector<zvc::NeckRegionEntry>{entry(0, 0), entry(0, 2), zvc::NeckRegionEntry{}};
  zvc::_display_neck_preview_plan_v1772(design, plan, 1);
  EXPECT_EQ(shown()[0].weight, 9.0);
  EXPECT_EQ(shown()[1].weight, 1.0);
  // An entry without positions matches nothing: every region dimmed.
  zvc::_display_neck_preview_plan_v1772(design, plan, 3);
  EXPECT_EQ(shown()[0].weight, 1.0);
  EXPECT_EQ(shown()[1].weight, 1.0);
  EXPECT_TRUE(logged("after-draw highlight=3 key=(-1, -1)"));
  // No emphasis for nothing, 0, a negative number or a text that is no integer.
  for (const zvc::NeckHighlight& h : {zvc::NeckHighlight(), zvc::NeckHighlight(0), zvc::NeckHighlight(-3),
                                     zvc::NeckHighlight("two"), zvc::NeckHighlight("2.5")}) {
    zvc::_display_neck_preview_plan_v1772(design, plan, h);
    EXPECT_EQ(shown()[0].weight, 3.0);
  }
  // Suppressed after execute: the preview stays as it is and nothing is logged.
  const auto drawn_before = graphics()->drawn.size();
  plan->_preview_suppressed_after_execute_v201 = true;
  zvc::_display_neck_preview_plan_v1772(design, plan, 1);
  EXPECT_EQ(graphics()->drawn.size(), drawn_before);
  EXPECT_EQ(shown().size(), 5u);
  // No plan: the preview is removed and nothing drawn.
  zvc::_display_neck_preview_plan_v1772(design, nullptr, 2);
  EXPECT_TRUE(shown().empty());
  EXPECT_TRUE(logged("after-draw highlight=2 key=('seq', 2) groups=0 / tracked=0"));
}

TEST_F(NeckDisplayTest, RepaintsAreGuardedAndRepairTheVanishedPreview) {
  // A validate event delivered while a repaint pumps events finds the busy flag set.
  std::optional<bool> nested;
  app->queue()->post([&] { nested = zvc::_validate_repaint_neck_highlight_v17106(plan, 2); });
  EXPECT_TRUE(zvc::_validate_repaint_neck_highlight_v17106(plan, 2));
  ASSERT_TRUE(nested);
  EXPECT_FALSE(*nested);
  EXPECT_FALSE(zvc::state().NECK_HIGHLIGHT_REPAINT_BUSY_V17106);
  EXPECT_EQ(shown().size(), 5u);
  EXPECT_FALSE(zvc::_validate_repaint_neck_highlight_v17106(plan, 0));
  EXPECT_FALSE(zvc::_validate_repaint_neck_highlight_v17106(plan, "x"));
  EXPECT_FALSE(zvc::_validate_repaint_neck_highlight_v17106(nullptr, 1));

  // A cancellation raised inside the repaint passes, and the flag is down again.
  app->queue()->post([] { throw zvc::OperationCancelled("stop"); });
  EXPECT_THROW(zvc::_validate_repaint_neck_highlight_v17106(plan, 1), zvc::OperationCancelled);
  EXPECT_FALSE(zvc::state().NECK_HIGHLIGHT_REPAINT_BUSY_V17106);

  // The host destroys every preview group; a redraw brings them back.
  for (const auto& g : std::vector(graphics()->groups)) g->deleteMe();
  ASSERT_TRUE(shown().empty());
  EXPECT_TRUE(zvc::_redraw_neck_highlight_v1783(plan, 1));
  EXPECT_EQ(shown().size(), 5u);

  // A viewport that cannot be refreshed does not stop the drawing.
  wb::Faults::instance().arm("Application.activeViewport", wb::FaultKind::Throw);
  EXPECT_TRUE(zvc::_redraw_neck_highlight_v1783(plan));
  EXPECT_EQ(shown().size(), 5u);
  // No active design, or no plan: false, nothing logged.
  app->setActiveProduct(nullptr);
  EXPECT_FALSE(zvc::_redraw_neck_highlight_v1783(plan));
  EXPECT_FALSE(logged("neck preview redraw v1.7.83 failed"));
  EXPECT_FALSE(zvc::_redraw_neck_highlight_v1783(nullptr));
}

}  // namespace
}  // namespace neck_test
