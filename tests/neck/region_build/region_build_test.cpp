// The region build's preparation, neck stage and part builds on real shapes: workbench fixtures
// and the STEP models, each cage handed to a QuadObjBuilder and read back from its OBJ file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/region/region_support.hpp"
#include "tests/support/cage_reference.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "tests/support/selected_faces.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/waist_measures.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/region/cage_handover.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/region/region_prep.hpp"
#include "platform/workbench/custom_graphics.hpp"
#include "zr_vx_core/neck/neck_confirm.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/neck/region_build.hpp"
#include "zr_vx_core/neck/region_result.hpp"
#include "zr_vx_core/shell/errors.hpp"

using namespace regiontest;
using namespace zr_vx_core;
namespace zve = zr_vantro_engine;

namespace {

class RegionBuild : public zrv_test::CleanHostTest {
 protected:
  RegionBuild() : CleanHostTest("zrv_region_build_") {}
  void SetUp() override {
    CleanHostTest::SetUp();
    log_ = zrv_test::use_private_log("zrv_region_build_");
  }
  void TearDown() override {
    std::filesystem::remove(log_);
    CleanHostTest::TearDown();
  }
  std::vector<std::string> lines() const { return zrv_test::log_entries_without_stamps(log_); }
  bool logged(const std::string& prefix) const { return count_logged(prefix) > 0; }
  std::size_t count_logged(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& l : lines())
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  RegionPrep prepare(const Faces& faces) { return _region_stage_prepare_v52(faces, RegionBuildSettings{.fit_tol_cm = 0.01}, "Region 1"); }

  std::filesystem::path log_;
};

// The face of `faces` whose bounding box reaches highest.
Ptr<platform::BRepFace> top_face(const Faces& faces) {
  Ptr<platform::BRepFace> best;
  double z = -1e300;
  for (const auto& f : faces) {
    const double lo = face_box(f).first[2];
    if (lo > z) {
      z = lo;
      best = f;
    }
  }
  return best;
}

struct BuiltCage {
  RegionPrep prep;
  RegionNeckStage neck;
  RegionPartBuilds builds;
  ObjFaceCounts obj;
  std::vector<Vec3> outline;  // the outline laid out: the region's loop, or the one selected part's
};

double polyline_distance(const Vec3& p, const std::vector<Vec3>& loop) {
  double best = 1e300;
  for (std::size_t i = 0; i < loop.size(); ++i) best = std::min(best, seg_dist(p, loop[i], loop[(i + 1) % loop.size()]));
  return best;
}

// Mean distance from the region's surface of the cage's limit surface at its vertices (explicit
// subdivision of each vertex's one ring).
double mean_limit_distance(const zve::QuadMesh& cage, const RegionPrep& prep) {
  const cage_ref::PolyMesh pm = cage_ref::from_cage(cage);
  double sum = 0.0;
  for (std::size_t v = 0; v < cage.verts.size(); ++v) {
    const Vec3 p = cage_ref::subdivision_limit(pm, static_cast<int>(v), 24);
    sum += dist(p, prep.project(p));
  }
  return sum / static_cast<double>(std::max<std::size_t>(1, cage.verts.size()));
}

}  // namespace

// Builds one region with confirm_neck_split false and the run's default settings, hands the cage
// to a QuadObjBuilder, writes and reads back its OBJ file, and checks the cage's geometry.
class RegionCageBuild : public RegionBuild {
 protected:
  // With `confirm` the neck stage asks the scripted user about a detected neck and builds the
  // parts chosen.
  BuiltCage build(const Faces& faces, const std::string& label, bool confirm = false) {
    BuiltCage b;
    b.prep = prepare(faces);
    b.neck = _region_neck_stage_v52(b.prep, confirm, {}, "Region 1");
    b.builds = _region_part_builds_v52(b.prep, b.neck.parts, b.neck.selected_indices, b.neck.split_applied,
                                       std::monostate{}, 40, 0.01, true, label);
    b.outline = b.prep.loop_pts;
    if (b.neck.split_applied && b.neck.selected_indices.size() == 1)
      b.outline = b.neck.parts.at(static_cast<std::size_t>(b.neck.selected_indices[0])).points3;
    QuadObjBuilder builder;
    const auto added = _builder_add_vantro_mesh_v52(builder, "Region_001", b.builds.mesh, 0.01, b.builds.part_ranges);
    EXPECT_EQ(added, static_cast<std::int64_t>(b.builds.mesh.quads.size()));
    const std::string path = (root / (label + ".obj")).string();
    builder.write_obj(path, "cm");
    b.obj = _verify_obj_quad_only(path);
    return b;
  }

