// Runs that stop: each ends in its own message, and what the design holds afterwards.
#include "tests/pipeline/pipeline_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "platform/api/features.hpp"
#include "platform/api/split_face.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/transaction.hpp"
#include "platform/workbench/design.hpp"
#include "tests/support/cage_reference.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/region/cage_handover.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace {

using namespace pipeline_test;
namespace fx = platform::workbench::fixtures;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using zr_vx_core::BuildRequest;

class RunStops : public PipelineTest {
 protected:
  // The message of the run's stop, and that the design holds no mesh body afterwards.
  template <class E = std::runtime_error>
  std::string stop_text(BuildRequest r) {
    try {
      zr_vx_core::_execute_build(r);
    } catch (const E& e) {
      EXPECT_EQ(design->rootComponent()->meshBodies()->count(), 0u);
      return e.what();
    }
    ADD_FAILURE() << "the run did not stop";
    return {};
  }
  BuildRequest all_faces() {
    BuildRequest r;
    r.faces = faces_of_body();
    r.confirm_neck_split = false;
    return r;
  }
};

TEST_F(RunStops, ANeckSplitRequestWithoutNecksLeavesTheSourceUncut) {
  use(fx::box());
  BuildRequest r = all_faces();
  r.confirm_neck_split = true;
  const auto before = faces_of_body().size();
  zr_vx_core::BuildRunState s(r);
  zr_vx_core::stage_setup(s);
  zr_vx_core::stage_presplit(s);
  EXPECT_EQ(s.req.faces.size(), before);
  EXPECT_EQ(s.neck_split_regions, 0);
  EXPECT_EQ(design->rootComponent()->features()->splitFaceFeatures()->count(), 0u);
  EXPECT_NE(log_text().find("presplit v1.7.73 batch start [build v2.0.1] / selectedFaces=6 / candidates=0"),
            std::string::npos);
  // Scope "merge_all" never pre-splits.
  r.multi_neck_scope = "merge_all";
  zr_vx_core::BuildRunState m(r);
  zr_vx_core::stage_setup(m);
  zr_vx_core::stage_presplit(m);
  EXPECT_NE(log_text().find("presplit v1.7.97 skipped: scope=merge_all"), std::string::npos);
}

TEST_F(RunStops, WithoutABlockPlanTheRunGoesToTheRegionOrPerFaceStrategy) {
  use(fx::box());
  zr_vx_core::set_engine_load_failure_for_tests(true);  // no engine: no plan, and no region build
  // Every region build fails and each region gets its legacy grid, which needs no engine; the
  // output-cage contract does, and stops the run before the source changes.
  const std::string contract = "OBJ contract failed: geometry engine is unavailable for the self-intersection check";
  EXPECT_EQ(stop_text(all_faces()), contract);
  EXPECT_FALSE(zr_vx_core::state().BLOCK_CLEAN);
  EXPECT_NE(log_text().find("Region 1 VANTRO failed:\n"), std::string::npos);
  EXPECT_NE(log_text().find("Geometry engine import failed"), std::string::npos);
  for (int region = 1; region <= 6; ++region)
    EXPECT_NE(log_text().find("Region " + std::to_string(region) + ": LEGACY FALLBACK OK / faces=1 /"),
              std::string::npos)
        << region;
  BuildRequest per_face = all_faces();
  per_face.region_mode = false;
  EXPECT_EQ(stop_text(per_face), contract);
  EXPECT_NE(log_text().find("Face 1 VANTRO failed:\n"), std::string::npos);
  for (int face = 1; face <= 6; ++face)
    EXPECT_NE(log_text().find("Face " + std::to_string(face) + ": LEGACY FALLBACK OK / quads="), std::string::npos)
        << face;
}

