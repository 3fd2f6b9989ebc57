// Whole conversions that take the converted faces out of their source bodies: the box is left
// open exactly at the converted faces, the detached faces become hidden support bodies beside
// the mesh body, nearly whole solids are kept hidden, two bodies each open on their own faces,
// the kept copy, the compatibility route's fallbacks, and every failure path with its box; a real
// model's face converted with the host's kept answers and with fresh ones leaves the same.
#include <fmt/format.h>

#include "apps/zrvantro/convert_command.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/api/surface_features.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/query_cache.hpp"
#include "tests/support/step_models.hpp"
#include "tests/pipeline/surgery/surgery_support.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

using namespace surgery_test;
namespace fx = platform::workbench::fixtures;
using platform::workbench::FaultKind;
using platform::workbench::Faults;

class ConvertRemoval : public pipeline_test::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    zr_vx_core::state()._ui = app->userInterface();
  }

  zr_vx_core::BuildOutcome convert(const Faces& faces, const zrvantro::ConvertSettings& settings = {}) {
    return zr_vx_core::_execute_build(zrvantro::dialog_request(settings, faces));
  }

  std::vector<std::string> box_texts() const {
    std::vector<std::string> out;
    for (const auto& b : app->ui()->boxes()) out.push_back(b.text);
    return out;
  }

  std::size_t mesh_bodies() const { return design->rootComponent()->meshBodies()->count(); }
};

TEST_F(ConvertRemoval, SomeFacesOfABoxLeaveItOpenExactlyThereWithHiddenSupportBesideTheMesh) {
  use(fx::box(10, 8, 5));
  auto box = bodies_of(design)[0];
  const std::string box_token = box->entityToken();
  const double box_area = box->area();
  // The top and the side at x = 10 (they share one edge), and the side at x = 0.
  const Faces chosen = {flat_face(box, 2, 5.0), flat_face(box, 0, 10.0), flat_face(box, 0, 0.0)};
  const auto boundary = selection_boundary(chosen);
  ASSERT_EQ(boundary.size(), 8u);  // 4 + 4 + 4, less the two edges the top shares, counted from both sides
  const double chosen_area = area_of(chosen);

  const auto out = convert(chosen);
  EXPECT_NE(out.summary.find("Source solid: converted area removed"), std::string::npos) << out.summary;
  EXPECT_FALSE(zr_vx_core::state().LAST_RUN_DAMAGED);
  EXPECT_GE(mesh_bodies(), 1u);
  // The box is the same body, open exactly at the selection.
  ASSERT_TRUE(box->isValid());
  EXPECT_EQ(box->entityToken(), box_token);
  EXPECT_EQ(box->name(), "ZR_元面参照_001");
  EXPECT_FALSE(box->isSolid());
  EXPECT_TRUE(box->isLightBulbOn());
  EXPECT_TRUE(box->isSelectable());
  EXPECT_EQ(box->faces()->count(), 3u);
  EXPECT_EQ(open_edges(box), boundary);
  // The detached faces, stitched into one hidden, locked support body.
  const auto support = bodies_named(design, "ZR_変換元面");
  ASSERT_EQ(support.size(), 1u);
  EXPECT_EQ(support[0]->faces()->count(), 3u);
  EXPECT_FALSE(support[0]->isSolid());
  EXPECT_FALSE(support[0]->isLightBulbOn());
  EXPECT_FALSE(support[0]->isSelectable());
  EXPECT_EQ(open_edges(support[0]), boundary);
  EXPECT_NEAR(support[0]->area(), chosen_area, 1e-9);
  EXPECT_NEAR(box->area() + support[0]->area(), box_area, 1e-9);
  EXPECT_EQ(bodies_of(design).size(), 2u);
  // The open body's token is handed on to the deferred step.
  EXPECT_EQ(zr_vx_core::state()._last_open_body_tokens, std::vector<std::string>{box_token});
  const std::string log = log_text();
  EXPECT_NE(log.find("REMOVE-U[5] budget: detached=3/3 remaining=3 total=6/6"), std::string::npos);
  EXPECT_NE(log.find("Open shell reference: renamed/shown=1 / tokens=1"), std::string::npos);
  EXPECT_TRUE(box_texts().empty());
}

