// `zrvantro convert` of walled holes among other cages: a machined block's top with its pocket's
// eight walls and the pocket's floor, whose follow compensation moves its rim off the walls'
// edges (the walls' grids take the floor's rim vertices back on those edges, measured against
// the model's faces and edges), two touching bodies of an assembly, whose cages cross where
// the bodies touch, not at their open holes, and the soap box's narrow flat rings between walls,
// some of those walls built face by face with another region.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

// The quad-only cage a converting run wrote, and the selected faces it is measured against: the
// face `first` of `model`, then `others`, each sharing an edge with the first, paired with it.
struct CageBeside {
  zr_vantro_engine::QuadMesh cage;
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  std::vector<std::pair<std::size_t, std::size_t>> first_and_others;
};
void read_cage_beside(const PrivateRun& run, const std::string& model, std::size_t first,
                      const std::vector<std::size_t>& others, CageBeside& out) {
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  out.faces = {all.at(first)};
  for (std::size_t f : others) out.faces.push_back(all.at(f));
  for (std::size_t w = 1; w < out.faces.size(); ++w) {
    ASSERT_FALSE(zrv_test::shared_edges(out.faces[0], out.faces[w]).empty()) << w;
    out.first_and_others.emplace_back(0, w);
  }
  out.cage = quad_mesh_of(obj);
}

// The soap box's faces `faces` converted (answering its boxes with `answers`), the run logging
// `logged`, read as the cage beside face `first` and `others`: along every loop of `first` its
// ring and the cages beside it meet on shared vertices, no quad of one crossing a quad of
// another. Call it through ASSERT_NO_FATAL_FAILURE.
void ring_among_walls(const std::string& faces, const std::string& answers, const std::string& logged, std::size_t first,
                      const std::vector<std::size_t>& others, CageBeside& c) {
  const std::string model = zrv_test::step_model_path("ec_soapbox-A.stp");
  const PrivateRun run("convert '" + model + "' --faces " + faces + " --all-regions" + answers +
                       " --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged(logged)) << run.log;
  ASSERT_NO_FATAL_FAILURE(read_cage_beside(run, model, first, others, c));
  const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(c.cage, c.faces, c.first_and_others, 0.005, true);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.touching, 0);
  EXPECT_EQ(w.nonmanifold_edges, 0);
  EXPECT_EQ(w.rims_unmet, 0);
}

TEST(ZrvantroWalledHoleRings, APocketsFloorMeetsItsWallsOnTheirEdges) {
  const std::string model = zrv_test::step_model_path("face_recognition_sample_part.stp");
  const PrivateRun run("convert '" + model + "' --faces 0,14-22 --all-regions --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("VANTRO hole rim: Region 1 hole loop 2 of 2 left open / ")) << run.log;
  // The floor (face 18) first, then the walls round it (faces 14 to 17 and 19 to 22).
  CageBeside c;
  ASSERT_NO_FATAL_FAILURE(read_cage_beside(run, model, 18, {14, 15, 16, 17, 19, 20, 21, 22}, c));
  // Along every edge the floor shares with a wall the two cages meet on shared vertices, and no
  // quad of one crosses a quad of the other (before, the floor's compensated chords crossed the
  // fillets' walls). How far those vertices lie from the edges, and which way each quad faces,
  // is not measured here: a wall's quads whose chords cross a fillet's coarse arc lie nearer the
  // floor's plane than the fillet, which the nearest-face measure then takes them for.
  const zrv_test::WalledHoleFindings w =
      zrv_test::check_walled_holes(c.cage, c.faces, c.first_and_others, 0.005, true);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.touching, 0);
  EXPECT_EQ(w.nonmanifold_edges, 0);
  EXPECT_EQ(w.rims_unmet, 0);
  EXPECT_GE(w.rim_vertices, 8 * static_cast<int>(c.first_and_others.size()));
}

}  // namespace