TEST_F(RunStops, AFaceWithAHoleIsNoBlockAndGoesToTheRegionStrategy) {
  // The planner blocks the plate's outer loop; a cage of that block would span the hole.
  use(fx::plateWithHole());
  const zr_vx_core::BuildOutcome out = zr_vx_core::_execute_build(all_faces());
  EXPECT_FALSE(zr_vx_core::state().BLOCK_CLEAN);
  EXPECT_NE(log_text().find("selected face(s) have inner loops"), std::string::npos);
  EXPECT_NE(log_text().find("Region 1: VANTRO OK / faces=1 /"), std::string::npos);
  EXPECT_NE(out.summary.find("converted: 1 / not converted: 0"), std::string::npos) << out.summary;
  // The box with a through hole, every face selected: the top's and the bottom's holes end on
  // the selected wall, and the region build leaves each open (cut out of its filled cage and
  // ringed to the wall), built after the wall so that their rims take the wall's rim vertices. Every face converts,
  // region by region and face by face.
  use(fx::boxWithHole());
  const BuildRequest every = all_faces();
  std::vector<std::size_t> holed;
  std::size_t wall_at = 0;
  for (std::size_t i = 0; i < every.faces.size(); ++i) {
    if (every.faces[i]->loops()->count() == 2) holed.push_back(i + 1);
    if (every.faces[i]->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType) wall_at = i + 1;
  }
  ASSERT_EQ(holed.size(), 2u);
  ASSERT_GT(wall_at, 0u);
  std::size_t from = log_text().size();
  const zr_vx_core::BuildOutcome open_out = zr_vx_core::_execute_build(every);
  EXPECT_NE(open_out.summary.find("converted: 7 / not converted: 0"), std::string::npos) << open_out.summary;
  std::string log = log_text().substr(from);
  for (int region = 1; region <= 2; ++region) {
    EXPECT_NE(log.find(fmt::format("VANTRO hole rim: Region {} hole loop 2 of 2 ends on selected face(s) [{}] (run "
                                   "order); the hole would be filled across them",
                                   region, wall_at)),
              std::string::npos)
        << region;
    EXPECT_NE(log.find(fmt::format("VANTRO hole rim: Region {} hole loop 2 of 2 left open / cut quads=", region)),
              std::string::npos);
    // The holed regions are built last, after the wall.
    EXPECT_LT(log.find("Region 3 FaceFallback 1: OK"), log.find(fmt::format("Region {}: VANTRO OK", region)));
    EXPECT_NE(log.find(fmt::format("Region {}: VANTRO OK / faces=1 /", region)), std::string::npos);
  }
  EXPECT_NE(log.find("loops=2 filledHoles=0"), std::string::npos);
  EXPECT_EQ(log.find("self-intersects"), std::string::npos);
  BuildRequest per_face = all_faces();
  per_face.region_mode = false;
  from = log_text().size();
  const zr_vx_core::BuildOutcome per_face_out = zr_vx_core::_execute_build(per_face);
  EXPECT_NE(per_face_out.summary.find("converted: 7 / not converted: 0"), std::string::npos) << per_face_out.summary;
  log = log_text().substr(from);
  for (std::size_t face : holed)
    EXPECT_NE(log.find(fmt::format("VANTRO hole rim: Face {} hole loop 2 of 2 left open / cut quads=", face)),
              std::string::npos);

  // A plate with eight walled holes: every hole of the top and the bottom stays open, each ring
  // on its wall's rim vertices, and the cage is sound.
  use(fx::plateWithManyHoles(2, 4));
  BuildRequest plate = all_faces();
  from = log_text().size();
  const zr_vx_core::BuildOutcome plate_out = zr_vx_core::_execute_build(plate);
  EXPECT_NE(plate_out.summary.find("converted: 14 / not converted: 0"), std::string::npos) << plate_out.summary;
  log = log_text().substr(from);
  std::size_t opened = 0;
  for (std::size_t at = log.find(" left open / cut quads="); at != std::string::npos; at = log.find(" left open / cut quads=", at + 1))
    ++opened;
  EXPECT_EQ(opened, 16u);
  auto plate_bodies = design->rootComponent()->meshBodies();
  zr_vantro_engine::QuadMesh plate_cage;
  for (std::size_t b = 0; b < plate_bodies->count(); ++b) {
    const auto mesh = plate_bodies->item(b)->polygonMesh();
    const auto xyz = mesh->nodeCoordinatesAsDouble();
    const auto ids = mesh->quadNodeIndices();
    const int base = static_cast<int>(plate_cage.verts.size());
    for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) plate_cage.verts.push_back({xyz[i], xyz[i + 1], xyz[i + 2]});
    for (std::size_t i = 0; i + 3 < ids.size(); i += 4)
      plate_cage.quads.push_back({base + ids[i], base + ids[i + 1], base + ids[i + 2], base + ids[i + 3]});
  }
  const auto plate_faces = faces_of_body();
  const auto pairs = zrv_test::walled_pairs(plate_faces);
  EXPECT_EQ(pairs.size(), 16u);
  const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(plate_cage, plate_faces, pairs, 0.005);
  EXPECT_GT(w.quads, 0);
  EXPECT_EQ(w.in_walled_holes, 0);
  EXPECT_EQ(w.facing_in, 0);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.nonmanifold_edges, 0);
  EXPECT_EQ(w.rims_unmet, 0);
  EXPECT_EQ(w.rim_unshared, 0);
  EXPECT_LE(w.rim_worst, 0.005);

  // A hole that cannot be left open stops the run with a message naming the hole, the faces on
  // its rim and why, in the user's language: the assembly's big plate, whose hole the bore of a
  // bushing (another body) stands on, gets no ring from its cage to that rim when the bore's
  // grids take 300 cells along each edge, more round the hole than even two levels of fans take
  // on the steps of the plate's cage, however finely it is built again.
  use(platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("as1_pe_203.stp")));
  BuildRequest part_faces;
  part_faces.confirm_neck_split = false;
  part_faces.u_div = part_faces.v_div = 300;
  {
    const auto bodies = zrv_test::bodies_of(design);
    part_faces.faces.push_back(zrv_test::faces_of(bodies.at(0)).at(2));
    for (std::size_t f : {6u, 7u}) part_faces.faces.push_back(zrv_test::faces_of(bodies.at(12)).at(f));
  }
  zr_vx_core::state().LANG_SAVED = "ja";
  const std::string holed_ja = stop_text(part_faces);
  zr_vx_core::state().LANG_SAVED = "en";
  EXPECT_EQ(holed_ja.rfind("穴の縁に別の選択面がつながっている穴を開いたまま変換できません（領域", 0), 0u) << holed_ja;
  EXPECT_NE(holed_ja.find(": 穴ループ 2/7（縁の面: 2, 3）: ケージから穴の縁まで四辺形の輪をつなげない"), std::string::npos) << holed_ja;
  EXPECT_EQ(holed_ja.find("Region"), std::string::npos) << holed_ja;
  const std::string holed_en = stop_text(part_faces);
  EXPECT_NE(holed_en.find("cannot be left open (Region "), std::string::npos) << holed_en;
  EXPECT_NE(holed_en.find("Convert the face with the hole and the faces on the hole's rim separately. Processing stops"),
            std::string::npos)
      << holed_en;
  use(fx::boxWithHole());

  // The wall alone converts: one patch around the cylinder, from rim to rim.
  BuildRequest wall;
  wall.confirm_neck_split = false;
  for (const auto& f : faces_of_body())
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType) wall.faces.push_back(f);
  ASSERT_EQ(wall.faces.size(), 1u);
  const zr_vx_core::BuildOutcome wall_out = zr_vx_core::_execute_build(wall);
  EXPECT_NE(wall_out.summary.find("converted: 1 / not converted: 0"), std::string::npos) << wall_out.summary;
  auto bodies = design->rootComponent()->meshBodies();
  ASSERT_EQ(bodies->count(), 1u);
  const auto xyz = bodies->item(0)->polygonMesh()->nodeCoordinatesAsDouble();
  ASSERT_GT(xyz.size(), 0u);
  double off = 0.0, zlo = 1e9, zhi = -1e9;
  for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) {
    off = std::max(off, std::abs(std::hypot(xyz[i] - 5.0, xyz[i + 1] - 5.0) - 2.0));
    zlo = std::min(zlo, xyz[i + 2]);
    zhi = std::max(zhi, xyz[i + 2]);
  }
  // The imported cage carries the follow compensation, a few hundredths of a millimetre off the
  // surface at most; a wall mapped as a capped disk strays by centimetres.
  EXPECT_LE(off, 0.01);
  EXPECT_NEAR(zlo, 0.0, 1e-6);
  EXPECT_NEAR(zhi, 4.0, 1e-6);

  // Without the wall no selected face stands on a hole: both holes are filled as before and
  // every face converts, a region of its own.
  use(fx::boxWithHole());
  BuildRequest no_wall = all_faces();
  no_wall.faces.erase(no_wall.faces.begin() + static_cast<std::ptrdiff_t>(wall_at - 1));
  from = log_text().size();
  const zr_vx_core::BuildOutcome no_wall_out = zr_vx_core::_execute_build(no_wall);
  EXPECT_NE(no_wall_out.summary.find("converted: 6 / not converted: 0"), std::string::npos) << no_wall_out.summary;
  const std::string no_wall_log = log_text().substr(from);
  // The two holed faces are the largest regions, each with its hole filled; the sides have none.
  for (int region = 1; region <= 6; ++region) {
    const std::size_t at = no_wall_log.find(fmt::format("Region {}: VANTRO OK / faces=1 /", region));
    ASSERT_NE(at, std::string::npos) << region;
    const std::string line = no_wall_log.substr(at, no_wall_log.find('\n', at) - at);
    EXPECT_NE(line.find(region <= 2 ? "loops=2 filledHoles=1" : "loops=1 filledHoles=0"), std::string::npos) << line;
  }
  EXPECT_EQ(no_wall_log.find("VANTRO hole rim:"), std::string::npos);
}

