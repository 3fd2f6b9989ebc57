// `zrvantro convert` of a pin selected with its two cylinder halves, a closed region (a tube
// with no outer perimeter) that gets a grid per face: each half's grid runs along its four edges
// on the rim vertices of the cages beside it, so that the cages meet on shared vertices lying
// on the edges instead of the halves' chords cutting through their neighbours' denser rims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/sheet_checks.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

// The command that converts every face of the model at `model`, every region answered.
std::string whole_conversion(const std::string& model) {
  return "convert '" + model + "' --faces all --all-regions --output obj --quiet --language en";
}

// Face positions 0 to n - 1: every face of a one-body model of n faces.
std::vector<int> first_faces(int n) {
  std::vector<int> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = i;
  return out;
}

struct ClosedRegionCase {
  const char* select;      // --faces of as1_pe_203
  int body;
  std::vector<int> faces;  // the same faces, numbered within the body
  int fallback_faces;      // faces of closed regions whose grids take the rims beside them
  // Every rim vertex shared: false where a cage built finer to open its hole lays its other rim
  // vertices on the chords of the cage beside it (vertices of its own that touch that cage's
  // quads' sides, which the output check accepts and the measure here counts as touching).
  bool exact_rims;
};

// Bodies 2 and 4 of the assembly are pins: a shaft (two cylinder halves, R = 12.7 cm) capped by a
// disk, a head (two cylinder halves) capped by a disk, and the shoulder between them, a ring whose
// hole the shaft's halves stand on. Each pair of halves is a closed region.
TEST(ZrvantroClosedRegionRims, ThePinsCylinderHalvesMeetTheCagesBesideThemOnSharedRimVertices) {
  const std::vector<ClosedRegionCase> cases = {
      // The whole pin: every face of both tubes has cages beside it on both rims and its seams;
      // the shoulder's ring meets the shaft's denser rim three steps to one of its own.
      {"4:0-6", 4, {0, 1, 2, 3, 4, 5, 6}, 4, true},
      // The shaft's halves with the shoulder (its hole open on their rim, its ring built after
      // them) and the head's far disk, which touches none of them: the second half takes the
      // first one's seams, and the ring takes both halves' vertices.
      {"2:1-3,2:6", 2, {1, 2, 3, 6}, 2, true},
  };
  const std::string model = zrv_test::step_model_path("as1_pe_203.stp");
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  for (const ClosedRegionCase& c : cases) {
    SCOPED_TRACE(c.select);
    const auto body = zrv_test::faces_of(zrv_test::bodies_of(design).at(static_cast<std::size_t>(c.body)));
    const PrivateRun run(
        fmt::format("convert '{}' --faces {} --all-regions --output obj --quiet --language en", model, c.select));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    std::size_t taken = 0;
    const std::string method = "method=four-edge grid on the rim vertices of the cages beside it";
    for (std::size_t at = run.at(method); at != std::string::npos; at = run.at(method, at + 1)) ++taken;
    // Each face's OK line is both reported and logged.
    EXPECT_EQ(taken, 2u * static_cast<std::size_t>(c.fallback_faces)) << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_GT(counts.quad, 0);
    EXPECT_EQ(counts.tri + counts.other, 0);

    std::vector<platform::Ptr<platform::BRepFace>> faces;
    for (int f : c.faces) faces.push_back(body.at(static_cast<std::size_t>(f)));
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t a = 0; a < faces.size(); ++a)
      for (std::size_t b = a + 1; b < faces.size(); ++b)
        if (!zrv_test::shared_edges(faces[a], faces[b]).empty()) pairs.emplace_back(a, b);
    ASSERT_FALSE(pairs.empty());
    const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(quad_mesh_of(obj), faces, pairs, 0.005, true);
    EXPECT_EQ(w.crossings, 0);
    if (c.exact_rims) {
      EXPECT_EQ(w.touching, 0);
    } else {
      EXPECT_TRUE(run.logged("more vertices on the chords of the cages on them")) << run.log;
    }
    EXPECT_EQ(w.facing_in, 0);
    EXPECT_EQ(w.nonmanifold_edges, 0);
    EXPECT_EQ(w.in_walled_holes, 0);
    EXPECT_EQ(w.rims_unmet, 0);
    // Both cages use the vertices along every shared edge, on the edge; only where a cage beside
    // a half has no vertex at the half's corner does one cage keep a vertex of its own there.
    EXPECT_GE(w.rim_vertices, 24 * static_cast<int>(pairs.size()));
    if (c.exact_rims) {
      EXPECT_LE(w.rim_unshared, 2 * static_cast<int>(pairs.size()));
    }
    EXPECT_LE(w.rim_worst, 0.005);
  }
}

}  // namespace

namespace {

// A box with every edge filleted is one closed smooth region, built a patch per face. Each patch
// used to be laid on its own perimeter, cut into four quarters of equal length wherever its
// corners were: the patches divided each edge they share their own way and met along every
// edge in T-junctions and gaps (2,496 open edges once coincident vertices merge, 26 pieces).
// A face of four edges is now laid on them, and a sphere corner of three edges as three grids
// from its edges' middles to its centre, each taking the rim vertices of the patches built
// before it: the patches meet vertex for vertex along every edge, and the closed body is one
// sheet with no open edge. The cage stays sound and on the faces.
TEST(ZrvantroClosedRegionRims, AFilletedBoxsPatchesMeetVertexForVertexAsOneClosedSheet) {
  const std::string model = zrv_test::step_model_path("box_filleted.stp");
  const PrivateRun run(whole_conversion(model));
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("four-edge grid on the rim vertices of the cages beside it")) << run.log;
  EXPECT_TRUE(run.logged("three-edge face as three grids from its edges' middles to its centre")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zrv_test::SelectedFaces faces(model, first_faces(26));
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_sound_cage(obj, cage, faces);
  EXPECT_EQ(zrv_test::quad_components(cage), 1u);
  EXPECT_EQ(zrv_test::open_edges_after_weld(cage, 1e-5).size(), 0u);
}

}  // namespace

