// `zrvantro convert` of connected selections of real parts whose regions meet along the edges they
// share: a region's cage has a vertex at its outline's corners and where the cages beside it end,
// so the cages meet on rim vertices at one place and none crosses another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/edge_uses.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::domain_tolerance;
using cli_test::expect_sound_cage;
using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

// One selection of a real part converted with --all-regions.
struct Selection {
  const char* model;
  const char* faces;
  const char* answers;       // the neck plan's box and each neck split's box with its part number
  std::vector<int> numbers;  // the same faces by their place in the model's face list
  int cornered;                    // a face whose cage must have a vertex at `corners`, or -1
  std::vector<zve::Vec3> corners;  // cm: where the cages beside that face have a corner on its rim
  // The box (cm, flat in the plane of its face) round a hole the cage fills, or none.
  std::optional<std::pair<zve::Vec3, zve::Vec3>> filled_hole;
};

// The selection converts to cages that are sound (quad-only, manifold, oriented, no quad crossing
// another, every quad facing out of the part), whose raw cage lies on the selected faces, and
// whose `cornered` face has a vertex at each of its `corners`.
void expect_clear_cages(const Selection& c) {
  SCOPED_TRACE(std::string(c.model) + " " + c.faces);
  const PrivateRun run("convert '" + zrv_test::step_model_path(c.model) + "' --faces " + c.faces +
                       " --output obj --quiet --language en --all-regions" + c.answers);
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_FALSE(run.logged("LEGACY FALLBACK OK")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  // The cage before follow compensation is written beside it when compensation moved it.
  const std::string written_raw = line_after(run.r.out, "raw OBJ: ");
  const std::string raw = written_raw.empty() ? obj : written_raw;
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path(c.model), c.numbers);
  for (const std::string& path : {obj, written_raw}) {
    if (path.empty()) continue;
    SCOPED_TRACE(path);
    const zve::QuadMesh m = quad_mesh_of(path);
    // Quad-only, manifold, oriented, no quad crossing another, every quad facing out of the part.
    const zrv_test::CageOnFaces on = expect_sound_cage(path, m, faces);
    EXPECT_EQ(on.facing_in, 0);
    EXPECT_LE(on.unplaced, static_cast<int>(m.quads.size()) / 100);
  }
  // The raw cage lies on the selected faces, or on the plane of the hole it fills.
  const zve::QuadMesh raw_mesh = quad_mesh_of(raw);
  double worst = 0.0;
  for (const auto& v : raw_mesh.verts) {
    double off = faces.distance_to_faces(v);
    if (c.filled_hole) {
      const auto& [lo, hi] = *c.filled_hole;
      const zve::Vec3 in_box{std::clamp(v[0], lo[0], hi[0]), std::clamp(v[1], lo[1], hi[1]), std::clamp(v[2], lo[2], hi[2])};
      off = std::min(off, zve::_dist(v, in_box));
    }
    worst = std::max(worst, off);
  }
  EXPECT_LE(worst, domain_tolerance(run));
  if (c.cornered < 0) return;
  // The face's own cage (the quads lying on it) has a vertex at each of those corners, where
  // the cages beside it have theirs.
  const zrv_test::SelectedFaces cornered(zrv_test::step_model_path(c.model), {c.cornered});
  for (const zve::Vec3& corner : c.corners) {
    int on_face_at_corner = 0;
    for (const auto& q : raw_mesh.quads) {
      zve::Vec3 centre{0.0, 0.0, 0.0};
      bool at_corner = false;
      for (const int v : q) {
        const zve::Vec3& p = raw_mesh.verts[static_cast<std::size_t>(v)];
        centre = zve::_add(centre, zve::_scale(p, 0.25));
        at_corner = at_corner || zve::_dist(p, corner) <= domain_tolerance(run);
      }
      on_face_at_corner += at_corner && cornered.distance_to_faces(centre) <= domain_tolerance(run) ? 1 : 0;
    }
    EXPECT_GE(on_face_at_corner, 1) << corner[0] << "," << corner[1] << "," << corner[2];
  }
}

