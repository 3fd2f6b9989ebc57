// `zrvantro convert` of selections of the kinds of region the region road has to get round (a
// tube with no outline, walled holes within a cell of the cage's rim or of one another), on
// small public models. Each run ends with a sound
// cage: quads only, every quad facing out of the part, no crossing, the cages of faces that share
// an edge meeting on the same rim vertices, and every vertex of the cage before follow
// compensation on the selected faces, as the host's evaluators measure them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

struct RegionClassCase {
  const char* model;     // a file of tests/data/step
  const char* select;    // --faces as the command line takes it
  const char* settings;  // further settings of the run
  const char* logged;    // the log line that shows the run took the way round this kind of region
  // Whether the cages of faces that share an edge meet on the same rim vertices there; where not,
  // they still meet without crossing or touching between vertices of their own.
  bool shared_rims = true;
  // Whether the selected solids stand on one another, so that their cages lie on one another where
  // their faces do: the rims are then held to meet as the welded cage shows it (rims_left_open).
  bool solids_on_one_another = false;
};

// The edges of `cage` that one quad alone uses once vertices at one place (within 1e-6 cm) are one,
// as the cage's importer welds them. Where each face's rims run on the same vertices as the rims
// of the faces beside it, a selection of whole solids leaves none, however many of its solids
// lie on one another; a rim vertex of one cage between two of another's leaves two.
int rims_left_open(const zve::QuadMesh& cage) {
  std::map<std::array<long long, 3>, int> places;
  std::vector<int> place;
  for (const auto& v : cage.verts) {
    const std::array<long long, 3> key{std::llround(v[0] * 1e6), std::llround(v[1] * 1e6), std::llround(v[2] * 1e6)};
    place.push_back(places.try_emplace(key, static_cast<int>(places.size())).first->second);
  }
  std::map<std::pair<int, int>, int> uses;
  for (const auto& q : cage.quads)
    for (std::size_t k = 0; k < 4; ++k) {
      const int a = place[static_cast<std::size_t>(q[k])], b = place[static_cast<std::size_t>(q[(k + 1) % 4])];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  return static_cast<int>(std::count_if(uses.begin(), uses.end(), [](const auto& u) { return u.second == 1; }));
}

// The run's cage before follow compensation, and how far its farthest vertex lies from the
// faces' surfaces (cm).
void read_raw_cage(const PrivateRun& run, const zrv_test::SelectedFaces& faces, zve::QuadMesh& before, double& farthest) {
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
  before = quad_mesh_of(raw);
  farthest = 0.0;
  for (const auto& v : before.verts) farthest = std::max(farthest, faces.distance_to_surfaces(v));
}

// The run's cage quad-only and manifold, its quads run one way round every edge they share, no
// quad crossing another or itself, every quad facing out of the part as the face it lies along
// does; and its cage before follow compensation (`before`) on the faces' surfaces within the
// tessellation its regions were projected onto.
void expect_sound_cages(const PrivateRun& run, const zrv_test::SelectedFaces& faces, cli_test::ConvertedCage& cage,
                        zve::QuadMesh& before) {
  cage = cli_test::expect_sound_cage_of(run, faces);
  ASSERT_FALSE(cage.cage.quads.empty());
  EXPECT_GT(cage.on.facing_out, 0);
  EXPECT_EQ(cage.on.facing_in, 0);
  double farthest = 0.0;
  ASSERT_NO_FATAL_FAILURE(read_raw_cage(run, faces, before, farthest));
  EXPECT_LE(farthest, cli_test::domain_tolerance(run));
  // The written cage stands off its faces' surfaces by no more than the follow compensation that
  // the log reports for the regions and faces it built: a face built in a region's face-by-face
  // rung reports its move as a face of the per-face road does.
  const double moved = faces.farthest_from_surfaces(cage.cage.verts);
  EXPECT_LE(moved, cli_test::domain_tolerance(run) + cli_test::largest_follow_shift(run) + 1e-6);
  static const std::regex face_ok(R"(\] Face ([0-9]+): VANTRO OK)");
  for (auto it = std::sregex_iterator(run.log.begin(), run.log.end(), face_ok); it != std::sregex_iterator(); ++it)
    EXPECT_TRUE(run.logged(fmt::format("Face {} T-spline follow compensation: applied=", (*it)[1].str())))
        << "Face " << (*it)[1];
}

void expect_sound_region_cage(const RegionClassCase& c) {
  const std::string model = zrv_test::step_model_path(c.model);
  const PrivateRun run(fmt::format("convert '{}' --faces {} {} --all-regions --all-parts --output obj --quiet "
                                   "--language en",
                                   model, c.select, c.settings));
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  EXPECT_TRUE(run.logged(c.logged)) << run.log;
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  const std::vector<int> places = zrv_test::face_places(design, c.select);
  const zrv_test::SelectedFaces faces(design, places);

  // A sound cage on the faces (a hole no selected face stands on is filled over its face's
  // surface), whose cage before follow compensation leaves no part of a face bare.
  cli_test::ConvertedCage cage;
  zve::QuadMesh before;
  ASSERT_NO_FATAL_FAILURE(expect_sound_cages(run, faces, cage, before));
  const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(before, faces.faces(), 0.01);
  EXPECT_GT(gap.points, 0u);
  EXPECT_EQ(gap.uncovered, 0u) << "farthest " << gap.farthest << " cm, face " << gap.first_face;

  if (c.solids_on_one_another) {
    EXPECT_EQ(rims_left_open(cage.cage), 0);
    return;
  }
  // Along every edge two selected faces share, both cages use the same vertices, on the edge
  // within the run's tolerance (0.01 mm), and no quad lies over a walled hole.
  const auto pairs = zrv_test::sharing_pairs(faces.faces());
  if (pairs.empty()) return;
  const zrv_test::WalledHoleFindings rims = zrv_test::check_walled_holes(cage.cage, faces.faces(), pairs, 0.001, true);
  if (c.shared_rims) {
    zrv_test::expect_sound_rims(rims, pairs.size());
    return;
  }
  EXPECT_EQ(rims.crossings, 0);
  EXPECT_EQ(rims.touching, 0);
  EXPECT_EQ(rims.nonmanifold_edges, 0);
  EXPECT_EQ(rims.facing_in, 0);
  EXPECT_FALSE(rims.truncated);
}

// Tubes: regions with no outline to map a sheet on, a bore's wall between two open rims. Each
// face gets a patch of its own on the rim vertices of the cages beside it.
TEST(ZrvantroRegionClasses, TubesWithBothRimsOpenConvertToSoundCages) {
  const std::vector<RegionClassCase> cases = {
      // The flange's bore (a full cylinder, 7 mm across and 6 mm long) with the flange round
      // its top end: the bore's two rims are open, and it is laid round its period between them.
      {"trj2_io1-ec-214.stp", "0:4,0:7", "", "method=wrapped face parameter lattice"},
      // A plate's bore of two cylinder halves, with the plate round its top end.
      {"xr1-tc-plt.stp", "0:0,0:7,0:13", "", "no outer perimeter detected"},
      // The lever's rod (a cylinder 22 mm across and 4.96 m long) with the lever's flat face, whose
      // hole it stands in: every grid of the rod's four sides folds (141 folded cell pairs), and
      // it is laid as a strip closed round its period, the flat's hole open on its rim.
      {"bm2_ec_leverrod-A.stp", "0:16,0:30", "", "tube strip closed round its period"},
      // A tube 16 mm across whose one rim four fins notch, each slanting over the notch it cuts:
      // columns from rim to rim leave the face and come back, and its outline's grid folds; its
      // tessellation, each triangle cut into three quads, covers it.
      {"bug24595_281390.stp", "0:0", "", "method=tessellation of a tube, each triangle cut into three quads"},
  };
  for (const RegionClassCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} --faces {}", c.model, c.select));
    expect_sound_region_cage(c);
  }
}

