// `zrvantro convert` of connected selections of real parts whose cages were held off their faces,
// by the run or by the measure: each converts to a sound cage whose raw vertices lie on the
// selected faces within the run's tolerance, or over a hole the run fills, on its surface.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

// The soap box's face 0 is a flat ring 0.1 mm wide round the box's floor; the fillets 9, 12 and
// 13 rise from its inner edge on three sides. Their far edges with the rest of the ring's inner
// edge bound the selection's hole, a loop longer than the ring's outer edge (the fillets' ends
// step in and out along it), yet inside it.
const char* const SOAPBOX = "ec_soapbox-A.stp";

TEST(ZrvantroCageOnSelection, APointOverAHoleBoundByFilletsStandsOverAHoleAndOnePastTheOuterRimDoesNot) {
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path(SOAPBOX), {0, 9, 12, 13});
  // The floor's middle, in the ring's plane: over the hole, on the plane of the ring.
  const auto middle = faces.off_faces({0.0, 0.6, 0.0});
  EXPECT_TRUE(middle.over_hole);
  EXPECT_GT(middle.faces, 2.0);
  EXPECT_LT(middle.nearest(), 1e-6);
  // Beside the floor's long side, 2 mm inside the fillet there (x = -3.105 cm): over the hole.
  EXPECT_TRUE(faces.off_faces({-2.9, 0.6, 0.0}).over_hole);
  // In the ring's plane some 2 mm outside its outer edge (x = -3.14 cm): past the outer rim.
  const auto outside = faces.off_faces({-3.345, 0.6, 0.0});
  EXPECT_FALSE(outside.over_hole);
  EXPECT_GT(outside.nearest(), 0.15);
  EXPECT_EQ(faces.vertices_off({{-3.345, 0.6, 0.0}, {0.0, 0.6, 0.0}}, 0.01).count, 1u);
}

// The soap box's face 34 is a flat ring 1 mm wide at z = 0.3 cm round the foot of the inner
// box's walls, which are not selected; face 59, the fillet on the top of one of those walls,
// hangs over the ring's hole, so a point of the filled hole can lie nearer 59's rim than the
// ring's own.
TEST(ZrvantroCageOnSelection, APointOfAFilledHoleBelowAnotherFaceIsHeldToTheHolesFace) {
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path(SOAPBOX), {34, 59});
  const struct {
    const char* where;
    zve::Vec3 p;
    bool over_hole;
    bool off;  // farther than 0.1 mm off what it stands for
  } cases[] = {
      {"in the hole, in the ring's plane, 17 mm from the ring and nearer face 59", {-0.0439, 4.3557, 0.3}, true, false},
      {"in the hole, 1 mm above the ring's plane", {-0.0439, 4.3557, 0.4}, true, false},
      {"over the hole, 3 mm above the plane and 4 mm from the ring", {-0.0439, 5.8, 0.6}, true, true},
      {"in the ring's plane, 3 mm past its outer rim", {-0.0439, 6.6, 0.3}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(faces.off_faces(c.p).over_hole, c.over_hole);
    EXPECT_EQ(faces.vertices_off({c.p}, 0.01).count, c.off ? 1u : 0u);
  }
  EXPECT_LT(faces.off_faces({-0.0439, 4.3557, 0.3}).nearest(), 1e-6);
}