namespace {

// Two filleted parts, each one closed smooth region with a holed face: a box with a bore through
// it, whose top and bottom faces have the bore's hole, and a base with a boss, whose top face has
// the boss's fillet on its hole. A holed face's patch spans its outer loop and fills its hole
// across the faces standing on it, so the region's patches crossed, and every face of it was
// built alone instead, each dividing its edges its own way: the bored box in 9 pieces with 156
// open edges once coincident vertices merge, the base in 7 with 2,086. The faces without holes
// now keep their patches laid on their edges (the boss's end, a disk of one edge, on four sides
// taking the rim vertices of its fillet's patch), and the holed faces are built after them, each
// as it converts alone, their outer rims taking the patches' vertices and their holes left open
// on the faces standing on them. Each part is one sheet and each hole is met on shared vertices
// only. The base is closed; on the box what stays open lies along a holed face's outer rim,
// where its cage could not take every vertex of the fillets' denser patches.
TEST(ZrvantroClosedRegionRims, AClosedRegionsHoledFacesAreBuiltLastOnTheRimsOfThePatchesRoundThem) {
  struct HoledCase {
    const char* model;
    int faces;
    bool closed;  // no open edge at all
  };
  const std::vector<HoledCase> cases = {{"box_hole_filleted.stp", 29, false}, {"base_boss_filleted.stp", 30, true}};
  for (const HoledCase& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string model = zrv_test::step_model_path(c.model);
    const PrivateRun run(whole_conversion(model));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged("rung 7 its holed faces last: kept")) << run.log;
    if (c.closed) {
      EXPECT_TRUE(run.logged("round face as a grid of four sides on the rim vertices")) << run.log;
    }
    const std::string obj = line_after(run.r.out, "OBJ: ");
    ASSERT_FALSE(obj.empty()) << run.r.out;
    const zrv_test::SelectedFaces faces(model, first_faces(c.faces));
    const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
    cli_test::expect_sound_cage(obj, cage, faces);
    EXPECT_EQ(zrv_test::quad_components(cage), 1u);
    zrv_test::expect_walled_holes_open_on_shared_rims(cage, faces.faces(), 0.001);

    // The outer loops' edges of the holed faces.
    std::vector<platform::Ptr<platform::BRepEdge>> holed_rims;
    for (const auto& face : faces.faces()) {
      const auto loops = face->loops();
      if (!loops || loops->count() < 2) continue;
      for (std::size_t l = 0; l < loops->count(); ++l) {
        const auto loop = loops->item(l);
        if (!loop || !loop->isOuter()) continue;
        const auto edges = loop->edges();
        for (std::size_t e = 0; edges && e < edges->count(); ++e) holed_rims.push_back(edges->item(e));
      }
    }
    ASSERT_FALSE(holed_rims.empty());
    const auto on_holed_rim = [&](const zr_vantro_engine::Vec3& p) {
      return std::any_of(holed_rims.begin(), holed_rims.end(),
                         [&](const auto& e) { return zrv_test::distance_to_edge(e, p) <= 1e-3; });
    };
    const std::vector<zrv_test::CageEdge> open = zrv_test::open_edges_after_weld(cage, 1e-5);
    if (c.closed) {
      EXPECT_EQ(open.size(), 0u);
    }
    for (const zrv_test::CageEdge& e : open)
      EXPECT_TRUE(on_holed_rim(e[0]) && on_holed_rim(e[1]))
          << fmt::format("open edge ({:.4f} {:.4f} {:.4f}) - ({:.4f} {:.4f} {:.4f})", e[0][0], e[0][1], e[0][2],
                         e[1][0], e[1][1], e[1][2]);
  }
}

}  // namespace

namespace {

// A stepped shaft with every edge filleted is one closed smooth region. Its big cylinder's patch
// is its parameter lattice, 34 columns round; the fillet beside it wraps round too, but its
// perimeter grid (a side along each rim, one along its seam each way) lay clear of itself and was
// kept, dividing the rim it shares with the cylinder 24 ways: 84 open edges along that rim once
// coincident vertices merge. A wrapped face that a cage built before it rings all the way round
// now takes its lattice on that cage's rim points, and the fillet meets the cylinder, and the end
// disk on its other rim, vertex for vertex.
TEST(ZrvantroClosedRegionRims, AWrappedFaceRingedByACageBeforeItTakesItsLatticeOnThatCagesRim) {
  const std::string model = zrv_test::step_model_path("shaft_stepped_filleted.stp");
  const PrivateRun run(whole_conversion(model));
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("the face wraps round and a cage beside it rings it")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zrv_test::SelectedFaces faces(model, first_faces(9));
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_sound_cage(obj, cage, faces);
  // The big cylinder (face 0), its fillet at the shaft's end (face 1) and the end disk (face 3).
  const auto& f = faces.faces();
  std::vector<platform::Ptr<platform::BRepEdge>> rims = zrv_test::shared_edges(f.at(0), f.at(1));
  for (const auto& e : zrv_test::shared_edges(f.at(1), f.at(3))) rims.push_back(e);
  ASSERT_EQ(rims.size(), 2u);
  for (const zrv_test::CageEdge& open : zrv_test::open_edges_after_weld(cage, 1e-5))
    for (const auto& rim : rims)
      EXPECT_FALSE(zrv_test::distance_to_edge(rim, open[0]) <= 1e-3 && zrv_test::distance_to_edge(rim, open[1]) <= 1e-3)
          << fmt::format("open edge ({:.4f} {:.4f} {:.4f}) - ({:.4f} {:.4f} {:.4f}) on the fillet's rim", open[0][0],
                         open[0][1], open[0][2], open[1][0], open[1][1], open[1][2]);
}

}  // namespace