  void check(const BuiltCage& b, const std::string& what) {
    SCOPED_TRACE(what);
    const auto& mesh = b.builds.mesh;
    ASSERT_FALSE(mesh.quads.empty());
    EXPECT_LE(mesh.quads.size(), 12000u);
    EXPECT_EQ(b.obj.faces, static_cast<std::int64_t>(mesh.quads.size()));
    EXPECT_EQ(b.obj.quad, b.obj.faces);
    const zrv_test::CageTopology t = zrv_test::cage_topology(mesh);
    EXPECT_EQ(t.nonmanifold_edges, 0);
    EXPECT_EQ(t.same_direction_edges, 0);
    EXPECT_EQ(t.boundary_loops, 1);
    EXPECT_EQ(t.coincident_vertex_pairs, 0);
    const double tol = std::max(20.0 * b.prep.mesh_tol, 1e-3);
    double worst_boundary = 0.0;
    for (int v : t.boundary_vertices) worst_boundary = std::max(worst_boundary, polyline_distance(b.builds.raw_mesh.verts[v], b.outline));
    EXPECT_LE(worst_boundary, tol);
    int inward = 0;
    double worst_off = 0.0;
    for (const auto& q : mesh.quads) {
      const Vec3& a = mesh.verts[q[0]];
      const Vec3& c = mesh.verts[q[2]];
      const Vec3& bb = mesh.verts[q[1]];
      const Vec3& d = mesh.verts[q[3]];
      const Vec3 d1{c[0] - a[0], c[1] - a[1], c[2] - a[2]}, d2{d[0] - bb[0], d[1] - bb[1], d[2] - bb[2]};
      const Vec3 n{d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
      const Vec3 mid{(a[0] + c[0]) / 2, (a[1] + c[1]) / 2, (a[2] + c[2]) / 2};
      if (dot3(n, b.prep.normal_at(mid)) <= 0.0) ++inward;
    }
    for (const Vec3& v : b.builds.raw_mesh.verts) worst_off = std::max(worst_off, dist(v, b.prep.project(v)));
    EXPECT_EQ(inward, 0);
    EXPECT_LE(worst_off, tol);
  }
};

TEST_F(RegionBuild, PreparationOfASquareFace) {
  // A 25 cm square sheet: perimeter 100, divisions 10 x 10 give density 20 and a 2.5 cm cell.
  const Faces faces = faces_of(fx::unitSquarePatch(25.0));
  ASSERT_EQ(faces.size(), 1u);
  RegionBuildSettings s;
  s.u_div = 7;
  s.v_div = 3;
  s.fit_tol_cm = 0.01;
  s.run.MIN_MESH_PITCH_CM = 0.1;
  const RegionPrep p = _region_stage_prepare_v52(faces, s, "");
  EXPECT_NEAR(p.perimeter, 100.0, 1e-6);
  EXPECT_NEAR(p.target_cell, 100.0 / (2.0 * 10.0), 1e-9);
  EXPECT_EQ(p.k_requested, 4);
  EXPECT_EQ(*p.pitch_k_cap, 125);
  EXPECT_FALSE(p.pitch_k_limited);
  EXPECT_EQ(p.domain.mode, kModeExactUV);
  EXPECT_TRUE(p.mapping);
  EXPECT_FALSE(p.expect_four_corners);
  EXPECT_FALSE(p.forced_corners);
  EXPECT_TRUE(logged("VANTRO v5.25 stage 1/6: prepare region / faces=1 / label=-"));
  EXPECT_TRUE(logged("REGION: block loop unavailable (no block analysis); densified fallback"));
  EXPECT_TRUE(logged("VANTRO v5.25 stage 1/6 complete: domain=exact UV / boundary_pts="));
  // Clamps: a maximum element of 0.5 and a minimum pitch of 1.0 give a 1.0 cm cell.
  s.run.MAX_ELEMENT_LEN_CM = 0.5;
  s.run.MIN_MESH_PITCH_CM = 1.0;
  EXPECT_NEAR(_region_stage_prepare_v52(faces, s, "").target_cell, 1.0, 1e-12);
  // The limits are the run's settings the build is given, not the dialog's record of them.
  state().run_settings.MAX_ELEMENT_LEN_CM = 0.0;
  state().run_settings.MIN_MESH_PITCH_CM = 0.0;
  EXPECT_NEAR(_region_stage_prepare_v52(faces, s, "").target_cell, 1.0, 1e-12);
  const auto blk = _tensor_loop_from_block_v1749(faces[0]);
  EXPECT_FALSE(blk.loop);
  EXPECT_EQ(blk.note, "no block analysis");
}

TEST_F(RegionBuild, TheRimsOfATubeAreNoHoles) {
  // The hole's wall of the holed box is a tube: its two loops are rims the surface leaves across
  // their plane. Capping one of them and mapping the rest as a disk folds the wall over the cap,
  // so preparation refuses the region as one without an outer perimeter and the region road
  // builds it face by face. The holes of the box's top and bottom and of the plate stay holes.
  // The bare preparation (the neck planning's outline) still answers for the tube.
  const Faces box = faces_of(fx::boxWithHole(2.0));
  const Faces wall = faces_of_type(box, platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_EQ(wall.size(), 1u);
  const RegionPerimeter tube = _region_perimeter_loop(wall, 48, 1e-7);
  ASSERT_EQ(tube.loops.size(), 2u);
  for (const auto& loop : tube.loops) EXPECT_TRUE(_loop_is_open_rim(wall, loop));

  struct Holed {
    std::string name;
    Faces faces;
  };
  std::vector<Holed> holed{{"plate", faces_of_type(faces_of(fx::plateWithHole(2.0)), platform::SurfaceTypes::PlaneSurfaceType)}};
  for (const auto& f : box)
    if (f->loops()->count() == 2) holed.push_back({"box face at z " + std::to_string(face_box(f).first[2]), {f}});
  holed.push_back({"sample_face_0", {faces_of(platform::workbench::WorkbenchDesign::fromStepFile(
                                                  step_path("face_recognition_sample_part.stp"))).at(0)}});
  ASSERT_EQ(holed.size(), 4u);
  for (const auto& h : holed) {
    SCOPED_TRACE(h.name);
    const RegionPerimeter per = _region_perimeter_loop(h.faces, 48, 1e-7);
    ASSERT_GE(per.loops.size(), 2u);
    for (const auto& loop : per.loops) EXPECT_FALSE(_loop_is_open_rim(h.faces, loop));
    EXPECT_EQ(prepare(h.faces).inner_loops.size(), per.loops.size() - 1);
  }

  // Degenerate loops are no rims.
  EXPECT_FALSE(_loop_is_open_rim(wall, {}));
  EXPECT_FALSE(_loop_is_open_rim(wall, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));

  EXPECT_EQ(_prepare_vantro_region_v52(wall, 24, 24, 48, 0.001, 0.001, 48, 48, RunSettings{}).inner_loops.size(), 1u);
  const std::size_t completed = count_logged("VANTRO v5.25 stage 1/6 complete");
  try {
    prepare(wall);
    ADD_FAILURE() << "the tube was prepared as a disk";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("open rim of a tube"), std::string::npos) << text;
    EXPECT_TRUE(_is_closed_region_no_perimeter_error(std::current_exception())) << text;
  }
  EXPECT_EQ(count_logged("VANTRO v5.25 stage 1/6 complete"), completed);
}

TEST_F(RegionBuild, TheNarrowRimOfAConeBandIsNoHole) {
  // The lever's face 32 is a full band of a 45-degree cone between the circles of radius 2 cm (at
  // z = 8.6 cm) and about 2.6 cm. Along the narrow circle the cone's normal stands at 45 degrees
  // to the circle's axis, which the normal test alone took for the inside of a hole: the region
  // build filled it with a flat lid up to 15 mm off the cone. Its surface runs away from both
  // circles, so both are rims and the band is refused as a region without an outer perimeter.
  const Faces band{faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("bm2_ec_lever-A.stp"))).at(32)};
  ASSERT_EQ(band[0]->geometry()->surfaceType(), platform::SurfaceTypes::ConeSurfaceType);
  const RegionPerimeter per = _region_perimeter_loop(band, 48, 1e-7);
  ASSERT_EQ(per.loops.size(), 2u);
  for (const auto& loop : per.loops) EXPECT_TRUE(_loop_is_open_rim(band, loop));
  try {
    prepare(band);
    ADD_FAILURE() << "the cone band was prepared as a disk";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(_is_closed_region_no_perimeter_error(std::current_exception())) << e.what();
  }
}