// Faces alone that no four-sided grid follows, on bodies of a rotor (trj4_pm2-ec-214): every
// sheet and grid of the face folded or fell off its outline, and the run stopped (the whole
// model's regions holding them with it). Each face's tessellation, every triangle cut into three
// quads, covers it.
TEST(ZrvantroRegionClasses, FacesNoFourSidedGridFollowsAreCutFromTheirTessellation) {
  const std::vector<RegionClassCase> cases = {
      // A plate whose outline of 22 edges turns back round a deep notch and a slot: its region's
      // sheet left 78 quads turned over, its Coons grid stood 0.04 mm off the outline.
      {"trj4_pm2-ec-214_body31.stp", "0:26", "",
       "Region 1: LEGACY FALLBACK OK / quads=4752 / method=tessellation of the face, each triangle cut into three "
       "quads (its region grid: region outline cannot be followed by one four-sided sheet"},
      // A tube whose rim is a crown of five long fingers (36 edges): its grid folded 454 cell
      // pairs, and its tessellation's cut turned quads over along the short B-spline edges whose
      // points lie 0.036 mm from where their parameters put them on the cylinder.
      {"trj4_pm2-ec-214_body32.stp", "0:228", "",
       "method=tessellation of a tube, each triangle cut into three quads (its grid folded 454 cell pair(s))"},
      // A tube 34 mm across whose lower rim steps down and up round notches and a slot (24 edges,
      // its one loop through the seam): its grid cut at the outline's corners has no folded cell,
      // but its rows starting on a step of the rim lean across one another, and the run stopped
      // at the final check (2 quad pairs crossing).
      {"trj4_pm2-ec-214_body31.stp", "0:119", "",
       "Region 1 FaceFallback 1: OK / quads=8889 / boundaryPts=0 / badCells=0 / folds=0 / method=tessellation of a "
       "tube, each triangle cut into three quads (its grid crossed itself)"},
  };
  for (const RegionClassCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} --faces {}", c.model, c.select));
    expect_sound_region_cage(c);
  }
}

