// `zrvantro convert` of faces with holes selected together with the walls on the holes' rims:
// the holes stay open and the holed face's cage meets each wall's cage on the wall's rim
// vertices, measured against the model's faces and edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/design.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

struct WalledCase {
  const char* model;   // a file of tests/data/step, or fixture:NAME
  const char* select;  // --faces as the command line takes it
  std::vector<int> faces;  // the same faces' positions among all the design's faces, body after body
  int open_holes;      // walled holes the run leaves open
};

// No quad over a walled hole or facing into the part, no crossing or edge of three quads, and at
// each walled hole of `pairs` the two cages meet on at least 8 shared vertices, all on the
// hole's edge within the run's tolerance (0.01 mm), and neither cage has a vertex of its own
// within 0.05 mm of the rim. With `beside_walls`, the wall's cage may meet the holed face's on
// quads of the faces beside the wall (check_walled_holes).
void expect_rims_met(const zr_vantro_engine::QuadMesh& cage, const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                     const std::vector<std::pair<std::size_t, std::size_t>>& pairs, bool beside_walls = false) {
  zrv_test::expect_sound_rims(zrv_test::check_walled_holes(cage, faces, pairs, 0.005, false, beside_walls), pairs.size());
}

// How many walled holes the run's log says it left open.
std::size_t holes_left_open(const PrivateRun& run) {
  std::size_t opened = 0;
  for (std::size_t at = run.at(" left open / cut quads="); at != std::string::npos; at = run.at(" left open / cut quads=", at + 1))
    ++opened;
  return opened;
}

platform::Ptr<platform::workbench::WorkbenchDesign> design_of(const std::string& model) {
  const std::string fixture = "fixture:";
  if (model.rfind(fixture, 0) == 0) return platform::workbench::fixtures::byName(model.substr(fixture.size()));
  return platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path(model));
}

// Each selection converts to quads only, every quad on a selected face (none over a walled
// hole) and facing out of the part, without a crossing or an edge of three quads, and at each
// walled hole the two cages meet on shared vertices that lie on the hole's edge.
TEST(ZrvantroWalledHoles, HolesWithTheirWallsSelectedStayOpenAndMeetTheWallsOnTheirRimVertices) {
  const std::vector<WalledCase> cases = {
      {"fixture:boxWithHole", "all", {}, 2},
      // A lever's plate with its hole's wall: the hole lies 4 mm from the plate's edge.
      {"bm2_ec_lever-A.stp", "0:18,0:31", {18, 31}, 1},
      // A machined block's face whose hole lies close to its outer loop.
      {"face_recognition_sample_part.stp", "0,14", {0, 14}, 1},
      // A handset's flange with two walled holes: a slot whose rim runs along two walls that meet
      // tangent, and a round-ended hole 3 mm across whose wall's cage is denser than the flange's.
      {"bug27693_cornetta-step.stp", "0:5,0:51,0:52,0:53", {5, 51, 52, 53}, 2},
      // Rims finer than the holed face's cage, whose rings take three rim steps against one of
      // their own there. A plate with six holes through it, each walled by two half cylinders
      // whose grids put 48 vertices round the hole where the plate's cage has a dozen steps: top
      // and bottom keep all six holes open.
      {"as1_pe_203.stp", "0:0-17", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 12},
      // A pin (body 2, after the 18 and 16 faces of bodies 0 and 1): the shoulder's hole carries
      // the shaft's halves, its outer rim the head's, whose seam vertex lies between two of the
      // shoulder's own rim vertices.
      {"as1_pe_203.stp", "2:0-6", {34, 35, 36, 37, 38, 39, 40}, 1},
      // A machined block's top with the eight walls of its pocket (four planes, four fillets of
      // 5 mm radius): the walls are 5 mm high, so their cages' second rows lie within a tenth of
      // the top's cell of the rim, and no vertex of theirs counts as one on it.
      {"face_recognition_sample_part.stp", "0,14-17,19-22", {0, 14, 15, 16, 17, 19, 20, 21, 22}, 1},
  };
  for (const WalledCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.model, c.select));
    const bool fixture = std::string(c.model).rfind("fixture:", 0) == 0;
    const PrivateRun run(fmt::format("convert {} --faces {} --all-regions --output obj --quiet --language en",
                                     fixture ? std::string(c.model) : fmt::format("'{}'", zrv_test::step_model_path(c.model)),
                                     c.select));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_EQ(holes_left_open(run), static_cast<std::size_t>(c.open_holes)) << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_GT(counts.quad, 0);
    EXPECT_EQ(counts.tri + counts.other, 0);

    const auto design = design_of(c.model);
    const auto all = zrv_test::faces_of(design);
    std::vector<platform::Ptr<platform::BRepFace>> faces;
    if (c.faces.empty()) faces = all;
    for (int f : c.faces) faces.push_back(all.at(static_cast<std::size_t>(f)));
    const auto pairs = zrv_test::walled_pairs(faces);
    ASSERT_FALSE(pairs.empty());
    expect_rims_met(quad_mesh_of(obj), faces, pairs);
    cli_test::expect_a_sheet_per_region(run, quad_mesh_of(obj));
  }
}