TEST_F(RegionBuild, TheFarRimOfAFilletRoundingATubesEndIsNoHole) {
  // The link rod's fillet 5 is a quarter torus that rounds the rod's cylinder (its outline, where
  // the surface leaves along the rod's axis) down to the end face 7 (its other loop, r = 0.625 mm,
  // where the torus lies in the end face's plane, so the normal test alone takes it for a hole).
  // Filled, the end face's disk became the cage's middle, up to 0.6 mm off the fillet. The torus
  // passes nowhere near that disk's inside: the loop ends the rod, and the fillet is refused as a
  // region without an outer perimeter. Fillet 8 with its end face 9: the bore of face 9 is a hole
  // in a plane that spans it and stays a hole, though the region's outline is the same kind of
  // rim. The moulded part's collar 7 narrows to its far rim from a loop that is no tube's rim: its
  // far rim stays a hole, filled as before.
  const Faces rod = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("linkrods.step")));
  const Faces moulded = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("trj6_k1-ec-214.stp")));
  RegionBuildSettings s;
  s.fit_tol_cm = 0.001;  // the command's default mesh tolerance, 0.01 mm
  const struct {
    const char* name;
    Faces faces;
    bool ends_the_tube;  // the inner loop
  } cases[] = {
      {"fillet 5 alone", {rod.at(5)}, true},
      {"fillet 8 and its end face 9 with its bore", {rod.at(8), rod.at(9)}, false},
      {"the moulded part's collar", {moulded.at(7)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RegionPerimeter per = _region_perimeter_loop(c.faces, s.samples_per_coedge, s.fit_tol_cm);
    ASSERT_EQ(per.loops.size(), 2u);
    EXPECT_FALSE(_loop_is_open_rim(c.faces, per.loops[1]));
    EXPECT_EQ(_loop_ends_a_rounded_tube(c.faces, per.loops[0], per.loops[1]), c.ends_the_tube);
    if (!c.ends_the_tube) {
      EXPECT_EQ(_region_stage_prepare_v52(c.faces, s, "Region 1").inner_loops.size(), 1u);
      continue;
    }
    try {
      _region_stage_prepare_v52(c.faces, s, "Region 1");
      ADD_FAILURE() << "the fillet was prepared as a disk with its end filled";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("rounded tube's end"), std::string::npos) << e.what();
      EXPECT_TRUE(_is_closed_region_no_perimeter_error(std::current_exception())) << e.what();
    }
  }
  // A loop without three points ends nothing.
  EXPECT_FALSE(_loop_ends_a_rounded_tube({rod.at(5)}, _region_perimeter_loop({rod.at(5)}, 24, 0.001).loops[0], {}));
}

TEST_F(RegionBuild, NeckDecisionsFromHandMadeRecords) {
  const RegionPrep prep = prepare(faces_of(fx::unitSquarePatch(10.0)));
  zve::NeckPreflight fired;
  fired.shape = zve::NeckPreflight::Shape::fired;
  fired.fired = true;
  zve::NeckPreflight voided;
  voided.shape = zve::NeckPreflight::Shape::void_neck;
  voided.void_ = true;
  zve::NeckPreflight quiet;
  const struct {
    std::optional<zve::NeckPreflight> record;
    std::string decision;
  } cases[] = {{fired, "prompt_disabled_whole_region"},
               {voided, "void_candidate_not_split"},
               {quiet, "not_detected"},
               {std::nullopt, "not_detected"}};
  for (const auto& c : cases) {
    const RegionNeckStage st = _region_neck_stage_v52(
        prep, false, [&](const std::vector<Vec3>&, const zve::NeckPreflightOptions&) { return c.record; });
    EXPECT_EQ(st.split_decision, c.decision);
  }
  EXPECT_TRUE(logged("VANTRO v5.25 stage 2/6 complete: no candidate"));
  // A fired record asking for confirmation shows the split box; Cancel stops before any layout,
  // after the stage-2 line.
  app->ui()->scriptAnswer(platform::DialogResults::DialogCancel);
  try {
    _region_neck_stage_v52(prep, true, [&](const std::vector<Vec3>&, const zve::NeckPreflightOptions&) {
      return std::optional<zve::NeckPreflight>(fired);
    });
    FAIL() << "no stop";
  } catch (const OperationCancelled& e) {
    EXPECT_STREQ(e.what(), "Operation cancelled at the neck-split confirmation.");
  }
  EXPECT_EQ(app->ui()->boxes().size(), 1u);
  EXPECT_TRUE(logged("VANTRO v5.25 stage 2/6 complete: {fired=True, void=None"));
  // Accepted, the split of a square finds no waist to cut and so no part of its own: the region
  // stays whole, one part over the whole outline, instead of failing.
  app->ui()->scriptAnswer(platform::DialogResults::DialogOK);
  const RegionNeckStage kept = _region_neck_stage_v52(prep, true, [&](const std::vector<Vec3>&, const zve::NeckPreflightOptions&) {
    return std::optional<zve::NeckPreflight>(fired);
  });
  EXPECT_EQ(kept.split_decision, "whole_region");
  EXPECT_FALSE(kept.split_applied);
  ASSERT_EQ(kept.parts.size(), 1u);
  EXPECT_EQ(kept.parts[0].points3.size(), prep.loop_pts.size());
  EXPECT_EQ(kept.selected_indices, (std::vector<std::int64_t>{0}));
  EXPECT_TRUE(logged("VANTRO v5.25 neck split kept the region whole: A neck was detected, but no independent"));
  // A preflight that raises is logged and counts as no candidate.
  const RegionNeckStage failed = _region_neck_stage_v52(
      prep, true, [](const std::vector<Vec3>&, const zve::NeckPreflightOptions&) -> std::optional<zve::NeckPreflight> {
        throw std::runtime_error("bad outline");
      });
  EXPECT_EQ(failed.split_decision, "not_detected");
  EXPECT_TRUE(logged("neck preflight failed; continuing without split prompt:"));
}