// A tube built from its tessellation beside cages built before it: the rotor's wall 0:254 (a
// cylinder 1,105 mm2 whose one loop of 20 edges runs through its seam), its grid folding 259 cell
// pairs, after the fillets that run into its notched rim. The tessellation's rim runs on nodes of
// its own, and where the fillets meet the wall smoothly its chords passed through their rim quads:
// the run stopped at the final check (8 quad pairs crossing), and so did the whole body, whose
// last rung built the wall the same way. Its rim is now drawn in off them, as the per-face
// fallback draws a patch off, and the cage is clear.
TEST(ZrvantroRegionClasses, ATubesTessellationIsDrawnOffTheCagesBuiltBeforeIt) {
  RegionClassCase c{"trj4_pm2-ec-214_body31.stp", "0:159,0:162,0:168,0:172,0:253,0:254", "--region-mode off",
                    "Face 6 legacy: its patch crosses the patches built before it in"};
  c.shared_rims = false;
  expect_sound_region_cage(c);
}

// A tube whose four-sided grid laps over itself without a folded cell: the turbine wheel's cone
// 0:34, a band between the blade root 0:0 and the nose sphere 0:35, whose quarters' 6 x 6
// lattice runs back across its own cells (7 quad pairs). Built face by face after the root, its
// fallback grid was kept so, and the run stopped at the final check, its OBJ crossing itself; it
// is laid as a strip closed round its period instead, as a tube whose grid folds is. The cage is
// quad-only and clear, every quad facing out, and its cage before follow compensation lies on the
// faces (within 0.1 mm, as the selection sweep holds it) and leaves none of them bare.
TEST(ZrvantroRegionClasses, ATubeWhoseGridCrossesItselfIsLaidAsAStrip) {
  const std::string model = zrv_test::step_model_path("ec_turbine-A.stp");
  const std::string select = "0:0,0:34,0:35";
  const PrivateRun run(fmt::format("convert '{}' --faces {} --region-mode off --all-regions --all-parts --output obj "
                                   "--quiet --language en",
                                   model, select));
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  EXPECT_TRUE(run.logged("Face 2 legacy: its grid crosses itself; the face is a tube, laid as a strip closed round "
                         "its period"))
      << run.log;
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, select));
  const cli_test::ConvertedCage cage = cli_test::expect_sound_cage_of(run, faces);
  ASSERT_FALSE(cage.cage.quads.empty());
  EXPECT_GT(cage.on.facing_out, 0);
  EXPECT_EQ(cage.on.facing_in, 0);
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
  const zve::QuadMesh before = quad_mesh_of(raw);
  EXPECT_EQ(faces.vertices_off(before.verts, 0.01).count, 0u);
  const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(before, faces.faces(), 0.01);
  EXPECT_GT(gap.points, 0u);
  EXPECT_EQ(gap.uncovered, 0u) << "farthest " << gap.farthest << " cm, face " << gap.first_face;
}