namespace {

// A pin ending in a hemisphere: the cylinder and the hemisphere are one smooth region, built face
// by face, 64 cells round the cylinder; the flat end, a disk of one edge, is a region of its own
// built after it. The disk's cage, laid finer until it kept clear of the cylinder's, took all 64
// of the cylinder's rim vertices and kept 56 of its own between them, and no grid of its face on
// those rim vertices was found: the grids on the cages' rims ran round four edges only, and 104
// open edges lay along the disk's rim once coincident vertices merged. A round face is now laid
// as a grid of four sides on the rim vertices there, and the disk meets the cylinder vertex for
// vertex.
TEST(ZrvantroClosedRegionRims, ADiskBuiltAfterTheWallRoundItMeetsItVertexForVertex) {
  const std::string model = zrv_test::step_model_path("pin_spherical_end.stp");
  const PrivateRun run(whole_conversion(model));
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("as grids of its faces on their rim vertices: kept, 0 of its own")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zrv_test::SelectedFaces faces(model, first_faces(3));
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_sound_cage(obj, cage, faces);
  // The cylinder (face 0) and the disk (face 2).
  const std::vector<platform::Ptr<platform::BRepEdge>> rim =
      zrv_test::shared_edges(faces.faces().at(0), faces.faces().at(2));
  ASSERT_EQ(rim.size(), 1u);
  for (const zrv_test::CageEdge& open : zrv_test::open_edges_after_weld(cage, 1e-5))
    EXPECT_FALSE(zrv_test::distance_to_edge(rim.front(), open[0]) <= 1e-3 &&
                 zrv_test::distance_to_edge(rim.front(), open[1]) <= 1e-3)
        << fmt::format("open edge ({:.4f} {:.4f} {:.4f}) - ({:.4f} {:.4f} {:.4f}) on the disk's rim", open[0][0],
                       open[0][1], open[0][2], open[1][0], open[1][1], open[1][2]);
}

}  // namespace

namespace {

// Wrapped faces of one closed smooth region built face by face, each after the cages on both its
// rims, laid as their fallback grids:
// - a shaft with a closed keyway pocket in its side, every edge filleted: the shaft's wall, holed
//   by the pocket and built last, overlaps itself at its seam and was laid as its parameter
//   lattice 30 columns round, while the end fillets on its two rims were laid 48 round; its rims
//   crossed theirs, were drawn in off them, and 96 edges along them stayed open once coincident
//   vertices merged, the region in three sheets. Its lattice now takes the rim points of the
//   cages that ring it, as a closed region's patch does;
// - a knob, a sphere on a cylinder, every edge filleted: the fillet at the cylinder's foot lies
//   between the cylinder's cage, 64 columns round, and the end disk's, 12 round; its lattice took
//   neither and was drawn in off both, 180 edges open along its rims and the region in four
//   sheets. It is now a band going over from one count to the other on both rims.
// Each converts to a sound cage, in no more sheets than noted, no edge open along those rims.
TEST(ZrvantroClosedRegionRims, AWrappedFaceBuiltAfterTheCagesOnItsRimsMeetsThemVertexForVertex) {
  struct RimsCase {
    const char* model;
    int faces;
    std::vector<std::pair<std::size_t, std::size_t>> rims;  // faces meeting on the rims checked
    std::size_t sheets_at_most;
  };
  const std::vector<RimsCase> cases = {
      // The shaft's wall (face 0) and the fillets round its two ends (faces 1 and 2).
      {"shaft_keyway_filleted.stp", 30, {{0, 1}, {0, 2}}, 1},
      // The foot's fillet (face 1), the cylinder (face 0) and the end disk (face 3); the sphere's
      // cap keeps rim vertices of its own along its fillet.
      {"knob_filleted.stp", 5, {{1, 0}, {1, 3}}, 2}};
  for (const RimsCase& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string model = zrv_test::step_model_path(c.model);
    const PrivateRun run(whole_conversion(model));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged("VANTRO grouping: groups=1 ")) << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    ASSERT_FALSE(obj.empty()) << run.r.out;
    const zrv_test::SelectedFaces faces(model, first_faces(c.faces));
    const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
    cli_test::expect_sound_cage(obj, cage, faces);
    EXPECT_LE(zrv_test::quad_components(cage), c.sheets_at_most);
    const auto& f = faces.faces();
    std::vector<platform::Ptr<platform::BRepEdge>> rims;
    for (const auto& [a, b] : c.rims)
      for (const auto& e : zrv_test::shared_edges(f.at(a), f.at(b))) rims.push_back(e);
    ASSERT_EQ(rims.size(), c.rims.size());
    for (const zrv_test::CageEdge& open : zrv_test::open_edges_after_weld(cage, 1e-5))
      for (const auto& rim : rims)
        EXPECT_FALSE(zrv_test::distance_to_edge(rim, open[0]) <= 1e-3 &&
                     zrv_test::distance_to_edge(rim, open[1]) <= 1e-3)
            << fmt::format("open edge ({:.4f} {:.4f} {:.4f}) - ({:.4f} {:.4f} {:.4f}) on a rim of the wrapped face",
                           open[0][0], open[0][1], open[0][2], open[1][0], open[1][1], open[1][2]);
  }
}

}  // namespace

