// The source pre-split of a run on real shapes: plan reuse and its checks, the cuts a kept
// region needs (and only those), cuts already on existing edges, the all-or-nothing rollback,
// the fresh planning without a plan, and the existing-edge test.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>

#include "neck_shapes.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/neck/neck_plan_calc.hpp"
#include "zr_vx_core/neck/presplit_source.hpp"
#include "zr_vx_core/neck/waist_planning.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace neck_test {
namespace {

namespace zvc = zr_vx_core;
namespace zve = zr_vantro_engine;
namespace fx = wb::fixtures;
using platform::BRepFace;
using platform::Ptr;
using zrv_test::faces_of;

// The helpers run the calculation and the batch with one set of numbers, 24, 24, 48, fit, 0.001,
// 1024 and 512. A plan is refused as stale when the settings differ, so a number changed in one
// helper must be changed in the other.
class PresplitTest : public NeckShapeTest {
 protected:
  // Sets accepted by hand, in place of a user who has seen the displayed cuts and agreed. A test
  // that needs a refused plan clears the flag again.
  std::shared_ptr<zvc::NeckPlan> accepted_plan(const std::vector<Ptr<BRepFace>>& faces, double fit = 0.001) {
    auto plan = zvc::_calculate_neck_preview_plan_v1772(faces, 24, 24, 48, fit, 0.001, 1024, 512);
    plan->accepted = true;
    return plan;
  }
  // Names the face by its entity token and leaves source at its default, which the batch takes as
  // the dedicated region click. The stale-plan test below overwrites both fields to have the click
  // refused.
  std::shared_ptr<zvc::NeckRegionPick> pick_at(const Ptr<BRepFace>& face, const Vec3& p) {
    auto pick = std::make_shared<zvc::NeckRegionPick>();
    pick->face_token = zvc::_entity_token(face);
    pick->point = p;
    return pick;
  }
  // The batch appends its lines to the fixture's report, and nothing is cleared here, so a test
  // that counts report lines after several runs has to clear it first. With the default scope, a
  // plan of several cuts also needs a pick.
  zvc::PresplitOutcome presplit(const std::vector<Ptr<BRepFace>>& faces, const std::shared_ptr<zvc::NeckPlan>& plan,
                                const std::shared_ptr<zvc::NeckRegionPick>& pick,
                                const std::string& scope = "picked_region", double fit = 0.001) {
    return zvc::_presplit_necks_on_source_v1757(design->rootComponent(), design, faces, 24, 24, 48, fit, 0.001, 1024,
                                                512, report, pick, scope, plan);
  }
  // The timeline length stands for the features present. Comparing it before and after a run shows
  // both what was made and that a failed or cancelled run left nothing behind.
  std::size_t features() const { return design->timeline()->count(); }
  std::vector<std::string> report;
};

}  // namespace
}  // namespace neck_test