// A face whose hole touches its outline at a vertex. Its loops ran into one passing that vertex
// twice, and every sheet over it folded ("VANTRO produced 17 degenerate quads", the legacy grid
// 3287 folded cell pairs): the run stopped. The hole is now a loop of its own, filled as a hole
// no selected face stands on is, and the face converts.
TEST(ZrvantroRegionClasses, AFaceWhoseHoleTouchesItsOutlineConvertsToASoundCage) {
  const std::vector<RegionClassCase> cases = {
      // The turbine wheel's plane disk 0:1 (22 mm across), the blade root's B-spline loop inside
      // it touching its circle at the circle's vertex.
      {"ec_turbine-A.stp", "0:1", "", "Region 1: VANTRO OK / faces=1"},
  };
  for (const RegionClassCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} --faces {}", c.model, c.select));
    expect_sound_region_cage(c);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --output obj --quiet --language en",
                                     zrv_test::step_model_path(c.model), c.select));
    EXPECT_TRUE(run.logged("stage 1/6 complete: domain=exact UV / boundary_pts=480 / loops=2")) << run.log;
    EXPECT_TRUE(run.logged("loops=2 filledHoles=1")) << run.log;
  }
}

// Walled holes within a cell of the holed face's cage: its rim, or one another. They stay open,
// their rings meeting the walls' cages on the walls' rim vertices.
TEST(ZrvantroRegionClasses, WalledHolesWithinACellOfTheCagesRimStayOpen) {
  const std::vector<RegionClassCase> cases = {
      // The flange's bore 3 mm from its outer rim, at 4 mm cells: its ring runs along the rim.
      {"trj2_io1-ec-214.stp", "0:4,0:7", "--min-len 4", "the ring runs along the cage's rim"},
      // The plate's bore 20 mm from the plate's edge, its wall two cylinder halves, at 20 mm cells.
      {"xr1-tc-plt.stp", "0:0,0:7,0:13", "--min-len 20", "the ring runs along the cage's rim"},
      // Two of the plate's bores 16 mm apart, at 20 mm cells: no cage that coarse opens them, and
      // a finer one below the minimum element length does.
      {"xr1-tc-plt.stp", "0:0,0:7,0:10,0:13,0:16", "--min-len 20",
       "cannot be left open in a cage of 63 quads: the hole lies closer to the cage's rim or to another hole than one "
       "cell of its cage"},
  };
  for (const RegionClassCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} --faces {} {}", c.model, c.select, c.settings));
    expect_sound_region_cage(c);
  }
}

// A region of one face whose own cage crosses the cages built before it, whatever its rims take
// (the densest of its builds included), is built again as the per-face road builds that face,
// the rims of those cages pinned to its edges; without that the run stops at the final check,
// its OBJ crossing itself. The face's rims keep vertices of their own beside those cages there.
TEST(ZrvantroRegionClasses, OneFaceRegionCrossingEarlierCagesIsBuiltAgainOnItsOwn) {
  const std::vector<RegionClassCase> cases = {
      // The lever's cylinder 0:3 with the flat 0:17 (one region) and the flats 0:16 and 0:18
      // beside them, with holes in both: each flat, a region of its own, crosses that region's
      // cage in 81 quad pairs.
      {"bm2_ec_lever-A.stp", "0:3,0:16,0:17,0:18", "",
       "Region 3: faces built one by one, their cages on the rims of the cages built before it", false},
  };
  for (const RegionClassCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} --faces {}", c.model, c.select));
    expect_sound_region_cage(c);
  }
}