TEST(ZrvantroSharedEdgeCages, SelectionsOfFacesBetweenTheirNeighboursConvertToCagesThatDoNotCross) {
  const Selection cases[] = {
      // The lever's C-shaped face 5 (the plane y = 12 cm: two arms 1 cm wide on a spine) between
      // the faces on its arms' inner sides. Each arm is cut off at its neck; the cut lay a node
      // beside the arm's inner corner, the spine's layout rounded the corner off, and its cage cut
      // across the corner where the cages of faces 6 and 15 meet it: 3 crossing quad pairs.
      {"bm2_ec_lever-A.stp", "0:5,0:6,0:7,0:9,0:15",
       " --answer OK --answer OK --answer all --answer OK --answer all --answer all --answer all", {5, 6, 7, 9, 15}, 5,
       {{21.0, 12.0, 1.0}, {21.0, 12.0, 7.0}},
       // Face 15's round hole (radius 2 cm), which no selected face walls, stays filled in the
       // face's plane z = 1.
       std::pair<zve::Vec3, zve::Vec3>{{10.264, 6.51, 1.0}, {14.264, 10.51, 1.0}}},
      // The sample part's necked face 0 with faces beside it: its cage crossed theirs where they
      // meet it (3 and 2 quad pairs).
      // The lever's face 16 (the plane z = 0, its hole walled by face 30) with face 17, the wall
      // that stands on its edge x = 16 cm from y = 15 cm on. Face 16's outline runs on past the
      // wall's corner (16, 15, 0) into a tangent arc, with no vertex there: its rim's chord cut the
      // wall's corner and lay on the wall's bottom quad (1 crossing pair). Its rim takes the corner.
      {"bm2_ec_lever-A.stp", "0:16,0:17,0:25,0:30", "", {16, 17, 25, 30}, 16, {{16.0, 15.0, 0.0}}, std::nullopt},
      {"face_recognition_sample_part.stp", "0:0,0:1,0:2,0:10,0:15",
       " --answer OK --answer OK --answer all --answer OK --answer all --answer OK --answer all --answer all --answer all",
       {0, 1, 2, 10, 15}, -1, {}, std::nullopt},
      // Face 0's large hole (the plane y = -2.5 cm), which no selected face walls here, stays filled.
      {"face_recognition_sample_part.stp", "0:0,0:7,0:11,0:12", " --answer OK --answer OK --answer all",
       {0, 7, 11, 12}, -1, {}, std::pair<zve::Vec3, zve::Vec3>{{5.3, -2.5, 5.4}, {15.3, -2.5, 14.6}}},
  };
  for (const Selection& c : cases) expect_clear_cages(c);
}

// The cornetta's face 96 is a crescent pinched to 0.3 mm at its tips. The regions of these
// selections fold in their own cages, so their faces are built one by one on the rims of the
// cages built before them.
//
// Beside faces 0, 12, 18 and 86 (one region, built first), the rim of that region's cage lay up to
// 0.1 mm off the edge it shares with face 96, where follow compensation had moved it: face 96's rim
// took none of its vertices there, and its chords cut the region's quads (10 crossing pairs).
TEST(ZrvantroSharedEdgeCages, TheCornettasPinchedFaceTakesTheRimOfTheRegionBesideIt) {
  expect_clear_cages({"bug27693_cornetta-step.stp", "0:0,0:12,0:18,0:86,0:96,0:100",
                      " --answer OK --answer OK --answer OK --answer all", {0, 12, 18, 86, 96, 100}, -1, {},
                      std::nullopt});
}

// Face 102, a sliver between faces 96 and 99 built after them, has fewer rim vertices along face
// 96 than face 96 has there, and its denser builds were held at the minimum element length, no
// denser at all: its inner quads, which lie along its rim, crossed face 96's (6 pairs).
TEST(ZrvantroSharedEdgeCages, TheSliverBesideTheCornettasPinchedFaceIsBuiltDenserToTakeItsRim) {
  expect_clear_cages({"bug27693_cornetta-step.stp", "0:96,0:99,0:102",
                      " --answer OK --answer OK --answer all --answer OK --answer all --answer OK --answer all",
                      {96, 99, 102}, -1, {}, std::nullopt});
}

// Face 52 of the hub (a necked face, its two parts one sheet) is built after the faces 31 and
// 35 beside it, and crosses their cages until it is built with four times the cells. Its rims
// then took the vertices of those cages from farther than its first row lay: a rim vertex
// taken past that row folded its quad over the next one of its own cage (1 crossing pair), and
// the run stopped on the crossing. Such a vertex stays where the build put it, and the rim is
// drawn off the cages beside it.
TEST(ZrvantroSharedEdgeCages, ADenserCageTakingTheRimsBesideItDoesNotCrossItself) {
  const std::string model = zrv_test::step_model_path("trj4_pm2-ec-214_body24.stp");
  const PrivateRun run("convert '" + model + "' --faces 0:31,0:35,0:52 --all-regions --all-parts --output obj " +
                       "--quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  const zrv_test::SelectedFaces faces(model, {31, 35, 52});
  const cli_test::ConvertedCage cage = cli_test::expect_sound_cage_of(run, faces);
  ASSERT_FALSE(cage.cage.quads.empty());
  EXPECT_LE(cage.on.unplaced, static_cast<int>(cage.cage.quads.size()) / 100);
  cli_test::expect_a_sheet_per_region(run, cage.cage);
}

}  // namespace