// What a conversion of a real model's face leaves: the cage file and every body with its token,
// name, visibility, kind, faces, open edges and area.
struct RunResult {
  std::string obj;
  std::vector<std::string> bodies;
  bool operator==(const RunResult&) const = default;
};

// One face of each model, converted once as the host answers with what its faces keep (the
// measures an unstitched copy takes from its original among them) and once with every answer
// found afresh by the kernel: the same cage byte for byte and the same bodies, exactly.
TEST_F(ConvertRemoval, AFaceOfARealModelGivesTheCageAndBodiesThatFreshKernelAnswersGive) {
  const auto run = [&](const std::string& model, std::size_t face, bool keep) {
    reload();
    zr_vx_core::state()._app = app;
    zr_vx_core::state()._ui = app->userInterface();
    zr_vx_core::state().LANG_SAVED = "en";
    platform::workbench::QueryCachingScope caching(keep);
    use(platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path(model)));
    const Faces all = faces_of_body(0);
    EXPECT_GT(all.size(), face);
    const auto out = convert({all.at(face)});
    EXPECT_NE(out.summary.find("Source solid: converted area removed"), std::string::npos) << out.summary;
    RunResult r{zrv_test::read_text(out.obj_path), {}};
    for (const auto& b : bodies_of(design)) {
      // The token without its design's prefix: each run reads the model into a design of its own.
      const std::string token = b->entityToken();
      r.bodies.push_back(fmt::format("{} {} shown={} selectable={} solid={} faces={} open={} area={:.17g}",
                                     token.substr(token.find(':')), b->name(), b->isLightBulbOn(),
                                     b->isSelectable(), b->isSolid(), b->faces()->count(), open_edges(b).size(),
                                     b->area()));
    }
    return r;
  };
  for (const auto& [model, face] : std::vector<std::pair<std::string, std::size_t>>{
           {"bug27693_cornetta-step.stp", 8}, {"ec_soapbox-A.stp", 10}}) {
    SCOPED_TRACE(model + " face " + std::to_string(face));
    const RunResult kept = run(model, face, true);
    const RunResult fresh = run(model, face, false);
    EXPECT_FALSE(kept.obj.empty());
    EXPECT_GE(kept.bodies.size(), 2u);
    EXPECT_TRUE(kept.obj == fresh.obj);
    EXPECT_EQ(kept.bodies, fresh.bodies);
  }
}

TEST_F(ConvertRemoval, AFaceRingLeavesTwoOpenPiecesAndOneSupportRing) {
  use(fx::box(10, 8, 5));
  auto box = bodies_of(design)[0];
  const Faces ring = {flat_face(box, 0, 0.0), flat_face(box, 0, 10.0), flat_face(box, 1, 0.0), flat_face(box, 1, 8.0)};
  const auto boundary = selection_boundary(ring);
  convert(ring);
  const auto opened = bodies_named(design, "ZR_元面参照");
  ASSERT_EQ(opened.size(), 2u);  // the top and the bottom, no longer connected
  std::multiset<EdgeKey> open;
  for (const auto& b : opened) {
    EXPECT_EQ(b->faces()->count(), 1u);
    for (const auto& k : open_edges(b)) open.insert(k);
  }
  EXPECT_EQ(open, boundary);
  const auto support = bodies_named(design, "ZR_変換元面");
  ASSERT_EQ(support.size(), 1u);
  EXPECT_EQ(support[0]->faces()->count(), 4u);
  EXPECT_EQ(open_edges(support[0]), boundary);
  EXPECT_EQ(zr_vx_core::state()._last_open_body_tokens.size(), 2u);
}