// A region of one face whose own cage crosses the cages built before it, and whose outline turns
// sharply at more than four places, is laid as a grid on their rim vertices round four of those
// corners, the others on its sides, where that grid keeps clear of them: six of the nine faces
// of the second body (cylinders, cones and a plane), each a region of its own, the cone 1:6
// (region 4) crossing the cages built before it in 7 quad pairs, 25 at four times its cells.
// It was built again face by face, its rims keeping vertices of their own beside those cages
// (192 open edges once coincident vertices merge, against 190 now).
TEST(ZrvantroRegionClasses, OneFaceRegionCrossingEarlierCagesTakesAGridOnTheirRimVertices) {
  expect_sound_region_cage({"bug25045_ick_0433.stp", "1:0,1:2,1:5,1:6,1:7,1:8", "",
                            "Region 4 as grids of its faces on the rim vertices of the cages beside it: clear", false});
}

// Regions whose cages the cages of regions built after them cross, where rebuilding the later
// regions (their rims on the earlier cages, their faces one by one) leaves the crossing, are
// built after all others instead, face by face, each face's edges divided as the rims of the
// cages round them are; without that the run stops at the final check, its OBJ crossing itself.
TEST(ZrvantroRegionClasses, EarlierRegionsThatLaterCagesCrossAreBuiltLast) {
  const std::vector<RegionClassCase> cases = {
      // Three of the fifteen solids that stand on one another at the origin: a 1 mm cube (body 0)
      // and two 1 x 1 x 2 mm boxes (bodies 1 and 3), each face a region. The boxes' long sides
      // are built first; an end of each box, built after them, crosses them along their shared
      // edges (4 quad pairs with each side of body 1, 3 cells across its end where the end's cage
      // has 4; 2 with each side of body 3), whatever the end's own rebuilds take.
      {"bug28454_directives.stp", "0:0-5,1:0-5,3:0-5", "",
       "VANTRO build order: built with Region 1 (face 7), Region 2 (face 8)", true, true},
  };
  for (const RegionClassCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} --faces {}", c.model, c.select));
    expect_sound_region_cage(c);
  }
}

// Whether the quad of normal `normal` centred at `centre` lies on the surface of one of `faces`
// (within `reach`, its trim ignored) facing out as that surface does; no value where it lies on
// none of them. A quad along a face's rim can have its centre a hair past the rim, where the
// nearest point on a face is another face's, far off.
std::optional<bool> faces_out_on_surface(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                         const zve::Vec3& centre, const zve::Vec3& normal, double reach) {
  std::optional<bool> out;
  for (const auto& f : faces) {
    const auto ev = f->evaluator();
    platform::Ptr<platform::Point2D> uv;
    platform::Ptr<platform::Point3D> at;
    platform::Ptr<platform::Vector3D> n;
    if (!ev->getParameterAtPoint(platform::Point3D::create(centre[0], centre[1], centre[2]), uv) || !uv ||
        !ev->getPointAtParameter(uv, at) || !at || !ev->getNormalAtParameter(uv, n) || !n)
      continue;
    if (zve::_dist(centre, zve::Vec3{at->x(), at->y(), at->z()}) > reach) continue;
    const double side = f->isParamReversed() ? -1.0 : 1.0;
    out = out.value_or(false) || zve::_dot(normal, zve::Vec3{side * n->x(), side * n->y(), side * n->z()}) > 0.0;
  }
  return out;
}