// The L-bracket trj10's plate (face 11, at y = 15.24 cm) has a hole 61 mm across whose chamfer
// (face 0) runs 5.08 mm down, at 45 degrees, to a flat circle 50.8 mm across at y = 14.732 cm:
// the rim of the hole the two faces leave, which a run fills with a flat cap spanning that circle.
// A vertex of that cap 7 mm in from the rim lies 5.08 mm off the plate's plane, more than half
// its distance from the rim, as the sag of a flat fill of a curved face's hole may be: yet it lies
// on the cap. A point in the cap's plane outside the circle, under the chamfer, is on no cap, nor
// is one 0.2 mm above or below the cap.
TEST(ZrvantroCageOnSelection, AVertexOfTheFlatCapOfAHoleFarBelowTheFacesRoundItStandsForTheHole) {
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path("trj10_ch1-id-chs.stp"), {0, 11});
  const double y = 14.732;          // the circle's plane
  const double cx = 19.05, cz = 10.16;  // its centre
  const double r = 2.54;            // its radius
  const auto at = [&](double radius, double height) {
    return zve::Vec3{cx - radius * std::cos(0.4), y + height, cz - radius * std::sin(0.4)};
  };
  ASSERT_LT(faces.distance_to_faces(at(r, 0.0)), 1e-6) << "the circle lies on the chamfer";
  ASSERT_NEAR(faces.distance_to_faces(at(r - 0.7, 0.0)), 0.7, 0.01);
  ASSERT_NEAR(faces.distance_to_surfaces(at(r - 0.7, 0.0)), 0.508, 0.001) << "the plate's plane, 5.08 mm above";
  const struct {
    const char* where;
    zve::Vec3 p;
    bool off;  // farther than 0.1 mm off what it stands for
  } cases[] = {
      {"in the cap, 7 mm in from the rim", at(r - 0.7, 0.0), false},
      {"in the cap, 1 mm in from the rim", at(r - 0.1, 0.0), false},
      {"in the cap, at its middle", at(0.0, 0.0), false},
      {"in the cap, 7 mm in from the rim, 0.05 mm above it", at(r - 0.7, 0.005), false},
      {"7 mm in from the rim, 0.2 mm above the cap", at(r - 0.7, 0.02), true},
      {"7 mm in from the rim, 0.2 mm below the cap", at(r - 0.7, -0.02), true},
      {"in the cap's plane, 2.6 mm outside the rim, under the chamfer", at(r + 0.26, 0.0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(faces.vertices_off({c.p}, 0.01).count, c.off ? 1u : 0u);
  }
}

// The dome of divided_revolution_pair (face 0) ends in one closed edge, a circle of 73 mm, where
// the dome stands square to the circle's plane; its foot, the ring 1, has a hole of 21 mm. A
// region's rim runs along the chords of the outline sampled at the run's boundary samples per
// edge: the middle of a chord of the circle in 48 lies 0.156 mm inside it, off the dome by more
// than the sweep's 0.1 mm. Such a vertex lies on the outline as a run with 48 samples draws it,
// but not as one with 24 (whose chords lie 0.31 mm in there) or 96 (whose sample lies on the
// circle there), and a point as far outside the circle, or inside at a sample, lies on neither.
TEST(ZrvantroCageOnSelection, AVertexOnTheOutlinesChordsAsTheRunSamplesThemStandsForTheOutline) {
  const std::string model = zrv_test::step_model_path("divided_revolution_pair.stp");
  const zrv_test::SelectedFaces faces(model, {0, 1});
  // The circle: the longest edge of the dome.
  platform::Ptr<platform::BRepEdge> circle;
  double longest = 0.0;
  auto edges = faces.faces().at(0)->edges();
  for (std::size_t e = 0; e < edges->count(); ++e)
    if (edges->item(e)->length() > longest) {
      longest = edges->item(e)->length();
      circle = edges->item(e);
    }
  ASSERT_NEAR(longest, 2.0 * std::numbers::pi * 7.3, 1e-4);
  const auto ev = circle->evaluator();
  double t0 = 0.0, t1 = 0.0;
  ASSERT_TRUE(ev->getParameterExtents(t0, t1));
  const auto at = [&](double share) {
    platform::Ptr<platform::Point3D> q;
    EXPECT_TRUE(ev->getPointAtParameter(t0 + (t1 - t0) * share, q));
    return zve::Vec3{q->x(), q->y(), q->z()};
  };
  const zve::Vec3 centre{0.0, -2.958495729708, -8.146513948455};
  // The middle of the circle's fifth chord in 48, and the point of the circle beside it.
  const zve::Vec3 chord = zve::_scale(zve::_add(at(5.0 / 48.0), at(6.0 / 48.0)), 0.5);
  const zve::Vec3 arc = at(5.5 / 48.0);
  const double sag = zve::_dist(chord, arc);
  EXPECT_NEAR(sag, 7.3 * (1.0 - std::cos(std::numbers::pi / 48.0)), 1e-6);
  EXPECT_NEAR(faces.distance_to_faces(chord), sag, 2e-5) << "0.156 mm off the dome";
  const zve::Vec3 outward = zve::_normalize(zve::_sub(arc, centre));
  const zve::Vec3 past_rim = zve::_add(arc, zve::_scale(outward, sag));
  const zve::Vec3 sample = at(5.0 / 48.0);
  const zve::Vec3 inside_sample = zve::_sub(sample, zve::_scale(zve::_normalize(zve::_sub(sample, centre)), sag));
  const zve::Vec3 hole_middle{centre[0], centre[1], -13.14651394845};
  const struct {
    const char* where;
    zve::Vec3 p;
    int samples;  // the run's boundary samples per edge (0: none)
    bool off;     // farther than 0.1 mm off what it stands for
  } cases[] = {
      {"the middle of a chord in 48, held to the faces alone", chord, 0, true},
      {"the middle of a chord in 48, with 48 samples", chord, 48, false},
      {"the middle of a chord in 48, with 24 samples", chord, 24, true},
      {"the middle of a chord in 48, with 96 samples", chord, 96, true},
      {"as far outside the circle beside that chord, with 48 samples", past_rim, 48, true},
      {"as far inside the circle at a sample, with 48 samples", inside_sample, 48, true},
      {"the circle itself, held to the faces alone", arc, 0, false},
      {"the middle of the ring's hole, in its plane, with 48 samples", hole_middle, 48, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(faces.vertices_off({c.p}, 0.01, c.samples).count, c.off ? 1u : 0u);
  }
}

TEST(ZrvantroCageOnSelection, SelectionsConvertWithTheirRawCagesOnTheirFaces) {
  const struct {
    const char* model;
    const char* faces;
    std::vector<int> numbers;  // the same faces by their place in the model's face list
    const char* answers;
  } cases[] = {
      // The ring and its fillets: the hole they leave is filled in the ring's plane.
      {SOAPBOX, "0:0,0:9,0:12,0:13", {0, 9, 12, 13}, " --answer OK --answer OK --answer all"},
      // The flat ledge 33, 1 mm wide, with the eight walls standing on its outer edge: the ledge's
      // hole is filled in its plane, the walls built face by face on the ledge's rim vertices.
      {SOAPBOX, "0:33,0:35-42", {33, 35, 36, 37, 38, 39, 40, 41, 42}, ""},
      // An eye of the link rod: its wall (1), whose window where the arm joins its lattice spans
      // on the wall's cylinder, 0.18 mm outside the bore (11) behind it, with its end faces.
      {"linkrods.step", "0:1,0:2,0:3,0:4,0:11", {1, 2, 3, 4, 11}, ""},
      // The rod's shank (6) between the fillets that round its two ends (5, 8), one end face
      // (9) and two faces of the arm: the other end face is not selected, and the circle where
      // fillet 5 meets it was filled flat, the fillet's cage reaching 0.6 mm in across the end.
      {"linkrods.step", "0:5,0:6,0:8,0:9,0:25,0:31", {5, 6, 8, 9, 25, 31},
       " --answer OK --answer OK --answer all --answer OK --answer all"},
      // The L-bracket's plate (11) and the chamfer of its hole (0) with four faces beside them: the
      // hole the chamfer leaves is filled flat in the plane of its circle, 5.08 mm below the plate.
      {"trj10_ch1-id-chs.stp", "0:0,0:3,0:5,0:6,0:7,0:11", {0, 3, 5, 6, 7, 11}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " --faces " + c.faces);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --output obj --quiet --language en{}",
                                     zrv_test::step_model_path(c.model), c.faces, c.answers));
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
    const zrv_test::SelectedFaces faces(zrv_test::step_model_path(c.model), c.numbers);
    const zve::QuadMesh cage = quad_mesh_of(obj);
    cli_test::expect_sound_cage(obj, cage, faces);
    // A cage without a raw OBJ is its raw cage, but where the follow compensation moved it.
    const double tolerance = cli_test::domain_tolerance(run) + (raw == obj ? cli_test::largest_follow_shift(run) : 0.0);
    // Every quad on a face faces out of the part as the face does; a filled hole's quads lie on none.
    int facing_in = 0;
    for (const auto& q : cage.quads) {
      zve::Vec3 centre{0.0, 0.0, 0.0};
      for (int v : q) centre = zve::_add(centre, zve::_scale(cage.verts[static_cast<std::size_t>(v)], 0.25));
      const auto foot = faces.probe().foot(centre);
      if (foot && zve::_dist(centre, foot->point) <= tolerance && zve::_dot(cage.quad_normal(q), foot->outward) < 0.0)
        ++facing_in;
    }
    EXPECT_EQ(facing_in, 0);
    const auto off = faces.vertices_off(quad_mesh_of(raw).verts, tolerance);
    EXPECT_EQ(off.count, 0u) << "up to " << off.farthest << " cm off the faces";
  }
}