// The moulded part's holed face 0:22 with the walls 0:24 and 0:27, each a few hundredths of a
// millimetre tall, and the face 0:26 between them. Built after 0:22, each wall's cage takes the
// vertices of 0:22's ring at its hole; the vertices of its far edge lie within the reach of its
// rims' snapping of that ring (0.04 mm off it) but not on it, and the wall stays as it was built:
// laid as a grid on the ring's vertices instead, it met the holed face with 3 rim vertices of one
// cage only at each hole.
TEST(ZrvantroWalledHoles, TheMouldedPartsLowWallsMeetTheHoledFaceOnEveryRimVertex) {
  const std::string model = zrv_test::step_model_path("trj6_k1-ec-214.stp");
  const PrivateRun run(fmt::format("convert '{}' --faces 0:22,0:24,0:26,0:27 --all-regions --output obj --quiet "
                                   "--language en --answer OK --answer OK --answer all --answer OK --answer all --answer OK "
                                   "--answer all",
                                   model));
  ASSERT_EQ(run.r.code, 0) << run.r.err << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const auto all = zrv_test::faces_of(design_of("trj6_k1-ec-214.stp"));
  const std::vector<platform::Ptr<platform::BRepFace>> faces = {all.at(22), all.at(24), all.at(26), all.at(27)};
  const auto pairs = zrv_test::walled_pairs(faces);
  ASSERT_GE(pairs.size(), 2u);
  // At the run's tolerance.
  const zrv_test::WalledHoleFindings w =
      zrv_test::expect_walled_holes_open_on_shared_rims(quad_mesh_of(obj), faces, 0.001);
  EXPECT_EQ(w.facing_in, 0);
  EXPECT_EQ(w.nonmanifold_edges, 0);
}

}  // namespace

namespace {

// Selections of the moulded part whose face 0:14 has a hole no wider than the run's tolerance
// standing on its outline: the wall's tab on an edge of the outline, the hole's loop running back
// along that edge. No quad of the face's cage reaches over the hole (its rim runs along the
// outline's chord past it), so the hole is open as the cage stands; before, each opening looked
// for quads to cut round it, found none, and the run stopped. Each converts to quads only, no
// quad over a walled hole, no crossing between the holed faces and their walls, no edge of three
// quads, and at each walled hole the two cages meet on a vertex of both.
TEST(ZrvantroWalledHoles, AHoleOnTheOutlineOffTheFacesCageIsLeftOpenAsTheCageStands) {
  const std::string model = zrv_test::step_model_path("trj6_k1-ec-214.stp");
  const auto all = zrv_test::faces_of(design_of("trj6_k1-ec-214.stp"));
  const std::vector<std::vector<std::size_t>> selections = {
      {0, 1, 2, 3, 4, 7, 9, 10, 14, 16, 18, 19},
      {0, 1, 2, 3, 4, 6, 9, 10, 11, 12, 14, 15, 17},
  };
  for (const std::vector<std::size_t>& picked : selections) {
    std::string listed;
    std::vector<platform::Ptr<platform::BRepFace>> faces;
    for (const std::size_t f : picked) {
      listed += fmt::format("{}0:{}", listed.empty() ? "" : ",", f);
      faces.push_back(all.at(f));
    }
    SCOPED_TRACE(listed);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --output obj --quiet --language en --answer "
                                     "OK --answer OK --answer OK --answer OK --answer OK --answer OK",
                                     model, listed));
    ASSERT_EQ(run.r.code, 0) << run.r.err << run.log;
    EXPECT_TRUE(run.logged("left open / no quad of the cage reaches it")) << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_GT(counts.quad, 0);
    EXPECT_EQ(counts.tri + counts.other, 0);
    const auto pairs = zrv_test::walled_pairs(faces);
    ASSERT_FALSE(pairs.empty());
    const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(quad_mesh_of(obj), faces, pairs, 0.001);
    const zrv_test::CageTopology t = zrv_test::cage_topology(quad_mesh_of(obj));
    EXPECT_EQ(w.in_walled_holes, 0);
    EXPECT_EQ(w.crossings, 0);
    EXPECT_EQ(w.nonmanifold_edges, 0);
    EXPECT_EQ(w.rims_unmet, 0);
    EXPECT_GT(w.rim_vertices, 0);
    EXPECT_EQ(w.rim_unshared, 0);
    EXPECT_LE(w.rim_worst, 0.001);
    EXPECT_EQ(t.nonmanifold_edges, 0);
    EXPECT_EQ(t.same_direction_edges, 0);
  }
}

}  // namespace

namespace {

// Faces of neighbouring regions meeting along an edge at a crease, the later region's cage
// coarser there than the earlier one's: the later cage's rim takes the earlier one's vertices
// (built finer where it must), so the two cages meet without crossing, every quad facing out.
// Each region build's neck confirmation and part box are answered OK and part 1.
TEST(ZrvantroWalledHoles, CagesOfRegionsMeetingAlongAnEdgeDoNotCross) {
  const PrivateRun run("convert '" + zrv_test::step_model_path("bm2_ec_lever-A.stp") +
                       "' --faces 0:17,0:18 --all-regions --output obj --quiet --language en --answer OK --answer OK "
                       "--answer 1 --answer OK --answer 1");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("VANTRO shared rims: Region 2 crosses the cages built before it")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(
      zrv_test::step_model_path("bm2_ec_lever-A.stp")));
  const std::vector<platform::Ptr<platform::BRepFace>> faces{all.at(17), all.at(18)};
  ASSERT_FALSE(zrv_test::shared_edges(faces[0], faces[1]).empty());
  // The two faces' quads as one pair: crossings and orientation (no hole, so no rim figures).
  const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(quad_mesh_of(obj), faces, {{0, 1}}, 0.005);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.touching, 0);
  EXPECT_EQ(w.facing_in, 0);
  EXPECT_EQ(w.nonmanifold_edges, 0);
}

}  // namespace