// The cage of a run whose regions' faces were built alone: quad-only and manifold, its quads
// running one way round every edge they share, no quad crossing another or itself, every quad
// facing out of the part, every vertex on the faces and every face under the cage, and the cages
// of faces that share an edge meeting there without crossing.
void expect_sound_cage_of_faces_built_alone(const PrivateRun& run, const std::string& model,
                                            const std::string& select) {
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, select));

  // Quad-only and manifold, its quads run one way round every edge they share, no quad crossing
  // another or itself.
  const cli_test::ConvertedCage cage = cli_test::expect_sound_cage_of(run, faces);
  ASSERT_FALSE(cage.cage.quads.empty());

  // Every quad faces out of the part as the face it lies along does, or, where its centre lies
  // past a face's rim, as the surface it lies on does.
  constexpr double on_face = 0.01;
  int facing_out = 0, facing_in = 0, on_nothing = 0;
  for (const auto& q : cage.cage.quads) {
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (const int v : q) centre = zve::_add(centre, zve::_scale(cage.cage.verts[static_cast<std::size_t>(v)], 0.25));
    const zve::Vec3 normal = cage.cage.quad_normal(q);
    const auto foot = zrv_test::facing_foot(faces.probe(), centre, normal, on_face);
    std::optional<bool> out;
    if (foot && zve::_dist(centre, foot->point) <= on_face) out = zve::_dot(normal, foot->outward) >= 0.0;
    else out = faces_out_on_surface(faces.faces(), centre, normal, on_face + cli_test::largest_follow_shift(run));
    if (!out) ++on_nothing;
    else ++(*out ? facing_out : facing_in);
  }
  EXPECT_EQ(facing_in, 0);
  EXPECT_EQ(on_nothing, 0);
  EXPECT_GT(facing_out, 0);

  // Every vertex of the cage before follow compensation on the faces, as the host's evaluators
  // measure them, and every face under that cage. A fallback grid has no twin before follow
  // compensation, so the run writes no raw OBJ: the cage's vertices then stand off by the largest
  // move the compensation made at most.
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
  const zve::QuadMesh before = quad_mesh_of(raw);
  const double reach = on_face + (raw == obj ? cli_test::largest_follow_shift(run) : 0.0);
  const zrv_test::SelectedFaces::OffVertices off = faces.vertices_off(before.verts, reach);
  EXPECT_EQ(off.count, 0u) << "farthest " << off.farthest << " cm";
  const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(before, faces.faces(), reach);
  EXPECT_GT(gap.points, 0u);
  EXPECT_EQ(gap.uncovered, 0u) << "farthest " << gap.farthest << " cm, face " << gap.first_face;

  // Along every edge two selected faces share, their cages meet without crossing.
  const auto pairs = zrv_test::sharing_pairs(faces.faces());
  ASSERT_FALSE(pairs.empty());
  const zrv_test::WalledHoleFindings rims = zrv_test::check_walled_holes(cage.cage, faces.faces(), pairs, 0.001, true);
  EXPECT_FALSE(rims.truncated);
  EXPECT_EQ(rims.crossings, 0);
  EXPECT_EQ(rims.nonmanifold_edges, 0);
}

// A region of several faces whose own cage crosses the cages built before it, and whose faces built
// one by one cross them too, where building the regions it crosses last leaves the crossing, goes
// on to the last rung: each face built as it converts alone, one whose own cage still crosses
// those cages getting its fallback grid where that is clear of them. Its own crossing cage stayed
// before, and the run stopped at the final check, its OBJ crossing itself (8 quad pairs).
TEST(ZrvantroRegionClasses, ARegionWhoseFacesOneByOneStillCrossHasThemBuiltAlone) {
  // The finned tube's sphere 0:2 (twenty edges round the fins' roots, split at its necks into
  // nine parts), a fin's two faces 0:4 and 0:5 as one region, and three faces of other fins. The
  // fin's region crossed the sphere's cage; built face by face, its face 0.14 mm wide at its neck
  // still crossed the sphere's cage and its neighbour's (31 and 8 quad pairs), and the sphere
  // built last, face by face, crossed the fin's cage and another's; the narrow face's fallback
  // grid, drawn in off the cages beside it, is clear.
  const std::string model = zrv_test::step_model_path("bug24595_281390.stp");
  const std::string select = "0:2,0:4,0:5,0:12,0:13,0:17";
  const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --all-parts --output obj --quiet "
                                   "--language en",
                                   model, select));
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  EXPECT_TRUE(run.logged("Region 2: faces built one by one as each converts alone, clear of the cages built before "
                         "it"))
      << run.log;
  EXPECT_TRUE(run.logged("its own cage crosses the cages built before it; its fallback grid, clear of them, is kept"))
      << run.log;
  expect_sound_cage_of_faces_built_alone(run, model, select);
}