// The moulded part trj6's band 4 stands 0.1 mm tall round the edge of the thin plate, whose top
// face 14 meets it along its top edge. The whole part's cage had a sliver quad there, 6 um tall,
// lying in the band's surface along that edge: its centre lies nearer the plate (3 um) than the
// band (5 um), yet it stands square on the plate, so held to the plate its facing is the noise
// in its normal. The check holds each quad to the face it lies along: that sliver faces out with
// the band, and turned over it faces in, as do quads turned over on the plate or the band. The
// tests' cage measure and the rim measure of walled holes count quads facing in by the same rule.
TEST(ZrvantroCageOnSelection, AQuadIsHeldToTheFaceItLiesAlongNotOneItStandsOnAcrossAnEdge) {
  const std::string model = zrv_test::step_model_path("trj6_k1-ec-214.stp");
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  const auto all = zrv_test::faces_of(design);
  ASSERT_EQ(all.size(), 45u);
  const zrv_test::FacesProbe part(all), band({all[4]}), plate({all[14]});
  const double on_face = 0.01;  // the sweep's 0.1 mm (cm)
  // The sliver as the cage had it (mm), wound to face out of the part.
  const auto cm = [](double x, double y, double z) { return zve::Vec3{x / 10.0, y / 10.0, z / 10.0}; };
  const std::vector<zve::Vec3> sliver{cm(0.0357701476324, -0.292539025094, 0.0490498039163),
                                      cm(0.0793740775524, -0.438945808351, 0.0417839032009),
                                      cm(0.123029790377, -0.533688965743, 0.0486806217145),
                                      cm(0.0731663620461, -0.421815958727, 0.0479459758002)};
  for (const zve::Vec3& v : sliver) EXPECT_LT(band.distance(v), 2e-4) << "on the band within 2 um";
  // The band's outward normal at the sliver, across the part's edge from the plate's.
  const auto on_band = band.foot(sliver[0]);
  const auto on_plate = plate.foot(sliver[0]);
  ASSERT_TRUE(on_band && on_plate);
  ASSERT_LT(std::fabs(zve::_dot(on_band->outward, on_plate->outward)), 0.01);
  ASSERT_GT(on_plate->outward[2], 0.99);
  {
    zve::QuadMesh m;
    for (const zve::Vec3& v : sliver) m.add_point(v);
    m.add_quad(0, 1, 2, 3);
    EXPECT_GT(zve::_dot(zve::_normalize(m.quad_normal(m.quads[0])), on_band->outward), 0.99) << "facing out";
  }

  // Quads near the sliver: on the plate, from the edge 0.05 mm in, and on the band half-way down,
  // each from the ends of the sliver's top side.
  const zve::Vec3 in = zve::_scale(on_band->outward, -0.005), down{0.0, 0.0, -0.002};
  std::vector<zve::Vec3> flat, low;
  for (const zve::Vec3& p : {sliver[0], sliver[2], zve::_add(sliver[2], in), zve::_add(sliver[0], in)}) {
    const auto f = plate.foot(p);
    ASSERT_TRUE(f);
    flat.push_back(f->point);
  }
  for (const zve::Vec3& p : {sliver[0], sliver[2]}) {
    const auto b = band.foot(zve::_add(p, zve::_scale(down, 2.0)));
    ASSERT_TRUE(b);
    low.push_back(b->point);
  }
  for (const zve::Vec3& p : {sliver[2], sliver[0]}) {
    const auto b = band.foot(zve::_add(p, zve::_scale(down, 3.0)));
    ASSERT_TRUE(b);
    low.push_back(b->point);
  }
  const struct {
    const char* what;
    std::vector<zve::Vec3> corners;
    zve::Vec3 along;  // the outward normal of the face it lies along
  } cases[] = {
      {"the sliver on the band's top edge", sliver, on_band->outward},
      {"a quad on the plate beside the edge", flat, on_plate->outward},
      {"a quad on the band half-way down", low, on_band->outward},
  };
  for (const auto& c : cases) {
    zve::QuadMesh m;
    for (const zve::Vec3& v : c.corners) m.add_point(v);
    m.add_quad(0, 1, 2, 3);
    // Wound to face out as the face it lies along does; the sliver was wound so.
    if (zve::_dot(m.quad_normal(m.quads[0]), c.along) < 0.0) m.quads[0] = {3, 2, 1, 0};
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (const zve::Vec3& v : c.corners) centre = zve::_add(centre, zve::_scale(v, 0.25));
    for (const bool turned : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (turned ? ", turned over" : ""));
      if (turned) m.quads[0] = {m.quads[0][3], m.quads[0][2], m.quads[0][1], m.quads[0][0]};
      const zve::Vec3 normal = m.quad_normal(m.quads[0]);
      ASSERT_GT(std::fabs(zve::_dot(zve::_normalize(normal), c.along)), 0.9) << "lying along the face";
      const auto foot = zrv_test::facing_foot(part, centre, normal, on_face);
      ASSERT_TRUE(foot);
      EXPECT_LT(zve::_dist(centre, foot->point), on_face);
      EXPECT_GT(zve::_dot(foot->outward, c.along), 0.99) << "held to the face it lies along";
      EXPECT_EQ(zve::_dot(normal, foot->outward) < 0.0, turned);
      const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(m, part);
      EXPECT_EQ(on.facing_in, turned ? 1 : 0);
      EXPECT_EQ(on.facing_out, turned ? 0 : 1);
      EXPECT_EQ(zrv_test::check_walled_holes(m, all, {}, 0.001).facing_in, turned ? 1 : 0);
    }
  }
  // Held to the face nearest its centre, the sliver would have been judged by the plate, square
  // to it.
  zve::Vec3 centre{0.0, 0.0, 0.0};
  for (const zve::Vec3& v : sliver) centre = zve::_add(centre, zve::_scale(v, 0.25));
  const auto nearest = part.foot(centre);
  ASSERT_TRUE(nearest);
  EXPECT_GT(nearest->outward[2], 0.99);
  EXPECT_LT(zve::_dist(centre, nearest->point), band.distance(centre));
  zve::QuadMesh m;
  for (const zve::Vec3& v : sliver) m.add_point(v);
  m.add_quad(0, 1, 2, 3);
  EXPECT_LT(std::fabs(zve::_dot(zve::_normalize(m.quad_normal(m.quads[0])), nearest->outward)), 0.01);
}