namespace {

// A plate of 17 x 17 through holes with every face selected: the top and the bottom keep all
// their holes open, ringed to the walls' rim vertices. The cages are measured in one corner of
// the plate, the rims at the top's holes (the bottom's mirror them).
TEST(ZrvantroWalledHoles, APlateOfManyHolesWithItsWallsKeepsEveryHoleOpen) {
  const PrivateRun run("convert fixture:plateWithManyHoles --faces all --all-regions --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_EQ(holes_left_open(run), 2u * 17u * 17u);
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);

  const auto design = platform::workbench::fixtures::plateWithManyHoles();
  const auto top = zrv_test::flat_face(design, 2, 0.5);
  ASSERT_TRUE(top);
  std::vector<platform::Ptr<platform::BRepFace>> faces{top};
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  // The corner of the plate with its first 4 x 4 holes (the plate is 18 cm across, holes 1 cm
  // apart): the cage's quads there and the faces they may lie on.
  const double window = 4.5;
  auto in_window = [&](const std::array<double, 3>& lo) { return lo[0] < window && lo[1] < window; };
  for (const auto& f : zrv_test::faces_of(design)) {
    if (f->entityToken() == top->entityToken() || !in_window(zrv_test::face_bounds(f).first)) continue;
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType) pairs.emplace_back(0, faces.size());
    faces.push_back(f);
  }
  ASSERT_EQ(pairs.size(), 4u * 4u);
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_a_sheet_per_region(run, cage);
  zr_vantro_engine::QuadMesh corner;
  corner.verts = cage.verts;
  for (const auto& q : cage.quads) {
    std::array<double, 3> c{0.0, 0.0, 0.0};
    for (int v : q)
      for (int a = 0; a < 3; ++a) c[a] += cage.verts[static_cast<std::size_t>(v)][a] / 4.0;
    if (in_window(c)) corner.quads.push_back(q);
  }
  expect_rims_met(corner, faces, pairs);
}

// The whole moulded cornetta: its big curved region (faces 3, 5 and 7 among others) keeps its
// pocket and its six vents open, the vents of each group within a cell of one another cut as
// one with the channels between them closed, and the flat plate round that region, whose hole's
// rim is the region's outer rim, keeps its hole open too. At the pocket, at each vent and round
// the plate's hole the two cages meet on the same rim vertices, all on the hole's edge within
// the run's tolerance; no quad lies over a hole or faces into the part, and none crosses another.
TEST(ZrvantroWalledHoles, TheWholeCornettaKeepsItsPocketAndVentsOpen) {
  const std::string model = zrv_test::step_model_path("bug27693_cornetta-step.stp");
  const PrivateRun run("convert '" + model + "' --faces all --all-regions --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  for (int loop = 2; loop <= 8; ++loop)
    EXPECT_TRUE(run.logged(fmt::format("VANTRO hole rim: Region 3 hole loop {} of 8 left open / ", loop))) << run.log;
  EXPECT_TRUE(run.logged("one ring with another hole, a bridge between them")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);

  // Three groups of walled holes, each with the faces its rims run along: the flat plate 91 round
  // the region, its hole's rim on the region's outer faces 28 to 32 and 97 to 99, whose corner
  // fillets 31, 32, 98 and 99 end in the corner blends 101, 102, 104 and 105; the pocket of face
  // 3, walled by 33 to 40; the vents of faces 5 and 7, walled by 45 to 68, four round each vent.
  struct Group {
    const char* name;
    std::vector<int> faces;
    std::size_t pairs;
    bool beside_walls;  // the faces after the walls are the blends beside them (check_walled_holes)
    double reach;       // how far a quad's centre may lie from the faces to count as on them (cm)
  };
  std::vector<int> vents{5, 7};
  for (int f = 45; f <= 68; ++f) vents.push_back(f);
  const std::vector<Group> groups = {
      {"plate round the region", {91, 28, 29, 30, 31, 32, 97, 98, 99, 101, 102, 104, 105}, 8, true, 0.1},
      {"pocket", {3, 33, 34, 35, 36, 37, 38, 39, 40}, 8, false, 0.02},
      {"vents", vents, 24, false, 0.02},
  };
  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_a_sheet_per_region(run, cage);
  for (const Group& g : groups) {
    SCOPED_TRACE(g.name);
    std::vector<platform::Ptr<platform::BRepFace>> faces;
    for (int f : g.faces) faces.push_back(all.at(static_cast<std::size_t>(f)));
    const auto pairs = zrv_test::walled_pairs(faces);
    ASSERT_EQ(pairs.size(), g.pairs);
    // The cage's quads on those faces: their centres within 0.2 mm of one of them, or 1 mm round
    // the plate, whose corner fillets the region's quads span at the minimum element length (the
    // shell's other side lies within 1 mm of the pocket's and the vents' faces).
    const zrv_test::FacesProbe probe(faces);
    std::vector<decltype(zrv_test::face_bounds(faces.front()))> boxes;
    for (const auto& f : faces) boxes.push_back(zrv_test::face_bounds(f));
    zr_vantro_engine::QuadMesh on_them;
    on_them.verts = cage.verts;
    for (const auto& q : cage.quads) {
      zr_vantro_engine::Vec3 c{0.0, 0.0, 0.0};
      for (int v : q)
        for (int a = 0; a < 3; ++a) c[a] += cage.verts[static_cast<std::size_t>(v)][a] / 4.0;
      const bool boxed = std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) {
        for (int a = 0; a < 3; ++a)
          if (c[a] < box.first[a] - 0.1 || c[a] > box.second[a] + 0.1) return false;
        return true;
      });
      if (boxed && probe.distance(c) <= g.reach) on_them.quads.push_back(q);
    }
    ASSERT_GT(on_them.quads.size(), 500u);
    // Both cages on the same rim vertices, none of either cage's on a rim alone, and every one on
    // the hole's edge within the run's tolerance.
    expect_rims_met(on_them, faces, pairs, g.beside_walls);
  }
}

}  // namespace

