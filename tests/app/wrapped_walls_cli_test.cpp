// `zrvantro convert` of selections whose smooth region is a face wrapped all the way round (a
// tube, a bore) with no outline to map: its faces are built one by one, the wrapped face as the
// lattice of its parameter box on the rims of the cages beside it. Each run ends with a sound
// cage that covers the faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::expect_sound_cage;
using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::read_obj_and_raw_or_obj;
using cli_test::quad_mesh_of;

// The largest distance from a point of the faces (a 12 x 12 lattice of each face's parameter box,
// the points on the face) to the nearest vertex of `m`: a cage that leaves part of a face bare,
// or crowds its vertices into one end of it, is far from some of the face's points.
double farthest_face_point(const std::vector<platform::Ptr<platform::BRepFace>>& faces, const zve::QuadMesh& m) {
  double worst = 0.0;
  for (const auto& f : faces) {
    const auto ev = f->evaluator();
    const auto box = ev->parametricRange();
    const double u0 = box->minPoint()->x(), u1 = box->maxPoint()->x();
    const double v0 = box->minPoint()->y(), v1 = box->maxPoint()->y();
    for (int i = 0; i <= 12; ++i)
      for (int j = 0; j <= 12; ++j) {
        const auto uv = platform::Point2D::create(u0 + (u1 - u0) * i / 12.0, v0 + (v1 - v0) * j / 12.0);
        platform::Ptr<platform::Point3D> q;
        if (!ev->isParameterOnFace(uv) || !ev->getPointAtParameter(uv, q)) continue;
        const zve::Vec3 p{q->x(), q->y(), q->z()};
        double nearest = 1e300;
        for (const auto& v : m.verts) nearest = std::min(nearest, zve::_dist(p, v));
        worst = std::max(worst, nearest);
      }
  }
  return worst;
}

// The quads of `m` that face into the part: each quad's normal against the outward normal of the
// wall's surface where the quad lies on it (its trims ignored: the slot is filled over it), else
// of the selected face under the quad's centre. Quads over no face are not counted.
int quads_facing_in(const zve::QuadMesh& m, const platform::Ptr<platform::BRepFace>& wall,
                    const zrv_test::SelectedFaces& faces, double tol) {
  int in = 0;
  for (const auto& q : m.quads) {
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (const int v : q)
      for (int a = 0; a < 3; ++a) centre[a] += m.verts[static_cast<std::size_t>(v)][a] / 4.0;
    std::optional<zve::Vec3> outward;
    const auto ev = wall->evaluator();
    platform::Ptr<platform::Point2D> uv;
    platform::Ptr<platform::Point3D> at;
    platform::Ptr<platform::Vector3D> n;
    if (ev->getParameterAtPoint(platform::Point3D::create(centre[0], centre[1], centre[2]), uv) &&
        ev->getPointAtParameter(uv, at) && zve::_dist(centre, zve::Vec3{at->x(), at->y(), at->z()}) <= tol &&
        ev->getNormalAtParameter(uv, n) && n) {
      const double side = wall->isParamReversed() ? -1.0 : 1.0;
      outward = zve::Vec3{side * n->x(), side * n->y(), side * n->z()};
    } else if (const auto foot = faces.foot_and_normal(centre)) {
      outward = foot->second;
    }
    if (outward && zve::_dot(m.quad_normal(q), *outward) < 0.0) ++in;
  }
  return in;
}