TEST_F(ConvertRemoval, AllFacesButOneKeepTheSolidWholeAndHidden) {
  use(fx::box(10, 8, 5));
  auto box = bodies_of(design)[0];
  Faces five;
  for (std::size_t i = 0; i < box->faces()->count(); ++i)
    if (box->faces()->item(i) != flat_face(box, 2, 0.0)) five.push_back(box->faces()->item(i));
  ASSERT_EQ(five.size(), 5u);
  const auto out = convert(five);
  EXPECT_TRUE(box->isSolid());
  EXPECT_EQ(box->faces()->count(), 6u);
  EXPECT_FALSE(box->isLightBulbOn());
  EXPECT_EQ(bodies_of(design).size(), 1u);
  EXPECT_GE(mesh_bodies(), 1u);
  EXPECT_NE(out.summary.find("Source solid: unchanged"), std::string::npos);
  EXPECT_NE(log_text().find("Nearly-full selection; removal skipped by design"), std::string::npos);
  EXPECT_TRUE(zr_vx_core::state()._last_open_body_tokens.empty());
}

TEST_F(ConvertRemoval, FacesOfTwoBodiesOpenEachBodyOnItsOwnFaces) {
  use(platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("as1_pe_203.stp")));
  auto a = bodies_of(design)[0], b = bodies_of(design)[1];
  const std::size_t fa = a->faces()->count(), fb = b->faces()->count();
  const Face on_a = a->faces()->item(0), on_b = b->faces()->item(8);
  const auto boundary_a = selection_boundary({on_a}), boundary_b = selection_boundary({on_b});
  const auto others = bodies_of(design).size();
  convert({on_a, on_b});
  for (const auto& [body, faces, boundary] :
       {std::tuple{a, fa, boundary_a}, std::tuple{b, fb, boundary_b}}) {
    ASSERT_TRUE(body->isValid());
    EXPECT_FALSE(body->isSolid());
    EXPECT_EQ(body->faces()->count(), faces - 1);
    EXPECT_EQ(open_edges(body), boundary);
    EXPECT_EQ(body->name().rfind("ZR_元面参照_", 0), 0u) << body->name();
  }
  // Two support sheets that share no edge stay two bodies; the other bodies are untouched.
  EXPECT_EQ(bodies_named(design, "ZR_変換元面").size(), 2u);
  EXPECT_EQ(bodies_of(design).size(), others + 2);
  EXPECT_EQ(zr_vx_core::state()._last_open_body_tokens.size(), 2u);
}

TEST_F(ConvertRemoval, KeepSourceLeavesAHiddenCopyOfTheSolid) {
  use(fx::box(10, 8, 5));
  auto box = bodies_of(design)[0];
  zrvantro::ConvertSettings keep;
  keep.keep_source = true;
  convert({flat_face(box, 2, 5.0)}, keep);
  const auto copies = bodies_named(design, "ZR_元ソリッド_");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0]->name(), "ZR_元ソリッド_001");
  EXPECT_TRUE(copies[0]->isSolid());
  EXPECT_EQ(copies[0]->faces()->count(), 6u);
  EXPECT_FALSE(copies[0]->isLightBulbOn());
  EXPECT_FALSE(box->isSolid());
  EXPECT_EQ(box->faces()->count(), 5u);
  EXPECT_NE(log_text().find("KEEP-SOLID: source solid copied via copyToComponent"), std::string::npos);
}