namespace {

// How far a point lies from the faces (cm): from the nearest face it projects onto, or, for a
// point on the faces' outer edges (whose foot the evaluators may place just off the face), from
// the nearest edge of a face.
class OffFaces {
 public:
  explicit OffFaces(const std::vector<platform::Ptr<platform::BRepFace>>& faces) : probe_(faces) {
    for (const auto& f : faces) {
      auto loops = f->loops();
      for (std::size_t l = 0; l < loops->count(); ++l) {
        auto es = loops->item(l)->edges();
        for (std::size_t i = 0; i < es->count(); ++i) edges_.push_back(es->item(i));
      }
    }
  }
  double distance(const zr_vantro_engine::Vec3& p) const {
    double d = probe_.distance(p);
    for (const auto& e : edges_) d = std::min(d, zrv_test::walled_detail::distance_to_edge(e, p));
    return d;
  }

 private:
  zrv_test::FacesProbe probe_;
  std::vector<platform::Ptr<platform::BRepEdge>> edges_;
};

// The farthest vertex of `cage` from the faces (cm).
double farthest_off_faces(const zr_vantro_engine::QuadMesh& cage, const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  const OffFaces off(faces);
  double worst = 0.0;
  for (const auto& v : cage.verts) worst = std::max(worst, off.distance(v));
  return worst;
}

// Holes that lie nearer the holed face's rim than one cell of its cage: a bore beside the edge of
// a link rod's small end plate, whose cage the minimum element length keeps at 4 x 4 cells, and a
// housing's thin frame round a wide opening. The ring then runs along the holed cage's own rim
// there, or, where the cages of the walls line the face's outer rim too (the housing's frame),
// is one ring across the frame between those cages; the cage stays whole: every vertex on a
// selected face, every quad facing out, no crossing, and the two cages meeting on the hole's
// edge.
TEST(ZrvantroWalledHoles, HolesNearerTheRimThanACellStayOpenWithTheirRingAlongTheRim) {
  struct NearRimCase {
    WalledCase c;
    const char* answers;  // the boxes the run asks, answered as a user would
  };
  const std::vector<NearRimCase> cases = {
      {{"linkrods.step", "0:4,0:11", {4, 11}, 1}, ""},
      // Two end plates with a bore each, between tori, and the bores' walls as one cylinder.
      {{"linkrods.step", "0:5,0:7,0:8,0:9,0:10", {5, 7, 8, 9, 10}, 2}, ""},
      {{"ec_soapbox-A.stp", "0:27,0:29,0:31,0:34,0:43", {27, 29, 31, 34, 43}, 1}, "--answer OK --answer OK --answer all"},
  };
  for (const NearRimCase& nc : cases) {
    const WalledCase& c = nc.c;
    SCOPED_TRACE(fmt::format("{} {}", c.model, c.select));
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --output obj --quiet --language en {}",
                                     zrv_test::step_model_path(c.model), c.select, nc.answers));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_EQ(holes_left_open(run), static_cast<std::size_t>(c.open_holes)) << run.log;
    EXPECT_TRUE(run.logged("the ring runs along the cage's rim") || run.logged("one ring from the cages on its outer rim"))
        << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_GT(counts.quad, 0);
    EXPECT_EQ(counts.tri + counts.other, 0);

    const auto all = zrv_test::faces_of(design_of(c.model));
    std::vector<platform::Ptr<platform::BRepFace>> faces;
    for (int f : c.faces) faces.push_back(all.at(static_cast<std::size_t>(f)));
    const auto pairs = zrv_test::walled_pairs(faces);
    ASSERT_FALSE(pairs.empty());
    const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
    expect_rims_met(cage, faces, pairs);
    cli_test::expect_a_sheet_per_region(run, cage);
    const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(cage, zrv_test::FacesProbe(faces));
    EXPECT_LE(farthest_off_faces(cage, faces), 0.005);
    EXPECT_EQ(on.facing_in, 0);
    EXPECT_EQ(on.unplaced, 0);
    EXPECT_EQ(on.crossing_pairs + on.self_crossing, 0u);
    EXPECT_FALSE(on.truncated);
  }
}

}  // namespace