namespace {

// A block with every edge filleted and a hole drilled through the fillet of a top edge: the
// block's faces are one smooth region whose own build gives way, built face by face. A face that
// kept clear of the cages built round it kept its own cage there, on rim vertices of its own, and
// its corners, spheres of three edges where three fillets meet, had no grid of four sides to lay
// on those cages' rim vertices: 888 edges stayed open once coincident vertices merged, along the
// corners among them. Each face of a region built face by face now meets the cages built before
// it on their rim vertices, a corner as the three grids of its corners laid on them: the part
// converts to a sound cage, one sheet per smooth region, and no edge stays open along the
// corners laid so.
TEST(ZrvantroClosedRegionRims, AFaceOfARegionBuiltFaceByFaceMeetsTheCagesRoundItOnTheirRimVertices) {
  struct FaceByFaceCase {
    const char* model;
    int faces;
    std::size_t regions;
    std::vector<std::size_t> met;  // faces meeting every cage round them on its rim vertices
  };
  const std::vector<FaceByFaceCase> cases = {
      // The corners laid among the fillets round them (the two others keep cages of their own).
      {"block_hole_through_fillet.stp", 27, 2, {5, 6, 8, 12, 23, 26}}};
  for (const FaceByFaceCase& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string model = zrv_test::step_model_path(c.model);
    const PrivateRun run(whole_conversion(model));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged(fmt::format("VANTRO grouping: groups={} ", c.regions))) << run.log;
    EXPECT_TRUE(run.logged("rung 2 faces one by one: kept")) << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    ASSERT_FALSE(obj.empty()) << run.r.out;
    const zrv_test::SelectedFaces faces(model, first_faces(c.faces));
    const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
    cli_test::expect_sound_cage(obj, cage, faces);
    EXPECT_EQ(zrv_test::quad_components(cage), c.regions);
    std::vector<platform::Ptr<platform::BRepEdge>> rims;
    for (const std::size_t f : c.met) {
      const auto edges = faces.faces().at(f)->edges();
      ASSERT_TRUE(edges);
      for (std::size_t e = 0; e < edges->count(); ++e)
        if (const auto edge = edges->item(e)) rims.push_back(edge);
    }
    for (const zrv_test::CageEdge& open : zrv_test::open_edges_after_weld(cage, 1e-5))
      for (const auto& rim : rims)
        EXPECT_FALSE(zrv_test::distance_to_edge(rim, open[0]) <= 1e-3 &&
                     zrv_test::distance_to_edge(rim, open[1]) <= 1e-3)
            << fmt::format("open edge ({:.4f} {:.4f} {:.4f}) - ({:.4f} {:.4f} {:.4f}) on an edge of a face laid on "
                           "the rim vertices round it",
                           open[0][0], open[0][1], open[0][2], open[1][0], open[1][1], open[1][2]);
  }
}

}  // namespace