TEST_F(ConvertRemoval, CompatibilityRouteExtractsThenOpensAndEachFallbackFollowsItsSwitch) {
  zrvantro::ConvertSettings legacy;
  legacy.legacy_removal = true;
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, FaultKind>> faults;
    std::string report_line;  // shows the route the run took
  };
  const std::vector<Case> cases = {
      {"surface delete", {}, "Fallback delete: Surface delete batch OK: faces=2 method=add(ObjectCollection) [official no-heal]"},
      {"three-argument offset input", {{"OffsetFeatures.createInput.threeArgumentsOnly", FaultKind::Fail}},
       "Fallback extract: Extract face 1: bodies=1"},
      {"delete face without healing",
       {{"SurfaceDeleteFaceFeatures.add", FaultKind::Throw}},
       "Fallback delete: DeleteFace fallback body1 OK: faces=2 method=add(createInput(coll, False))"},
  };
  for (const auto& c : cases) {
    use(fx::box(10, 8, 5));
    auto box = bodies_of(design)[0];
    const Faces chosen = {flat_face(box, 2, 5.0), flat_face(box, 0, 10.0)};
    const auto boundary = selection_boundary(chosen);
    Faults::instance().clear();
    for (const auto& [member, kind] : c.faults) Faults::instance().arm(member, kind, 100);
    const auto out = convert(chosen, legacy);
    Faults::instance().clear();
    EXPECT_FALSE(zr_vx_core::state().LAST_RUN_DAMAGED) << c.label;
    const std::string log = log_text();
    EXPECT_NE(log.find(c.report_line), std::string::npos) << c.label;
    EXPECT_NE(log.find("Outline trim + verified fallback extract/delete (primary path skipped)"), std::string::npos) << c.label;
    // The box is open at the faces; the extracted copies are stitched into hidden support.
    EXPECT_FALSE(box->isSolid()) << c.label;
    EXPECT_EQ(box->name(), "ZR_元面参照_001") << c.label;
    EXPECT_EQ(open_edges(box), boundary) << c.label;
    const auto support = bodies_named(design, "ZR_変換元面");
    ASSERT_EQ(support.size(), 1u) << c.label;
    EXPECT_EQ(support[0]->faces()->count(), 2u) << c.label;
    EXPECT_FALSE(support[0]->isLightBulbOn()) << c.label;
    EXPECT_EQ(open_edges(support[0]), boundary) << c.label;
  }
}

TEST_F(ConvertRemoval, FailurePathsRollBackAndSayWhetherTheSolidCameBack) {
  struct Case {
    std::string label;
    bool legacy;
    std::vector<std::pair<std::string, FaultKind>> faults;
    bool restored;  // the source solid is whole again
    std::string reason;
  };
  const std::vector<Case> cases = {
      // The host answers the Unstitch with a feature that changed nothing: the face budget
      // fails, the feature is deleted and the solid is as it was.
      {"unstitch changed nothing", false, {{"UnstitchFeatures.add.leavesSolid", FaultKind::Fail}}, true,
       "Unstitch removal: detached 0 face(s) but 2 were selected"},
      {"every unstitch form fails", false, {{"UnstitchFeatures.add", FaultKind::Throw}}, true, "Unstitch attempts failed: "},
      // An Unstitch without a feature object cannot be deleted: the restitch that closed the
      // opened shell into a solid again is deleted, but the source stays open.
      {"unstitch without feature object, shell absorbed", false,
       {{"UnstitchFeatures.add.noFeatureObject", FaultKind::Fail}, {"StitchFeatures.add.absorbsShell", FaultKind::Fail}},
       false, "Unstitch removal: detached 0 face(s) but 2 were selected"},
      // Compatibility route: every delete heals (the body stays solid) and is rolled back.
      {"every delete leaves the body solid", true,
       {{"SurfaceDeleteFaceFeatures.add.leavesSolid", FaultKind::Fail}, {"DeleteFaceFeatures.add.leavesSolid", FaultKind::Fail}},
       true, "Source-face removal produced no verified open source body"},
  };
  for (const auto& c : cases) {
    use(fx::box(10, 8, 5));
    auto box = bodies_of(design)[0];
    app->ui()->clearBoxes();
    zr_vx_core::state().LAST_RUN_DAMAGED = false;
    zrvantro::ConvertSettings settings;
    settings.legacy_removal = c.legacy;
    Faults::instance().clear();
    for (const auto& [member, kind] : c.faults) Faults::instance().arm(member, kind, 100);
    const auto out = convert({flat_face(box, 2, 5.0), flat_face(box, 0, 10.0)}, settings);
    Faults::instance().clear();
    EXPECT_TRUE(zr_vx_core::state().LAST_RUN_DAMAGED) << c.label;
    EXPECT_NE(log_text().find("Source-face removal: Source-face removal FAILED"), std::string::npos) << c.label;
    EXPECT_NE(out.summary.find("Source solid: unchanged"), std::string::npos) << c.label;
    const auto boxes = box_texts();
    ASSERT_EQ(boxes.size(), 1u) << c.label;
    const std::string said = c.restored ? "Source-face removal failed and rolled back to the source solid."
                                        : "Source-face removal failed and the source solid could not be restored.";
    EXPECT_NE(boxes[0].find(said), std::string::npos) << c.label << ": " << boxes[0];
    EXPECT_NE(boxes[0].find("Reason:\n" + c.reason), std::string::npos) << c.label << ": " << boxes[0];
    EXPECT_EQ(boxes[0].rfind("[build v2.0.1]\n\n", 0), 0u) << c.label;
    EXPECT_EQ(box->isSolid(), c.restored) << c.label;
    if (c.restored) {
      EXPECT_EQ(box->faces()->count(), 6u) << c.label;
      EXPECT_TRUE(open_edges(box).empty()) << c.label;
    }
    EXPECT_GE(mesh_bodies(), 1u) << c.label;  // the run itself went on
    EXPECT_TRUE(zr_vx_core::state()._last_open_body_tokens.empty()) << c.label;
  }
}