TEST(ZrvantroWrappedWalls, WrappedWallsBuiltFaceByFaceConvertToSoundCagesOverTheirFaces) {
  const struct {
    const char* model;
    const char* faces;
    std::vector<int> numbers;  // the same faces by their place in the model's face list
    int wall;                  // the wrapped wall whose hole the lattice fills over its surface
    std::vector<int> covered;  // the faces the cage must span from end to end
    const char* logged;        // how the run got round the crossing
  } cases[] = {
      // The moulded part's pin: a revolved wall with a slot cut in it and the round cap on its
      // end, one region with no outline (the wall's open end is a rim, not a hole). The wall's
      // perimeter grid laps over itself at the seam and the cap's folds round its pole: built face
      // by face, the wall is the lattice of its parameter box, the slot filled, and the cap is
      // laid out round its pole beside it.
      {"trj6_k1-ec-214.stp", "0:22,0:23", {22, 23}, 22, {22, 23}, "faces built one by one, their cages on shared rims"},
      // A rod's end: its outer wall (a cylinder with a window cut in it, which its lattice fills)
      // and its bore, each wrapped round between two flat rings. The bore, a full cylinder with
      // no outline built after the rings' cages, takes the vertices of the ring's rim that runs
      // round its end as the end row of its lattice, where its own spacing would cross the
      // ring's quads.
      {"linkrods.step", "0:1,0:2,0:3,0:4,0:11", {1, 2, 3, 4, 11}, 1, {1, 11},
       "wrapped face parameter lattice on the rims beside it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.faces);
    const PrivateRun run("convert '" + zrv_test::step_model_path(c.model) + "' --faces " + c.faces +
                         " --all-regions --output obj --quiet --language en");
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    EXPECT_TRUE(run.logged(c.logged)) << run.log;
    // The cage before follow compensation is written when the compensation moved it.
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(read_obj_and_raw_or_obj(run.r.out, obj, raw));
    const zrv_test::SelectedFaces faces(zrv_test::step_model_path(c.model), c.numbers);
    const auto model_faces = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(
        zrv_test::step_model_path(c.model)));
    std::vector<platform::Ptr<platform::BRepFace>> covered;
    for (const int f : c.covered) covered.push_back(model_faces.at(static_cast<std::size_t>(f)));
    for (const std::string& path : {obj, raw}) {
      SCOPED_TRACE(path);
      const zve::QuadMesh m = quad_mesh_of(path);
      // Quad-only, manifold, no quad crossing another: the wall's seam sides coincide and the
      // cages beside it keep clear of it along the rims they share.
      const zrv_test::CageOnFaces on = expect_sound_cage(path, m, faces);
      // Every quad faces out of the part, those over a filled hole as the wall round it does.
      EXPECT_GT(on.facing_out, 0);
      EXPECT_EQ(quads_facing_in(m, model_faces.at(static_cast<std::size_t>(c.wall)), faces, 0.004), 0);
      // The cage spans the faces from end to end: no point of them is further than a few of the
      // wall's cells (0.1 mm) from a cage vertex.
      EXPECT_LE(farthest_face_point(covered, m), 0.01);
    }
    // The raw cage lies on the faces' surfaces (filled holes over the wall's) within the
    // tessellation tolerance the region cages were projected onto: four times the run's 0.01 mm.
    double worst = 0.0;
    for (const auto& v : quad_mesh_of(raw).verts) worst = std::max(worst, faces.distance_to_surfaces(v));
    EXPECT_LE(worst, 4.0 * 0.001);
  }
}

// A link rod's wall: a tube whose window is cut across its seam, notching both rims, so that no
// four-sided grid covers it (its perimeter grid folded into bow-ties round the window and the run
// stopped as self-crossing). Its rim bands and the panel between them make a sound cage that lies
// on the face, covers it end to end and leaves the window open; the faces built after it beside
// it draw their rims in off the cages they would cross.
TEST(ZrvantroWrappedWalls, ATubeWithAWindowAcrossItsSeamConvertsToASoundCageOnTheFaces) {
  const struct {
    const char* faces;
    std::vector<int> numbers;  // the same faces by their place in the model's face list
    const char* logged;        // how the run got round the crossing
  } cases[] = {
      {"0:6", {6}, "method=rim bands and panel of a tube with a window across its seam"},
      // With the fillet along the window's upper edge and the flat strip beyond it, the three
      // built face by face: the strip's patch met the fillet's on nodes of its own and crossed it
      // along the edge where the two meet smoothly.
      {"0:6,0:27,0:34", {6, 27, 34}, "rim drawn off them: clear"},
  };
  const std::string model = zrv_test::step_model_path("linkrods.step");
  const auto model_faces = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    const PrivateRun run("convert '" + model + "' --faces " + c.faces + " --all-regions --output obj --quiet --language en");
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    EXPECT_TRUE(run.logged("method=rim bands and panel of a tube with a window across its seam")) << run.log;
    EXPECT_TRUE(run.logged(c.logged)) << run.log;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(read_obj_and_raw_or_obj(run.r.out, obj, raw));
    const zrv_test::SelectedFaces faces(model, c.numbers);
    std::vector<platform::Ptr<platform::BRepFace>> covered;
    for (const int f : c.numbers) covered.push_back(model_faces.at(static_cast<std::size_t>(f)));
    for (const std::string& path : {obj, raw}) {
      SCOPED_TRACE(path);
      const zve::QuadMesh m = quad_mesh_of(path);
      const zrv_test::CageOnFaces on = expect_sound_cage(path, m, faces);
      // Every quad faces out of the rod and lies over the faces, none over the window.
      EXPECT_EQ(on.facing_in, 0);
      EXPECT_GT(on.facing_out, 0);
      EXPECT_EQ(on.unplaced, 0);
      EXPECT_LE(farthest_face_point(covered, m), 0.01);
    }
    // The raw cage's vertices lie on the faces, its rims on their edges.
    double worst = 0.0;
    for (const auto& v : quad_mesh_of(raw).verts) worst = std::max(worst, faces.distance_to_faces(v));
    EXPECT_LE(worst, 4.0 * 0.001);
  }
}