namespace {

// The rim vertices of `cage` (vertices of its edges that one quad alone uses) within `on` of
// `edge`, by the piece of the cage (set of quads joined through shared vertices) they are of.
std::map<std::size_t, std::vector<zve::Vec3>> rim_vertices_on_edge(const zve::QuadMesh& cage,
                                                                   const platform::Ptr<platform::BRepEdge>& edge,
                                                                   double on) {
  std::vector<std::size_t> up(cage.verts.size());
  for (std::size_t i = 0; i < up.size(); ++i) up[i] = i;
  std::map<std::pair<int, int>, int> uses;
  for (const auto& q : cage.quads)
    for (std::size_t k = 0; k < 4; ++k) {
      up[zrv_test::set_root(up, static_cast<std::size_t>(q[k]))] = zrv_test::set_root(up, static_cast<std::size_t>(q[0]));
      ++uses[{std::min(q[k], q[(k + 1) % 4]), std::max(q[k], q[(k + 1) % 4])}];
    }
  std::set<int> rim;
  for (const auto& [e, n] : uses)
    if (n == 1) rim.insert({e.first, e.second});
  std::map<std::size_t, std::vector<zve::Vec3>> out;
  for (const int v : rim) {
    const zve::Vec3& p = cage.verts[static_cast<std::size_t>(v)];
    if (zrv_test::distance_to_edge(edge, p) <= on) out[zrv_test::set_root(up, static_cast<std::size_t>(v))].push_back(p);
  }
  return out;
}

// How many of `points` have none of `others` within `eps`.
std::size_t missing_from(const std::vector<zve::Vec3>& points, const std::vector<zve::Vec3>& others, double eps) {
  return static_cast<std::size_t>(std::count_if(points.begin(), points.end(), [&](const zve::Vec3& p) {
    return std::none_of(others.begin(), others.end(), [&](const zve::Vec3& o) { return zve::_dist(p, o) <= eps; });
  }));
}

// Two sheets meeting across a sharp edge between selected faces, the later built beside the
// earlier: the later's rim takes every rim vertex the earlier has along that edge, so none of
// them is a T-junction of the written body. Before, where no grid of the later region's faces
// on the earlier rims was kept, its rim kept its own vertices there: two faces of bug24595
// meeting at a right angle had 10 and 22 rim vertices along their edge, each lacking most of
// the other's. The cage stays sound.
TEST(ZrvantroSharedEdgeCages, ACageBuiltBesideAnotherAcrossASharpEdgeTakesEveryRimVertexOfItsThere) {
  struct Case {
    const char* model;
    const char* faces;
    std::vector<int> numbers;
  };
  const std::vector<Case> cases = {
      {"bug24595_281390.stp", "0:2,0:7", {2, 7}},
      {"bm2_ec_lever-A.stp", "0:5,0:6,0:7,0:9,0:15", {5, 6, 7, 9, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.faces);
    const PrivateRun run("convert '" + zrv_test::step_model_path(c.model) + "' --faces " + c.faces +
                         " --output obj --quiet --language en --all-regions --all-parts");
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    ASSERT_FALSE(obj.empty()) << run.r.out;
    const zrv_test::SelectedFaces faces(zrv_test::step_model_path(c.model), c.numbers);
    const zve::QuadMesh m = quad_mesh_of(obj);
    expect_sound_cage(obj, m, faces);
    std::size_t sharp = 0;
    for (const auto& [key, use] : zrv_test::edge_uses(faces.faces())) {
      if (use.faces.size() != 2 || use.faces[0] == use.faces[1]) continue;
      const auto by_piece = rim_vertices_on_edge(m, use.edge, domain_tolerance(run));
      if (by_piece.size() != 2) continue;  // inside one sheet, or a piece's rim not on the edge
      ++sharp;
      const std::vector<zve::Vec3>& a = by_piece.begin()->second;
      const std::vector<zve::Vec3>& b = std::next(by_piece.begin())->second;
      const std::size_t a_lacks = missing_from(b, a, 1e-5), b_lacks = missing_from(a, b, 1e-5);
      EXPECT_TRUE(a_lacks == 0 || b_lacks == 0)
          << "faces " << c.numbers[use.faces[0]] << " and " << c.numbers[use.faces[1]] << ": " << a.size() << " and "
          << b.size() << " rim vertices, " << a_lacks << " and " << b_lacks << " of the other's lacked";
    }
    EXPECT_GE(sharp, 1u);
  }
}

}  // namespace