namespace neck_test {
namespace {

TEST_F(PresplitTest, CutOnExistingEdgesSamplesThreeInteriorPoints) {
  open(fx::box());  // 10 x 8 x 5
  const auto top = flat_faces_at(design, 5.0);
  ASSERT_EQ(top.size(), 1u);
  // Points on the edge y = 0 at its 13 parameter samples x = 10 i / 12; others in the face.
  const auto on = [](int i) { return Vec3{10.0 * i / 12.0, 0.0, 5.0}; };
  const Vec3 inside{5.0, 4.0, 5.0};
  struct Case {
    std::size_t n;
    std::vector<std::size_t> sampled;  // 0-based positions the test reads
  };
  // With 12 points, positions 2, 6 and 9 are read. They are put at x = 2.5, 3.33 and 4.17 on the
  // edge while the other nine stay in the middle of the face, and the answer is still true.
  for (const Case& c : {Case{5, {1, 2, 3}}, Case{12, {2, 6, 9}}, Case{6, {1, 3, 4}}}) {
    std::vector<Vec3> cut(c.n, inside);
    for (std::size_t k = 0; k < c.sampled.size(); ++k) cut[c.sampled[k]] = on(static_cast<int>(3 + k));
    EXPECT_TRUE(zvc::_presplit_cut_on_existing_edges(top, cut, 0.05)) << c.n;
    // Puts the three read positions back inside one at a time. The inside point is 4 cm from the
    // nearest edge, far beyond the tolerance of 0.05, so a single miss must be enough to answer
    // false.
    for (std::size_t k = 0; k < c.sampled.size(); ++k) {
      auto off = cut;
      off[c.sampled[k]] = inside;
      EXPECT_FALSE(zvc::_presplit_cut_on_existing_edges(top, off, 0.05)) << c.n << " sample " << c.sampled[k];
    }
  }
  // Four points are never tested; an empty face list answers false.
  EXPECT_FALSE(zvc::_presplit_cut_on_existing_edges(top, {on(1), on(2), on(3), on(4)}, 1.0));
  // These five points lie on a real edge and the tolerance is wide, so the missing faces alone
  // decide the answer.
  EXPECT_FALSE(zvc::_presplit_cut_on_existing_edges({}, {on(1), on(2), on(3), on(4), on(5)}, 1.0));
  // Midway between two edge samples (0.4167 cm from each) passes only with that tolerance.
  const Vec3 between{10.0 * 3.5 / 12.0, 0.0, 5.0};
  // Five points have positions 1, 2 and 3 read, exactly where the midway point stands. The end
  // points on samples 1 and 6 have no part in the result.
  const std::vector<Vec3> along{on(1), between, between, between, on(6)};
  EXPECT_FALSE(zvc::_presplit_cut_on_existing_edges(top, along, 0.4));
  EXPECT_TRUE(zvc::_presplit_cut_on_existing_edges(top, along, 0.42));
  // Edges whose extents cannot be read give no points.
  wb::Faults::instance().arm("CurveEvaluator3D.getParameterExtents", wb::FaultKind::Fail, 1000);
  // A tolerance of 10 would accept these points against any readable sample of their own edge, so
  // false here can come only from having no samples.
  EXPECT_FALSE(zvc::_presplit_cut_on_existing_edges(top, along, 10.0));
}

TEST_F(PresplitTest, AClickedLobeMakesOnlyTheCutsItsLineageNames) {
  struct Case {
    Vec3 point;
    std::size_t features;
    double x0, x1, area;
  };
  // Lobe areas: 36 cm2 less half of each notch triangle (2 cm2) that bites into the lobe.
  for (const Case& c : {Case{{3, 3, 1}, 1, 0, 6, 34}, Case{{9, 3, 1}, 2, 6, 12, 32}, Case{{15, 3, 1}, 2, 12, 18, 34}}) {
    // Each case opens the prism anew, because the splits of the case before have already divided
    // its top face.
    open(fx::threeLobePrism());
    const auto top = flat_faces_at(design, 1.0);
    ASSERT_EQ(top.size(), 1u);
    const std::size_t timeline_before = features();
    const auto plan = accepted_plan(top);
    // The plan holds both waists whichever lobe is clicked. The smaller feature count of an end
    // lobe therefore comes from the choice made in the batch, not from the calculation.
    ASSERT_EQ(plan->total_cuts, 2);
    // The report outlives the loop's passes, and the check below expects exactly one line from
    // this run.
    report.clear();
    const auto out = presplit(top, plan, pick_at(top[0], c.point));
    EXPECT_EQ(features(), timeline_before + c.features);
    EXPECT_EQ(out.cut_count, static_cast<std::int64_t>(c.features));
    EXPECT_TRUE(out.partial_selection);
    EXPECT_FALSE(out.fallback_needed);
    const auto& made = zvc::state().SOURCE_NECK_SPLIT_FEATURES_V1775;
    ASSERT_EQ(made.size(), c.features);
    // The recorded features must still be live objects in the design. The name is compared by its
    // beginning, which leaves room for a suffix.
    for (const auto& f : made) {
      EXPECT_TRUE(f->isValid());
      EXPECT_EQ(f->name().rfind("ZR Batch Split Source Face at Neck", 0), 0u) << f->name();
    }
    // The run converts the clicked lobe alone, cut exactly at its waists.
    ASSERT_EQ(out.faces.size(), 1u);
    const auto [x0, x1] = x_range(out.faces[0]);
    EXPECT_NEAR(x0, c.x0, 1e-4);
    EXPECT_NEAR(x1, c.x1, 1e-4);
    EXPECT_NEAR(out.faces[0]->area(), c.area, 1e-3);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].rfind(fmt::format("presplit batch: original selected faces 1 / cuts={} / selected parts=",
                                          c.features),
                              0),
              0u)
        << report[0];
    EXPECT_TRUE(logged("presplit batch reuses accepted topology-neutral calculation: cuts=2 / parts=3 / "
                       "signatureMatch=YES"));
    EXPECT_TRUE(logged("presplit global multiple-cut scope: picked component only / planCuts=2 / componentFaces=1"));
    EXPECT_TRUE(logged("calculationReused=True / multipleChoice=postPreviewExplicitScope:picked_region"));
    // Both cuts of the region were confirmed; no part choice is kept for a partial region.
    EXPECT_EQ(zvc::state().NECK_SPLIT_ANSWER.size(), 2u);
    EXPECT_TRUE(zvc::state().NECK_PART_SELECTION.empty());
  }
}