TEST_F(RegionBuild, RealPreflightCases) {
  // The sharp dog-bones fire; with neck fillets of radius 2 (arcs of 3.1 cm, longer than two
  // windows of the 53 cm outline) the same plate does not.
  for (const auto& design : {fx::dogBonePlate(), fx::dogBonePlateFilleted(0.0)}) {
    const RegionNeckStage sharp = _region_neck_stage_v52(prepare(faces_of(design)), false);
    ASSERT_TRUE(sharp.preflight);
    EXPECT_TRUE(sharp.neck_detected);
    EXPECT_NEAR(sharp.preflight->width, 1.0, 1e-3);
    EXPECT_EQ(sharp.split_decision, "prompt_disabled_whole_region");
  }
  const RegionNeckStage blended = _region_neck_stage_v52(prepare(faces_of(fx::dogBonePlateFilleted(2.0))), false);
  ASSERT_TRUE(blended.preflight);
  EXPECT_FALSE(blended.neck_detected);
  ASSERT_TRUE(blended.preflight->corner);
  EXPECT_EQ(blended.preflight->corner->break_point_count, 0);
  EXPECT_EQ(blended.split_decision, "not_detected");
  // Round the cylinder: the reflex corner's nearest admissible far end lies across the 20-degree
  // gap (3 cm away), while the surface path along the domain chord runs 300 degrees round: a void
  // candidate, not split and not asked about.
  const RegionNeckStage wrap = _region_neck_stage_v52(prepare(faces_of(fx::cylinderNotchedWrap())), true);
  ASSERT_TRUE(wrap.preflight);
  EXPECT_EQ(wrap.split_decision, "void_candidate_not_split");
  EXPECT_TRUE(wrap.preflight->void_);
}

TEST_F(RegionBuild, ClockwiseDomainWithAFailedLiftHasNoBreakPoint) {
  // A reversed rectangle: its exact parameters run clockwise. A corner whose lift fails takes
  // the loop's own normal, turned to the side of the surface normals, so it stays convex.
  const RegionPrep prep = prepare(faces_of(fx::reversedRectangle()));
  ASSERT_EQ(prep.domain.mode, kModeExactUV);
  ASSERT_TRUE(prep.mapping);
  EXPECT_LT(zve::polygon_signed_area2(prep.mapping->pts2), 0.0);
  const Vec2 corner = prep.mapping->pts2[0];
  const auto lift = prep.mapping->to3d;
  const zve::To3dFn failing = [&](const Vec2& q) {
    if (std::hypot(q[0] - corner[0], q[1] - corner[1]) < 0.05) throw std::runtime_error("no lift");
    return lift(q);
  };
  zve::ItemLoop loop;
  for (std::size_t i = 0; i < prep.loop_pts.size(); ++i) {
    auto it = std::make_shared<zve::LoopItem>();
    it->p3 = prep.loop_pts[i];
    it->p2 = prep.mapping->pts2[i];
    loop.push_back(it);
  }
  EXPECT_TRUE(zve::scissor_break_points_v1798(loop, failing).empty());
  zve::NeckPreflightOptions o;
  o.mapping = zve::NeckPreflightMapping{prep.mapping->pts2, failing};
  const auto r = zve::neck_preflight(prep.loop_pts, o);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->fired);
}

TEST_F(RegionCageBuild, PlanarFixturesGiveCages) {
  const struct {
    std::string name;
    Faces faces;
  } cases[] = {
      {"prism_top", {top_face(faces_of(fx::triangularPrism()))}},
      {"dog_bone", faces_of(fx::dogBonePlate())},
      {"dog_bone_blended", faces_of(fx::dogBonePlateFilleted(2.0))},
  };
  for (const auto& c : cases) {
    const BuiltCage b = build(c.faces, c.name);
    EXPECT_EQ(b.prep.domain.mode, kModeExactUV) << c.name;
    check(b, c.name);
    // On a plane the compensated limit is no farther from the face than the raw one.
    EXPECT_LE(mean_limit_distance(b.builds.mesh, b.prep), mean_limit_distance(b.builds.raw_mesh, b.prep) + 1e-9);
  }
}

namespace {

// Area of a closed planar polygon in 3-D (half the length of its Newell normal).
double polygon_area3(const std::vector<Vec3>& pts) {
  Vec3 n{0, 0, 0};
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Vec3& a = pts[i];
    const Vec3& b = pts[(i + 1) % pts.size()];
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  return 0.5 * std::sqrt(dot3(n, n));
}

}  // namespace