namespace {

// Whole parts whose regions gave way before, now each one sheet per smooth region meeting its
// neighbours on every rim vertex: a plate whose bore's edge lies 1.5 mm from its side (a walled
// hole about a cell from the rim), a filleted pipe, each of its walls a tube between two
// fillets, and a cube with two bores crossing at its middle, the one's wall holed by the
// other's two halves (one hole across its seam), each half a tube whose far rim is a saddle
// and whose seam its patch must close; a dome with a bore, whose wall is a lattice on the rims
// beside it; turned parts, whose cones lie between rims divided with different counts, whose
// flat shoulders are narrower than a cell, and whose first wall built no cage rings yet; a
// stepped shaft with every edge filleted; a drum with a bored boss on its side and a pipe
// with a branch, each with a wall standing on a window across another wall's seam; and a
// housing block whose faces of very different sizes divide the edges they share alike; and an
// open box shelled to thin walls, its inner walls standing on the rim face's hole. Each
// converts to a sound cage on its faces, in as many pieces as the run's grouping finds smooth
// regions, its walled holes open on shared rims, and, being a closed body, with no open edge
// once coincident vertices merge.
TEST(ZrvantroClosedRegionRims, WholePartsAreOneSheetPerSmoothRegionMeetingOnEveryRimVertex) {
  struct WholeCase {
    const char* model;
    int faces;
    std::size_t regions;
  };
  const std::vector<WholeCase> cases = {
      {"plate_hole_near_edge.stp", 7, 7}, {"pipe_filleted.stp", 8, 1}, {"block_cross_holes.stp", 9, 9},
      {"dome_hole.stp", 3, 3},        {"turned_narrow_shoulder.stp", 7, 7}, {"turned_hub_chamfers.stp", 8, 8},
      {"turned_bushing.stp", 9, 9},   {"shaft_stepped_filleted.stp", 9, 1},
      // Three bores crossing: each stub ends on the saddle it shares with the other two, and the
      // stubs built after it take its rim vertices there.
      {"cube_three_bores.stp", 12, 12},
      // A wall standing on a window across another wall's seam: its two rims, the window's
      // saddle and the circle of its end face, ringed with different counts by the cages on them.
      {"cylinder_side_boss_bored.stp", 7, 7}, {"pipe_tee.stp", 7, 7},
      // A washer filleted all round: each flat ring's own cage is denser along its outer rim
      // than the fillet's patch beside it, and is built again coarser to take that patch's
      // vertices there rather than lay its own on their chords.
      {"washer_filleted.stp", 8, 1},
      // A hole drilled out through a fillet: the bottom's rim takes vertices the walls have and
      // it lacks on opposite sides, each cut across the bottom ending on another such vertex
      // rather than where the bottom's rim lies across from it.
      {"block_hole_in_fillet_edge.stp", 11, 3},
      // A square nut: its sides' cages divide the long and short edges with different counts,
      // while each holed face's layout has as many cells along every side; built coarser, it
      // takes all their rim vertices rather than keep one of its own in the middle of each edge.
      {"as1_motor_body18.stp", 8, 7},
      // A block with a blind hole, every edge filleted: the top's cage crosses the fillets' patches
      // round it as built and opens its hole in a finer cage, whose outer rim is then denser than
      // those patches; it is built again coarser to take their vertices there rather than keep its
      // own between them.
      {"block_blind_hole_filleted.stp", 30, 1},
      // A housing block with a filleted pocket, bosses and holes: its large flat faces build
      // coarser cells than the small ones beside them, and each sheet divided the edges it shares
      // its own way; the selection is built again with one cell over it, and its sheets divide
      // each shared edge alike.
      {"housing_pocket_bosses.stp", 39, 23},
      // An open box shelled to thin walls: the inner walls, walls of the rim face's hole, are
      // built after the floor and divide their sides their own way; laid as grids on the rim
      // vertices of the cages built before them, they take the floor's and one another's.
      {"box_shelled.stp", 11, 11}};
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string model = zrv_test::step_model_path(c.model);
    const PrivateRun run(whole_conversion(model));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged(fmt::format("VANTRO grouping: groups={} ", c.regions))) << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    ASSERT_FALSE(obj.empty()) << run.r.out;
    const zrv_test::SelectedFaces faces(model, first_faces(c.faces));
    const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
    cli_test::expect_sound_cage(obj, cage, faces);
    EXPECT_EQ(zrv_test::quad_components(cage), c.regions);
    if (!zrv_test::walled_pairs(faces.faces()).empty())
      zrv_test::expect_walled_holes_open_on_shared_rims(cage, faces.faces(), 0.001);
    EXPECT_EQ(zrv_test::open_edges_after_weld(cage, 1e-5).size(), 0u);
  }
}

// An L bracket whose two holed faces are split at the necks between their holes and their edges:
// its large flat faces and the narrow ends beside them divide the edges they share each their own
// way, and the first build is open along 132 edges once coincident vertices merge. The selection
// is built again with one cell over it, its split regions cut again where the first build's
// answers hold, no neck box asked twice: it is kept, a sound cage a sheet per smooth region,
// open along fewer edges.
TEST(ZrvantroClosedRegionRims, APartSplitAtNecksIsBuiltAgainWithOneCellItsNeckBoxesAskedOnce) {
  const std::string model = zrv_test::step_model_path("l_bracket_two_holes.stp");
  const PrivateRun run(whole_conversion(model) + " --all-parts");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("VANTRO even cells: built with cells of 1mm at most over the selection")) << run.log;
  // Each neck's box once, though both builds cut both necks.
  for (const char* label : {"Region 5", "Region 6"}) {
    const std::string box = fmt::format("box: ZR Vantro - Neck Split [v2.0.1]\n  | {}\n", label);
    const std::size_t first = run.r.out.find(box);
    EXPECT_NE(first, std::string::npos) << run.r.out;
    EXPECT_EQ(run.r.out.find(box, first + 1), std::string::npos) << run.r.out;
  }
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zrv_test::SelectedFaces faces(model, first_faces(16));
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_sound_cage(obj, cage, faces);
  EXPECT_EQ(zrv_test::quad_components(cage), 10u);
  EXPECT_LT(zrv_test::open_edges_after_weld(cage, 1e-5).size(), 132u);
}

// A half drum lying on its flat side with a rib standing across it: the rib's foot parts the
// drum's curved face into two halves, each running on under the rib between the flat ends, and
// the two make one smooth region, built face by face after the flat faces round it. The first
// half, built with rims coarser than those of the rib's two sides beside it, takes a vertex at
// each of their rim vertices, its quads cut across it from there: converted whole, it is a sound
// cage on its faces, a sheet for each smooth region, and no edge along those it shares with the
// rib's sides stays open once coincident vertices merge.
TEST(ZrvantroClosedRegionRims, AHalfDrumsCurvedFaceBuiltAloneMeetsTheRibsSidesOnEveryRimVertex) {
  const std::string model = zrv_test::step_model_path("half_drum_rib.stp");
  const PrivateRun run(whole_conversion(model) + " --all-parts");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("VANTRO grouping: groups=11 ")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zrv_test::SelectedFaces faces(model, first_faces(12));
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_sound_cage(obj, cage, faces);
  EXPECT_EQ(zrv_test::quad_components(cage), 11u);
  // Face 4, the first half; faces 0 and 8, the rib's sides.
  const auto& f = faces.faces();
  std::vector<platform::Ptr<platform::BRepEdge>> beside_rib;
  for (const std::size_t side : {0u, 8u})
    for (const auto& [key, use] : zrv_test::edge_uses({f[4], f[side]}))
      if (use.faces.size() == 2) beside_rib.push_back(use.edge);
  ASSERT_FALSE(beside_rib.empty());
  const zrv_test::OffOutline o = zrv_test::open_edges_off_outline(zrv_test::open_edges_after_weld(cage, 1e-5),
                                                                  zrv_test::OutlineProbe(beside_rib), 4e-3);
  EXPECT_EQ(o.open - o.off, 0u) << "open edges along the rib's sides";
}