namespace {

// Two bodies of the assembly that touch: a bracket's plate lies on the big plate, its hole over
// one of the big plate's holes, and both holes are selected with their walls. The two cages lie
// on one another where the bodies touch, which is contact, not crossing: the run converts, both
// holes open, each ring on its own wall's rim vertices, the cage quads only, manifold and
// consistently turned.
TEST(ZrvantroWalledHoleRings, TouchingBodiesWithWalledHolesConvertWithBothHolesOpen) {
  const PrivateRun run("convert '" + zrv_test::step_model_path("as1_pe_203.stp") +
                       "' --faces 0:2,0:3,0:5,12:2,12:6,12:7 --all-regions --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_EQ(run.r.err.find("A hole of the selection has another selected face on its rim"), std::string::npos)
      << run.r.err;
  std::size_t opened = 0;
  for (std::size_t at = run.at("left open / cut quads="); at != std::string::npos; at = run.at("left open / cut quads=", at + 1)) {
    ++opened;
    EXPECT_NE(run.log.substr(at, run.log.find('\n', at) - at).find("rim vertices=48 / shared with the cages on the rim=48"),
              std::string::npos);
  }
  EXPECT_EQ(opened, 2u) << run.log;
  const std::string obj = cli_test::line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const zrv_test::CageTopology t = zrv_test::cage_topology(cli_test::quad_mesh_of(obj));
  EXPECT_EQ(t.nonmanifold_edges, 0);
  EXPECT_EQ(t.same_direction_edges, 0);
}

}  // namespace

namespace {

// The soap box's flat band (face 33, a millimetre wide) between the boss's cones, which wall its
// hole, and the faces round its outer loop: in every cage of the band the hole lies within a cell
// of the outer rim, so the band becomes one ring of quads from the outer faces' cages to the
// cones'. Both rims take the vertices of the cages on them, also where the cones' patches meet in
// a T on the rim; before, the ring kept vertices of its own on a patch's side there and crossed it.
TEST(ZrvantroWalledHoleRings, ANarrowBandBetweenItsWalledHoleAndItsOuterFacesIsOneRingOnBothRims) {
  // The band first, then the cones on its hole and the faces round it.
  CageBeside c;
  ASSERT_NO_FATAL_FAILURE(ring_among_walls("0:17-24,0:33,0:35-42", "", "left open / cut quads=", 33,
                                           {17, 18, 19, 20, 21, 22, 23, 24, 35, 36, 37, 38, 39, 40, 41, 42}, c));
  const zr_vantro_engine::QuadMesh& cage = c.cage;
  // The ring itself, measured on the band: its quads (every corner on the band) face out of the
  // part, and each of its vertices on the band's edges is a vertex of a neighbour's cage too.
  // (The nearest-face measure above takes the cones' lowest quads, whose chords cut the band's
  // corners, for quads of the band, so facing is measured here on the ring's own quads.)
  const auto& band = c.faces[0];
  std::vector<bool> on_band(cage.verts.size(), false);
  for (std::size_t v = 0; v < cage.verts.size(); ++v) {
    const auto foot = zrv_test::walled_detail::foot_on_face(band, cage.verts[v]);
    on_band[v] = foot && zr_vantro_engine::_dist(foot->first, cage.verts[v]) <= 0.005;
  }
  auto place = [](const zr_vantro_engine::Vec3& p) {
    return std::array<long long, 3>{std::llround(p[0] * 1e6), std::llround(p[1] * 1e6), std::llround(p[2] * 1e6)};
  };
  auto of_ring = [&](const zr_vantro_engine::Quad& q) {
    return std::all_of(q.begin(), q.end(), [&](int v) { return on_band[static_cast<std::size_t>(v)]; });
  };
  std::set<std::array<long long, 3>> beside;  // places the quads of the other cages use
  for (const auto& q : cage.quads)
    if (!of_ring(q))
      for (int v : q) beside.insert(place(cage.verts[static_cast<std::size_t>(v)]));
  const auto band_edges = band->edges();
  int ring_quads = 0, facing_in = 0, rim_vertices = 0, rim_own = 0;
  std::set<std::array<long long, 3>> rim_seen;
  for (const auto& q : cage.quads) {
    if (!of_ring(q)) continue;
    ++ring_quads;
    zr_vantro_engine::Vec3 c{0.0, 0.0, 0.0};
    for (int v : q) c = zr_vantro_engine::_add(c, zr_vantro_engine::_scale(cage.verts[static_cast<std::size_t>(v)], 0.25));
    const auto foot = zrv_test::walled_detail::foot_on_face(band, c);
    if (!foot || !(zr_vantro_engine::_dot(cage.quad_normal(q), foot->second) > 0.0)) ++facing_in;
    for (int v : q) {
      const auto& p = cage.verts[static_cast<std::size_t>(v)];
      double d = INFINITY;
      for (std::size_t e = 0; e < band_edges->count(); ++e)
        d = std::min(d, zrv_test::walled_detail::distance_to_edge(band_edges->item(e), p));
      if (!(d <= 0.005) || !rim_seen.insert(place(p)).second) continue;
      ++rim_vertices;
      if (!beside.count(place(p))) ++rim_own;
    }
  }
  EXPECT_GT(ring_quads, 0);
  EXPECT_EQ(facing_in, 0);
  EXPECT_GE(rim_vertices, ring_quads);
  EXPECT_EQ(rim_own, 0);
}

// The soap box's floor strip (face 0, a tenth of a millimetre wide) between the fillets round its
// outer loop (faces 1 to 8) and those on its hole (faces 9 to 16), each fillet built on its own
// before the strip's ring. Each fillet's turn moves the rim vertices of the cages built before it
// onto its edges; a rim vertex of an outer fillet standing a little off the strip's outer edge
// lay within that reach of the hole's edge too and was moved across the strip onto it, so that
// the outer fillet's quad spanned the strip and the ring took its vertex for the hole's. The
// strip's hole is left open by a ring along the rim of the strip's cage, whose rims take the
// fillets' vertices.
TEST(ZrvantroWalledHoleRings, AStripsOuterWallsKeepTheirRimOffTheHolesEdge) {
  CageBeside c;
  ASSERT_NO_FATAL_FAILURE(ring_among_walls("0:0-16",
                                           " --answer OK --answer OK --answer all --answer OK --answer all --answer OK"
                                           " --answer all --answer OK --answer all",
                                           "hole loop 2 of 2 left open", 0,
                                           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, c));
  const zr_vantro_engine::QuadMesh& cage = c.cage;
  // No quad of an outer fillet (the selected face nearest its centre, faces 1 to 8) has a vertex
  // on the hole's edge across the strip.
  const auto& strip = c.faces[0];
  const auto loops = strip->loops();
  ASSERT_EQ(loops->count(), 2u);
  const auto hole_edges = (loops->item(0)->isOuter() ? loops->item(1) : loops->item(0))->edges();
  auto on_hole_edge = [&](const zr_vantro_engine::Vec3& p) {
    for (std::size_t e = 0; e < hole_edges->count(); ++e)
      if (zrv_test::walled_detail::distance_to_edge(hole_edges->item(e), p) <= 0.001) return true;
    return false;
  };
  int spanning = 0, fillet_quads = 0;
  for (const auto& q : cage.quads) {
    const std::size_t nearest = zrv_test::face_of_quad(cage, q, c.faces);
    if (!(nearest >= 1 && nearest <= 8)) continue;
    ++fillet_quads;
    if (std::any_of(q.begin(), q.end(), [&](int v) { return on_hole_edge(cage.verts[static_cast<std::size_t>(v)]); }))
      ++spanning;
  }
  EXPECT_GT(fillet_quads, 0);
  EXPECT_EQ(spanning, 0);
}

// Where the whole soap box meets the hole of its boss's flat ring (face 34), the wall 46 is a
// strip 2 mm high, and the walls' cage crosses it in one row of quads from its rim with the ring
// up onto the rounded wall 44 beside it: their centres lie over face 44. Those quads (from the
// cage of --faces all --all-regions) and the ring's quads at their vertices on the rim: each of
// the two vertices on the rim 34/46 is used by both cages, which the rim measure takes the
// quads along the rim for. Without the walls' quads those vertices are the ring's alone.
TEST(ZrvantroWalledHoleRings, TheRimMeasureTakesQuadsAlongTheRimForTheWallsWhereTheyCrossItOntoTheFaceBeyond) {
  const auto all =
      zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("ec_soapbox-A.stp")));
  const std::vector<platform::Ptr<platform::BRepFace>> faces{all.at(34), all.at(46), all.at(44)};
  const std::vector<zr_vantro_engine::Vec3> at = {
      {-3.03318441, 4.09896552, 0.3},        {-3.03039746, 4.42578935, 0.3},  {-2.98637544, 4.83472435, 0.385443805},
      {-3.02764709, 4.50777556, 0.410793744}, {-3.00397942, 4.75112371, 0.3},  {-2.88902546, 5.13515082, 0.361679376},
      {-3.08004571, 4.46608434, 0.3},        {-3.07693814, 4.5785315, 0.3},   {-3.08049227, 4.41523596, 0.3},
      {-3.08093728, 4.36438757, 0.3},        {-3.08138848, 4.31353924, 0.3},  {-3.08181649, 4.2626907, 0.3},
      {-3.0822462, 4.21184218, 0.3}};
  const std::vector<zr_vantro_engine::Quad> walls = {{0, 1, 2, 3}, {1, 4, 5, 2}};
  const std::vector<zr_vantro_engine::Quad> ring = {{6, 7, 4, 1}, {8, 6, 1, 9}, {10, 9, 1, 11}, {12, 11, 1, 0}};
  struct Case {
    const char* what;
    bool with_walls;
    int shared, one_sided;
  };
  for (const Case& k : {Case{"the ring and the walls' quads", true, 2, 0}, Case{"the ring's quads alone", false, 0, 2}}) {
    SCOPED_TRACE(k.what);
    zr_vantro_engine::QuadMesh cage;
    cage.verts = at;
    cage.quads = ring;
    if (k.with_walls) cage.quads.insert(cage.quads.end(), walls.begin(), walls.end());
    const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(cage, faces, {{0, 1}}, 0.0001);
    EXPECT_EQ(w.rim_vertices, k.shared);
    EXPECT_EQ(w.rim_unshared, k.one_sided);
    EXPECT_EQ(w.rims_unmet, k.shared > 0 ? 0 : 1);
    EXPECT_EQ(w.facing_in, 0);
  }
}