// A region whose own cage and one sheet both fail, and whose faces built one by one cross one
// another, goes on to the last rung as a region whose faces cross the cages built before it does:
// each face built as it converts alone. The faces one by one stood before, crossing, and the run
// stopped with "Some faces failed quad generation".
TEST(ZrvantroRegionClasses, ARegionWhoseSheetFailsAndWhoseFacesCrossHasThemBuiltAlone) {
  // Seven faces of the turbine wheel in three smooth regions. The hub's cylinder 0:20 and the
  // cone 0:50 tangent to it are one region, whose own cage and sheet have 2 locally inverted
  // quads; built one by one, the cone's cage crossed the cylinder's in 6 quad pairs.
  const std::string model = zrv_test::step_model_path("ec_turbine-A.stp");
  const std::string select = "0:5,0:17,0:20,0:39,0:41,0:45,0:50";
  const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --all-parts --output obj --quiet "
                                   "--language en",
                                   model, select));
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  EXPECT_TRUE(run.logged("its own cage and its one sheet both fail")) << run.log;
  EXPECT_TRUE(run.logged("faces built one by one as each converts alone, clear of the cages built before it"))
      << run.log;
  expect_sound_cage_of_faces_built_alone(run, model, select);
}

// The finned tube's nose, where the fins meet the tube and the sphere at sharp wedges: the cages
// of two faces that meet on an edge there never cross; without these the run stops at the final
// check, its OBJ crossing itself. No raw OBJ is written here, so the cage's vertices lie within
// the follow compensation's largest move of the faces.
TEST(ZrvantroRegionClasses, FacesMeetingAtTheFinsRootsNeverCrossTheirNeighbours) {
  struct FinRootCase {
    const char* select;
    const char* logged;
    // Whether the cages of faces that share an edge also never touch between vertices of their own.
    bool rims_never_touch;
  };
  const std::vector<FinRootCase> cases = {
      // The tube 0:0 with one fin's tip face 0:8, two of its faces 0:10 and 0:11, and the fin root
      // 0:17 of another, 0.28 mm wide at its neck: its cage's cells along the tube's edge are a few
      // hundredths of a millimetre across, and its rim pinned onto that edge before the tube's
      // patch is built turned two of them through their neighbours.
      {"0:0,0:8,0:10,0:11,0:17", "rim vertices stay where they were built", true},
      // The tube, the second cylinder 0:1, the sphere 0:2 (twenty edges round the fins' roots)
      // and one fin's four faces, one closed region: the sphere's 6 x 6 patch cut its outline's
      // corners and crossed every patch beside it; built first as it converts alone, its rim
      // follows every edge and the fins' patches meet it there. The tube's tessellation and the
      // second cylinder's grid touch along their seam on vertices of their own (4 quad pairs).
      {"0:0-6", "Region 1: 1 face(s) built first, as each converts alone, the per-face patches on their rims", false},
  };
  const std::string model = zrv_test::step_model_path("bug24595_281390.stp");
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  for (const FinRootCase& c : cases) {
    SCOPED_TRACE(c.select);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --all-parts --output obj --quiet "
                                     "--language en",
                                     model, c.select));
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    EXPECT_TRUE(run.logged(c.logged)) << run.log;
    const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, c.select));

    // Quad-only and manifold, its quads run one way round every edge they share, no quad crossing
    // another or itself.
    const cli_test::ConvertedCage cage = cli_test::expect_sound_cage_of(run, faces);
    ASSERT_FALSE(cage.cage.quads.empty());

    // Every quad that lies on a face (its centre within 0.1 mm of it) faces out of the part as the
    // face it lies along does.
    int facing_out = 0, facing_in = 0;
    for (const auto& q : cage.cage.quads) {
      zve::Vec3 centre{0.0, 0.0, 0.0};
      for (const int v : q) centre = zve::_add(centre, zve::_scale(cage.cage.verts[static_cast<std::size_t>(v)], 0.25));
      const zve::Vec3 normal = cage.cage.quad_normal(q);
      const auto foot = zrv_test::facing_foot(faces.probe(), centre, normal, 0.01);
      if (!foot || zve::_dist(centre, foot->point) > 0.01) continue;
      ++(zve::_dot(normal, foot->outward) < 0.0 ? facing_in : facing_out);
    }
    EXPECT_GT(facing_out, static_cast<int>(cage.cage.quads.size()) / 2);
    EXPECT_EQ(facing_in, 0);

    // Every vertex on the faces, and every face under the cage.
    const double reach = 0.01 + cli_test::largest_follow_shift(run);
    EXPECT_EQ(faces.vertices_off(cage.cage.verts, reach).count, 0u);
    const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(cage.cage, faces.faces(), reach);
    EXPECT_GT(gap.points, 0u);
    EXPECT_EQ(gap.uncovered, 0u) << "farthest " << gap.farthest << " cm, face " << gap.first_face;

    // Along every edge two selected faces share, their cages meet without crossing, the fins'
    // faces and the tube or the sphere at their wedges above all.
    const auto pairs = zrv_test::sharing_pairs(faces.faces());
    ASSERT_FALSE(pairs.empty());
    const zrv_test::WalledHoleFindings rims = zrv_test::check_walled_holes(cage.cage, faces.faces(), pairs, 0.001, true);
    EXPECT_FALSE(rims.truncated);
    EXPECT_EQ(rims.crossings, 0);
    EXPECT_EQ(rims.nonmanifold_edges, 0);
    if (c.rims_never_touch) {
      EXPECT_EQ(rims.touching, 0);
    }
  }
}

