// The source neck pre-split stage of a run: when it calls the pre-split, what it takes from the
// outcome, its report lines, and a whole conversion of one clicked region of a source face that
// is cut at its waist first.
#include "tests/pipeline/pipeline_fixture.hpp"

#include <fstream>
#include <sstream>

#include "platform/api/features.hpp"
#include "platform/api/split_face.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vx_core/blocks/reachability.hpp"
#include "zr_vx_core/command/execute_failure.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/neck/neck_plan_calc.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/pipeline/stages.hpp"

namespace {

using namespace pipeline_test;
namespace fx = platform::workbench::fixtures;
namespace zvc = zr_vx_core;
using platform::BRepFace;
using platform::Ptr;

class PresplitStage : public PipelineTest {
 protected:
  std::vector<Ptr<BRepFace>> top_faces() const {
    std::vector<Ptr<BRepFace>> out;
    for (const auto& f : zrv_test::faces_of(design)) {
      const auto box = f->boundingBox();
      if (std::abs(box->minPoint()->z() - 1.0) < 1e-9 && std::abs(box->maxPoint()->z() - 1.0) < 1e-9)
        out.push_back(f);
    }
    return out;
  }
  // A request for the top faces with an accepted plan and a click at `point` on the first one.
  zvc::BuildRequest clicked(const std::optional<zvc::Vec3>& point) {
    zvc::BuildRequest r;
    r.faces = top_faces();
    r.confirm_neck_split = false;
    // The dialog signs its plan with the effective edge cap, as the run does.
    const double cap = zvc::_effective_brep_edge_cap_v1760(static_cast<double>(std::max<std::int64_t>(8, r.max_face_div)),
                                                           static_cast<double>(r.tspline_quad_limit));
    r.precomputed_neck_plan = zvc::_calculate_neck_preview_plan_v1772(
        r.faces, r.u_div, r.v_div, r.samples_per_coedge, r.fit_tol_cm, r.boundary_tol_cm, r.boundary_auto_max_div, cap);
    r.precomputed_neck_plan->accepted = true;
    if (point) {
      r.neck_region_pick = std::make_shared<zvc::NeckRegionPick>();
      r.neck_region_pick->face_token = zvc::_entity_token(r.faces[0]);
      r.neck_region_pick->point = *point;
    }
    return r;
  }
  std::vector<std::string> feature_names() const {
    std::vector<std::string> out;
    auto fs = design->rootComponent()->features()->splitFaceFeatures();
    for (std::size_t i = 0; i < fs->count(); ++i) out.push_back(fs->item(i)->name());
    return out;
  }
};

TEST_F(PresplitStage, TakesTheOutcomeIntoTheRun) {
  use(fx::threeLobePrism());
  zvc::BuildRunState s(clicked(zvc::Vec3{9, 3, 1}));
  zvc::stage_setup(s);
  zvc::stage_presplit(s);
  EXPECT_EQ(s.neck_split_regions, 2);
  EXPECT_TRUE(s.partial_region_selection);
  EXPECT_TRUE(s.source_presplit_partial_selection);
  ASSERT_EQ(s.req.faces.size(), 1u);
  EXPECT_NEAR(s.req.faces[0]->area(), 32.0, 1e-3);
  ASSERT_EQ(s.report.size(), 2u);
  EXPECT_EQ(s.report[0].rfind("presplit batch: original selected faces 1 / cuts=2 / selected parts=", 0), 0u);
  EXPECT_EQ(s.report[1],
            "presplit: 2 source-side neck split(s) / partialSelection=True / fallbackNeeded=False / all cuts planned "
            "before explicit pre-run scope");
  EXPECT_NE(log_text().find(s.report[1]), std::string::npos);
}

TEST_F(PresplitStage, ReportLinesWithoutACut) {
  // A candidate left unsplit for the mesh side: the no-split line.
  use(fx::threeLobePrism());
  auto r = clicked(zvc::Vec3{9, 3, 1});
  r.precomputed_neck_plan->components[0].error = "region perimeter is degenerate";
  zvc::BuildRunState s(r);
  zvc::stage_setup(s);
  zvc::stage_presplit(s);
  EXPECT_EQ(s.neck_split_regions, 0);
  EXPECT_EQ(s.req.faces.size(), 1u);
  EXPECT_EQ(s.report, (std::vector<std::string>{"presplit: no source split completed; unresolved neck candidates "
                                                "remain enabled for mesh-side handling"}));
  // Nothing to split and nothing left over: no line at all.
  use(fx::box());
  zvc::BuildRequest plain;
  plain.faces = faces_of_body();
  plain.confirm_neck_split = true;
  zvc::BuildRunState b(plain);
  zvc::stage_setup(b);
  zvc::stage_presplit(b);
  EXPECT_TRUE(b.report.empty());
  EXPECT_EQ(b.req.faces.size(), 6u);
  EXPECT_NE(log_text().find("presplit v1.7.73 batch complete: sourceSplits=0 / existingCuts=0 / "
                            "partialSelection=False / finalSelectedFaces=6 / fallbackNeeded=False"),
            std::string::npos);
}

TEST_F(PresplitStage, SkipsAndFailures) {
  use(fx::threeLobePrism());
  // Every region converted: no cut is needed, the plan stays unused.
  auto all = clicked(std::nullopt);
  all.multi_neck_scope = "merge_all";
  zvc::BuildRunState m(all);
  zvc::stage_setup(m);
  zvc::stage_presplit(m);
  EXPECT_TRUE(feature_names().empty());
  EXPECT_TRUE(m.report.empty());
  EXPECT_EQ(m.neck_split_regions, 0);
  EXPECT_NE(log_text().find("presplit v1.7.97 skipped: scope=merge_all"), std::string::npos);
  // A stale plan fails the run with the pre-split's error, logged by the stage.
  auto stale = clicked(zvc::Vec3{3, 3, 1});
  stale.fit_tol_cm = 0.002;
  zvc::BuildRunState f(stale);
  zvc::stage_setup(f);
  EXPECT_THROW(zvc::stage_presplit(f), std::runtime_error);
  EXPECT_NE(log_text().find("source-side neck presplit failed; command transaction must be aborted:\n"),
            std::string::npos);
  EXPECT_TRUE(feature_names().empty());
}

// The OBJ file's vertices (mm).
std::vector<std::array<double, 3>> obj_vertices(const std::string& path) {
  std::vector<std::array<double, 3>> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream ss(line.substr(2));
    std::array<double, 3> v{};
    ss >> v[0] >> v[1] >> v[2];
    out.push_back(v);
  }
  return out;
}