// A wall of a face's walled hole that belongs to another region, itself built face by face: the
// soap box's band (face 33, a region of its own) and the cone 17 standing on a rounded corner of
// its hole, one face of the region of the floor strip (face 0) with the fillets round it, which
// is built face by face because its per-face patches cross (its holed faces built alone after
// the patches of the others, or every face one by one, whichever meets on more rim vertices, its
// walls' cages built before the band either way). The band's ring takes the cone's rim
// vertices; follow compensation of the cone's cage had moved them 0.01 mm off the corner's arc,
// out over the band, and the ring met the cone there (the farthest shared rim vertex 0.0104 mm
// off the hole's edge, past the run's 0.01 mm). With the cones beside it (faces 18 and 19) as
// well. Each walled hole is met on shared vertices only, each on the hole's edge within the run's
// tolerance, and no quad lies over a hole, faces into the part or crosses another.
TEST(ZrvantroWalledHoleRings, WallsOfAnotherRegionsHoleBuiltFaceByFaceKeepTheirRimOnTheHolesEdge) {
  const std::string model = zrv_test::step_model_path("ec_soapbox-A.stp");
  struct Case {
    const char* select;
    std::vector<std::size_t> faces;  // the selected faces, as the selection lists them
    const char* answers;             // the neck boxes of the strip's selected fillets
  };
  const std::vector<Case> cases = {
      {"0:0,0:1,0:9-17,0:33", {0, 1, 9, 10, 11, 12, 13, 14, 15, 16, 17, 33}, " --answer OK --answer OK --answer all"},
      {"0:0-19,0:33", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 33},
       " --answer OK --answer OK --answer all --answer OK --answer all --answer OK --answer all --answer OK --answer all"},
  };
  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.select);
    const PrivateRun run("convert '" + model + "' --faces " + k.select + " --all-regions" + k.answers +
                         " --output obj --quiet --language en");
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged("rung 2 faces one by one: kept") || run.logged("rung 7 its holed faces last: kept"))
        << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_GT(counts.quad, 0);
    EXPECT_EQ(counts.tri + counts.other, 0);
    std::vector<platform::Ptr<platform::BRepFace>> faces;
    for (const std::size_t f : k.faces) faces.push_back(all.at(f));
    const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
    const auto pairs = zrv_test::walled_pairs(faces);
    // The band's hole on the cone 17 among them.
    const auto at = [&](std::size_t f) {
      return static_cast<std::size_t>(std::find(k.faces.begin(), k.faces.end(), f) - k.faces.begin());
    };
    ASSERT_NE(std::find(pairs.begin(), pairs.end(), std::pair{at(33), at(17)}), pairs.end());
    // At the run's tolerance.
    const zrv_test::WalledHoleFindings w = zrv_test::expect_walled_holes_open_on_shared_rims(cage, faces, 0.001);
    EXPECT_EQ(w.facing_in, 0);
    EXPECT_EQ(w.nonmanifold_edges, 0);
  }
}