// The quads of `m` that lie along `wall`'s surface (centre within `tol` of it, the quad's plane
// within 45 degrees of the surface's tangent plane there) inside one of its holes: the cage fills
// a hole there. The quads of a face standing on the hole's rim meet the surface steeply.
int quads_over_holes(const zve::QuadMesh& m, const platform::Ptr<platform::BRepFace>& wall, double tol) {
  int over = 0;
  const auto ev = wall->evaluator();
  for (const auto& q : m.quads) {
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (const int v : q)
      for (int a = 0; a < 3; ++a) centre[a] += m.verts[static_cast<std::size_t>(v)][a] / 4.0;
    platform::Ptr<platform::Point2D> uv;
    platform::Ptr<platform::Point3D> at;
    platform::Ptr<platform::Vector3D> n;
    if (!ev->getParameterAtPoint(platform::Point3D::create(centre[0], centre[1], centre[2]), uv) ||
        !ev->getPointAtParameter(uv, at) || zve::_dist(centre, zve::Vec3{at->x(), at->y(), at->z()}) > tol ||
        ev->isParameterOnFace(uv) || !ev->getNormalAtParameter(uv, n) || !n)
      continue;
    const zve::Vec3 normal = m.quad_normal(q);
    const double along = std::abs(zve::_dot(normal, zve::Vec3{n->x(), n->y(), n->z()})) /
                         std::max(1e-300, zve::_length(normal) * std::hypot(n->x(), n->y(), n->z()));
    if (along > std::sqrt(0.5)) ++over;
  }
  return over;
}

// The moulded part (trj6), whose thin plate, pin tube and walls these tests select.
std::string moulded_part() { return zrv_test::step_model_path("trj6_k1-ec-214.stp"); }

// Converts `faces` of the moulded part with every region, answering its boxes with `answers`:
// the run converts, and `obj` and `raw` name its cage and that cage before follow compensation.
void convert_moulded_part(const std::string& faces, const std::string& answers, std::optional<PrivateRun>& run,
                          std::string& obj, std::string& raw) {
  run.emplace("convert '" + moulded_part() + "' --faces " + faces +
              " --all-regions --output obj --quiet --language en" + answers);
  ASSERT_EQ(run->r.code, 0) << run->r.out << run->r.err;
  ASSERT_NO_FATAL_FAILURE(read_obj_and_raw_or_obj(run->r.out, obj, raw));
}

// The cage and the raw cage of a run on the pin tube `tube`: quad-only, manifold, no quad crossing
// another (the tube's patch may touch itself along its seam, where its two sides' rims run on nodes
// of their own), and every quad facing out, those over a hole of the tube that the tube's patch
// fills as the tube round them does. `more` checks each cage further.
void expect_tube_cages_face_out(const std::string& obj, const std::string& raw, const zrv_test::SelectedFaces& faces,
                                const platform::Ptr<platform::BRepFace>& tube,
                                const std::function<void(const zve::QuadMesh&)>& more = {}) {
  for (const std::string& path : {obj, raw}) {
    SCOPED_TRACE(path);
    const zve::QuadMesh m = quad_mesh_of(path);
    const zrv_test::CageOnFaces on = expect_sound_cage(path, m, faces);
    EXPECT_GT(on.facing_out, 0);
    EXPECT_EQ(quads_facing_in(m, tube, faces, 0.004), 0);
    if (more) more(m);
  }
}