TEST_F(PresplitStage, AClickedRegionIsCutAtItsWaistAndConvertedAlone) {
  use(fx::twoLobePrism());
  const auto top = top_faces();
  ASSERT_EQ(top.size(), 1u);
  auto r = clicked(zvc::Vec3{9, 3, 1});  // the second lobe
  ASSERT_EQ(r.precomputed_neck_plan->total_cuts, 1);
  ASSERT_EQ(r.precomputed_neck_plan->total_parts, 2);
  const zvc::BuildOutcome out = zvc::_execute_build(r);
  const auto names = feature_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.rfind("ZR Batch Split Source Face at Neck", 0) == 0; }),
            1);
  EXPECT_NE(log_text().find("presplit batch reuses accepted topology-neutral calculation: cuts=1 / parts=2 / "
                            "signatureMatch=YES"),
            std::string::npos);
  // The cage covers the second lobe only: every vertex on the top (z = 10 mm), at or beyond the
  // cut (x = 60 mm), and its boundary runs along the cut between the notch tips.
  const auto vs = obj_vertices(out.obj_path);
  ASSERT_FALSE(vs.empty());
  const double tol = 0.05;  // mm
  std::size_t on_cut = 0;
  for (const auto& v : vs) {
    EXPECT_NEAR(v[2], 10.0, tol);
    EXPECT_GE(v[0], 60.0 - tol);
    EXPECT_LE(v[0], 120.0 + tol);
    if (std::abs(v[0] - 60.0) <= tol) {
      ++on_cut;
      EXPECT_GE(v[1], 20.0 - tol);
      EXPECT_LE(v[1], 40.0 + tol);
    }
  }
  EXPECT_GE(on_cut, 2u);
}

TEST_F(PresplitStage, ARefusedSecondCutFailsTheCommandAndLeavesNothingOfTheRun) {
  // The Split Face attempts the first waist takes on a fresh prism (the first lobe needs it alone).
  use(fx::threeLobePrism());
  zvc::_execute_build(clicked(zvc::Vec3{3, 3, 1}));
  const int first_cut_adds = platform::workbench::Faults::instance().calls("SplitFaceFeatures.add");
  ASSERT_GE(first_cut_adds, 1);

  // The middle lobe needs both waists; Split Face refuses from the second waist on.
  use(fx::threeLobePrism());
  const auto top = top_faces();
  const std::string token = zvc::_entity_token(top[0]);
  const double area = top[0]->area();
  auto r = clicked(zvc::Vec3{9, 3, 1});
  platform::workbench::Faults::instance().clear();
  platform::workbench::Faults::instance().arm("SplitFaceFeatures.add", platform::workbench::FaultKind::Fail, 100000,
                                              first_cut_adds);
  std::exception_ptr error;
  try {
    zvc::_execute_build(r);
  } catch (...) {
    error = std::current_exception();
  }
  ASSERT_TRUE(error);
  zvc::state()._ui = app->ui();
  zvc::_handle_execute_failure_v1754(nullptr, error);
  ASSERT_FALSE(app->ui()->boxes().empty());
  const std::string shown = app->ui()->boxes().back().text;
  EXPECT_EQ(shown.rfind("Operation failed.", 0), 0u) << shown;
  const auto lines = zrv_test::lines_of(shown);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed cut: 2/2"), lines.end()) << shown;
  // Nothing of the run: no split feature, an empty record, the original face under its token,
  // no mesh body.
  EXPECT_TRUE(feature_names().empty());
  EXPECT_TRUE(zvc::state().SOURCE_NECK_SPLIT_FEATURES_V1775.empty());
  const auto again = zvc::_resolve_faces_from_tokens_v152(design, {token});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NEAR(again[0]->area(), area, 1e-9);
  EXPECT_EQ(design->rootComponent()->meshBodies()->count(), 0u);
}

}  // namespace