// The soap box's lid (face 67) with the eight walls of its hole (faces 77 to 84), built face by
// face before the lid's ring, alone and with the face closing the walls' far ends (face 85). Wall
// 78 has five edges (its top is split where the box's inside meets it); its grid, laid round its
// outline in equal quarters, set its corners up to 0.09 mm from its rim's corners, so that the lid
// and the walls beside it met there on vertices that wall 78 lacked (2 rim vertices on one side
// only at 0.001 mm). Those nodes of its grid now stand on the corners. With face 85, whose cage
// and wall 77's are built before wall 78, its patch crossed theirs and was drawn in off them, its
// corner on the lid's rim with it (2 rim vertices of the lid on one side only); it now stays on
// the corner where the patch still goes clear. At each end of its rim, one vertex of the lid's,
// this wall's and the next wall's cages stands on the corner.
TEST(ZrvantroWalledHoleRings, AWallOfFiveEdgesMeetsTheRingAndItsNeighboursOnItsRimsCorners) {
  const std::string model = zrv_test::step_model_path("ec_soapbox-A.stp");
  struct Case {
    const char* select;
    std::vector<std::size_t> unpaired;  // selected faces that share no edge with the lid
  };
  const std::vector<Case> cases = {{"0:67,0:77-84", {}}, {"0:67,0:77-85", {85}}};
  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.select);
    const PrivateRun run("convert '" + model + "' --faces " + k.select +
                         " --all-regions --output obj --quiet --language en");
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged("left open / cut quads=")) << run.log;
    CageBeside c;
    ASSERT_NO_FATAL_FAILURE(read_cage_beside(run, model, 67, {77, 78, 79, 80, 81, 82, 83, 84}, c));
    for (const std::size_t f : k.unpaired) c.faces.push_back(all.at(f));
    const zr_vantro_engine::QuadMesh& cage = c.cage;
    const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(cage, c.faces, c.first_and_others, 0.0001);
    EXPECT_EQ(w.nonmanifold_edges, 0);
    EXPECT_EQ(w.in_walled_holes, 0);
    EXPECT_EQ(w.rims_unmet, 0);
    EXPECT_EQ(w.rim_unshared, 0);
    EXPECT_GT(w.rim_vertices, 0);
    EXPECT_LE(w.rim_worst, 0.001);  // the run's tolerance

    // The selected face nearest each quad's centre (positions in c.faces: 0 the lid, 1 wall 77, 2
    // wall 78, 4 wall 80).
    auto face_of = [&](const zr_vantro_engine::Quad& q) { return zrv_test::face_of_quad(cage, q, c.faces); };
    const auto rim = zrv_test::shared_edges(c.faces[0], c.faces[2]);
    ASSERT_EQ(rim.size(), 1u);
    for (const auto& end : {rim.front()->startVertex(), rim.front()->endVertex()}) {
      const auto g = end->geometry();
      const zr_vantro_engine::Vec3 p{g->x(), g->y(), g->z()};
      // The wall beside 78 at this corner: the one of 77 and 80 whose edge with 78 ends here.
      std::size_t next = 0;
      for (const std::size_t f : {std::size_t{1}, std::size_t{4}})
        for (const auto& e : zrv_test::shared_edges(c.faces[2], c.faces[f]))
          if (zrv_test::walled_detail::distance_to_edge(e, p) <= 1e-7) next = f;
      ASSERT_NE(next, 0u);
      SCOPED_TRACE(fmt::format("corner ({:.4f}, {:.4f}, {:.4f}) cm", p[0], p[1], p[2]));
      std::set<std::size_t> meeting;
      for (const auto& q : cage.quads)
        for (int v : q)
          if (zr_vantro_engine::_dist(cage.verts[static_cast<std::size_t>(v)], p) <= 0.00001) meeting.insert(face_of(q));
      EXPECT_EQ(meeting, (std::set<std::size_t>{0, 2, next}));
    }
  }
}

}  // namespace