TEST(ZrvantroWrappedWalls, WrappedWallsWhoseHolesCarrySelectedFacesKeepThemOpen) {
  const struct {
    const char* faces;
    std::vector<int> numbers;  // the same faces by their place in the model's face list
    const char* logged;        // how the wall's hole was left open
    const char* answers = " --answer OK --answer OK --answer all";  // the run's boxes, in order
  } cases[] = {
      // The pin's wall and its round cap (a region with no outline) with one of the rib faces
      // that stand in the wall's slot: the wall's lattice, which would fill the slot across the
      // rib's cage, is cut open round it and ringed to the rib's rim vertices.
      {"0:22,0:23,0:24", {22, 23, 24}, "FaceFallback 1: walled hole 1 left open"},
      // The same wall with the flat ring round its foot and the rib at the slot's other end: the
      // ring is built between its rims as a lattice, taking the wall's rim vertices, instead of a
      // disk whose filled middle would be cut down to nothing.
      {"0:21,0:22,0:27", {21, 22, 27}, "is wrapped round between its rims"},
      // The wall, its cap, the rib's long side with its small end faces, and the rib's far end.
      {"0:22,0:23,0:25,0:28,0:29,0:37", {22, 23, 25, 28, 29, 37}, "walled hole 1 left open"},
      // The wider tube below the ring as well: the ring is built after the wall beside the rib's
      // cage and before the wider tube, so it takes the wall's rim vertices and hands its own
      // outer rim on to the tube, instead of meeting two rims of different spacings.
      {"0:20,0:21,0:22,0:23,0:25", {20, 21, 22, 23, 25}, "is wrapped round between its rims"},
      {"0:20,0:21,0:22,0:23,0:24,0:27", {20, 21, 22, 23, 24, 27}, "is wrapped round between its rims",
       " --answer OK --answer OK --answer all --answer OK --answer all"},
  };
  const std::string model = moulded_part();
  const auto model_faces = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    std::optional<PrivateRun> run;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(convert_moulded_part(c.faces, c.answers, run, obj, raw));
    EXPECT_TRUE(run->logged(c.logged)) << run->log;
    const zrv_test::SelectedFaces faces(model, c.numbers);
    for (const std::string& path : {obj, raw}) {
      SCOPED_TRACE(path);
      const zve::QuadMesh m = quad_mesh_of(path);
      // Quad-only, manifold, and no quad crosses another: the wall's cage meets the rib's on
      // the slot's rim instead of running through it.
      const zrv_test::CageOnFaces on = expect_sound_cage(path, m, faces);
      EXPECT_GT(on.facing_out, 0);
      EXPECT_EQ(on.facing_in, 0);
      EXPECT_EQ(on.unplaced, 0);
      // No quad lies over the wall's slot.
      EXPECT_EQ(quads_over_holes(m, model_faces.at(22), 0.004), 0);
    }
    // Every vertex of the cage before follow compensation lies on the selected faces within the
    // tessellation tolerance the region cages were projected onto: four times the run's 0.01 mm.
    double worst = 0.0;
    for (const auto& v : quad_mesh_of(raw).verts) worst = std::max(worst, faces.distance_to_faces(v));
    EXPECT_LE(worst, 4.0 * 0.001);
  }
}

// The moulded part's pin tube (face 0, with two holes that no selected face stands in, which its
// patch fills) with faces round its end, its collar among them: built after the cages beside it, the
// tube's patch and the sliver beside it meet those cages along the curved edges they share
// instead of cutting through their denser rims.
TEST(ZrvantroWrappedWalls, ThePinTubeAndTheFacesRoundItsEndConvertToASoundCageOnTheirSurfaces) {
  const struct {
    const char* faces;
    std::vector<int> numbers;  // the same faces by their place in the model's face list
    // The box (cm, flat across the opening) of an open end of the selection that its region
    // fills as a hole, or none.
    std::optional<std::pair<zve::Vec3, zve::Vec3>> filled_end;
    const char* answers;  // the run's boxes, in order
  } cases[] = {
      // The tube, the flared collar on its end (whose far rim, with no selected face beyond it,
      // its region fills), the band along the tube's side and the sliver (0.09 x 0.05 mm)
      // between band and tube: the sliver's patch crossed the band's cage along their curved
      // edge, and the tube's crossed the collar's and the band's along the edges it shares with
      // them.
      {"0:0,0:5,0:7,0:9", {0, 5, 7, 9}, std::pair{zve::Vec3{0.20967, -0.025, -0.025}, zve::Vec3{0.20969, 0.025, 0.025}},
       " --answer OK --answer OK --answer OK --answer all"},
      // The tube, its collar and the sliver with the plate beside it and the faces beyond.
      {"0:0,0:7,0:9,0:14,0:16,0:18", {0, 7, 9, 14, 16, 18}, std::nullopt, " --answer OK"},
      // The tube with the cap in one of its holes (ringed to the cap's rim in the tube's coarse
      // patch) and the thin side wall beside it, half of it or all: the patch crossed the wall's
      // cage along the curved edge they share until its rim was drawn in off it, as a patch whose
      // holes no face stands in is.
      {"0:0,0:5,0:10", {0, 5, 10}, std::nullopt, " --answer OK --answer OK --answer all"},
      {"0:0,0:4,0:5,0:10", {0, 4, 5, 10}, std::nullopt, " --answer OK --answer OK"},
  };
  const std::string model = moulded_part();
  const auto model_faces = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    std::optional<PrivateRun> run;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(convert_moulded_part(c.faces, c.answers, run, obj, raw));
    const zrv_test::SelectedFaces faces(model, c.numbers);
    expect_tube_cages_face_out(obj, raw, faces, model_faces.at(0));
    // The raw cage lies on the faces' surfaces (filled holes over their own face's) or across
    // the filled end, within the tolerance the region cages were projected onto.
    double worst = 0.0;
    for (const auto& v : quad_mesh_of(raw).verts) {
      double off = faces.distance_to_surfaces(v);
      if (c.filled_end) {
        const auto& [lo, hi] = *c.filled_end;
        off = std::min(off, zve::_dist(v, zve::Vec3{std::clamp(v[0], lo[0], hi[0]), std::clamp(v[1], lo[1], hi[1]),
                                                    std::clamp(v[2], lo[2], hi[2])}));
      }
      worst = std::max(worst, off);
    }
    EXPECT_LE(worst, cli_test::domain_tolerance(*run));
  }
}