// A pipe with a branch standing on it, whose holes in the pipe's outer and inner walls lie across
// their seams, in the kernel's outer loops (the conversion stopped with the inner wall's lattice
// run through the branch's bore). Converted whole, it is a sound cage on its faces, each of its
// seven faces a sheet of its own; the pipe's walls lay the branch's holes as windows of their
// own before the branch's walls are built, whose strips take the windows' rim vertices (the
// outer one too, though the flat ring on the branch's end lies on its other rim: that ring is
// built again last, on the strip's rim), so that once coincident vertices merge no edge along
// either saddle where the walls meet, or along the walls' seams, stays open.
TEST(ZrvantroClosedRegionRims, APipesBranchAcrossItsWallsSeamsConvertsWholeItsWallsMeetingVertexForVertex) {
  const std::string model = zrv_test::step_model_path("pipe_tee.stp");
  const PrivateRun run(whole_conversion(model));
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zrv_test::SelectedFaces faces(model, first_faces(7));
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_sound_cage(obj, cage, faces);
  EXPECT_EQ(zrv_test::quad_components(cage), 7u);
  const std::vector<zrv_test::CageEdge> open = zrv_test::open_edges_after_weld(cage, 1e-5);
  struct Walls {
    const char* which;
    std::size_t pipe, branch;
  };
  for (const Walls& w : {Walls{"outer walls", 0, 1}, Walls{"bores", 5, 6}}) {
    SCOPED_TRACE(w.which);
    // The saddle the two walls share and the seams each uses twice; an open edge on them
    // within the run's rim tolerance (four fit tolerances).
    std::vector<platform::Ptr<platform::BRepEdge>> shared;
    for (const auto& [key, use] : zrv_test::edge_uses({faces.faces()[w.pipe], faces.faces()[w.branch]}))
      if (use.faces.size() == 2) shared.push_back(use.edge);
    ASSERT_FALSE(shared.empty());
    const zrv_test::OffOutline o = zrv_test::open_edges_off_outline(open, zrv_test::OutlineProbe(shared), 4e-3);
    EXPECT_EQ(o.open - o.off, 0u) << "open edges along the saddle of the two walls or their seams";
  }
}

// A tube 30 mm across with a 24 mm bore and a slot 8 mm wide milled through one wall, across the
// tube's seam: the slot's one round end is one face of six edges, its arcs cut in two where they
// cross the seam (the conversion stopped with that end's perimeter grid crossing both walls'
// cages). Converted whole, it is a sound cage on its faces of its five smooth regions.
TEST(ZrvantroClosedRegionRims, ASlotAcrossATubesSeamConvertsWholeAsASoundCage) {
  const std::string model = zrv_test::step_model_path("tube_wall_slot.stp");
  const PrivateRun run(whole_conversion(model));
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("VANTRO grouping: groups=5 ")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zrv_test::SelectedFaces faces(model, first_faces(9));
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_sound_cage(obj, cage, faces);
}

// A drum with a bored boss on its side: the boss's hole in the drum's wall lies across the wall's
// seam, so the wall is laid as rim bands and a panel, after the cages of the drum's two end
// disks, which divide their circles their own way. Converted whole, it is a sound cage on its
// faces, each of its seven faces a sheet of its own, and the wall's bands take the disks' rim
// vertices: once coincident vertices merge, no edge along either end circle stays open.
TEST(ZrvantroClosedRegionRims, ADrumsWallHoledAcrossItsSeamMeetsItsEndDisksVertexForVertex) {
  const std::string model = zrv_test::step_model_path("cylinder_side_boss_bored.stp");
  const PrivateRun run(whole_conversion(model));
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zrv_test::SelectedFaces faces(model, first_faces(7));
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_sound_cage(obj, cage, faces);
  EXPECT_EQ(zrv_test::quad_components(cage), 7u);
  // The end circles: the edges the wall (face 0) shares with the two disks (faces 2 and 3).
  std::vector<platform::Ptr<platform::BRepEdge>> circles;
  for (const std::size_t disk : {2u, 3u})
    for (const auto& [key, use] : zrv_test::edge_uses({faces.faces()[0], faces.faces()[disk]}))
      if (use.faces.size() == 2 && use.faces[0] != use.faces[1]) circles.push_back(use.edge);  // no seam
  ASSERT_EQ(circles.size(), 2u);
  const zrv_test::OffOutline o = zrv_test::open_edges_off_outline(zrv_test::open_edges_after_weld(cage, 1e-5),
                                                                  zrv_test::OutlineProbe(circles), 4e-3);
  EXPECT_EQ(o.open - o.off, 0u) << "open edges along the drum's end circles";
}