TEST_F(RunStops, AnIrregularFaceOfAConnectedSelectionGoesToTheRegionsOrStopsFaceByFace) {
  use(fx::boxFilletedVerticalEdges());
  zr_vx_core::BuildRunState s(all_faces());
  zr_vx_core::stage_setup(s);
  zr_vx_core::stage_block_analysis(s);
  ASSERT_TRUE(s._bres);
  ASSERT_TRUE(zr_vx_core::any_edge_shared(&s._bres->edge_share));
  // The same plan with one face that did not become a block: not clean.
  zr_vx_core::state().BLOCK_CLEAN = false;
  s._bres->irregular.push_back(1);
  // With region mode on the region strategy takes the connected selection and builds every face.
  {
    zr_vx_core::BuildRunState t(all_faces());
    zr_vx_core::stage_setup(t);
    t._bres = s._bres;
    ASSERT_TRUE(t.req.region_mode);
    const std::size_t from = log_text().size();
    ASSERT_NO_THROW(zr_vx_core::stage_synchronized_blocks(t));
    EXPECT_FALSE(t.synchronized_done);
    EXPECT_TRUE(t.builder.quads.empty());
    EXPECT_NE(log_text().find("BLOCKS 5.25 1 face(s) of a connected selection are not four-sided blocks; the "
                              "selection goes to the region strategy",
                              from),
              std::string::npos);
    ASSERT_NO_THROW(zr_vx_core::stage_other_strategies(t));
    EXPECT_EQ(t.ok_faces, static_cast<std::int64_t>(t.req.faces.size()));
  }
  // With it off the per-face strategy cannot give neighbouring faces common nodes: the run stops.
  s.req.region_mode = false;
  const std::string connected =
      "A non-four-sided face remains in a connected selection. Split the detected neck or select it separately. The "
      "unsynchronized fallback was not run.";
  for (const char* lang : {"en", "ja"}) {
    zr_vx_core::state().LANG_SAVED = lang;
    try {
      zr_vx_core::stage_synchronized_blocks(s);
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string(lang) == "en" ? connected
                                          : "4辺化できない面が接続領域に残っています。くびれ分割を実行するか、対象面を分けてください。"
                                            "共有辺節点を一致できないFallbackは実行しません。");
    }
  }
  // With no edge used by two faces the plan hands over to the other strategies: here the per-face
  // one, which builds every face under a group of its own.
  zr_vx_core::state().LANG_SAVED = "en";
  zr_vx_core::SegmentMap<std::int64_t> unshared;
  for (const auto& [k, n] : s._bres->edge_share) unshared.set(k, 1);
  s._bres->edge_share = unshared;
  EXPECT_NO_THROW(zr_vx_core::stage_synchronized_blocks(s));
  EXPECT_FALSE(s.synchronized_done);
  ASSERT_NO_THROW(zr_vx_core::stage_other_strategies(s));
  EXPECT_EQ(s.ok_faces, static_cast<std::int64_t>(s.req.faces.size()));
  std::set<std::string> groups;
  for (const auto& q : s.builder.quads) groups.insert(q.first.substr(0, 8));
  EXPECT_EQ(groups.size(), s.req.faces.size());
  EXPECT_EQ(groups.count("Face_001"), 1u);
  EXPECT_EQ(s.raw_builder.quads.size(), s.builder.quads.size());
}