namespace {

// A link rod's eye, 2 mm tall, whose regions are built face by face: each face's walled holes
// open in its own cage on the rim vertices of the walls built before it.
// - The eye with its bore: the two flat rings at the bore's ends, their fillets and the eye's
//   outer wall are one smooth region whose disk puts both ends of the bore in the same few cells,
//   so no cut of the region's cage, however fine, leaves one ring round either end.
// - The eye's outer wall with the fillets where the rod's arm joins it: the wall, a tube, has no
//   outline to fill the join in, and its fallback lattice leaves the join open, ringed to the
//   fillets' cages, which are built first (before, the wall came first and filled the join
//   under them).
// The rings at the bore's ends are 0.05 mm wide, so the rims are measured at the run's tolerance
// (0.01 mm). Where the rod's arm is not selected, its join with the wall carries no selected face
// and stays filled.
TEST(ZrvantroWalledHoles, AnEyesWalledHolesStayOpenWithItsRegionsBuiltFaceByFace) {
  const std::string model = "linkrods.step";
  struct EyeCase {
    const char* select;
    std::vector<std::size_t> faces;
    std::vector<std::pair<std::size_t, std::size_t>> walled;  // (holed face, wall) by position in `faces`
    const char* answers;  // the part boxes of the faces' neck splits, answered as a user would
    const char* logged;
    bool walls_touch;     // the walls' cages meet one another along their rims on vertices of their own
  };
  const std::vector<EyeCase> cases = {
      {"0:0-4,0:11", {0, 1, 2, 3, 4, 11}, {{2, 5}, {4, 5}}, "",
       "region 1 rung 1 its own cage: gave way: its own cage cannot leave its walled holes open", false},
      {"0:1,0:12-19", {1, 12, 13, 14, 15, 16, 17, 18, 19}, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}},
       "--answer OK --answer OK --answer all --answer OK --answer all --answer OK --answer all --answer all --answer OK "
       "--answer all --answer all",
       "Face 1 legacy: walled hole 1 left open", true},
  };
  const auto all = zrv_test::faces_of(design_of(model));
  for (const EyeCase& c : cases) {
    SCOPED_TRACE(c.select);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --output obj --quiet --language en {}",
                                     zrv_test::step_model_path(model), c.select, c.answers));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged(c.logged)) << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_GT(counts.quad, 0);
    EXPECT_EQ(counts.tri + counts.other, 0);

    std::vector<platform::Ptr<platform::BRepFace>> faces;
    for (const std::size_t f : c.faces) faces.push_back(all.at(f));
    ASSERT_EQ(zrv_test::walled_pairs(faces), c.walled);
    const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
    const double tolerance = 0.001;
    const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(cage, faces, c.walled, tolerance);
    EXPECT_EQ(w.crossings, 0);
    // Where the fillets' cages touch one another along the edges between them on vertices of
    // their own, as the output accepts, those touches are all.
    if (!c.walls_touch) {
      EXPECT_EQ(w.touching, 0);
    }
    EXPECT_EQ(w.in_walled_holes, 0);
    EXPECT_EQ(w.facing_in, 0);
    EXPECT_EQ(w.nonmanifold_edges, 0);
    EXPECT_EQ(w.rims_unmet, 0);
    EXPECT_GE(w.rim_vertices, 8);
    EXPECT_EQ(w.rim_unshared, 0);
    EXPECT_LE(w.rim_worst, tolerance);
    // Every vertex lies on the faces within the tolerance, but where the cage fills the join of
    // an arm that is not selected: there it lies on the eye wall's cylinder, off the face.
    const OffFaces off(faces);
    const auto wall = all.at(1)->evaluator();
    std::size_t on_faces = 0, over_join = 0;
    for (const auto& v : cage.verts) {
      if (off.distance(v) <= tolerance) {
        ++on_faces;
        continue;
      }
      platform::Ptr<platform::Point2D> uv;
      platform::Ptr<platform::Point3D> q;
      ASSERT_TRUE(wall->getParameterAtPoint(platform::Point3D::create(v[0], v[1], v[2]), uv) &&
                  wall->getPointAtParameter(uv, q));
      EXPECT_FALSE(wall->isParameterOnFace(uv));
      EXPECT_LE(zr_vantro_engine::_dist(v, zr_vantro_engine::Vec3{q->x(), q->y(), q->z()}), tolerance);
      ++over_join;
    }
    EXPECT_GT(on_faces, 10 * over_join);
    const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(cage, zrv_test::FacesProbe(faces));
    EXPECT_EQ(on.crossing_pairs + on.self_crossing, 0u);
    EXPECT_FALSE(on.truncated);
  }
}

}  // namespace

namespace {

// Holes of a region rather than of one face: the soap box's curved shell (19 faces, none with a
// hole of its own) round its two slots, with each slot's three walls (two planes and the round end
// between them). Smoothing the ring's inner side moved a staircase vertex at a slot's corner, where
// a flat wall meets the round one, until the side of the ring quad beside it cut across the corner
// and crossed the flat wall's cage, and the run stopped at the walled hole. Measured round the
// slots: the cages lie on the faces, face out and do not cross, and every vertex on an edge where
// the shell meets a wall is a vertex of both the shell's cage and the wall's.
TEST(ZrvantroWalledHoles, ARegionsHolesWhoseRimsRunOverSeveralFacesStayOpenBesideTheirWalls) {
  namespace zve = zr_vantro_engine;
  const char* model = "ec_soapbox-A.stp";
  const std::vector<int> shell{43, 44, 45, 46, 47, 48, 49, 50, 59, 60, 61, 62, 63, 64, 65, 66, 68, 69, 73};
  const std::vector<int> walls{70, 71, 72, 74, 75, 76};
  const PrivateRun run(fmt::format("convert '{}' --faces 0:43-50,0:59-66,0:68,0:69,0:73,0:70-72,0:74-76 --all-regions "
                                   "--output obj --quiet --language en",
                                   zrv_test::step_model_path(model)));
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_EQ(holes_left_open(run), 2u) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);