// Two strips of the moulded part trj6's whole cage on face 0's cylinder (R = 0.2 mm) met along
// the line where the cylinder reaches y = 0.2 mm, z = 0, on vertices of their own: a quad of one
// strip runs its side along the other's, both open rims, touching as the output check accepts.
// The rim measure of walled holes counts such a touch apart from crossings, as the cage check
// does; lifted 0.01 mm, the lower quad passes through the upper one, which both count as a
// crossing.
TEST(ZrvantroCageOnSelection, QuadsTouchingAlongTheirRimsAreNoCrossingOfTheRimMeasure) {
  const std::string model = zrv_test::step_model_path("trj6_k1-ec-214.stp");
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  const auto all = zrv_test::faces_of(design);
  ASSERT_EQ(all.size(), 45u);
  const auto walled = zrv_test::walled_pairs(all);
  ASSERT_FALSE(walled.empty());
  const auto cm = [](double x, double y, double z) { return zve::Vec3{x / 10.0, y / 10.0, z / 10.0}; };
  // The two quads as the cage had them (mm): the upper one's lower side runs along the line from
  // x = 1.720 to 1.895 mm, the lower one's upper side from 1.612 to 1.787 mm.
  const std::vector<zve::Vec3> upper{cm(1.895291320, 0.199999806, 0.0), cm(1.720217942, 0.199999851, 0.0),
                                     cm(1.702111918, 0.091722948, 0.177726878),
                                     cm(1.877185296, 0.095888076, 0.175514675)};
  const std::vector<zve::Vec3> lower{cm(1.804761199, 0.095888085, -0.175514691),
                                     cm(1.629687821, 0.091722957, -0.177726895), cm(1.611581797, 0.199999880, 0.0),
                                     cm(1.786655175, 0.199999834, 0.0)};
  const zrv_test::FacesProbe part(all);
  for (const auto& quad : {upper, lower})
    for (const zve::Vec3& v : quad) ASSERT_LT(part.distance(v), 1e-4) << "on the part within 1 um";
  const struct {
    const char* what;
    double lift;  // mm, of the lower quad
    int crossings, touching;
  } cases[] = {
      {"touching along their rims", 0.0, 0, 1},
      {"the lower quad through the upper", 0.01, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zve::QuadMesh m;
    for (const zve::Vec3& v : upper) m.add_point(v);
    for (const zve::Vec3& v : lower) m.add_point(zve::_add(v, cm(0.0, 0.0, c.lift)));
    m.add_quad(0, 1, 2, 3);
    m.add_quad(4, 5, 6, 7);
    const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(m, all, walled, 0.001);
    EXPECT_EQ(w.crossings, c.crossings);
    EXPECT_EQ(w.touching, c.touching);
    EXPECT_FALSE(w.truncated);
    const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(m, part);
    EXPECT_EQ(on.crossing_pairs, static_cast<std::size_t>(c.crossings));
    EXPECT_EQ(on.self_crossing, 0u);
  }
}

}  // namespace