// A wheel whose rim and hub are joined by four spokes, each a box of four flat faces. A spoke's
// top face, built after the faces round it, crossed them; its denser builds crossed them more,
// and the densest, drawn off them, was kept with four times the cells of the spoke's sides, none
// of its rim vertices on theirs. Converted whole, the coarse build is the one drawn off, and each
// spoke's faces meet vertex for vertex along its four long edges.
TEST(ZrvantroClosedRegionRims, AWheelsSpokesMeetVertexForVertexAlongTheirLongEdges) {
  const std::string model = zrv_test::step_model_path("wheel_four_spokes.stp");
  // Its spokes' ends are necks of the rim's and the hub's flat ends: every part is converted.
  const PrivateRun run(whole_conversion(model) + " --all-parts");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zrv_test::SelectedFaces faces(model, first_faces(24));
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_sound_cage(obj, cage, faces);
  EXPECT_EQ(zrv_test::quad_components(cage), 24u);
  // The spokes' faces: every face but the rim's and the hub's cylinders (faces 2, 4, 22, 23) and
  // their flat ends (faces 7, 10, 20, 21).
  const std::set<std::size_t> spoke = {0, 1, 3, 5, 6, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  std::vector<platform::Ptr<platform::BRepFace>> spoke_faces;
  for (const std::size_t f : spoke) spoke_faces.push_back(faces.faces()[f]);
  std::vector<platform::Ptr<platform::BRepEdge>> long_edges;
  for (const auto& [key, use] : zrv_test::edge_uses(spoke_faces))
    if (use.faces.size() == 2) long_edges.push_back(use.edge);
  ASSERT_EQ(long_edges.size(), 16u);
  // Along the spokes, 1.4 to 4.2 cm from the axis, their faces share every rim vertex but in the
  // last cell at the rim, where the top and bottom faces are drawn off the rim's cage.
  const std::vector<zrv_test::CageEdge> open = zrv_test::open_edges_after_weld(cage, 1e-5);
  std::vector<zrv_test::CageEdge> between_ends;
  for (const zrv_test::CageEdge& e : open) {
    const double x = 0.5 * (e[0][0] + e[1][0]), y = 0.5 * (e[0][1] + e[1][1]);
    if (const double r = std::max(std::fabs(x), std::fabs(y)); r > 1.6 && r < 3.8) between_ends.push_back(e);
  }
  const zrv_test::OutlineProbe along(long_edges);
  const zrv_test::OffOutline all = zrv_test::open_edges_off_outline(open, along, 4e-3);
  const zrv_test::OffOutline inner = zrv_test::open_edges_off_outline(between_ends, along, 4e-3);
  EXPECT_LE(all.open - all.off, 4u * long_edges.size()) << "open edges along the spokes' long edges";
  EXPECT_EQ(inner.open - inner.off, 0u) << "open edges along the spokes' long edges between their ends";
}

}  // namespace