  const auto all = zrv_test::faces_of(design_of(model));
  std::vector<platform::Ptr<platform::BRepFace>> shell_faces, wall_faces, faces;
  for (int f : shell) shell_faces.push_back(all.at(static_cast<std::size_t>(f)));
  for (int f : walls) wall_faces.push_back(all.at(static_cast<std::size_t>(f)));
  faces = shell_faces;
  faces.insert(faces.end(), wall_faces.begin(), wall_faces.end());
  // The edges where the shell meets a wall (the slots' rims), as fine polylines.
  std::vector<std::vector<zve::Vec3>> rims;
  for (const auto& a : shell_faces)
    for (const auto& w : wall_faces)
      for (const auto& e : zrv_test::shared_edges(a, w)) {
        const auto ev = e->evaluator();
        double t0 = 0.0, t1 = 0.0;
        ev->getParameterExtents(t0, t1);
        std::vector<zve::Vec3> line;
        for (int k = 0; k <= 400; ++k) {
          platform::Ptr<platform::Point3D> q;
          if (ev->getPointAtParameter(t0 + (t1 - t0) * k / 400.0, q) && q) line.push_back({q->x(), q->y(), q->z()});
        }
        rims.push_back(std::move(line));
      }
  ASSERT_FALSE(rims.empty());
  auto off_rims = [&](const zve::Vec3& p) {
    double d = 1e300;
    for (const auto& line : rims)
      for (std::size_t k = 1; k < line.size(); ++k) {
        const zve::Vec3 ab = zve::_sub(line[k], line[k - 1]);
        const double len2 = zve::_dot(ab, ab);
        const double t = len2 > 0.0 ? std::clamp(zve::_dot(zve::_sub(p, line[k - 1]), ab) / len2, 0.0, 1.0) : 0.0;
        d = std::min(d, zve::_dist(p, zve::_add(line[k - 1], zve::_scale(ab, t))));
      }
    return d;
  };
  // The quads round the slots: those with a corner within 1 mm of a rim.
  const zve::QuadMesh cage = quad_mesh_of(obj);
  cli_test::expect_a_sheet_per_region(run, cage);
  std::vector<double> rim_distance(cage.verts.size());
  for (std::size_t v = 0; v < cage.verts.size(); ++v) rim_distance[v] = off_rims(cage.verts[v]);
  zve::QuadMesh near;
  near.verts = cage.verts;
  for (const auto& q : cage.quads)
    if (std::any_of(q.begin(), q.end(), [&](int v) { return rim_distance[static_cast<std::size_t>(v)] < 0.1; }))
      near.quads.push_back(q);
  ASSERT_GT(near.quads.size(), 100u);
  const zrv_test::FacesProbe probe(faces), on_walls(wall_faces);
  const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(near, probe);
  EXPECT_EQ(on.facing_in, 0);
  EXPECT_EQ(on.unplaced, 0);
  EXPECT_EQ(on.crossing_pairs + on.self_crossing, 0u);
  EXPECT_FALSE(on.truncated);
  // Each vertex of those quads lies on the faces, or on a rim where its foot falls just off them.
  // A quad of a wall's cage has every corner on the walls; a rim vertex is a vertex of both sides.
  double worst = 0.0;
  std::vector<double> off_faces(cage.verts.size(), -1.0);
  std::map<std::array<long long, 3>, std::array<bool, 2>> sides_at;  // place -> used by the shell's, the walls' quads
  for (const auto& q : near.quads) {
    bool wall = true;
    for (int v : q) {
      const auto i = static_cast<std::size_t>(v);
      if (off_faces[i] < 0.0) {
        off_faces[i] = std::min(probe.distance(cage.verts[i]), rim_distance[i]);
        worst = std::max(worst, off_faces[i]);
      }
      wall = wall && std::min(on_walls.distance(cage.verts[i]), rim_distance[i]) <= 0.005;
    }
    for (int v : q) {
      const zve::Vec3& p = cage.verts[static_cast<std::size_t>(v)];
      sides_at[{std::llround(p[0] * 1e6), std::llround(p[1] * 1e6), std::llround(p[2] * 1e6)}][wall ? 1 : 0] = true;
    }
  }
  EXPECT_LE(worst, 0.005);
  // On the rims (within the run's tolerance of 0.01 mm) the two sides use the same vertices; the
  // shell's ring has no vertex of its own anywhere near them.
  int rim_shared = 0, rim_own = 0;
  for (const auto& [at, sides] : sides_at) {
    const double d = off_rims(zve::Vec3{at[0] * 1e-6, at[1] * 1e-6, at[2] * 1e-6});
    if (d <= 0.001 || (sides[0] && d <= 0.005)) (sides[0] && sides[1] ? rim_shared : rim_own) += 1;
  }
  EXPECT_GE(rim_shared, 2 * 100);
  EXPECT_EQ(rim_own, 0);
}

}  // namespace

namespace {

// The lever's cylinder face 3 and flat face 5, folded back onto each other at two knife edges, as
// one region round the slot between them, with face 7, a wall of the slot: the region's cage,
// laid out with the slot filled, holds degenerate quads, so the region is built face by face after
// the wall instead of stopping. The slot is no face's own hole and stays open between the faces'
// cages, which lie on their faces, face out of the part, cross nothing, and meet the wall's cage
// along the edge it shares with the flat face, on vertices they share there.
TEST(ZrvantroWalledHoles, ARegionWhoseCageFoldsWithItsWalledHoleFilledIsBuiltFaceByFace) {
  const char* model = "bm2_ec_lever-A.stp";
  const PrivateRun run("convert '" + zrv_test::step_model_path(model) +
                       "' --faces 0:3,0:5,0:7 --all-regions --output obj --quiet --language en --answer OK --answer OK "
                       "--answer all --answer OK --answer all --answer all --answer all");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("Region 1: faces built one by one, their walled holes open")) << run.log;
  const cli_test::ConvertedCage c =
      cli_test::expect_sound_cage_of(run, zrv_test::SelectedFaces(zrv_test::step_model_path(model), {3, 5, 7}));
  EXPECT_EQ(c.on.facing_in, 0);
  EXPECT_EQ(c.on.unplaced, 0);
  EXPECT_LE(c.farthest_vertex, cli_test::domain_tolerance(run));

  const auto all = zrv_test::faces_of(design_of(model));
  const std::vector<platform::Ptr<platform::BRepFace>> faces{all.at(3), all.at(5), all.at(7)};
  ASSERT_FALSE(zrv_test::shared_edges(faces[1], faces[2]).empty());
  const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(c.cage, faces, {{1, 2}}, 0.005, true);
  EXPECT_EQ(w.in_walled_holes, 0);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.touching, 0);
  EXPECT_EQ(w.nonmanifold_edges, 0);
  EXPECT_EQ(w.rims_unmet, 0);
  EXPECT_LE(w.rim_worst, 0.005);
}

}  // namespace