// Where the patches of a closed region cross only where the output check lets them (the cages of
// two touching bodies of an assembly), the region is not built again with a face first: that
// rebuild could not clear them, and on this assembly of touching plates it cost twice the run.
// The run converts with its patches as they were.
TEST(ZrvantroRegionClasses, PatchesThatOnlyTouchAnotherBodysCageAreNotBuiltAgain) {
  const std::string model = zrv_test::step_model_path("trj3_t2-db-214.stp");
  const PrivateRun run(fmt::format("convert '{}' --faces all --all-regions --all-parts --output obj --quiet --language en",
                                   model));
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  EXPECT_TRUE(run.logged("no outer perimeter detected; closed/all-selected component")) << run.log;
  EXPECT_FALSE(run.logged("crosses the patches of the most faces beside it")) << run.log;
}

// A walled hole opened in a cage too coarse for the tightly curved faces round it: the ring's
// staircase, smoothed in the plane of its quads, and the fans between it and the hole's rim
// stood up to 1.28 mm off the faces (0.47 mm off the cylinder beside them as the evaluators
// measure it), quads lay over the walled hole and its rim met no vertex of the wall's cage, while
// the run reported every face converted. Those vertices are now moved onto the faces (or the
// opening gives way to the next): the cage before follow compensation lies on the faces, faces out
// of the part, crosses nowhere, and leaves the walled hole open on the wall's rim vertices.
TEST(ZrvantroRegionClasses, RingsRoundWalledHolesInCoarseCagesStayOnTheirCurvedFaces) {
  // The cylinder 0:10 (13 edges), the ring of the two tori 0:13 and 0:26 (one region of 38 quads
  // in cells of up to 5 mm) and the torus 0:25 on that ring's inner rim; then with the B-spline
  // face 0:48 beside the cylinder as well.
  for (const char* select : {"0:10,0:13,0:25,0:26", "0:10,0:13,0:25,0:26,0:48"}) {
    SCOPED_TRACE(select);
    const std::string model = zrv_test::step_model_path("trj6_k1-pe-214.stp");
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --all-parts --output obj --quiet --language en",
                                     model, select));
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    EXPECT_TRUE(run.logged("cm off its faces / moved onto the faces")) << run.log;
    const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
    const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, select));

    cli_test::ConvertedCage cage;
    zve::QuadMesh before;
    ASSERT_NO_FATAL_FAILURE(expect_sound_cages(run, faces, cage, before));

    // No quad over the walled hole, its rim met by both cages, and no quad of a face and the face
    // beside it crossing or touching between vertices of their own.
    const auto pairs = zrv_test::sharing_pairs(faces.faces());
    ASSERT_FALSE(pairs.empty());
    const zrv_test::WalledHoleFindings rims = zrv_test::check_walled_holes(cage.cage, faces.faces(), pairs, 0.001, true);
    EXPECT_FALSE(rims.truncated);
    EXPECT_EQ(rims.in_walled_holes, 0);
    EXPECT_EQ(rims.rims_unmet, 0);
    EXPECT_EQ(rims.crossings, 0);
    EXPECT_EQ(rims.touching, 0);
    EXPECT_EQ(rims.nonmanifold_edges, 0);
    EXPECT_EQ(rims.facing_in, 0);
  }
}

}  // namespace