// The pin tube (face 0, 0.4 mm across) with the caps in its two holes (faces 10 and 11, slots
// 0.16 mm wide, each closed by one edge): the tube's patch has cells of about 0.2 mm, one row of
// them across each slot, their corners outside it. Those cells lie inside the tube below the
// slot's curved rim, so no cell was taken out for the hole and the patch filled it under the
// cap, its rim vertices the cap's alone; and once cut, the ring's inner side, a few hundredths
// of a millimetre off the rim, was smoothed over the slot's ends. Each slot is left open now,
// ringed to the cap's rim vertices: the two cages meet on the same vertices all round the rim,
// none of them the ring's own, and no quad faces in or lies over the slot. With the collar
// beside the tube, whose cage the tube's patch crosses along their curved edge, the tube is built
// on its own and its patch, its hole open, is drawn in off the collar's cage as the filled one was.
TEST(ZrvantroWrappedWalls, ThePinTubesSlotsAreLeftOpenOnTheRimVerticesOfTheCapsInThem) {
  const struct {
    const char* faces;
    std::vector<int> numbers;  // the same faces by their place in the model's face list
    int slots;                 // the tube's holes a selected cap stands in
    const char* logged;        // how the tube's patch went clear of the cages beside it
    const char* answers;       // the run's boxes, in order
  } cases[] = {
      {"0:0,0:10", {0, 10}, 1, "", ""},
      {"0:0,0:10,0:11", {0, 10, 11}, 2, "", ""},
      {"0:0,0:5,0:10", {0, 5, 10}, 1, "Face 1 legacy: its patch crosses the patches built before it",
       " --answer OK --answer OK --answer all"},
  };
  const std::string model = moulded_part();
  const auto model_faces = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    std::optional<PrivateRun> run;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(convert_moulded_part(c.faces, c.answers, run, obj, raw));
    for (int h = 1; h <= c.slots; ++h)
      EXPECT_TRUE(run->logged(fmt::format("walled hole {} left open / cut quads=", h))) << run->log;
    EXPECT_TRUE(run->logged(c.logged)) << run->log;
    const zrv_test::SelectedFaces faces(model, c.numbers);
    std::vector<platform::Ptr<platform::BRepFace>> selected;
    for (const int f : c.numbers) selected.push_back(model_faces.at(static_cast<std::size_t>(f)));
    const auto walled = zrv_test::walled_pairs(selected);
    ASSERT_EQ(walled.size(), static_cast<std::size_t>(c.slots));
    expect_tube_cages_face_out(obj, raw, faces, model_faces.at(0), [&](const zve::QuadMesh& m) {
      // Measured within the run's 0.01 mm of the slots' edges.
      const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(m, selected, walled, 0.001);
      EXPECT_EQ(w.in_walled_holes, 0);
      EXPECT_EQ(w.facing_in, 0);
      EXPECT_EQ(w.rims_unmet, 0);
      EXPECT_GE(w.rim_vertices, 16 * c.slots);
      EXPECT_EQ(w.rim_unshared, 0);
      EXPECT_LE(w.rim_worst, 0.001);
    });
    // The raw cage lies on the faces within the tolerance the cages were projected onto.
    double worst = 0.0;
    for (const auto& v : quad_mesh_of(raw).verts) worst = std::max(worst, faces.distance_to_faces(v));
    EXPECT_LE(worst, cli_test::domain_tolerance(*run));
  }
}