// With the scope merge_all the batch needs no click even though the plan has two cuts, so the pick
// is null. Each lobe comes back as a face of its own.
TEST_F(PresplitTest, EveryRegionKeptMakesEveryCut) {
  open(fx::threeLobePrism());
  const auto top = flat_faces_at(design, 1.0);
  const auto plan = accepted_plan(top);
  const auto out = presplit(top, plan, nullptr, "merge_all");
  EXPECT_EQ(out.cut_count, 2);
  EXPECT_FALSE(out.partial_selection);
  ASSERT_EQ(out.faces.size(), 3u);
  double area = 0.0;
  for (const auto& f : out.faces) area += f->area();
  EXPECT_NEAR(area, 100.0, 1e-3);  // 3 x 36 less the four notches of 2
  // One remembered choice for each cut, each with the value "all". This is the entry that lets the
  // later neck stage take every part of the same cut without showing its part box.
  EXPECT_EQ(zvc::state().NECK_PART_SELECTION.size(), 2u);
  for (const auto& [key, value] : zvc::state().NECK_PART_SELECTION) EXPECT_EQ(value, "all");
  EXPECT_TRUE(logged("multiple-neck explicit scope selected before execution: merge_all / parts=3"));
}

// The divided prism already has an edge along a waist. The batch has to recognise the planned cut
// there and count it as done without adding a Split Face feature.
TEST_F(PresplitTest, ACutAlreadyOnAnEdgeMakesNoFeature) {
  open(fx::threeLobePrismDivided());
  const auto tops = flat_faces_at(design, 1.0);
  ASSERT_EQ(tops.size(), 2u);
  const std::size_t timeline_before = features();
  const auto plan = accepted_plan(tops);
  // The faces' own candidates after the region's: the finished region covers them.
  ASSERT_EQ(plan->candidates.size(), 1u);
  // Candidates hold 0-based face positions while the log counts from 1, so {1} is reported as
  // "original faces 2" and {0, 1} as "1,2".
  plan->candidates.push_back(zvc::PresplitCandidate{{1}, "single-face", "outerEdges>4", "individual topology", 10, 6});
  plan->candidates.push_back(zvc::PresplitCandidate{{0, 1}, "single-face", "outerEdges>4", "individual topology", 0, 0});
  // The order of the two top faces is not relied on. The face that ends before x = 6.5 is the lobe
  // up to the first waist, where the click at x = 3 falls.
  const auto lobe1 = x_range(tops[0]).second < 6.5 ? tops[0] : tops[1];
  const auto out = presplit(tops, plan, pick_at(lobe1, {3, 3, 1}));
  EXPECT_TRUE(logged("presplit batch candidate skipped: original faces 2 are already covered by an "
                     "accepted/declined region-wide plan"));
  EXPECT_TRUE(logged("presplit batch candidate skipped: original faces 1,2 are already covered"));
  EXPECT_EQ(features(), timeline_before);
  EXPECT_TRUE(zvc::state().SOURCE_NECK_SPLIT_FEATURES_V1775.empty());
  // cut_count includes cuts that were already there, so it is 1 although the timeline did not
  // grow. Code that wants the number of new features must use the feature record instead.
  EXPECT_EQ(out.cut_count, 1);
  ASSERT_EQ(out.faces.size(), 1u);
  EXPECT_EQ(zvc::_entity_token(out.faces[0]), zvc::_entity_token(lobe1));
  EXPECT_TRUE(logged("presplit batch component complete: originalSelectedFaces=1,2 / physicalCuts=0 / existingCuts=1"));
}