TEST_F(RunStops, AQuadLimitBelowThePlanStopsWithTheReachabilityText) {
  use(fx::box());
  BuildRequest r = all_faces();
  r.tspline_quad_limit = 1;  // the plan of a box has six quads
  const std::string text = stop_text<zr_vx_core::ReachabilityStop>(r);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(log_text().find("BLOCKS 5.27 v1.7.97: synchronizedPlanReady=False / faces=6"), std::string::npos);
  EXPECT_FALSE(zr_vx_core::state().BLOCK_CLEAN);
}

TEST_F(RunStops, AFailedIntervalSolveStopsWithItsMessage) {
  use(fx::box());
  zr_vx_core::BuildRunState s(all_faces());
  zr_vx_core::stage_setup(s);
  zr_vx_core::stage_presplit(s);
  zr_vx_core::stage_block_analysis(s);
  ASSERT_TRUE(s._bres);
  ASSERT_TRUE(zr_vx_core::state().BLOCK_CLEAN);
  const std::string interval =
      "No interval solution could preserve shared/opposite sides and the topology-exception solve also failed. "
      "Processing stops and the command changes are rolled back.";
  // A report that is not ok, and a plan the planner marked as failed outright. With region mode
  // off no strategy can take the selection: the run stops. With it on, the region strategy takes
  // it and builds every face.
  for (int variant = 0; variant < 2; ++variant) {
    for (bool region_mode : {false, true}) {
      SCOPED_TRACE(region_mode);
      zr_vx_core::BuildRequest r = all_faces();
      r.region_mode = region_mode;
      zr_vx_core::BuildRunState t(r);
      zr_vx_core::stage_setup(t);
      t._bres = s._bres;
      if (variant == 0) t._bres->report->ok = false;
      else t._bres->interval_solve_failed = true;
      if (!region_mode) {
        try {
          zr_vx_core::stage_synchronized_blocks(t);
          FAIL();
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string(e.what()), interval);
        }
        EXPECT_FALSE(t.synchronized_done);
        EXPECT_TRUE(t.builder.quads.empty());
        continue;
      }
      ASSERT_NO_THROW(zr_vx_core::stage_synchronized_blocks(t));
      EXPECT_FALSE(t.synchronized_done);
      EXPECT_TRUE(t.builder.quads.empty());
      EXPECT_NE(log_text().find("BLOCKS 5.25 interval solve failed; the selection goes to the region strategy"),
                std::string::npos);
      ASSERT_NO_THROW(zr_vx_core::stage_other_strategies(t));
      EXPECT_EQ(t.ok_faces, static_cast<std::int64_t>(t.req.faces.size()));
    }
  }
}