// A source whose bodies, faces or solidity the host does not show cannot be told opened from
// lost: nothing is taken out of it, even where an unstitch made then could not be deleted again
// (the sphere's one face, or every face of the box, would leave the body gone).
TEST_F(ConvertRemoval, ASourceThatCannotBeMeasuredIsLeftWhole) {
  enum class Pick { SphereFace, TwoBoxFaces, EveryBoxFace };
  struct Case {
    std::string label;
    Pick pick;
    std::vector<std::pair<std::string, FaultKind>> faults;  // on every call
    std::string reason;
  };
  const std::string uncounted = "The faces of the source bodies could not be counted; no face was removed";
  const std::vector<Case> cases = {
      {"sphere, body faces unread, unstitch kept",
       Pick::SphereFace,
       {{"BRepBody.faces", FaultKind::Empty}, {"UnstitchFeature.deleteMe", FaultKind::Empty}},
       uncounted},
      {"sphere, face body unread, unstitch kept",
       Pick::SphereFace,
       {{"BRepFace.body", FaultKind::Empty}, {"UnstitchFeature.deleteMe", FaultKind::Empty}},
       uncounted},
      {"box, body faces unread, no feature object",
       Pick::TwoBoxFaces,
       {{"BRepBody.faces", FaultKind::Empty}, {"UnstitchFeatures.add.noFeatureObject", FaultKind::Fail}},
       uncounted},
      // Not read as a solid, the box is not measured as nearly whole; the removal itself then
      // finds that it cannot count the faces, or that nothing would remain.
      {"box, not solid and body faces unread, unstitch kept",
       Pick::TwoBoxFaces,
       {{"BRepBody.isSolid", FaultKind::Empty},
        {"BRepBody.faces", FaultKind::Empty},
        {"UnstitchFeature.deleteMe", FaultKind::Empty}},
       "Unstitch removal: the source bodies of the selected faces could not be read (bodies=1 faces=0)"},
      {"box, every face, not solid, unstitch kept",
       Pick::EveryBoxFace,
       {{"BRepBody.isSolid", FaultKind::Empty}, {"UnstitchFeature.deleteMe", FaultKind::Empty}},
       "Unstitch removal: the 6 selected face(s) are every face of their source bodies; nothing was removed"},
  };
  for (const auto& c : cases) {
    use(c.pick == Pick::SphereFace ? fx::sphere() : fx::box(10, 8, 5));
    auto body = bodies_of(design)[0];
    const std::string token = body->entityToken(), name = body->name();
    const std::size_t faces = body->faces()->count();
    const auto edges_open = open_edges(body);  // the sphere's seam and poles
    Faces chosen;
    if (c.pick == Pick::TwoBoxFaces)
      chosen = {flat_face(body, 2, 5.0), flat_face(body, 0, 10.0)};
    else
      for (std::size_t i = 0; i < faces; ++i) chosen.push_back(body->faces()->item(i));
    app->ui()->clearBoxes();
    zr_vx_core::state().LAST_RUN_DAMAGED = false;
    Faults::instance().clear();
    for (const auto& [member, kind] : c.faults) Faults::instance().arm(member, kind, 1 << 30);
    convert(chosen);
    Faults::instance().clear();
    const auto after = bodies_of(design);
    const auto same =
        std::find_if(after.begin(), after.end(), [&](const Body& b) { return b->entityToken() == token; });
    if (same == after.end()) {
      ADD_FAILURE() << c.label << ": the source body is gone";
      continue;
    }
    EXPECT_EQ((*same)->name(), name) << c.label;
    EXPECT_TRUE((*same)->isSolid()) << c.label;
    EXPECT_EQ((*same)->faces()->count(), faces) << c.label;
    EXPECT_EQ(open_edges(*same), edges_open) << c.label;
    EXPECT_EQ(design->rootComponent()->features()->unstitchFeatures()->count(), 0u) << c.label;
    EXPECT_TRUE(zr_vx_core::state().LAST_RUN_DAMAGED) << c.label;
    const auto boxes = box_texts();
    ASSERT_EQ(boxes.size(), 1u) << c.label;
    EXPECT_NE(boxes[0].find("Source-face removal failed and rolled back to the source solid."), std::string::npos)
        << c.label;
    EXPECT_NE(boxes[0].find("Reason:\n" + c.reason), std::string::npos) << c.label << ": " << boxes[0];
  }
}