// The refusals are checked one after another on the same design. This works because each must come
// before the first split, which the unchanged timeline at the end confirms for all of them
// together.
TEST_F(PresplitTest, StaleOrMissingPlansAndClicksStopBeforeAnyFeature) {
  open(fx::threeLobePrismDivided());
  const auto tops = flat_faces_at(design, 1.0);
  const std::size_t timeline_before = features();
  const auto plan = accepted_plan(tops);
  const auto pick = pick_at(tops[0], {3, 3, 1});
  // Turns the outcome into text, so a call that wrongly succeeds shows up as "no error" in the
  // comparison and the remaining cases still run.
  const auto message = [&](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  const std::string stale =
      "The displayed split plan no longer matches the selected faces or settings. Run \"Calculate and show split "
      "positions\" again.";
  EXPECT_EQ(message([&] { presplit(tops, plan, pick, "picked_region", 0.002); }), stale);  // another fit tolerance
  // The plan refers to faces by position, so the same two faces in another order no longer match
  // it.
  EXPECT_EQ(message([&] { presplit({tops[1], tops[0]}, plan, pick); }), stale);          // another face order
  plan->accepted = false;
  EXPECT_EQ(message([&] { presplit(tops, plan, pick); }), stale);
  // Accepted again so that the calls below get past the staleness check and reach the checks on
  // the click.
  plan->accepted = true;
  EXPECT_EQ(message([&] { presplit(tops, plan, nullptr); }),
            "A partial multiple-cut conversion requires the dedicated region click after reviewing the displayed cut "
            "lines.");
  // A copy, so the valid pick stays usable for the last case of this test.
  auto other = std::make_shared<zvc::NeckRegionPick>(*pick);
  other->source = "viewport";
  EXPECT_EQ(message([&] { presplit(tops, plan, other); }),
            "A partial multiple-cut conversion requires the dedicated region click after reviewing the displayed cut "
            "lines.");
  // With the source valid again, the unknown face token is what stops the run, at the step that
  // maps the click to a component.
  other->source = zvc::NECK_PICK_SOURCE_EXPLICIT;
  other->face_token = "no such face";
  EXPECT_EQ(message([&] { presplit(tops, plan, other); }),
            "The clicked face could not be mapped uniquely to one split candidate component. Reselect the target "
            "faces and recalculate the split positions.");
  // A plan that lists no component for the candidate.
  auto empty = std::make_shared<zvc::NeckPlan>(*plan);
  empty->components.clear();
  empty->total_cuts = 1;
  EXPECT_EQ(message([&] { presplit(tops, empty, pick); }),
            "The displayed plan has no split information for the selected faces. Recalculate the split positions.");
  EXPECT_EQ(features(), timeline_before);
  EXPECT_TRUE(zvc::state().SOURCE_NECK_SPLIT_FEATURES_V1775.empty());
  // The log must not show a first cut being started either; an unchanged timeline alone could also
  // follow from a cut made and rolled back.
  EXPECT_FALSE(logged("presplit batch cut 1/"));
}

}  // namespace
}  // namespace neck_test