TEST_F(RunStops, NoActiveDesign) {
  app->setActiveProduct(nullptr);
  try {
    zr_vx_core::_execute_build(BuildRequest{});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Active product is not a Fusion Design.");
  }
}

TEST_F(RunStops, AFailedComponentImportLeavesNothingAfterTheRollback) {
  use(fx::box());
  platform::workbench::MeshImportSwitches::instance().merge_components = true;
  platform::workbench::DesignTransaction tx(design);
  zr_vx_core::BuildRunState s(all_faces());
  zr_vx_core::stage_setup(s);
  for (double z : {5.0, 0.0}) {
    auto sheet = cage_ref::grid_cage(4, 4, [&](int row, int col) { return zr_vantro_engine::Vec3{3.0 * col, 2.0 * row, z}; });
    zr_vx_core::_builder_add_vantro_mesh_v52(s.builder, "Sheet", sheet, 0.001);
  }
  s.ok_faces = 2;
  zr_vx_core::stage_generation_gates(s);
  zr_vx_core::stage_obj_output(s);
  // Whole import and the first component pass; the second component's import fails.
  // (The import service retries a failed plain add inside a base feature: both fail.)
  Faults::instance().arm("MeshBodies.add", FaultKind::Throw, 2, 2);
  EXPECT_THROW(zr_vx_core::stage_mesh_import(s), std::exception);
  EXPECT_EQ(design->rootComponent()->meshBodies()->count(), 0u);  // the first component's body went too
  tx.rollback();
  EXPECT_EQ(design->rootComponent()->meshBodies()->count(), 0u);

  // The same failure while the host refuses every deletion: the merged body and the first
  // component's body stay behind the stage, and the transaction's rollback takes them away.
  platform::workbench::DesignTransaction tx2(design);
  Faults::instance().clear();
  // A second cage file: the first try's per-component files are never written over.
  zr_vx_core::stage_obj_output(s);
  Faults::instance().arm("MeshBody.deleteMe", FaultKind::Throw, 100);
  Faults::instance().arm("MeshBodies.add", FaultKind::Throw, 2, 2);
  EXPECT_THROW(zr_vx_core::stage_mesh_import(s), std::exception);
  EXPECT_EQ(design->rootComponent()->meshBodies()->count(), 2u);
  Faults::instance().clear();
  tx2.rollback();
  EXPECT_EQ(design->rootComponent()->meshBodies()->count(), 0u);
  EXPECT_EQ(design->rootComponent()->features()->baseFeatures()->count(), 0u);
  EXPECT_EQ(faces_of_body().size(), 6u);
}