TEST_F(ConvertRemoval, ALostExtractionOrAStitchThatJoinsNothingDoesNotStopTheRun) {
  zrvantro::ConvertSettings legacy;
  legacy.legacy_removal = true;
  // The extraction fails for every face; the delete step still opens the box.
  use(fx::box(10, 8, 5));
  auto box = bodies_of(design)[0];
  Faults::instance().arm("OffsetFeatures.add", FaultKind::Throw, 100);
  convert({flat_face(box, 2, 5.0), flat_face(box, 0, 10.0)}, legacy);
  Faults::instance().clear();
  std::string log = log_text();
  EXPECT_NE(log.find("Fallback extract: Extract face 1 failed: injected fault: OffsetFeatures.add"), std::string::npos);
  EXPECT_NE(log.find("Outline trim + verified fallback extract/delete (primary path skipped)"), std::string::npos);
  EXPECT_NE(log.find("stitch: no detached bodies"), std::string::npos);
  EXPECT_FALSE(zr_vx_core::state().LAST_RUN_DAMAGED);
  EXPECT_FALSE(box->isSolid());
  EXPECT_TRUE(bodies_named(design, "ZR_変換元面").empty());

  // The extracted sheets are stitched by forms that all join nothing: the stitch counts as
  // failed, each such feature is deleted, and the sheets stay as hidden support.
  use(fx::box(10, 8, 5));
  box = bodies_of(design)[0];
  Faults::instance().arm("StitchFeatures.add.leavesSolid", FaultKind::Fail, 100);
  convert({flat_face(box, 2, 5.0), flat_face(box, 0, 10.0)}, legacy);
  Faults::instance().clear();
  log = log_text();
  EXPECT_NE(log.find("Detached Stitch failed: Detached surface stitch attempts failed: group 1: "), std::string::npos);
  EXPECT_NE(log.find("stitch: FAILED"), std::string::npos);
  EXPECT_EQ(design->rootComponent()->features()->stitchFeatures()->count(), 0u);
  const auto support = bodies_named(design, "ZR_変換元面");
  ASSERT_EQ(support.size(), 2u);
  for (const auto& b : support) {
    EXPECT_FALSE(b->isLightBulbOn());
    EXPECT_FALSE(b->isSelectable());
  }
  EXPECT_FALSE(zr_vx_core::state().LAST_RUN_DAMAGED);
  EXPECT_EQ(box->name(), "ZR_元面参照_001");
}

}  // namespace