namespace neck_test {
namespace {

// The number of calls the first waist takes is measured on one prism, then a second, fresh prism
// is made to fail right after that many calls.
TEST_F(PresplitTest, ARefusedSecondCutRollsTheWholeRunBack) {
  // How many Split Face attempts the first waist takes on a fresh three-lobe prism.
  open(fx::threeLobePrism());
  auto top = flat_faces_at(design, 1.0);
  presplit(top, accepted_plan(top), pick_at(top[0], {3, 3, 1}));
  // One cut may take several attempts, so the count is read from the run instead of being assumed
  // to be 1.
  const int first_cut_adds = wb::Faults::instance().calls("SplitFaceFeatures.add");
  ASSERT_GE(first_cut_adds, 1);

  open(fx::threeLobePrism());
  top = flat_faces_at(design, 1.0);
  const std::string token = zvc::_entity_token(top[0]);
  const double area = top[0]->area();
  const std::size_t timeline_before = features();
  const auto plan = accepted_plan(top);
  wb::Faults::instance().clear();
  // The last argument lets the first waist's calls through and the failures start after them. The
  // large count makes each further attempt at the second waist fail too, so no retry can rescue
  // it.
  wb::Faults::instance().arm("SplitFaceFeatures.add", wb::FaultKind::Fail, 100000, first_cut_adds);
  std::string error;
  try {
    // The middle lobe needs both waists, so the first cut is really made before the second is
    // refused. An end lobe would need one cut and leave nothing to roll back.
    presplit(top, plan, pick_at(top[0], {9, 3, 1}));
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  const auto lines = zrv_test::lines_of(error);
  ASSERT_GE(lines.size(), 3u) << error;
  EXPECT_EQ(lines[0], "The batch neck split of the selected faces failed. All completed split features were deleted.");
  EXPECT_EQ(lines[1], "Failed cut: 2/2");
  EXPECT_EQ(lines[2].rfind("conversion-outline Split Face failed: ", 0), 0u) << lines[2];
  EXPECT_TRUE(logged("presplit batch cut 1/2 complete: "));
  EXPECT_TRUE(logged("presplit batch source split failed at cut 2/2; all batch features rolled back:\n"));
  // Nothing of the run is left: no feature, an empty record, the original face under its token.
  EXPECT_EQ(features(), timeline_before);
  EXPECT_TRUE(zvc::state().SOURCE_NECK_SPLIT_FEATURES_V1775.empty());
  // The token must resolve to one face, and the area check then tells the restored whole face from
  // a mere piece of it.
  const auto again = zvc::_resolve_faces_from_tokens_v152(design, {token});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NEAR(again[0]->area(), area, 1e-9);
}

TEST_F(PresplitTest, CandidatesLeftUnsplitForTheMeshSide) {
  open(fx::threeLobePrism());
  const auto top = flat_faces_at(design, 1.0);
  const auto plan = accepted_plan(top);
  const auto pick = pick_at(top[0], {3, 3, 1});
  // Runs one plan, or fresh planning when p is null, and expects the untouched face back with
  // fallback_needed set and no report line. An empty log_text means that the case has no log line
  // to check.
  const auto expect_fallback = [&](const std::shared_ptr<zvc::NeckPlan>& p, const char* log_text) {
    report.clear();
    const auto out = presplit(top, p, p ? pick : nullptr);
    EXPECT_TRUE(out.fallback_needed) << log_text;
    EXPECT_EQ(out.cut_count, 0) << log_text;
    ASSERT_EQ(out.faces.size(), 1u);
    EXPECT_EQ(zvc::_entity_token(out.faces[0]), zvc::_entity_token(top[0]));
    if (*log_text) {
      EXPECT_TRUE(logged(log_text)) << log_text;
    }
    EXPECT_TRUE(report.empty());
  };
  // A stored component with an error, or without a prepared region.
  auto broken = std::make_shared<zvc::NeckPlan>(*plan);
  broken->components[0].error = "region perimeter is degenerate";
  expect_fallback(broken, "presplit batch: cached calculation component had an error and was left unsplit: "
                          "region perimeter is degenerate");
  // The error is cleared first so that the missing prep alone causes the fallback in this case.
  broken->components[0].error.clear();
  broken->components[0].prep.reset();
  expect_fallback(broken, "");
  // Faces that no longer resolve.
  wb::Faults::instance().arm("Design.findEntityByToken:" + zvc::_entity_token(top[0]), wb::FaultKind::Empty, 1);
  // The armed fault answers a single lookup with nothing, so the batch misses the face once and
  // the cases after it can resolve the same token again.
  expect_fallback(plan, "presplit batch candidate no longer resolves; skipped:\n");
  // Fresh planning: the preparation fails, or the decomposition.
  zvc::set_neck_region_prepare_for_tests([](const auto&, const auto&) -> zvc::RegionPrep {
    throw std::runtime_error("region perimeter densification failed");
  });
  expect_fallback(nullptr, "presplit batch region preparation failed:\n");
  // An empty function puts the real preparation back. Without this the next case would stop there
  // and not reach the decomposition.
  zvc::set_neck_region_prepare_for_tests({});
  zvc::set_waist_decompose_for_tests([](auto&&...) -> std::vector<zve::WaistPart> {
    throw std::runtime_error("engine failure");
  });
  expect_fallback(nullptr, "presplit batch recursive waist planning failed:\n");
  EXPECT_TRUE(zvc::state().SOURCE_NECK_SPLIT_FEATURES_V1775.empty());
}

TEST_F(PresplitTest, AClosedBodyIsLeftWholeWithOrWithoutThePlan) {
  // The box with every edge filleted: its accepted plan has no cut, and a fresh planning finds
  // no perimeter either; the batch makes no feature and hands every face on unchanged.
  open(fx::boxAllEdgesFilleted());
  const auto faces = faces_of(design);
  const std::size_t before = features();
  const auto plan = accepted_plan(faces);
  ASSERT_EQ(plan->total_cuts, 0);
  // Both ways can run on the same design because neither may change it; the second pass also
  // relies on the first having left the faces and the timeline alone.
  for (const auto& p : {plan, std::shared_ptr<zvc::NeckPlan>()}) {
    SCOPED_TRACE(p ? "accepted plan" : "fresh planning");
    zvc::PresplitOutcome out;
    // No click is needed despite the default scope, since there are no cuts to choose between.
    ASSERT_NO_THROW(out = presplit(faces, p, nullptr));
    EXPECT_EQ(out.cut_count, 0);
    EXPECT_FALSE(out.partial_selection);
    ASSERT_EQ(out.faces.size(), faces.size());
    for (std::size_t k = 0; k < faces.size(); ++k)
      EXPECT_EQ(zvc::_entity_token(out.faces[k]), zvc::_entity_token(faces[k]));
    EXPECT_EQ(features(), before);
    EXPECT_EQ(faces_of(design).size(), faces.size());
  }
  EXPECT_TRUE(logged("presplit batch region preparation failed:\n"));
  EXPECT_TRUE(zvc::state().SOURCE_NECK_SPLIT_FEATURES_V1775.empty());
}

TEST_F(PresplitTest, FreshPartsOfThreePointsAndCutsOfOnePointAreDropped) {
  open(fx::threeLobePrism());
  const auto top = flat_faces_at(design, 1.0);
  zvc::set_waist_decompose_for_tests([](const auto& loop, const auto& pts2, auto&&, auto&&, auto&&,
                                        const zve::WaistDecomposeOptions& o) {
    zve::WaistCut c;
    c.cut_points = {{6, 2, 1}};
    o.cuts_out->push_back(c);
    o.part_paths_out->assign({{{0, 0}}, {{0, 1}}});
    // The first part is the whole outline and the second has three points. The log below shows
    // what is left: one part and no cuts.
    return std::vector<zve::WaistPart>{{loop, pts2}, {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}}};
  });
  const auto out = presplit(top, nullptr, nullptr);
  EXPECT_EQ(out.cut_count, 0);
  EXPECT_FALSE(out.fallback_needed);
  EXPECT_TRUE(logged("presplit batch: no accepted waist partition / originalSelectedFaces=1 / parts=1 / cuts=0 / "
                     "ambiguousDiagnostics=0"));
  EXPECT_TRUE(logged("calculationReused=False / multipleChoice=postPreviewExplicitScope:picked_region"));
}

TEST_F(PresplitTest, AMultipleCutRunIsNarrowedToTheClickedComponent) {
  // Top and bottom of the three-lobe prism: two components of two cuts each; the click on the
  // top leaves the bottom neither split nor converted.
  open(fx::threeLobePrism());
  auto faces = flat_faces_at(design, 1.0);
  const auto bottom = flat_faces_at(design, 0.0);
  // The top goes first, so it is position 0 and the bottom is position 1, which the log reports as
  // face 2.
  faces.insert(faces.end(), bottom.begin(), bottom.end());
  ASSERT_EQ(faces.size(), 2u);
  const auto plan = accepted_plan(faces);
  ASSERT_EQ(plan->components.size(), 2u);
  ASSERT_EQ(plan->total_cuts, 4);
  const auto out = presplit(faces, plan, pick_at(faces[0], {9, 3, 1}));
  // The plan's four cuts are two on each side. The click on the middle lobe of the top needs both
  // of that side and none of the bottom's.
  EXPECT_EQ(out.cut_count, 2);
  ASSERT_EQ(out.faces.size(), 1u);
  EXPECT_NEAR(out.faces[0]->boundingBox()->minPoint()->z(), 1.0, 1e-6);
  EXPECT_TRUE(logged("presplit global multiple-cut scope: picked component only / planCuts=4 / componentFaces=1"));
  EXPECT_TRUE(logged("presplit batch candidate skipped by clicked-region scope: originalSelectedFaces=2"));
  EXPECT_EQ(zvc::_resolve_faces_from_tokens_v152(design, {zvc::_entity_token(bottom[0])}).size(), 1u);
}

TEST_F(PresplitTest, RequiredCutsFollowTheOrderOfTheCutsNotOfTheLineage) {
  open(fx::threeLobePrism());
  const auto top = flat_faces_at(design, 1.0);
  const auto plan = accepted_plan(top);
  // The middle lobe's lineage written last cut first.
  auto& comp = plan->components[0];
  // Only the middle lobe's path has two entries; the end lobes have one cut each and nothing to
  // reverse.
  for (auto& path : comp.part_paths)
    if (path.size() == 2) std::reverse(path.begin(), path.end());
  const auto out = presplit(top, plan, pick_at(top[0], {9, 3, 1}));
  EXPECT_EQ(out.cut_count, 2);
  EXPECT_TRUE(logged("/ requiredCuts=[1, 2]"));
  // The first cut meets one descendant, the still undivided top face, which lies across the cut
  // line. It belongs to neither side, hence sideA=0, sideB=0 and ambiguous=1.
  EXPECT_TRUE(logged("presplit batch cut 1/2 preflight: existingEdge=False / descendants=1 / sideA=0 / sideB=0 / "
                     "ambiguous=1 / focusedStraddlingFaces=1"));
}

}  // namespace
}  // namespace neck_test