TEST_F(RegionCageBuild, PlanarFacesWithHolesGiveFilledCagesFacingOutward) {
  // Faces with a hole, reversed faces among them: the cage covers the face and its filled hole,
  // lies on the plane and faces out of the solid by the face's own normal (the reference normal
  // over the filled hole must not turn, or the hole's quads count as folds).
  const Faces sample = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("face_recognition_sample_part.stp")));
  const Faces box = faces_of(fx::boxWithHole(2.0));
  std::vector<std::pair<std::string, Ptr<platform::BRepFace>>> cases{{"sample_face_0", sample.at(0)}};
  for (std::size_t i = 0; i < box.size(); ++i)
    if (box[i]->loops()->count() == 2) cases.emplace_back("holed_box_face_" + std::to_string(i), box[i]);
  ASSERT_EQ(cases.size(), 3u);
  int reversed = 0;
  for (const auto& [name, face] : cases) {
    SCOPED_TRACE(name);
    reversed += face->isParamReversed() ? 1 : 0;
    ASSERT_EQ(face->geometry()->surfaceType(), platform::SurfaceTypes::PlaneSurfaceType);
    const BuiltCage b = build({face}, name);
    ASSERT_EQ(b.prep.inner_loops.size(), 1u);
    EXPECT_EQ(b.prep.domain.mode, kModeExactUV);
    check(b, name);
    const auto& mesh = b.builds.mesh;
    int against = 0;
    double off_plane = 0.0, area = 0.0;
    for (const auto& q : mesh.quads) {
      const Vec3 &a = mesh.verts[q[0]], &bb = mesh.verts[q[1]], &c = mesh.verts[q[2]], &d = mesh.verts[q[3]];
      const Vec3 d1{c[0] - a[0], c[1] - a[1], c[2] - a[2]}, d2{d[0] - bb[0], d[1] - bb[1], d[2] - bb[2]};
      const Vec3 n{d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
      const Vec3 mid{(a[0] + bb[0] + c[0] + d[0]) / 4, (a[1] + bb[1] + c[1] + d[1]) / 4, (a[2] + bb[2] + c[2] + d[2]) / 4};
      if (dot3(n, flag_outward(face, mid)) <= 0.0) ++against;
      area += 0.5 * std::sqrt(dot3(n, n));
    }
    for (const Vec3& v : b.builds.raw_mesh.verts) off_plane = std::max(off_plane, dist_to_surface(v, face));
    EXPECT_EQ(against, 0);
    EXPECT_LE(off_plane, 1e-6);
    // Holes filled: the face's area and its hole's together, up to the chords along the loops.
    const double expected = face->area() + polygon_area3(b.prep.inner_loops[0]);
    EXPECT_NEAR(area, expected, 2e-3 * expected);
    EXPECT_EQ(b.builds.part_infos.size(), 1u);
  }
  EXPECT_GE(reversed, 1);
}

namespace {

// A necked plate of the workbench with what its neck split must give: every pad a 6 x 6 lobe
// (its centre below), every neck `neck_width` wide.
struct NeckedPlate {
  std::string name;
  Ptr<platform::workbench::WorkbenchDesign> design;
  std::size_t faces;
  double area;
  double largest_lobe;
  std::vector<Vec2> lobe_centres;
  std::size_t necks;
  bool far_ends_part_way;  // the cuts end inside a straight side, not at one of its corners
};

std::vector<NeckedPlate> necked_plates() {
  return {
      {"sharp_dog_bone", fx::dogBonePlate(), 1, 78.0, 36.0, {{3, 3}, {15, 3}}, 1, false},
      {"one_sided_dog_bone", fx::dogBonePlateOneSided(), 1, 78.6, 36.6, {{3, 3}, {15.05, 3}}, 1, true},
      {"dog_bone_chain", fx::dogBoneChainSheet(), 5, 120.0, 36.0, {{3, 3}, {15, 3}, {27, 3}}, 2, false},
  };
}

double polyline_length(const std::vector<Vec3>& line) {
  double l = 0.0;
  for (std::size_t i = 1; i < line.size(); ++i) l += dist(line[i - 1], line[i]);
  return l;
}

std::vector<Vec2> xy_of(const std::vector<Vec3>& pts) {
  std::vector<Vec2> out;
  for (const Vec3& p : pts) out.push_back({p[0], p[1]});
  return out;
}

}  // namespace