// The quads of `m` that face into the part, each judged by the nearest foot of its centre on the
// surfaces of `flats` (their trims ignored, so that a filled hole counts as its face) and the
// faces of `walls`, among the feet within `near` of it the nearest whose normal lies within 45
// degrees of the quad's line (a flipped quad's as much as a sound one's): a quad of a wall
// 0.1 mm tall whose chord runs along a coarse cage's rim stands nearer the flat face beside it
// than to the wall's own curved surface.
int quads_facing_in_between(const zve::QuadMesh& m, const std::vector<platform::Ptr<platform::BRepFace>>& flats,
                            const zrv_test::SelectedFaces& walls, double near) {
  int in = 0;
  for (const auto& q : m.quads) {
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (const int v : q)
      for (int a = 0; a < 3; ++a) centre[a] += m.verts[static_cast<std::size_t>(v)][a] / 4.0;
    const zve::Vec3 n = m.quad_normal(q);
    std::vector<std::pair<zve::Vec3, zve::Vec3>> feet;  // (foot, outward normal)
    for (const auto& flat : flats) {
      const auto ev = flat->evaluator();
      platform::Ptr<platform::Point2D> uv;
      platform::Ptr<platform::Point3D> at;
      platform::Ptr<platform::Vector3D> normal;
      if (!ev->getParameterAtPoint(platform::Point3D::create(centre[0], centre[1], centre[2]), uv) ||
          !ev->getPointAtParameter(uv, at) || !ev->getNormalAtParameter(uv, normal) || !normal)
        continue;
      const double side = flat->isParamReversed() ? -1.0 : 1.0;
      feet.emplace_back(zve::Vec3{at->x(), at->y(), at->z()},
                        zve::Vec3{side * normal->x(), side * normal->y(), side * normal->z()});
    }
    if (const auto foot = walls.foot_and_normal(centre)) feet.push_back(*foot);
    std::optional<zve::Vec3> outward;
    bool aligned = false;
    double off = 1e300;
    for (const auto& [foot, normal] : feet) {
      const double d = zve::_dist(centre, foot);
      const bool a = d <= near && std::abs(zve::_dot(n, normal)) >=
                                      std::sqrt(0.5) * zve::_length(n) * zve::_length(normal);
      if ((a && !aligned) || (a == aligned && d < off)) {
        outward = normal;
        aligned = a;
        off = d;
      }
    }
    if (outward && zve::_dot(n, *outward) < 0.0) ++in;
  }
  return in;
}

// The moulded part's thin plate: its two flat sides (faces 13 and 14, 0.1 mm apart) and the band
// of its curved side wall between them (faces 4 and 5). The flat sides' cages are coarse, and
// their chords along the curved outline leave it by nearly the band's height: the band's own
// cage, on its own rim spacing, crossed them whatever its density. Its faces are laid on the
// flat sides' rim vertices instead, the band's corners on their chords where their outline runs
// on smoothly past them.
TEST(ZrvantroWrappedWalls, TheThinPlatesSideWallMeetsTheCoarseCagesOfItsFlatSidesOnTheirRimVertices) {
  const struct {
    const char* faces;
    std::vector<int> numbers;  // the same faces by their place in the model's face list
    std::vector<int> flats;    // the faces judged by their surfaces (holes filled over them), the others as faces
    const char* answers;       // the run's boxes, in order
  } cases[] = {
      {"0:4,0:5,0:13", {4, 5, 13}, {13}, " --answer OK --answer OK --answer all"},
      {"0:4,0:5,0:13,0:14", {4, 5, 13, 14}, {13, 14}, " --answer OK --answer OK --answer all --answer OK --answer all"},
      // With the pin tube the wall ends in and the cap in the tube's bore: the tube's patch, its
      // bore's end filled under the cap, is built after the wall and meets the wall's end.
      {"0:0,0:4,0:5,0:10,0:13,0:14", {0, 4, 5, 10, 13, 14}, {0, 13, 14},
       " --answer OK --answer OK --answer all --answer OK --answer all"},
  };
  const std::string model = moulded_part();
  const auto model_faces = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    std::optional<PrivateRun> run;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(convert_moulded_part(c.faces, c.answers, run, obj, raw));
    EXPECT_TRUE(run->logged("as grids of its faces on the rim vertices of the cages beside it: clear")) << run->log;
    const zrv_test::SelectedFaces faces(model, c.numbers);
    std::vector<int> wall_numbers;  // the selected faces not among the flats
    for (const int f : c.numbers)
      if (std::find(c.flats.begin(), c.flats.end(), f) == c.flats.end()) wall_numbers.push_back(f);
    const zrv_test::SelectedFaces walls(model, wall_numbers);
    std::vector<platform::Ptr<platform::BRepFace>> flats;
    for (const int f : c.flats) flats.push_back(model_faces.at(static_cast<std::size_t>(f)));
    for (const std::string& path : {obj, raw}) {
      SCOPED_TRACE(path);
      const zve::QuadMesh m = quad_mesh_of(path);
      // Quad-only, manifold, and no quad of the band crosses the flat sides' quads.
      const zrv_test::CageOnFaces on = expect_sound_cage(path, m, faces);
      EXPECT_GT(on.facing_out, 0);
      // Every quad faces out, those over the flat sides' filled holes as the flat sides do.
      EXPECT_EQ(quads_facing_in_between(m, flats, walls, 0.015), 0);
    }
    // Every vertex of the cage before compensation lies on the selected faces' surfaces (the
    // flat sides' holes are filled) within the tolerance the region cages were projected onto:
    // the band's rims are the flat sides' vertices, which lie on the edges they share, and its
    // corners lie on their chords.
    EXPECT_LE(faces.farthest_from_surfaces(quad_mesh_of(raw).verts), cli_test::domain_tolerance(*run));
  }
}