namespace {

// The moulded part's thin plates (faces 13 and 14, 0.1 mm apart) with the pin's short tube
// (face 17) through their holes, which span most of each plate: no cage of the plate's own leaves
// the hole open, and the plate's one sheet fills it across the tube's cage, so the plate is built
// as a face of its own instead, its hole cut out of its grid and ringed to the tube's rim. The
// cages lie on their faces, face out of the part, cross nothing, and meet at each hole on the
// same vertices, which lie on the hole's edge.
TEST(ZrvantroWalledHoles, AWalledHoleThatTheRegionsSheetWouldFillStaysOpenWithTheFaceBuiltOnItsOwn) {
  const char* model = "trj6_k1-ec-214.stp";
  const struct {
    const char* select;
    std::vector<int> faces;
    std::vector<std::pair<std::size_t, std::size_t>> walled;  // (holed face, wall) as places in `faces`
  } cases[] = {
      {"0:13,0:17", {13, 17}, {{0, 1}}},
      {"0:13,0:14,0:17", {13, 14, 17}, {{0, 2}, {1, 2}}},
  };
  const auto all = zrv_test::faces_of(design_of(model));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --output obj --quiet --language en",
                                     zrv_test::step_model_path(model), c.select));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged("its one sheet fills its walled holes across the cages on their rims")) << run.log;
    const cli_test::ConvertedCage cage =
        cli_test::expect_sound_cage_of(run, zrv_test::SelectedFaces(zrv_test::step_model_path(model), c.faces));
    EXPECT_EQ(cage.on.facing_in, 0);
    EXPECT_EQ(cage.on.unplaced, 0);
    EXPECT_LE(cage.farthest_vertex, cli_test::domain_tolerance(run));
    std::vector<platform::Ptr<platform::BRepFace>> faces;
    for (const int f : c.faces) faces.push_back(all.at(static_cast<std::size_t>(f)));
    EXPECT_EQ(zrv_test::walled_pairs(faces), c.walled);
    // The rim measured within 0.02 mm: the tube is 0.1 mm tall, its cage's middle row 0.05 mm
    // from either rim.
    const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(cage.cage, faces, c.walled, 0.002);
    EXPECT_EQ(w.in_walled_holes, 0);
    EXPECT_EQ(w.facing_in, 0);
    EXPECT_EQ(w.crossings, 0);
    EXPECT_EQ(w.touching, 0);
    EXPECT_EQ(w.rims_unmet, 0);
    EXPECT_GE(w.rim_vertices, 8 * static_cast<int>(c.walled.size()));
    EXPECT_EQ(w.rim_unshared, 0);
    EXPECT_LE(w.rim_worst, 0.001);
  }
}

}  // namespace

namespace {

// Holed faces whose cage, opened round the walled hole in every way tried, still crosses the cage
// of a face beside it where the two share an edge. The run stopped on the walled hole ("cannot be
// left open ... the cages with the hole open fail the output check"), though each face converts
// alone; the holed region gives way to its faces built one by one, else alone, and the run goes
// on to the builds that follow (the face it crossed built after it). The cage is sound
// (quad-only, manifold, oriented, no quad crossing another, every quad facing out), its raw cage
// lies on the faces and covers them, each walled hole stays open with both cages on the same rim
// vertices on the hole's edge, and along every other edge two selected faces share their cages
// meet without crossing or touching between vertices of their own. There the lever's arm (0:3, a
// cylinder split at its neck) and the plate (0:18) keep a few rim vertices of their own near the
// arm's end, as they do with the hole's wall left out of the selection.
TEST(ZrvantroWalledHoles, AHoledCageCrossingAFaceBesideItGivesWayInsteadOfStopping) {
  struct GiveWayCase {
    const char* model;
    const char* select;
    const char* gave_way;  // the log's line where the first build gives way
  };
  const std::vector<GiveWayCase> cases = {
      // The lever rod's plate 0:18, whose hole the cone 0:32 at the rod's foot walls, between the
      // lever's arm 0:3 and the boss 0:26 on its outline: its ring and rims crossed the arm's cage
      // in 8 quad pairs, in the cage as built and in the cages built twice and four times finer.
      {"bm2_ec_leverrod-A.stp", "0:3,0:18,0:26,0:32",
       "VANTRO ladder: the cages with the walled holes of Region 1 open fail the output check"},
      // The same with the lever's other plate 0:16, whose hole the rod 0:30 walls, and the boss
      // beside both: six faces, two walled holes, the plate 0:18 (Region 3) giving way.
      {"bm2_ec_leverrod-A.stp", "0:3,0:16,0:18,0:26,0:30,0:32",
       "VANTRO ladder: the cages with the walled holes of Region 3 open fail the output check"},
      // The lever without the rod: its plate 0:18 with the cone 0:32 and the arm 0:3.
      {"bm2_ec_lever-A.stp", "0:3,0:18,0:32",
       "VANTRO ladder: the cages with the walled holes of Region 1 open fail the output check"},
  };
  for (const GiveWayCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} --faces {}", c.model, c.select));
    const std::string model = zrv_test::step_model_path(c.model);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --all-parts --output obj --quiet --language en",
                                     model, c.select));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged(c.gave_way)) << run.log;
    const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
    const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, c.select));
    const cli_test::ConvertedCage cage = cli_test::expect_sound_cage_of(run, faces);
    ASSERT_FALSE(cage.cage.quads.empty());
    EXPECT_GT(cage.on.facing_out, 0);
    EXPECT_EQ(cage.on.facing_in, 0);

    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
    const zr_vantro_engine::QuadMesh before = quad_mesh_of(raw);
    const double on_face = cli_test::domain_tolerance(run) + (raw == obj ? cli_test::largest_follow_shift(run) : 0.0);
    const zrv_test::SelectedFaces::OffVertices off = faces.vertices_off(before.verts, on_face);
    EXPECT_EQ(off.count, 0u) << "farthest " << off.farthest << " cm";
    const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(before, faces.faces(), on_face);
    EXPECT_GT(gap.points, 0u);
    EXPECT_EQ(gap.uncovered, 0u) << "farthest " << gap.farthest << " cm, face " << gap.first_face;

    const auto walled = zrv_test::walled_pairs(faces.faces());
    ASSERT_FALSE(walled.empty());
    {
      SCOPED_TRACE("at the walled holes");
      expect_rims_met(cage.cage, faces.faces(), walled);
    }
    SCOPED_TRACE("along every edge two selected faces share");
    const auto sharing = zrv_test::sharing_pairs(faces.faces());
    const zrv_test::WalledHoleFindings rims =
        zrv_test::check_walled_holes(cage.cage, faces.faces(), sharing, 0.001, true);
    EXPECT_FALSE(rims.truncated);
    EXPECT_EQ(rims.crossings, 0);
    EXPECT_EQ(rims.touching, 0);
    EXPECT_EQ(rims.nonmanifold_edges, 0);
    EXPECT_EQ(rims.rims_unmet, 0);
    EXPECT_GE(rims.rim_vertices, 8 * static_cast<int>(sharing.size()));
  }
}

}  // namespace