TEST_F(RegionCageBuild, ConfirmedNeckSplitsOnNeckedPlates) {
  for (const NeckedPlate& c : necked_plates()) {
    SCOPED_TRACE(c.name);
    state().NECK_SPLIT_ANSWER.clear();
    state().NECK_PART_SELECTION.clear();
    state().NECK_PARTS_ALL_ANSWERED.clear();
    app->setActiveProduct(c.design);
    const Faces faces = faces_of(c.design);
    ASSERT_EQ(faces.size(), c.faces);
    const auto ui = app->ui();
    const auto graphics = platform::workbench::graphicsStoreOf(c.design);
    const std::size_t parts_expected = c.lobe_centres.size() + c.necks;
    const std::size_t inputs_before = ui->inputBoxes().size();
    // Cancel: the run stops at the confirmation and no preview is left.
    ui->scriptAnswer(platform::DialogResults::DialogCancel);
    try {
      build(faces, c.name + "_cancel", true);
      FAIL() << "no stop";
    } catch (const OperationCancelled& e) {
      EXPECT_STREQ(e.what(), "Operation cancelled at the neck-split confirmation.");
    }
    ASSERT_EQ(graphics->drawn.size(), 1u);  // the proposed cut was shown
    EXPECT_TRUE(graphics->groups.empty());
    EXPECT_EQ(ui->inputBoxes().size(), inputs_before);
    // OK, then part 1: the largest part, a pad, is built alone.
    ui->scriptInput("1");
    const BuiltCage one = build(faces, c.name + "_part1", true);
    EXPECT_EQ(one.neck.split_decision, "split_and_select");
    EXPECT_TRUE(one.neck.split_applied);
    ASSERT_EQ(one.neck.parts.size(), parts_expected);
    EXPECT_EQ(one.neck.selected_indices, (std::vector<std::int64_t>{0}));
    EXPECT_NEAR(polygon_area3(one.neck.parts[0].points3), c.largest_lobe, 1e-6);
    if (c.far_ends_part_way) {
      // The neck's corner finds its nearest admissible far end inside the plain side, between
      // two perimeter nodes: the decomposition inserts it as a node.
      ASSERT_TRUE(one.neck.preflight && one.neck.preflight->ib_point3);
      EXPECT_FALSE(one.neck.preflight->ib_exact);
      const Vec3 far = *one.neck.preflight->ib_point3;
      EXPECT_NEAR(far[1], 0.0, 1e-9);
      EXPECT_TRUE(std::fabs(far[0] - 6.0) < 1e-6 || std::fabs(far[0] - 12.0) < 1e-6) << far[0];
    }
    EXPECT_FALSE(one.builds.connected_neck_mesh);
    check(one, c.name + "_part1");
    EXPECT_TRUE(logged("VANTRO v5.25 stage 4/6: selected neck parts=[1]"));
    EXPECT_TRUE(graphics->groups.empty());
    // The parts tile the plate: their areas sum to the faces' area and every lobe lies in one
    // part, a part of its own.
    double area = 0.0, faces_area = 0.0;
    for (const auto& part : one.neck.parts) area += polygon_area3(part.points3);
    for (const auto& f : faces) faces_area += f->area();
    EXPECT_NEAR(faces_area, c.area, 1e-6);
    EXPECT_NEAR(area, c.area, 1e-6);
    std::vector<int> lobes_in_part(one.neck.parts.size(), 0);
    for (const Vec2& centre : c.lobe_centres) {
      int holders = 0;
      for (std::size_t i = 0; i < one.neck.parts.size(); ++i)
        if (zve::point_in_poly2(xy_of(one.neck.parts[i].points3), centre)) {
          ++holders;
          ++lobes_in_part[i];
        }
      EXPECT_EQ(holders, 1) << centre[0];
    }
    for (int n : lobes_in_part) EXPECT_LE(n, 1);
    // The whole build of part 1 (the confirmation reused): a partial job whose cut polylines are
    // the chords across the necks beside part 1, on its outline, each the neck's width long and
    // ending on the source perimeter; nothing runs along the perimeter.
    ui->scriptInput("1");
    const std::size_t reuses = count_logged("neck-split confirmation reused (Region 1): Yes");
    const auto [part_mesh, part] =
        _build_vantro_region_mesh_v52(faces, RegionBuildSettings{.fit_tol_cm = 0.01}, std::monostate{}, true, "Region 1");
    EXPECT_EQ(count_logged("neck-split confirmation reused (Region 1): Yes"), reuses + 1);
    EXPECT_EQ(part.method.rfind("Geometry Engine neck split / selected parts + ", 0), 0u) << part.method;
    EXPECT_EQ(part.neck_selected_indices, std::vector<std::int64_t>{1});
    EXPECT_EQ(part.neck_parts_total, static_cast<std::int64_t>(parts_expected));
    EXPECT_EQ(part.neck_seam_welds, 0);
    EXPECT_EQ(part.output_components, 1);
    EXPECT_TRUE(part.partial_selection);
    const SourceTopologyJob& job = part._source_topology_job;
    EXPECT_TRUE(job.partial);
    ASSERT_EQ(job.selected_boundaries3.size(), 1u);
    const std::vector<Vec3>& pad = job.selected_boundaries3[0];
    ASSERT_GE(job.cut_polylines3.size(), 1u);
    ASSERT_LE(job.cut_polylines3.size(), c.necks);
    for (const auto& line : job.cut_polylines3) {
      ASSERT_GE(line.size(), 2u);
      for (const Vec3& p : line) EXPECT_LE(polyline_distance(p, pad), 1e-6);
      EXPECT_NEAR(polyline_length(line), 1.0, 1e-6);
      for (const Vec3* end : {&line.front(), &line.back()}) {
        EXPECT_LE(polyline_distance(*end, job.source_boundary3), 1e-6);
        // Inside a straight side, the far end is a node the split inserted, not one of the
        // region's perimeter nodes.
        double nearest_node = 1e300;
        for (const Vec3& q : job.source_boundary3) nearest_node = std::min(nearest_node, dist(*end, q));
        if (c.far_ends_part_way && std::fabs((*end)[1]) < 1e-9) {
          EXPECT_GT(nearest_node, 1e-6);
        }
      }
      if (c.far_ends_part_way) {
        const double y_lo = std::min(line.front()[1], line.back()[1]);
        EXPECT_NEAR(y_lo, 0.0, 1e-9);  // one end on the plain bottom side
      }
    }
    EXPECT_FALSE(part_mesh.quads.empty());
    // A rebuild reuses the confirmation; "all" builds the whole plate as one connected sheet.
    const std::size_t boxes = ui->boxes().size();
    ui->scriptInput("all");
    const BuiltCage all = build(faces, c.name + "_all", true);
    EXPECT_EQ(ui->boxes().size(), boxes);
    std::vector<std::int64_t> every(parts_expected);
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::int64_t>(i);
    EXPECT_EQ(all.neck.selected_indices, every);
    EXPECT_TRUE(all.builds.connected_neck_mesh);
    check(all, c.name + "_all");
    // Another run, which asks its own part box.
    state().NECK_PARTS_ALL_ANSWERED.clear();
    ui->scriptInput("all");
    const auto [all_mesh, whole] =
        _build_vantro_region_mesh_v52(faces, RegionBuildSettings{.fit_tol_cm = 0.01}, std::monostate{}, true, "Region 1");
    EXPECT_EQ(whole.method.rfind("Geometry Engine neck split / connected conformal sheet + ", 0), 0u) << whole.method;
    EXPECT_EQ(whole.output_components, 1);
    EXPECT_EQ(whole.neck_seam_welds, static_cast<std::int64_t>(parts_expected) - 1);
    EXPECT_TRUE(whole.neck_boundary_welded);
    EXPECT_FALSE(whole.partial_selection);
    EXPECT_TRUE(whole._source_topology_job.cut_polylines3.empty());
    EXPECT_EQ(zrv_test::cage_topology(all_mesh).boundary_loops, 1);
    // A remembered "all" for this cut skips the part selection box.
    const std::string key =
        _neck_cut_cache_key_v1754(_neck_cut_preview_points_v52(all.prep, all.neck.preflight), "Region 1").text();
    state().NECK_PART_SELECTION[key] = "all";
    const std::size_t inputs = ui->inputBoxes().size();
    const RegionNeckStage cached = _region_neck_stage_v52(all.prep, true, {}, "Region 1");
    EXPECT_EQ(ui->inputBoxes().size(), inputs);
    EXPECT_EQ(cached.selected_indices, every);
    EXPECT_TRUE(logged("VANTRO v5.25 stage 4/6: all-part selection reused from the validated source split"));
    // Four bad answers stop the run after three error boxes.
    state().NECK_PART_SELECTION.clear();
    state().NECK_PARTS_ALL_ANSWERED.clear();
    for (const std::string& a : {std::to_string(parts_expected + 1), std::string("0"), std::string("x"),
                                std::string("1-99999999999")})
      ui->scriptInput(a);
    try {
      _region_neck_stage_v52(all.prep, true, {}, "Region 1");
      FAIL() << "no stop";
    } catch (const OperationCancelled& e) {
      EXPECT_EQ(std::string(e.what()), "The region number could not be validated after four attempts: "
                                       "Enter a region number from 1 to " +
                                           std::to_string(parts_expected) + ".");
    }
    EXPECT_EQ(ui->boxes().size(), boxes + 3);
    EXPECT_TRUE(graphics->groups.empty());
  }
}