namespace neck_test {
namespace {

TEST_F(PresplitTest, WithoutAPlanTheBatchBoxThenThePartBoxAreAsked) {
  open(fx::twoLobePrism());
  const auto top = flat_faces_at(design, 1.0);
  ASSERT_EQ(top.size(), 1u);
  const std::size_t timeline_before = features();
  // Only the part box gets a scripted answer. The batch box before it goes by the dialog's
  // default, which lets the cut proceed.
  ui->scriptInput("1");
  const auto out = presplit(top, nullptr, nullptr);
  // One box for the cut, then the part numbers.
  ASSERT_EQ(ui->boxOrder().size(), 2u);
  // The flag in boxOrder is true for a message box and false for an input box, so these two lines
  // fix the order of the questions as well as their kind.
  EXPECT_TRUE(ui->boxOrder()[0].first);
  EXPECT_FALSE(ui->boxOrder()[1].first);
  EXPECT_EQ(ui->boxes().at(0).title.rfind("ZR Vantro - Batch Neck Split", 0), 0u) << ui->boxes().at(0).title;
  EXPECT_EQ(features(), timeline_before + 1);
  EXPECT_EQ(out.cut_count, 1);
  EXPECT_TRUE(out.partial_selection);
  ASSERT_EQ(out.faces.size(), 1u);
  // One end lobe with half of two notches gone: 36 - 2 = 34.
  EXPECT_NEAR(out.faces[0]->area(), 34.0, 1e-3);
  EXPECT_TRUE(logged("calculationReused=False"));
  EXPECT_TRUE(logged("presplit batch selection: originalSelectedFaces=1 / selectionMode=single-neck-numeric / "
                     "selectedParts=[1] / selectedPaths=["));

  // Cancel at the batch box: the cancellation passes and the design holds nothing new.
  open(fx::twoLobePrism());
  const auto again = flat_faces_at(design, 1.0);
  const std::size_t clean = features();
  ui->clearBoxes();
  ui->scriptAnswer(platform::DialogResults::DialogCancel);
  // The cancellation has to arrive as its own type, not wrapped as a failed batch, so that callers
  // can tell a user's stop from an error.
  EXPECT_THROW(presplit(again, nullptr, nullptr), zvc::OperationCancelled);
  EXPECT_EQ(features(), clean);
  EXPECT_TRUE(zvc::state().SOURCE_NECK_SPLIT_FEATURES_V1775.empty());
  EXPECT_EQ(zvc::_resolve_faces_from_tokens_v152(design, {zvc::_entity_token(again[0])}).size(), 1u);
}

TEST_F(PresplitTest, TheAmbiguousNeckBoxIsAskedOnlyWithoutAPlan) {
  open(fx::threeLobePrism());
  const auto top = flat_faces_at(design, 1.0);
  // No cut, two ambiguous narrow sections of equal width: the lower score is shown.
  zvc::set_waist_decompose_for_tests([](const auto& loop, const auto& pts2, auto&&, auto&&, auto&&,
                                        const zve::WaistDecomposeOptions& o) {
    // Builds a diagnostic of a valid coarse candidate. The width is optional, so that a section
    // without a measured width can be included.
    auto diag = [](std::optional<double> width, double score, long long i) {
      zve::WaistDiagnostic d;
      zve::CornerWaistDiagnostics c;
      c.written = true;
      c.metric_valid_coarse_candidate_count = 1;
      c.width = width;
      c.score = score;
      c.i = i;
      c.j = i + 10;
      d.preflight.corner = c;
      return d;
    };
    // This entry has no width and the lowest score of the three. It is still counted in
    // ambiguousDiagnostics=3, while the box shows the width of a measured section.
    o.diagnostics_out->push_back(diag(std::nullopt, 0.0, 1));
    o.diagnostics_out->push_back(diag(0.2, 0.9, 2));
    o.diagnostics_out->push_back(diag(0.2, 0.3, 3));
    // One part with an empty path: no cut led to it, which is how an undivided region is
    // described.
    o.part_paths_out->push_back({});
    return std::vector<zve::WaistPart>{{loop, pts2}};
  });
  const auto out = presplit(top, nullptr, nullptr);
  EXPECT_EQ(out.cut_count, 0);
  EXPECT_FALSE(out.fallback_needed);
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].title.rfind("ZR Vantro - Ambiguous Neck", 0), 0u) << ui->boxes()[0].title;
  EXPECT_NE(ui->boxes()[0].text.find("2.00"), std::string::npos) << ui->boxes()[0].text;  // 0.2 cm in mm
  EXPECT_TRUE(logged("presplit batch: no accepted waist partition / originalSelectedFaces=1 / parts=1 / cuts=0 / "
                     "ambiguousDiagnostics=3"));
  // With an accepted plan of the same result: no box, the duplicate-prompt line instead.
  ui->clearBoxes();
  const auto plan = zvc::_calculate_neck_preview_plan_v1772(top, 24, 24, 48, 0.001, 0.001, 1024, 512);
  plan->accepted = true;
  presplit(top, plan, nullptr);
  EXPECT_TRUE(ui->boxes().empty());
  EXPECT_TRUE(logged("presplit batch: accepted calculation already confirmed the ambiguous no-cut result; duplicate "
                     "prompt skipped"));
  // Cancel in the box stops the run.
  ui->scriptAnswer(platform::DialogResults::DialogCancel);
  EXPECT_THROW(presplit(top, nullptr, nullptr), zvc::OperationCancelled);
}

}  // namespace
}  // namespace neck_test