// The import falls back into a base feature and the host refuses to finish its edit: the import
// stops the run with its message, and the rollback leaves the design as it was, no base feature
// left in edit.
TEST_F(RunStops, ARefusedFinishOfTheBaseFeatureStopsTheImportAndRollsBack) {
  use(fx::box());
  platform::workbench::DesignTransaction tx(design);
  zr_vx_core::BuildRunState s(all_faces());
  zr_vx_core::stage_setup(s);
  auto sheet = cage_ref::grid_cage(4, 4, [&](int row, int col) {
    return zr_vantro_engine::Vec3{3.0 * col, 2.0 * row, 5.0};
  });
  zr_vx_core::_builder_add_vantro_mesh_v52(s.builder, "Sheet", sheet, 0.001);
  s.ok_faces = 1;
  zr_vx_core::stage_generation_gates(s);
  zr_vx_core::stage_obj_output(s);
  Faults::instance().arm("MeshBodies.add", FaultKind::Throw);  // the direct import
  Faults::instance().arm("BaseFeature.finishEdit", FaultKind::Fail);
  try {
    zr_vx_core::stage_mesh_import(s);
    ADD_FAILURE() << "the import did not stop";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "BaseFeature.finishEdit failed");
  }
  Faults::instance().clear();
  tx.rollback();
  EXPECT_EQ(design->rootComponent()->meshBodies()->count(), 0u);
  EXPECT_EQ(design->rootComponent()->features()->baseFeatures()->count(), 0u);
  // Nothing in edit: the design's edit object is its root component.
  EXPECT_TRUE(std::dynamic_pointer_cast<platform::Component>(design->activeEditObject()));
  EXPECT_EQ(faces_of_body().size(), 6u);
}

}  // namespace