TEST_F(RegionCageBuild, NineFaceTopOfTheFilletedBox) {
  // The top of the box with every edge filleted: the flat top, four edge fillets and four
  // corner blends, meshed as one region over the harmonic disk.
  const Faces all = faces_of(fx::boxAllEdgesFilleted());
  double top = -1e300;
  for (const auto& f : all) top = std::max(top, face_box(f).second[2]);
  Faces region;
  for (const auto& f : all)
    if (face_box(f).second[2] > top - 1e-6 && face_box(f).first[2] > top - 1.0 - 1e-6) region.push_back(f);
  ASSERT_EQ(region.size(), 9u);
  const BuiltCage b = build(region, "box_top");
  EXPECT_EQ(b.prep.domain.mode, kModeHarmonicDisk);
  check(b, "box_top");
  // The compensation brings the cage's limit surface nearer to the curved faces.
  ASSERT_TRUE(b.builds.compensation_infos.at(0).applied);
  const double raw = mean_limit_distance(b.builds.raw_mesh, b.prep);
  const double comp = mean_limit_distance(b.builds.mesh, b.prep);
  RecordProperty("limit_distance_raw", std::to_string(raw));
  RecordProperty("limit_distance_compensated", std::to_string(comp));
  EXPECT_LT(comp, raw);
}

TEST_F(RegionCageBuild, AcceptedNeckWithoutPartsKeepsTheSoapBoxRimWhole) {
  // Four faces of the soap box's rim (two free-form bands, a cylinder strip and a plane) pinch
  // to a neck whose cut leaves no part of its own. The accepted split keeps the region whole and
  // lays it out as one cage on the faces, where giving the region up left its fallback grid.
  const std::string model = step_path("ec_soapbox-A.stp");
  const std::vector<int> numbers{40, 42, 56, 58};
  const Faces all = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  Faces region;
  for (int n : numbers) region.push_back(all.at(static_cast<std::size_t>(n)));
  app->ui()->scriptAnswer(platform::DialogResults::DialogOK);
  const BuiltCage b = build(region, "soapbox_rim", true);
  EXPECT_TRUE(b.neck.neck_detected);
  EXPECT_EQ(b.neck.split_decision, "whole_region");
  EXPECT_FALSE(b.neck.split_applied);
  check(b, "soapbox rim");
  // Measured by the host's evaluators on the faces themselves: the cage crosses nowhere, faces
  // out of the part, and its raw vertices lie on the faces.
  const zrv_test::SelectedFaces faces(model, numbers);
  const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(b.builds.mesh, faces.probe());
  EXPECT_FALSE(on.truncated);
  EXPECT_EQ(on.crossing_pairs, 0u);
  EXPECT_EQ(on.self_crossing, 0u);
  EXPECT_EQ(on.facing_in, 0);
  // The raw cage lies on the domain's tessellation of the faces, made at the run's tolerance
  // (coarsened where the faces would need too many triangles).
  const double tolerance = std::max(b.prep.mesh_tol, b.prep.domain.stats.number("tess_tol").value_or(0.0));
  double worst = 0.0;
  for (const Vec3& v : b.builds.raw_mesh.verts) worst = std::max(worst, faces.distance_to_faces(v));
  EXPECT_LE(worst, tolerance);
}

TEST_F(RegionCageBuild, EveryFaceOfTheStepModels) {
  // Planar faces give cages; any other face a cage or an error text of the build, never a crash.
  for (const std::string model : {"face_recognition_sample_part.stp", "splinecage.stp"}) {
    const Faces faces = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path(model)));
    ASSERT_FALSE(faces.empty()) << model;
    int built = 0, refused = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      std::string what = model;
      what.append(" face ").append(std::to_string(i));
      const bool planar = faces[i]->geometry()->surfaceType() == platform::SurfaceTypes::PlaneSurfaceType;
      try {
        const BuiltCage b = build({faces[i]}, std::string("f").append(std::to_string(i)));
        check(b, what);
        ++built;
      } catch (const std::runtime_error& e) {
        if (planar) {
          RecordProperty(std::string(model).append("_planar_refused_").append(std::to_string(i)), e.what());
          std::cout << what << " (planar, " << faces[i]->loops()->count() << " loops) refused: " << e.what() << "\n";
        }
        EXPECT_FALSE(planar) << what << ": " << e.what();
        EXPECT_GT(std::string(e.what()).size(), 0u) << what;
        ++refused;
      }
    }
    EXPECT_GT(built, 0) << model;
    std::cout << model << ": " << built << " faces built, " << refused << " refused\n";
    RecordProperty(model + "_built", built);
    RecordProperty(model + "_refused", refused);
  }
}

TEST_F(RegionCageBuild, SevenLoopFaceOfAs1) {
  const auto bodies = zrv_test::bodies_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("as1_pe_203.stp")));
  ASSERT_FALSE(bodies.empty());
  const Faces faces = faces_of(bodies[0]);
  ASSERT_GT(faces.size(), 2u);
  const auto face = faces[2];
  EXPECT_EQ(face->loops()->count(), 7);
  try {
    const BuiltCage b = build({face}, "as1_0_2");
    EXPECT_EQ(b.prep.inner_loops.size(), 6u);
    check(b, "as1 0:2");
  } catch (const std::runtime_error& e) {
    EXPECT_NE(face->geometry()->surfaceType(), platform::SurfaceTypes::PlaneSurfaceType) << e.what();
  }
}