// The thin plate's flat side with the band of its side wall and the two corner fillets between
// them (faces 2 and 3, narrower than the reach within which a rim takes the vertices of the
// cages beside it). The band's own cage and its grids on the fillets' rims still cross those
// cages, so its faces are built one by one; the second face's rim must not take a fillet's vertex
// on the fillet's far edge beside the corner where their rims meet, which turned its quad back
// over the fillet's. The written cage is sound and faces out everywhere, and the cage before
// compensation lies on the faces.
TEST(ZrvantroWrappedWalls, TheThinPlatesSideWallBesideItsCornerFilletsIsBuiltFaceByFaceWithoutFolds) {
  std::optional<PrivateRun> run;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(convert_moulded_part(
      "0:2,0:3,0:4,0:5,0:13",
      " --answer OK --answer OK --answer all --answer OK --answer all --answer OK --answer all --answer OK --answer all"
      " --answer OK --answer all",
      run, obj, raw));
  EXPECT_TRUE(run->logged("region 2 rung 1 its own cage: gave way: its cage still crosses the cages built before it"))
      << run->log;
  const zrv_test::SelectedFaces faces(moulded_part(), {2, 3, 4, 5, 13});
  const auto model_faces = zrv_test::faces_of(faces.design());
  const zrv_test::SelectedFaces walls(faces.design(), {2, 3, 4, 5});
  const zve::QuadMesh m = quad_mesh_of(obj);
  const zrv_test::CageOnFaces on = expect_sound_cage(obj, m, faces);
  EXPECT_GT(on.facing_out, 0);
  // A quad folded back over its neighbour faces into the part.
  EXPECT_EQ(quads_facing_in_between(m, {model_faces.at(13)}, walls, 0.015), 0);
  EXPECT_LE(faces.farthest_from_surfaces(quad_mesh_of(raw).verts), cli_test::domain_tolerance(*run));
}

// The thin plate's underside with its side band, the fillets round it, the big face below and the
// pin's tube through the plate. The band's own cage, mapped onto one plane round the plate's
// curved outline, lies some 0.07 mm off its faces and its chords cut across the plate: its faces
// get patches of their own instead. The closed region round the plate is built face by face
// after the tube that walls the plate's hole, so the plate's ring takes the tube's rim vertices
// as well as its fillets'. The run stopped with the cage crossing itself; now the written cage is
// sound and the cage before compensation lies on the faces.
TEST(ZrvantroWrappedWalls, TheThinPlatesBandFarOffItsOwnCageAndThePlateRingedToThePinTubeConvert) {
  std::optional<PrivateRun> run;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(convert_moulded_part("0:0,0:1,0:2,0:3,0:4,0:5,0:12,0:13,0:17",
                                               " --answer OK --answer OK --answer all --answer OK --answer all", run,
                                               obj, raw));
  EXPECT_TRUE(run->logged("rung 1 its own cage: gave way: its cage lies far off its faces")) << run->log;
  EXPECT_TRUE(run->logged("Region 1: faces built one by one, their cages on shared rims")) << run->log;
  const zrv_test::SelectedFaces faces(moulded_part(), {0, 1, 2, 3, 4, 5, 12, 13, 17});
  const auto model_faces = zrv_test::faces_of(faces.design());
  const zve::QuadMesh m = quad_mesh_of(obj);
  const zrv_test::CageOnFaces on = expect_sound_cage(obj, m, faces);
  EXPECT_GT(on.facing_out, 0);
  const zve::QuadMesh r = quad_mesh_of(raw);
  for (const zve::QuadMesh* cage : {&m, &r}) {
    // Every quad faces out, those filling the slot along the top of the tube 0 as the tube's
    // surface does there: over the slot the nearest point of the faces themselves is on the
    // fillet 12 beside the plate, half a millimetre away, whose normal points elsewhere.
    EXPECT_EQ(quads_facing_in(*cage, model_faces.at(0), faces, 0.004), 0);
    // The plate's hole is left open, and the plate's ring and the pin tube 17 meet on the same
    // vertices all round it, on the hole's edge.
    zrv_test::expect_walled_holes_open_on_shared_rims(*cage, faces.faces(), 0.001);
  }
  EXPECT_LE(faces.farthest_from_surfaces(r.verts), cli_test::domain_tolerance(*run));
}