namespace {

// The edges along which a holed face of `faces` meets a selected face that is not one of its
// holes' walls: its outer loop, where its cage meets the cages of the faces beside it.
std::vector<platform::Ptr<platform::BRepEdge>> outer_rims_of_holed_faces(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  const auto walled = zrv_test::walled_pairs(faces);
  std::set<std::size_t> holed;
  for (const auto& [h, w] : walled) holed.insert(h);
  const auto is_wall = [&](std::size_t h, std::size_t w) {
    return std::find(walled.begin(), walled.end(), std::make_pair(h, w)) != walled.end();
  };
  std::vector<platform::Ptr<platform::BRepEdge>> out;
  for (const auto& [key, use] : zrv_test::edge_uses(faces)) {
    if (use.faces.size() != 2 || use.faces[0] == use.faces[1]) continue;
    const std::size_t a = use.faces[0], b = use.faces[1];
    if ((holed.count(a) && !is_wall(a, b)) || (holed.count(b) && !is_wall(b, a))) out.push_back(use.edge);
  }
  return out;
}

// A face whose walled holes stay open, beside faces whose cages are finer along the edges they
// share: a plate 4.7 mm thick whose sides are laid at about 2 mm cells while its top and bottom,
// with six holes each, are laid at 6 mm; the handset's flange and back with their holes, between
// sides laid twice as fine. Their rims take a vertex at each of the sides' rim vertices, so that
// once the vertices that coincide (to 1e-4 mm) are merged no edge along those shared edges is
// open (before, the holed faces moved only their own fewer vertices onto the sides', and every
// side vertex between them was a T-junction: 852 open edges on the plate). The cage stays sound
// (quads only, manifold, oriented alike, no crossing), every point of every selected face lies
// within 0.05 mm of it, and the plate's regions stay one sheet each.
TEST(ZrvantroWalledHoles, AHoledFacesOuterRimMeetsTheFinerCagesBesideItOnEveryVertex) {
  struct RimCase {
    const char* model;
    const char* select;
    std::size_t holes;  // walled holes left open
    bool closed;        // the selection is a whole closed body: no edge stays open anywhere
    // Each smooth region one sheet: on the handset's flange three regions are still built in
    // pieces that meet on the same rim vertices without being joined.
    bool sheet_per_region;
  };
  const std::vector<RimCase> cases = {
      {"bug3883_xr2-ct-214_plate.stp", "0:0-17", 12, true, true},
      {"bug27693_cornetta-step.stp", "0:28-32,0:42,0:43,0:90-99,0:107,0:108", 3, false, false},
  };
  for (const RimCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.model, c.select));
    const std::string model = zrv_test::step_model_path(c.model);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --all-parts --output obj --quiet --language en",
                                     model, c.select));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_EQ(holes_left_open(run), c.holes) << run.log;
    EXPECT_TRUE(run.logged("rims take a vertex at each of the cages on them")) << run.log;
    const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
    const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, c.select));
    const cli_test::ConvertedCage built = cli_test::expect_sound_cage_of(run, faces);
    ASSERT_FALSE(built.cage.quads.empty());
    if (c.sheet_per_region) cli_test::expect_a_sheet_per_region(run, built.cage);

    const auto outer = outer_rims_of_holed_faces(faces.faces());
    ASSERT_GE(outer.size(), 4u);
    const std::vector<zrv_test::CageEdge> open = zrv_test::open_edges_after_weld(built.cage, 1e-5);
    // Held against the holed faces' outer rims as if they were the outline: every open edge
    // that lies on one of them is a T-junction or a gap there.
    const zrv_test::OffOutline o = zrv_test::open_edges_off_outline(open, zrv_test::OutlineProbe(outer), 1e-3);
    EXPECT_EQ(o.open - o.off, 0u) << "open edges on the holed faces' outer rims";
    if (c.closed) {
      EXPECT_EQ(open.size(), 0u);
    }

    const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(built.cage, faces.faces(), 0.005);
    ASSERT_EQ(gap.faces.size(), faces.faces().size());
    for (std::size_t f = 0; f < gap.faces.size(); ++f) {
      EXPECT_GT(gap.faces[f].points, 0u) << "face " << f;
      EXPECT_EQ(gap.faces[f].uncovered, 0u) << "face " << f << ": up to " << gap.faces[f].farthest * 10.0 << " mm";
    }
  }
}

}  // namespace