TEST_F(RegionBuild, WholeBuildOfAnUnsplitRegion) {
  const Faces faces = faces_of(fx::dogBonePlate());
  const auto [mesh, info] = _build_vantro_region_mesh_v52(faces, RegionBuildSettings{.fit_tol_cm = 0.01}, std::monostate{}, false, "Region 1");
  EXPECT_EQ(info.method, "Geometry Engine complete region + exact UV");
  EXPECT_EQ(info.engine, zve::ENGINE_VERSION);
  EXPECT_EQ(info.faces_in_region, 1);
  EXPECT_EQ(info.quads, static_cast<std::int64_t>(mesh.quads.size()));
  EXPECT_EQ(info.vertices, static_cast<std::int64_t>(mesh.verts.size()));
  EXPECT_LE(info.quads, 12000);
  EXPECT_EQ(info.quad_budget, 12000);
  EXPECT_EQ(info.part_quad_budget, std::vector<std::int64_t>{12000});
  EXPECT_TRUE(info.neck_detected);
  EXPECT_EQ(info.neck_split_decision, "prompt_disabled_whole_region");
  EXPECT_FALSE(info.neck_split_applied);
  EXPECT_EQ(info.neck_parts_total, 1);
  EXPECT_EQ(info.neck_parts_selected, 1);
  EXPECT_EQ(info.neck_selected_indices, std::vector<std::int64_t>{1});
  EXPECT_EQ(info.neck_seam_welds, 0);
  EXPECT_FALSE(info.partial_selection);
  EXPECT_EQ(info.output_components, 1);
  EXPECT_EQ(info.quality.degenerate, 0);
  EXPECT_EQ(info.quality.mixed_folds, 0);
  EXPECT_GT(info.actual_min_mesh_pitch, 0.0);
  EXPECT_TRUE(info.surface_follow_comp_requested);
  ASSERT_EQ(info.part_ranges.size(), 1u);
  EXPECT_EQ(*info.part_ranges[0].source_index, 1);
  EXPECT_EQ(*info.part_ranges[0].quad_count, info.quads);
  EXPECT_EQ(info._raw_mesh.quads.size(), mesh.quads.size());
  const SourceTopologyJob& job = info._source_topology_job;
  EXPECT_EQ(job.label, "Region 1");
  EXPECT_EQ(job.face_tokens.size(), 1u);
  EXPECT_FALSE(job.partial);
  ASSERT_EQ(job.selected_boundaries3.size(), 1u);
  EXPECT_EQ(job.selected_boundaries3[0], job.source_boundary3);
  EXPECT_TRUE(job.cut_polylines3.empty());
  ASSERT_TRUE(job.source_boundary2);
  EXPECT_EQ(job.source_boundary2->size(), job.source_boundary3.size());
  EXPECT_TRUE(logged("VANTRO v5.25 stage 5/6: density deferred to bounded build / selected_parts=1 / totalBudget=12000 / partBudgets=[12000]"));
  EXPECT_TRUE(logged("VANTRO v5.25 stage 6/6: quad build start / connectedNeckMesh=False"));
  EXPECT_TRUE(logged("VANTRO v5.25 stage 6/6 complete: assembled verts="));
  // Asking for the confirmation and cancelling stops after the neck stage, before any budget or
  // layout.
  std::filesystem::remove(log_);
  app->ui()->scriptAnswer(platform::DialogResults::DialogCancel);
  EXPECT_THROW(_build_vantro_region_mesh_v52(faces, RegionBuildSettings{.fit_tol_cm = 0.01}, std::monostate{}, true, "Region 1"),
               OperationCancelled);
  EXPECT_TRUE(logged("VANTRO v5.25 stage 2/6 complete: {fired=True"));
  EXPECT_FALSE(logged("VANTRO v5.25 stage 5/6"));
}

TEST_F(RegionBuild, WholeBuildsOfTheConfirmedNeckSplit) {
  const auto design = fx::dogBonePlate();
  app->setActiveProduct(design);
  const Faces faces = faces_of(design);
  // OK, then part 1: a partial job whose cut polylines lie on part 1's outline (a pad), across
  // the neck at x = 6 or x = 12.
  app->ui()->scriptInput("1");
  const auto [part_mesh, part] = _build_vantro_region_mesh_v52(faces, RegionBuildSettings{.fit_tol_cm = 0.01}, std::monostate{}, true, "Region 1");
  EXPECT_EQ(part.neck_split_decision, "split_and_select");
  EXPECT_TRUE(part.neck_split_applied);
  EXPECT_EQ(part.neck_selected_indices, std::vector<std::int64_t>{1});
  const SourceTopologyJob& job = part._source_topology_job;
  EXPECT_TRUE(job.partial);
  ASSERT_EQ(job.selected_boundaries3.size(), 1u);
  ASSERT_FALSE(job.cut_polylines3.empty());
  for (const auto& line : job.cut_polylines3) {
    ASSERT_GE(line.size(), 2u);
    for (const Vec3& p : line) {
      EXPECT_LE(polyline_distance(p, job.selected_boundaries3[0]), 1e-6);
      EXPECT_TRUE(std::fabs(p[0] - 6.0) < 1e-6 || std::fabs(p[0] - 12.0) < 1e-6) << p[0];
    }
  }
  EXPECT_FALSE(part_mesh.quads.empty());
  // OK (reused) then "all": one connected sheet over the whole plate.
  app->ui()->scriptInput("all");
  const auto [all_mesh, all] = _build_vantro_region_mesh_v52(faces, RegionBuildSettings{.fit_tol_cm = 0.01}, std::monostate{}, true, "Region 1");
  EXPECT_EQ(all.neck_selected_indices, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_FALSE(all._source_topology_job.partial);
  EXPECT_TRUE(all._source_topology_job.cut_polylines3.empty());
  EXPECT_EQ(zrv_test::cage_topology(all_mesh).boundary_loops, 1);
  EXPECT_TRUE(logged("neck-split confirmation reused (Region 1): Yes"));
  EXPECT_TRUE(platform::workbench::graphicsStoreOf(design)->groups.empty());
}