namespace {

// The cage's components, one label per vertex (the root of the vertices its quads join it to):
// vertices that coincide without being shared are apart.
std::vector<std::size_t> vertex_components(const zr_vantro_engine::QuadMesh& cage) {
  std::vector<std::size_t> up(cage.verts.size());
  for (std::size_t i = 0; i < up.size(); ++i) up[i] = i;
  for (const auto& q : cage.quads)
    for (int k = 1; k < 4; ++k)
      up[zrv_test::set_root(up, static_cast<std::size_t>(q[k]))] = zrv_test::set_root(up, static_cast<std::size_t>(q[0]));
  for (std::size_t i = 0; i < up.size(); ++i) up[i] = zrv_test::set_root(up, i);
  return up;
}

// Whether `p` lies on the one face of `face` (within `on` of its surface inside it) and farther
// than `margin` from each of its edges: a vertex of the face's own sheet, none of a rim it shares.
bool inside_face(const zrv_test::SelectedFaces& face, const zr_vantro_engine::Vec3& p, double on, double margin) {
  if (face.distance(p) > on) return false;
  const auto loops = face.faces().front()->loops();
  for (std::size_t l = 0; l < loops->count(); ++l) {
    const auto coedges = loops->item(l)->coEdges();
    for (std::size_t c = 0; c < coedges->count(); ++c)
      if (zrv_test::distance_to_edge(coedges->item(c)->edge(), p) <= margin) return false;
  }
  return true;
}

// How far the middle of an open edge of `open` lies, at most, from the nearest other one: where
// two sheets meet with a vertex of one on the chord of a rim edge of the other (a T-junction),
// each open edge lies along another and the slit between them has no width; where their rims
// part, the gap between them.
double widest_slit(const std::vector<zrv_test::CageEdge>& open) {
  namespace zve = zr_vantro_engine;
  const auto to_segment = [](const zve::Vec3& p, const zrv_test::CageEdge& e) {
    const zve::Vec3 d = zve::_sub(e[1], e[0]);
    const double len2 = zve::_dot(d, d);
    const double t = len2 > 0.0 ? std::clamp(zve::_dot(zve::_sub(p, e[0]), d) / len2, 0.0, 1.0) : 0.0;
    return zve::_dist(p, zve::_add(e[0], zve::_scale(d, t)));
  };
  double widest = 0.0;
  for (std::size_t i = 0; i < open.size(); ++i) {
    const zve::Vec3 mid = zve::_scale(zve::_add(open[i][0], open[i][1]), 0.5);
    double nearest = 1e300;
    for (std::size_t j = 0; j < open.size(); ++j)
      if (j != i) nearest = std::min(nearest, to_segment(mid, open[j]));
    widest = std::max(widest, nearest);
  }
  return widest;
}

// Parts where one fillet runs tangentially into the walls beside it and its ends meet other
// faces across sharp edges: a box with one edge rounded (the fillet meets the box's two ends),
// an L block with its inside corner rounded (the concave fillet meets the two L-shaped end
// faces) and a block whose step is rounded at both edges (two fillets and the wall between them
// meet the stepped end faces). The fillet and the walls tangent to it are one smooth region; the
// end faces, bounded by straight edges and the fillets' arcs, are regions of their own, built
// beside it. The box is built as blocks, one closed sheet. The L's and the step's end faces
// take grids on the rim vertices of the sheets built before them: an L face has five sharp
// corners, so its grid runs round the four that make its opposite sides nearest one length (a
// bent band from end to end); a stepped face's side runs back down the step, and its blend,
// which folded there, is relaxed. Before, the L faces were built on their own, their rims
// dividing the edges they share their own way (396 open edges once coincident vertices merge,
// 40 of them gaps up to 0.08 mm wide), and the stepped block was refused, its cage crossing
// itself. Each part now converts whole to a sound cage whose raw vertices lie on the faces, one
// sheet per smooth region, the fillet's region one sheet; the box has no open edge, and on the
// others the sheets meet without a gap. A block with the three edges at one corner filleted, the
// fillets meeting in a sphere corner, has three end faces of five edges each with a corner
// rounded off by a fillet's arc: three sharp corners, the arc running smoothly into the edges
// beside it. Its grid starts its fourth side where the arc meets one of them, at the vertex of
// the fillets' sheet nearest there; before, such a face had no grid on the rim vertices beside
// it and kept rims of its own (1,128 open edges once coincident vertices merge, slits up to
// 0.017 mm wide). Its sphere
// corner is left out of the sheet check: follow compensation lifts the cage's vertices over so
// small a convex face off it. The L's end faces lie between sheets that divide their opposite
// sides with different counts; each keeps both, its grid going over to the finer count in the
// row next to it, so that the L block closes with no open edge (120 before, where the side with
// fewer vertices split its steps on the chords of the sheet beside it).
TEST(ZrvantroClosedRegionRims, AFilletRunningIntoWallsAcrossSharpEdgesMeetsThemWithoutAGap) {
  struct FilletCase {
    const char* model;
    int faces;
    std::size_t sheets;       // components of the written cage
    bool blocks;              // built as blocks: one sheet, no grouping line
    std::vector<int> smooth;  // the fillet's region: the fillets and the walls tangent to them
    // No open edge at all once coincident vertices merge; else each open edge one side of a slit
    // of no width: an end face's grid, whose opposite sides take one count of vertices, keeps a
    // vertex of its own on the chord of a rim edge beside it where the sheet beside its other
    // side is finer.
    bool closed;
  };
  const std::vector<FilletCase> cases = {
      {"box_one_edge_filleted.stp", 7, 1, true, {}, true},
      {"l_block_inside_filleted.stp", 9, 7, false, {0, 2, 5}, true},
      {"step_block_filleted.stp", 10, 6, false, {0, 2, 5, 7, 9}, false},
      {"block_corner_blend.stp", 10, 4, false, {1, 2, 4, 6, 8, 9}, false},
  };
  for (const FilletCase& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string model = zrv_test::step_model_path(c.model);
    const PrivateRun run(whole_conversion(model));
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    if (c.blocks) {
      EXPECT_TRUE(run.logged("SYNC BLOCKS")) << run.log;
    } else {
      EXPECT_TRUE(run.logged(fmt::format("VANTRO grouping: groups={} ", c.sheets))) << run.log;
    }
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
    const zrv_test::SelectedFaces faces(model, first_faces(c.faces));
    const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
    cli_test::expect_sound_cage(obj, cage, faces);
    EXPECT_EQ(zrv_test::quad_components(cage), c.sheets);
    double raw_worst = 0.0;
    for (const auto& v : quad_mesh_of(raw).verts) raw_worst = std::max(raw_worst, faces.distance_to_faces(v));
    // On the tessellation the region cages were projected onto.
    EXPECT_LE(raw_worst, cli_test::domain_tolerance(run));
    const std::vector<zrv_test::CageEdge> open = zrv_test::open_edges_after_weld(cage, 1e-5);
    if (c.closed) {
      EXPECT_TRUE(open.empty()) << open.size() << " open edges";
    } else {
      EXPECT_LE(widest_slit(open), 1e-5) << open.size() << " open edges";
    }

    // The vertices inside each face of the fillet's region are all of one sheet.
    const std::vector<std::size_t> sheet_of = vertex_components(cage);
    std::set<std::size_t> sheets;
    for (int f : c.smooth) {
      const zrv_test::SelectedFaces face(model, {f});
      std::size_t inside = 0;
      for (std::size_t v = 0; v < cage.verts.size(); ++v)
        if (inside_face(face, cage.verts[v], 0.01, 0.02)) {
          ++inside;
          sheets.insert(sheet_of[v]);
        }
      EXPECT_GT(inside, 0u) << "face " << f;
    }
    if (!c.smooth.empty()) {
      EXPECT_EQ(sheets.size(), 1u);
    }
  }
}

}  // namespace