// The thin plate with its two side bands, the corner fillets between them and the plate, the
// plate's other side, the big face below and the pin tube. The bands' patches of their own were
// built before the fillets and the plate, their rims running straight past the corners where a
// band, a fillet and the plate meet, which the fillets' and the plate's cages then crossed
// there. Built after the other closed regions, each band's patch meets their cages.
TEST(ZrvantroWrappedWalls, TheThinPlatesBandsFarOffTheirOwnCageAreBuiltAfterTheFilletsAtTheirCorners) {
  std::optional<PrivateRun> run;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(
      convert_moulded_part("0:0,0:2-5,0:13,0:14,0:17", " --answer OK --answer OK --answer all", run, obj, raw));
  EXPECT_TRUE(run->logged("rung 1 its own cage: gave way: its cage lies far off its faces")) << run->log;
  const zrv_test::SelectedFaces faces(moulded_part(), {0, 2, 3, 4, 5, 13, 14, 17});
  const zve::QuadMesh m = quad_mesh_of(obj);
  const zrv_test::CageOnFaces on = expect_sound_cage(obj, m, faces);
  EXPECT_GT(on.facing_out, 0);
  EXPECT_EQ(on.facing_in, 0);
  EXPECT_LE(faces.farthest_from_surfaces(quad_mesh_of(raw).verts), cli_test::domain_tolerance(*run));
}

// The thin plate's top with the band round its curved outline, the band round its notch, the
// fillet along one straight side of the notch, the face below and the pin tube in its hole: the
// plate is one ring from the cages on its outer rim to the tube's rim, on the fillet's vertices
// along the notch's straight side. Its quads there had come to a point along that side (the
// corners of the plate's quarter-millimetre cells measured about a normal as long as their area,
// which flattened every corner), lying on the fillet's first quads.
TEST(ZrvantroWrappedWalls, TheThinPlateIsOneRingFromTheCagesAlongItsNotchToThePinTube) {
  std::optional<PrivateRun> run;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(convert_moulded_part("0:0,0:4,0:5,0:9,0:14,0:17", " --answer OK --answer OK --answer all",
                                               run, obj, raw));
  EXPECT_TRUE(run->logged("one ring from the cages on its outer rim")) << run->log;
  const zrv_test::SelectedFaces faces(moulded_part(), {0, 4, 5, 9, 14, 17});
  const zve::QuadMesh m = quad_mesh_of(obj);
  const zrv_test::CageOnFaces on = expect_sound_cage(obj, m, faces);
  EXPECT_GT(on.facing_out, 0);
  const zve::QuadMesh r = quad_mesh_of(raw);
  for (const zve::QuadMesh* cage : {&m, &r}) {
    // The plate's hole is left open, and the plate's ring and the pin tube meet on the same
    // vertices all round it, on the hole's edge.
    zrv_test::expect_walled_holes_open_on_shared_rims(*cage, faces.faces(), 0.001);
  }
  EXPECT_LE(faces.farthest_from_surfaces(r.verts), cli_test::domain_tolerance(*run));
}

// The thin plate with both its sides, the bands round its outline, the corner fillets, the small
// fillet round the notch under the plate, the face below and the pin tube. That fillet, built one
// by one, took a vertex of the corner fillet's rim lying just past the corner where the three
// meet, 0.016 mm off its own end edge, as a point of that edge: two of its quads folded flat over
// the plate, and every cage of the plate crossed them. The run stopped with the cage crossing
// itself; now the cage is sound, faces out and lies on the faces, and the plate's hole is open on
// the tube's vertices.
TEST(ZrvantroWrappedWalls, TheNotchFilletTakesNoRimVertexPastTheCornerWhereItMeetsTheCornerFillet) {
  std::optional<PrivateRun> run;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(convert_moulded_part("0:0-5,0:9,0:12-14,0:17",
                                               " --answer OK --answer OK --answer all --answer OK --answer all", run,
                                               obj, raw));
  const zrv_test::SelectedFaces faces(moulded_part(), {0, 1, 2, 3, 4, 5, 9, 12, 13, 14, 17});
  const zrv_test::SelectedFaces walls(faces.design(), {0, 1, 2, 3, 4, 5, 9, 12, 17});
  const auto model_faces = zrv_test::faces_of(faces.design());
  const zve::QuadMesh r = quad_mesh_of(raw);
  for (const std::string& path : {obj, raw}) {
    SCOPED_TRACE(path);
    const zve::QuadMesh m = quad_mesh_of(path);
    const zrv_test::CageOnFaces on = expect_sound_cage(path, m, faces);
    EXPECT_GT(on.facing_out, 0);
    // A quad folded over the plate faces into the part: the plates and the other faces are each
    // judged by their own normals (the plates are 0.1 mm thick).
    EXPECT_EQ(quads_facing_in_between(m, {model_faces.at(13), model_faces.at(14)}, walls, 0.015), 0);
    const zrv_test::WalledHoleFindings w =
        zrv_test::check_walled_holes(m, faces.faces(), zrv_test::walled_pairs(faces.faces()), 0.001);
    EXPECT_EQ(w.in_walled_holes, 0);
    EXPECT_EQ(w.rims_unmet, 0);
    EXPECT_GT(w.rim_vertices, 0);
  }
  EXPECT_LE(faces.farthest_from_surfaces(r.verts), cli_test::domain_tolerance(*run));
}

}  // namespace
