// Hole loops of a region that another selected face stands on: the holed box's top and bottom,
// its tube wall, and the sample part's two holed faces, or passes through: a bore through a hub's
// shoulder ring; a hole opened beside its cage's rim, and one
// opened on the rim of its wall's cage; a fine rim laid on a coarser cage's chord.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "region_support.hpp"
#include "zr_vantro_engine/cage_boundary.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/host/tri_projection.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/region/hole_rims.hpp"
#include "zr_vx_core/region/open_holes.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/region/shared_rims.hpp"

using namespace regiontest;
using namespace zr_vx_core;

namespace {

class HoleRims : public RegionTest {};

Faces all_but(const Faces& faces, const Faces& left_out) {
  Faces out;
  for (const auto& f : faces)
    if (std::find(left_out.begin(), left_out.end(), f) == left_out.end()) out.push_back(f);
  return out;
}

std::size_t position(const Faces& faces, const Ptr<platform::BRepFace>& f) {
  return static_cast<std::size_t>(std::find(faces.begin(), faces.end(), f) - faces.begin());
}

std::vector<HoleRimContact> contacts(const Faces& region, const Faces& others) {
  return _hole_loops_on_other_faces(region, others, 48, 0.001);
}

}  // namespace

TEST_F(HoleRims, TheHolesOfTheBoxTopAndBottomEndOnTheWall) {
  const Faces box = faces_of(fx::boxWithHole(2.0));
  const Faces wall = faces_of_type(box, platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_EQ(wall.size(), 1u);
  Faces holed, sides;
  for (const auto& f : box)
    if (f->loops()->count() == 2) holed.push_back(f);
    else if (f != wall[0]) sides.push_back(f);
  ASSERT_EQ(holed.size(), 2u);
  ASSERT_EQ(sides.size(), 4u);

  for (const auto& face : holed) {
    const double z = face_box(face).first[2];
    SCOPED_TRACE("holed face at z " + std::to_string(z));
    const Faces others = all_but(box, {face});
    const auto found = contacts({face}, others);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].loop_number, 2u);
    EXPECT_EQ(found[0].loop_count, 2u);
    EXPECT_EQ(found[0].faces, std::vector<std::size_t>{position(others, wall[0])});
    // The loop found is the hole's circle (radius 2 about x = y = 5) in the face's plane; the
    // first loop, the square the four sides stand on, is no hole.
    const RegionPerimeter per = _region_perimeter_loop({face}, 48, 0.001);
    ASSERT_EQ(per.loops.size(), 2u);
    for (const Vec3& p : per.loops[found[0].loop_number - 1]) {
      EXPECT_NEAR(std::hypot(p[0] - 5.0, p[1] - 5.0), 2.0, 1e-6);
      EXPECT_NEAR(p[2], z, 1e-9);
    }
    double far = 0.0;
    for (const Vec3& p : per.loops[0]) far = std::max(far, std::hypot(p[0] - 5.0, p[1] - 5.0));
    EXPECT_NEAR(far, 5.0 * std::sqrt(2.0), 1e-6);

    // The wall alone is enough; the sides and the other holed face touch the outer loop only,
    // and with no other face selected every hole stays a hole to fill.
    EXPECT_EQ(contacts({face}, wall).size(), 1u);
    Faces no_wall = sides;
    no_wall.push_back(face == holed[0] ? holed[1] : holed[0]);
    EXPECT_TRUE(contacts({face}, no_wall).empty());
    EXPECT_TRUE(contacts({face}, {}).empty());
  }

  // The wall's second loop is a tube's rim, which the region build refuses to fill: no hole,
  // though the top and the bottom both stand on the wall's rims.
  EXPECT_TRUE(contacts(wall, all_but(box, wall)).empty());
  // Top and wall as one region: the top's hole edge lies inside it, and the wall's lower rim
  // is again a tube's rim, even with the bottom on it.
  const Ptr<platform::BRepFace> top = face_box(holed[0]).first[2] > 2.0 ? holed[0] : holed[1];
  const Ptr<platform::BRepFace> bottom = top == holed[0] ? holed[1] : holed[0];
  EXPECT_TRUE(contacts({top, wall[0]}, all_but(box, {top, wall[0]})).empty());
  EXPECT_TRUE(contacts({top, wall[0]}, {bottom}).empty());
}

TEST_F(HoleRims, TheSampleFacesWithTwoLoops) {
  const Faces sample = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(
      step_path("face_recognition_sample_part.stp")));
  ASSERT_EQ(sample.size(), 23u);
  struct Case {
    std::size_t face;
    std::vector<std::size_t> walls;  // numbers of the faces round the hole
  };
  // Face 0's pocket is walled by four planes and four corner cylinders, face 7's hole by one
  // cylinder.
  for (const Case& c : {Case{0, {14, 15, 16, 17, 19, 20, 21, 22}}, Case{7, {11}}}) {
    SCOPED_TRACE("sample face " + std::to_string(c.face));
    const Faces region{sample[c.face]};
    const Faces others = all_but(sample, region);
    const auto found = contacts(region, others);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].loop_number, 2u);
    EXPECT_EQ(found[0].loop_count, 2u);
    std::vector<std::size_t> numbers;
    for (std::size_t j : found[0].faces) numbers.push_back(position(sample, others[j]));
    EXPECT_EQ(numbers, c.walls);
    // Every point of the loop found lies on the walls (inside their bounding boxes).
    const RegionPerimeter per = _region_perimeter_loop(region, 48, 0.001);
    for (const Vec3& p : per.loops.at(found[0].loop_number - 1)) {
      bool on_wall = false;
      for (std::size_t w : c.walls) {
        const auto [lo, hi] = face_box(sample[w]);
        bool inside = true;
        for (int k = 0; k < 3; ++k) inside = inside && p[k] >= lo[k] - 1e-6 && p[k] <= hi[k] + 1e-6;
        on_wall = on_wall || inside;
      }
      EXPECT_TRUE(on_wall) << p[0] << " " << p[1] << " " << p[2];
    }
    // Without the walls the faces around the outer loop touch no hole.
    Faces no_walls;
    for (std::size_t i = 0; i < others.size(); ++i)
      if (std::find(c.walls.begin(), c.walls.end(), position(sample, others[i])) == c.walls.end())
        no_walls.push_back(others[i]);
    EXPECT_TRUE(contacts(region, no_walls).empty());
    EXPECT_TRUE(contacts(region, {}).empty());
  }
}

// A perforated plate, every face its own item: each hole loop of the top and of the bottom ends
// on the one wall whose circle it is, and no wall's rim is a hole. The check with the edge
// identities read beforehand gives the same findings as the check given the faces.
TEST_F(HoleRims, EveryHoleOfAPerforatedPlateEndsOnItsOwnWall) {
  const int rows = 3, cols = 4;
  const Faces plate = faces_of(fx::plateWithManyHoles(rows, cols));
  const Faces walls = faces_of_type(plate, platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_EQ(walls.size(), static_cast<std::size_t>(rows * cols));
  std::vector<std::vector<std::string>> keys;
  for (const auto& f : plate) keys.push_back(_face_edge_keys(f));

  std::size_t holed = 0;
  for (std::size_t i = 0; i < plate.size(); ++i) {
    SCOPED_TRACE("face " + std::to_string(i));
    const Faces region{plate[i]};
    const Faces others = all_but(plate, region);
    std::vector<const std::vector<std::string>*> other_keys;
    for (std::size_t f = 0; f < plate.size(); ++f)
      if (f != i) other_keys.push_back(&keys[f]);
    const auto found = contacts(region, others);
    const auto found_from_keys = _hole_loops_on_other_faces(region, other_keys, 48, 0.001);
    ASSERT_EQ(found_from_keys.size(), found.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found_from_keys[k].loop_number, found[k].loop_number);
      EXPECT_EQ(found_from_keys[k].loop_count, found[k].loop_count);
      EXPECT_EQ(found_from_keys[k].faces, found[k].faces);
    }
    if (plate[i]->loops()->count() == 1 || std::count(walls.begin(), walls.end(), plate[i])) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ++holed;
    // Loops 2 .. rows * cols + 1, each once, each on one wall, every wall once.
    const RegionPerimeter per = _region_perimeter_loop(region, 48, 0.001);
    ASSERT_EQ(per.loops.size(), static_cast<std::size_t>(rows * cols + 1));
    ASSERT_EQ(found.size(), walls.size());
    std::vector<std::size_t> walls_met;
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].loop_number, k + 2);
      EXPECT_EQ(found[k].loop_count, per.loops.size());
      ASSERT_EQ(found[k].faces.size(), 1u);
      const Ptr<platform::BRepFace> wall = others[found[k].faces[0]];
      ASSERT_TRUE(std::count(walls.begin(), walls.end(), wall));
      walls_met.push_back(position(plate, wall));
      // The loop is the wall's circle: radius 0.3 about the wall's axis.
      const auto [lo, hi] = face_box(wall);
      const double cx = 0.5 * (lo[0] + hi[0]), cy = 0.5 * (lo[1] + hi[1]);
      for (const Vec3& p : per.loops[found[k].loop_number - 1])
        EXPECT_NEAR(std::hypot(p[0] - cx, p[1] - cy), 0.3, 1e-6);
    }
    std::sort(walls_met.begin(), walls_met.end());
    EXPECT_EQ(std::unique(walls_met.begin(), walls_met.end()), walls_met.end());
  }
  EXPECT_EQ(holed, 2u);
}

// In the assembly a bushing (body 12) stands on the big plate (body 0) over one of the plate's
// holes: its bore's two halves run on from the hole's rim without sharing an edge with the
// plate. The check finds that hole by position, and only that one, walled by both halves; by
// edge identities alone it finds nothing.
TEST_F(HoleRims, AHoleWhoseWallBelongsToAnotherBodyIsFoundByPosition) {
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(step_path("as1_pe_203.stp"));
  const auto bodies = zrv_test::bodies_of(design);
  const Faces plate = zrv_test::faces_of(bodies.at(0)), bushing = zrv_test::faces_of(bodies.at(12));
  const Faces region{plate.at(2)};
  const Faces bore{bushing.at(6), bushing.at(7)};
  for (const auto& half : bore) ASSERT_EQ(half->geometry()->surfaceType(), platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_EQ(region[0]->loops()->count(), 7u);

  const auto found = contacts(region, bore);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].loop_count, 7u);
  EXPECT_EQ(found[0].faces, (std::vector<std::size_t>{0, 1}));
  // The loop found is the bore's rim: each of its samples lies on an edge of the two halves.
  ASSERT_FALSE(found[0].loop.empty());
  for (const Vec3& p : found[0].loop) {
    double nearest = 1e30;
    for (const auto& half : bore) {
      const auto edges = half->edges();
      for (std::size_t e = 0; e < edges->count(); ++e) nearest = std::min(nearest, dist_to_edge(p, edges->item(e)));
    }
    EXPECT_LE(nearest, 1e-3);
  }

  std::vector<std::vector<std::string>> keys{_face_edge_keys(bore[0]), _face_edge_keys(bore[1])};
  const std::vector<const std::vector<std::string>*> by_identity{&keys[0], &keys[1]};
  EXPECT_TRUE(_hole_loops_on_other_faces(region, by_identity, 48, 0.001).empty());
}

// A hub's shoulder ring (face 24, from 29 to 31 mm round the axis) whose hole no face walls on its
// rim unless the groove's wall (face 1) is among the others: the bore's halves (faces 0 and 27,
// 18 mm round the axis) pass through the hole and are named on it; the boss's wall on the outer
// loop (face 2) and the groove's far wall (face 10, 31 mm round the axis), which crosses the
// ring's plane outside the hole, are not. A hole walled on its rim is named with its wall alone.
TEST_F(HoleRims, AFaceThroughAFlatHoleThatNoFaceWallsIsNamedOnIt) {
  const Faces hub = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("trj2_io1-ac-214.stp")));
  const Faces ring{hub.at(24)};
  ASSERT_EQ(ring[0]->loops()->count(), 2u);
  struct Case {
    std::vector<std::size_t> others;  // faces of the hub
    std::vector<std::size_t> named;   // positions among them named on the hole; none: no hole found
  };
  const std::vector<Case> cases = {
      {{27}, {0}}, {{0, 27}, {0, 1}}, {{2}, {}}, {{10}, {}}, {{2, 10}, {}}, {{1, 27}, {0}}, {{27, 1}, {1}},
  };
  for (const Case& c : cases) {
    Faces others;
    for (const std::size_t f : c.others) others.push_back(hub.at(f));
    const auto found = contacts(ring, others);
    SCOPED_TRACE(::testing::PrintToString(c.others));
    if (c.named.empty()) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].loop_number, 2u);
    EXPECT_EQ(found[0].faces, c.named);
  }
}

// The checks of the plate's holed faces, each against every other face of the assembly with the
// edge identities read once, as a region run makes them: sampling the edges of the other bodies'
// faces once for all the checks (FaceEdgeSamples) gives every check the answer it gives alone,
// the bushing's bore among them. The kept samples are those of the face and tolerance asked.
TEST_F(HoleRims, EdgesSampledOnceForEveryRegionGiveTheSameHoles) {
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(step_path("as1_pe_203.stp"));
  const auto bodies = zrv_test::bodies_of(design);
  Faces all;
  for (const auto& body : bodies)
    for (const auto& f : zrv_test::faces_of(body)) all.push_back(f);
  std::vector<std::vector<std::string>> keys;
  for (const auto& f : all) keys.push_back(_face_edge_keys(f));
  const Faces plate = zrv_test::faces_of(bodies.at(0));
  FaceEdgeSamples samples;
  std::size_t holed = 0, walled = 0;
  for (const auto& face : plate) {
    if (face->loops()->count() < 2) continue;
    ++holed;
    std::vector<const std::vector<std::string>*> other_keys;
    Faces others;
    for (std::size_t j = 0; j < all.size(); ++j) {
      if (all[j] == face) continue;
      other_keys.push_back(&keys[j]);
      others.push_back(all[j]);
    }
    const auto alone = _hole_loops_on_other_faces({face}, other_keys, 48, 0.001, &others);
    const auto shared = _hole_loops_on_other_faces({face}, other_keys, 48, 0.001, &others, &samples);
    ASSERT_EQ(shared.size(), alone.size());
    for (std::size_t k = 0; k < alone.size(); ++k) {
      EXPECT_EQ(shared[k].loop_number, alone[k].loop_number);
      EXPECT_EQ(shared[k].loop_count, alone[k].loop_count);
      EXPECT_EQ(shared[k].faces, alone[k].faces);
      EXPECT_EQ(shared[k].loop, alone[k].loop);
    }
    walled += alone.size();
  }
  EXPECT_GE(holed, 2u);
  EXPECT_GE(walled, 1u);  // the bore of the bushing standing on plate face 2

  // Two faces and two tolerances whose samples all differ: the kept ones are those asked.
  const Faces bushing = zrv_test::faces_of(bodies.at(12));
  auto fresh = [](const Ptr<platform::BRepFace>& face, double tol) {
    std::vector<std::vector<Vec3>> out;
    for (const auto& edge : _face_edges(face)) {
      std::vector<Vec3> pts = _sample_edge_3d(edge, 8.0, tol);
      if (pts.size() >= 2) out.push_back(std::move(pts));
    }
    return out;
  };
  const Faces halves{bushing.at(6), bushing.at(7)};
  const double fine = 0.001, coarse = 30.0;  // cm: drops samples within 1.5 cm of the one before
  ASSERT_NE(fresh(halves[0], fine), fresh(halves[1], fine));
  ASSERT_NE(fresh(halves[0], fine), fresh(halves[0], coarse));
  for (const double tol : {fine, coarse})
    for (const auto& half : halves) {
      const auto& kept = samples.of(half, tol);
      EXPECT_EQ(kept, fresh(half, tol));
      EXPECT_EQ(&samples.of(half, tol), &kept);
    }
}

namespace {

// A 4 x 4 cage of 1 cm cells over the square [0, 4] x [0, 4] (z = 0, facing +z), no vertex
// locked, and a round hole of radius 0.35 cm whose edge passes 0.2 cm from the square's side
// x = 0: nearer that side than one cell.
struct NearRimHole {
  zr_vantro_engine::QuadMesh cage;
  std::vector<Vec3> hole;
  Vec3 centre{0.55, 2.0, 0.0};
  double radius = 0.35;
  NearRimHole() {
    for (int j = 0; j <= 4; ++j)
      for (int i = 0; i <= 4; ++i) cage.add_point(Vec3{static_cast<double>(i), static_cast<double>(j), 0.0});
    auto v = [](int i, int j) { return j * 5 + i; };
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) cage.add_quad(v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1));
    for (int k = 0; k < 64; ++k) {
      const double a = 2.0 * std::acos(-1.0) * k / 64.0;
      hole.push_back(Vec3{centre[0] + radius * std::cos(a), centre[1] + radius * std::sin(a), 0.0});
    }
  }
};

// The area of the polygon of `rim` (points with their angle round `centre`) taken in angle order.
double polygon_area_round(std::vector<std::pair<double, Vec3>> rim, const Vec3& centre) {
  std::sort(rim.begin(), rim.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  double area = 0.0;
  for (std::size_t k = 0; k < rim.size(); ++k) {
    const Vec3& a = rim[k].second;
    const Vec3& b = rim[(k + 1) % rim.size()].second;
    area += 0.5 * ((a[0] - centre[0]) * (b[1] - centre[1]) - (b[0] - centre[0]) * (a[1] - centre[1]));
  }
  return area;
}

double quad_area_z(const zr_vantro_engine::QuadMesh& m, const zr_vantro_engine::Quad& q) {
  double twice = 0.0;
  for (std::size_t k = 0; k < 4; ++k) {
    const Vec3& a = m.verts[static_cast<std::size_t>(q[k])];
    const Vec3& b = m.verts[static_cast<std::size_t>(q[(k + 1) % 4])];
    twice += a[0] * b[1] - b[0] * a[1];
  }
  return 0.5 * twice;
}

// Checks that every quad of `m` (flat in z = 0) has a positive area, faces +z and has its centre
// off the holes (`over_hole`); returns the quads' summed area.
double area_of_quads_facing_up(const zr_vantro_engine::QuadMesh& m, const std::function<bool(const Vec3&)>& over_hole) {
  double area = 0.0;
  for (const auto& q : m.quads) {
    const double a = quad_area_z(m, q);
    EXPECT_GT(a, 0.0);
    EXPECT_GT(m.quad_normal(q)[2], 0.0);
    Vec3 c{0.0, 0.0, 0.0};
    for (int v : q) c = _add(c, _scale(m.verts[static_cast<std::size_t>(v)], 0.25));
    EXPECT_FALSE(over_hole(c)) << c[0] << " " << c[1];
    area += a;
  }
  return area;
}

// Checks that every rim vertex of `walls` (those at z = 0) is a vertex of `m`, that no edge of
// `m` has more than two quads nor any quad crosses another, and that `m` ends in `rims` rims.
void expect_one_sheet_on_the_walls_rims(const zr_vantro_engine::QuadMesh& m, const QuadObjBuilder& walls, std::size_t rims) {
  for (const CagePoint& w : walls.vertices) {
    if (std::abs(w[2]) > 1e-12) continue;
    EXPECT_TRUE(std::any_of(m.verts.begin(), m.verts.end(), [&](const Vec3& p) { return _dist(p, Vec3{w[0], w[1], w[2]}) < 1e-12; }))
        << w[0] << " " << w[1];
  }
  std::map<std::pair<int, int>, int> edge_use;
  for (const auto& q : m.quads)
    for (std::size_t k = 0; k < 4; ++k) ++edge_use[{std::min(q[k], q[(k + 1) % 4]), std::max(q[k], q[(k + 1) % 4])}];
  for (const auto& [edge, uses] : edge_use) EXPECT_LE(uses, 2);
  EXPECT_EQ(zr_vantro_engine::mesh_boundary_loops(m).size(), rims);
  const zr_vantro_engine::SelfIntersectionReport crossings = zr_vantro_engine::quad_mesh_self_intersections(m.verts, m.quads);
  EXPECT_TRUE(crossings.intersections.empty());
  EXPECT_TRUE(crossings.self_crossing_quads.empty());
}

}  // namespace

// Cut as ever, the hole's cut reaches the cage's rim and the hole cannot be opened; with the
// ring allowed along the cage's rim it opens: the square's rim keeps its vertices where they
// were, every quad faces +z with no centre over the hole, and the quads cover the square but
// for the polygon of the hole's rim vertices (on the hole's edge), without gap or overlap.
TEST(OpenHoles, AHoleNearerTheRimThanACellOpensWithItsRingAlongTheRim) {
  {
    NearRimHole f;
    try {
      _open_walled_holes(f.cage, nullptr, nullptr, nullptr, {f.hole}, BuiltCages{}, 0.01);
      ADD_FAILURE() << "the hole opened without its ring along the rim";
    } catch (const HoleNotOpened& e) {
      EXPECT_TRUE(e.too_close) << e.what();
    }
  }
  NearRimHole f;
  const std::vector<OpenedHole> opened = _open_walled_holes(f.cage, nullptr, nullptr, nullptr, {f.hole}, BuiltCages{}, 0.01, true);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_GT(opened[0].ring_quads, 0u);
  const zr_vantro_engine::QuadMesh& m = f.cage;
  // The square's own rim: its 16 vertices are all still there.
  for (int k = 0; k < 16; ++k) {
    const int side = k / 4, at = k % 4;
    const Vec3 p = side == 0 ? Vec3{static_cast<double>(at), 0.0, 0.0}
                   : side == 1 ? Vec3{4.0, static_cast<double>(at), 0.0}
                   : side == 2 ? Vec3{4.0 - at, 4.0, 0.0}
                               : Vec3{0.0, 4.0 - at, 0.0};
    EXPECT_TRUE(std::any_of(m.verts.begin(), m.verts.end(), [&](const Vec3& v) { return _dist(v, p) < 1e-12; }))
        << p[0] << " " << p[1];
  }
  // The hole's rim: the vertices off the square's grid lie on its edge; their polygon's area.
  std::vector<std::pair<double, Vec3>> rim;
  for (const Vec3& v : m.verts) {
    const double d = _dist(v, f.centre);
    if (d < 0.5 * f.radius + f.radius) {
      EXPECT_NEAR(d, f.radius, 0.001);
      rim.emplace_back(std::atan2(v[1] - f.centre[1], v[0] - f.centre[0]), v);
    }
  }
  ASSERT_GE(rim.size(), 4u);
  const double hole_area = polygon_area_round(rim, f.centre);
  const double area = area_of_quads_facing_up(m, [&](const Vec3& c) { return !(_dist(c, f.centre) > f.radius); });
  EXPECT_NEAR(area, 16.0 - hole_area, 1e-9);
  EXPECT_EQ(zr_vantro_engine::mesh_boundary_loops(m).size(), 2u);
}

namespace {

// The square of NearRimHole wrapped round a cylinder of radius 3 cm whose axis runs along y
// through (2, *, -3): x is the arc length from x = 2, and +z stays the cylinder's outside.
constexpr double kBentRadius = 3.0;

Vec3 bent(const Vec3& p) {
  const double t = (p[0] - 2.0) / kBentRadius;
  return Vec3{2.0 + kBentRadius * std::sin(t), p[1], kBentRadius * std::cos(t) - kBentRadius + p[2]};
}

double off_bent(const Vec3& p) { return std::abs(std::hypot(p[0] - 2.0, p[2] + kBentRadius) - kBentRadius); }

// The bent square's surface as a closest-point projection: 0.025 cm cells, whose chords stand
// less than 3e-5 cm off the cylinder.
TriProjection bent_surface() {
  const int nx = 200, ny = 200;
  std::vector<Vec3> nodes;
  std::vector<long long> tris;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) nodes.push_back(bent(Vec3{-0.5 + 5.0 * i / nx, -0.5 + 5.0 * j / ny, 0.0}));
  auto v = [&](int i, int j) { return static_cast<long long>(j * (nx + 1) + i); };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i)
      for (long long k : {v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j), v(i + 1, j + 1), v(i, j + 1)}) tris.push_back(k);
  return TriProjection(nodes, tris);
}

}  // namespace

// A ring along a coarse cage's rim spans the cage's 1 cm cells between its staircase and the
// hole, its own vertices laid on straight lines between them. On a flat face they lie on it and
// stay. Round a cylinder of 3 cm they stand off it by far more than the tolerance: they move
// onto it, their quads still facing out, and the cage's own vertices stay where they were. Where
// the faces give no closest point, the ring is not kept on them and is left as it was.
TEST(OpenHoles, ARingAlongACoarseCagesRimKeepsItsOwnVerticesOnTheFace) {
  const double tol = 0.001;
  {
    NearRimHole f;
    const std::vector<Vec3> before = f.cage.verts;
    _open_walled_holes(f.cage, nullptr, nullptr, nullptr, {f.hole}, BuiltCages{}, 0.01, true);
    const std::vector<Vec3> opened = f.cage.verts;
    std::vector<Vec3> nodes;
    for (const Vec3& p : {Vec3{-1.0, -1.0, 0.0}, Vec3{5.0, -1.0, 0.0}, Vec3{5.0, 5.0, 0.0}, Vec3{-1.0, 5.0, 0.0}}) nodes.push_back(p);
    const TriProjection plane(nodes, {0, 1, 2, 0, 2, 3});
    const RingOnFaces on = _keep_ring_on_faces(f.cage, nullptr, before, QuadObjBuilder{}, plane, tol);
    EXPECT_TRUE(on.on_faces);
    EXPECT_EQ(on.moved, 0u);
    EXPECT_LE(on.farthest, 1e-12);
    EXPECT_EQ(f.cage.verts, opened);
  }
  NearRimHole f;
  for (Vec3& p : f.cage.verts) p = bent(p);
  for (Vec3& p : f.hole) p = bent(p);
  const std::vector<Vec3> before = f.cage.verts;
  const std::vector<OpenedHole> report = _open_walled_holes(f.cage, nullptr, nullptr, nullptr, {f.hole}, BuiltCages{}, 0.01, true);
  ASSERT_EQ(report.size(), 1u);
  const zr_vantro_engine::QuadMesh opened = f.cage;
  {
    zr_vantro_engine::QuadMesh copy = opened;
    const TriProjection none(std::vector<Vec3>{}, std::vector<long long>{});
    EXPECT_FALSE(_keep_ring_on_faces(copy, nullptr, before, QuadObjBuilder{}, none, tol).on_faces);
    EXPECT_EQ(copy.verts, opened.verts);
  }
  const RingOnFaces on = _keep_ring_on_faces(f.cage, nullptr, before, QuadObjBuilder{}, bent_surface(), tol);
  ASSERT_TRUE(on.on_faces);
  EXPECT_GT(on.farthest, 4.0 * tol);
  EXPECT_GT(on.moved, 0u);
  ASSERT_EQ(f.cage.quads, opened.quads);
  for (std::size_t v = 0; v < f.cage.verts.size(); ++v) {
    EXPECT_LE(off_bent(f.cage.verts[v]), tol) << v;
    if (std::find(before.begin(), before.end(), opened.verts[v]) != before.end()) {
      EXPECT_EQ(f.cage.verts[v], opened.verts[v]) << v;
    }
  }
  for (const auto& q : f.cage.quads) {
    Vec3 c{0.0, 0.0, 0.0};
    for (int v : q) c = _add(c, _scale(f.cage.verts[static_cast<std::size_t>(v)], 0.25));
    const Vec3 out = _sub(c, Vec3{2.0, c[1], -kBentRadius});
    EXPECT_GT(_dot(f.cage.quad_normal(q), out), 0.0);
  }
  const zr_vantro_engine::SelfIntersectionReport crossings =
      zr_vantro_engine::quad_mesh_self_intersections(f.cage.verts, f.cage.quads);
  EXPECT_TRUE(crossings.intersections.empty());
  EXPECT_TRUE(crossings.self_crossing_quads.empty());
}

namespace {

// An 8 x 8 cage of 1 cm cells over [0, 8] x [0, 8] (z = 0, facing +z) with a round hole of
// radius 1.5 cm at its centre, and the hole's wall built before it: a tube down from the rim
// whose first row stands 0.003 cm below the rim, nearer than the tolerance, and whose seam is
// open (its first and last columns two sets of vertices at one place), as the per-face patches
// of a tube leave it.
struct WalledHole {
  zr_vantro_engine::QuadMesh cage;
  std::vector<Vec3> hole;
  QuadObjBuilder wall;
  Vec3 centre{4.0, 4.0, 0.0};
  double radius = 1.5;
  int columns = 24;
  WalledHole() {
    for (int j = 0; j <= 8; ++j)
      for (int i = 0; i <= 8; ++i) cage.add_point(Vec3{static_cast<double>(i), static_cast<double>(j), 0.0});
    auto v = [](int i, int j) { return j * 9 + i; };
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) cage.add_quad(v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1));
    auto at = [&](double a, double z) {
      return Vec3{centre[0] + radius * std::cos(a), centre[1] + radius * std::sin(a), z};
    };
    const double two_pi = 2.0 * std::acos(-1.0);
    for (int k = 0; k < 4 * columns; ++k) hole.push_back(at(two_pi * k / (4 * columns), 0.0));
    std::vector<std::vector<CagePoint>> rows;
    for (const double z : {0.0, -0.003, -0.3, -1.0}) {
      std::vector<CagePoint> row;
      for (int k = 0; k <= columns; ++k) {
        const Vec3 p = at(two_pi * (k == columns ? 0 : k) / columns, z);
        row.push_back({p[0], p[1], p[2]});
      }
      rows.push_back(row);
    }
    wall.add_grid("Wall", rows);
  }
};

}  // namespace

// The ring meets the wall on the wall's own rim: its rim vertices are the wall's vertices on the
// hole's edge, every one of them, and neither the wall's next row nor the vertex up its open
// seam, though both lie within the tolerance of the edge. The opened cage faces +z throughout,
// no quad is collapsed, and it covers the square but for the polygon of those rim vertices.
TEST(OpenHoles, TheRingTakesTheWallsRimNotItsNextRowNorItsSeam) {
  WalledHole f;
  const std::vector<OpenedHole> opened =
      _open_walled_holes(f.cage, nullptr, nullptr, nullptr, {f.hole}, BuiltCages{&f.wall, nullptr}, 0.01);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].shared, static_cast<std::size_t>(f.columns));
  const zr_vantro_engine::QuadMesh& m = f.cage;
  const auto loops = zr_vantro_engine::mesh_boundary_loops(m);
  ASSERT_EQ(loops.size(), 2u);
  // The inner loop: the one nearer the hole's centre.
  auto mean_distance = [&](const zr_vantro_engine::BoundaryLoop& l) {
    double sum = 0.0;
    for (int v : l) sum += _dist(m.verts[static_cast<std::size_t>(v)], f.centre);
    return sum / static_cast<double>(l.size());
  };
  const auto& inner = mean_distance(loops[0]) < mean_distance(loops[1]) ? loops[0] : loops[1];
  std::size_t on_wall = 0;
  std::vector<std::pair<double, Vec3>> rim;
  for (int id : inner) {
    const Vec3& p = m.verts[static_cast<std::size_t>(id)];
    EXPECT_NEAR(p[2], 0.0, 1e-12);
    EXPECT_NEAR(_dist(p, f.centre), f.radius, 0.001);
    rim.emplace_back(std::atan2(p[1] - f.centre[1], p[0] - f.centre[0]), p);
    for (const CagePoint& w : f.wall.vertices)
      if (_dist(p, Vec3{w[0], w[1], w[2]}) < 1e-12) {
        ++on_wall;
        break;
      }
  }
  EXPECT_GE(on_wall, static_cast<std::size_t>(f.columns));
  const double hole_area = polygon_area_round(rim, f.centre);
  double area = 0.0;
  for (const auto& q : m.quads) {
    std::vector<Vec3> pts;
    for (int v : q) pts.push_back(m.verts[static_cast<std::size_t>(v)]);
    EXPECT_TRUE(_quad_geom_ok(pts, 0.001));
    EXPECT_GT(m.quad_normal(q)[2], 0.0);
    const double a = quad_area_z(m, q);
    EXPECT_GT(a, 0.0);
    area += a;
  }
  EXPECT_NEAR(area, 64.0 - hole_area, 1e-9);
}

// A strip of cells 0.1 cm long (z = 0, facing +z) whose lower rim runs 0.001 cm beside a coarser
// cage's rim edge from (0, 0) to (1, 0) and on past its end by three cells 0.01 cm long. Laid on
// that edge, the rim vertices beside it move onto it; those past its end, all nearest the edge's
// end point, keep their places rather than collapse their cells there.
TEST(OpenHoles, RimsLaidOnACoarserCagesChordKeepEveryQuadWhole) {
  zr_vantro_engine::QuadMesh strip;
  const std::vector<double> xs{-0.03, -0.02, -0.01, 0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
  for (const double y : {0.001, 0.1})
    for (const double x : xs) strip.add_point(Vec3{x, y, 0.0});
  const int n = static_cast<int>(xs.size());
  for (int i = 0; i + 1 < n; ++i) strip.add_quad(i, i + 1, n + i + 1, n + i);
  CageRim rim;
  rim.points = {Vec3{0.0, 0.0, 0.0}, Vec3{1.0, 0.0, 0.0}};
  rim.edges = {{0, 1}};
  rim.spacing = {1.0, 1.0};
  const std::size_t moved = _lay_rims_on_cage_rims(strip, nullptr, rim, 0.01);
  EXPECT_GE(moved, 5u);
  for (int i = 0; i < n; ++i) {
    const double x = xs[static_cast<std::size_t>(i)];
    if (x > 0.0) {
      EXPECT_NEAR(strip.verts[static_cast<std::size_t>(i)][1], 0.0, 1e-12) << x;
    }
  }
  for (const auto& q : strip.quads) {
    std::vector<Vec3> pts;
    for (int v : q) pts.push_back(strip.verts[static_cast<std::size_t>(v)]);
    EXPECT_TRUE(_quad_geom_ok(pts, 0.001)) << pts[0][0];
    EXPECT_GT(strip.quad_normal(q)[2], 0.0);
  }
}

namespace {

// A flat band facing +z between the square [0, 4] x [0, 4] and its square hole [1, 3] x [1, 3],
// its own cage a 16 x 16 grid over the whole square (the hole lies within a cell of the rim in
// any cage of it), with the cages round both of its loops built before it: strips standing down
// from each side, their rim vertices 0.5 cm apart (4/9 cm on the outer loop's left side). The hole's bottom side is two
// strips that meet in a T, as per-face patches do: the first ends at x = 2.1 with a side from
// x = 1.5, past the second's first vertex at x = 2.0. With `scale`, every length is that many
// times as long.
struct WalledBand {
  zr_vantro_engine::QuadMesh cage;
  std::vector<Vec3> outer, hole;
  QuadObjBuilder built;
  explicit WalledBand(double scale = 1.0) {
    for (int j = 0; j <= 16; ++j)
      for (int i = 0; i <= 16; ++i) cage.add_point(Vec3{0.25 * i, 0.25 * j, 0.0});
    auto v = [](int i, int j) { return j * 17 + i; };
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) cage.add_quad(v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1));
    // The loops, finely sampled counterclockwise from a corner.
    auto square = [](double lo, double hi, int per_side) {
      std::vector<Vec3> pts;
      const double step = (hi - lo) / per_side;
      for (int k = 0; k < per_side; ++k) pts.push_back(Vec3{lo + step * k, lo, 0.0});
      for (int k = 0; k < per_side; ++k) pts.push_back(Vec3{hi, lo + step * k, 0.0});
      for (int k = 0; k < per_side; ++k) pts.push_back(Vec3{hi - step * k, hi, 0.0});
      for (int k = 0; k < per_side; ++k) pts.push_back(Vec3{lo, hi - step * k, 0.0});
      return pts;
    };
    outer = square(0.0, 4.0, 40);
    hole = square(1.0, 3.0, 20);
    // A strip standing 0.5 cm down from the points `top` of a rim.
    auto strip = [&](const std::string& group, const std::vector<Vec3>& top) {
      std::vector<CagePoint> up, down;
      for (const Vec3& p : top) {
        up.push_back({p[0], p[1], 0.0});
        down.push_back({p[0], p[1], -0.5});
      }
      built.add_grid(group, {up, down});
    };
    auto side = [](const Vec3& a, const Vec3& b, int pieces) {
      std::vector<Vec3> pts;
      for (int k = 0; k <= pieces; ++k) pts.push_back(_lerp3(a, b, static_cast<double>(k) / pieces));
      return pts;
    };
    const Vec3 o0{0.0, 0.0, 0.0}, o1{4.0, 0.0, 0.0}, o2{4.0, 4.0, 0.0}, o3{0.0, 4.0, 0.0};
    strip("Outer_1", side(o0, o1, 8));
    strip("Outer_2", side(o1, o2, 8));
    strip("Outer_3", side(o2, o3, 8));
    strip("Outer_4", side(o3, o0, 9));
    const Vec3 h0{1.0, 1.0, 0.0}, h1{3.0, 1.0, 0.0}, h2{3.0, 3.0, 0.0}, h3{1.0, 3.0, 0.0};
    strip("Hole_1a", {h0, Vec3{1.5, 1.0, 0.0}, Vec3{2.1, 1.0, 0.0}});
    strip("Hole_1b", {Vec3{2.0, 1.0, 0.0}, Vec3{2.1, 1.0, 0.0}, Vec3{2.5, 1.0, 0.0}, h1});
    strip("Hole_2", side(h1, h2, 4));
    strip("Hole_3", side(h2, h3, 4));
    strip("Hole_4", side(h3, h0, 4));
    for (Vec3& p : cage.verts) p = _scale(p, scale);
    for (Vec3& p : outer) p = _scale(p, scale);
    for (Vec3& p : hole) p = _scale(p, scale);
    for (CagePoint& p : built.vertices)
      for (double& x : p) x *= scale;
  }
};

bool on_square(const Vec3& p, double lo, double hi) {
  const bool x_side = (std::abs(p[0] - lo) < 1e-12 || std::abs(p[0] - hi) < 1e-12) && p[1] > lo - 1e-12 && p[1] < hi + 1e-12;
  const bool y_side = (std::abs(p[1] - lo) < 1e-12 || std::abs(p[1] - hi) < 1e-12) && p[0] > lo - 1e-12 && p[0] < hi + 1e-12;
  return x_side || y_side;
}

}  // namespace

// The band becomes one ring from the outer strips' rim vertices to the hole's: every vertex of
// the ring on either loop is a built one (none of its own on the first strip's side through the
// T), every quad faces +z with no centre over the hole, the quads cover the band without gap or
// overlap, and the ring added beside the strips crosses none of them.
TEST(OpenHoles, ABandBetweenTwoWalledLoopsIsOneRingOnTheirCagesRims) {
  WalledBand f;
  const OpenedHole o = _ring_between_built_rims(f.cage, nullptr, f.outer, f.hole, BuiltCages{&f.built, nullptr}, 0.01);
  const zr_vantro_engine::QuadMesh& m = f.cage;
  EXPECT_EQ(o.ring_quads, m.quads.size());
  EXPECT_FALSE(o.own_parity_vertex);
  // 33 strip vertices on the outer loop and 17 places on the hole's: an even count, no vertex of its own.
  EXPECT_EQ(o.rim_vertices, 17u);
  EXPECT_EQ(o.shared, 17u);
  for (const Vec3& p : m.verts) {
    if (!on_square(p, 0.0, 4.0) && !on_square(p, 1.0, 3.0)) continue;
    EXPECT_TRUE(std::any_of(f.built.vertices.begin(), f.built.vertices.end(),
                            [&](const CagePoint& b) { return _dist(p, Vec3{b[0], b[1], b[2]}) < 1e-12; }))
        << p[0] << " " << p[1];
  }
  const double area =
      area_of_quads_facing_up(m, [](const Vec3& c) { return c[0] > 1.0 && c[0] < 3.0 && c[1] > 1.0 && c[1] < 3.0; });
  EXPECT_NEAR(area, 16.0 - 4.0, 1e-9);
  EXPECT_EQ(zr_vantro_engine::mesh_boundary_loops(m).size(), 2u);
  EXPECT_TRUE(_contract_accepts_beside(f.built, m, 0.001));
}

// A band narrower than its hole rim's steps whose outer loop no cage lines (0.1 cm round a 2 cm
// square hole whose walls have rim vertices 0.5 cm apart) is one ring of quads across it: each
// quad has two of the walls' vertices on the hole and two on the outer loop straight across from
// them, faces +z and covers the band without gap or overlap beside the walls.
TEST(OpenHoles, ANarrowBandWithoutCagesRoundItsOuterLoopIsOneRingAcrossIt) {
  zr_vantro_engine::QuadMesh cage;
  for (int j = 0; j <= 11; ++j)
    for (int i = 0; i <= 11; ++i) cage.add_point(Vec3{0.9 + 0.2 * i, 0.9 + 0.2 * j, 0.0});
  for (int j = 0; j < 11; ++j)
    for (int i = 0; i < 11; ++i) cage.add_quad(j * 12 + i, j * 12 + i + 1, (j + 1) * 12 + i + 1, (j + 1) * 12 + i);
  std::vector<Vec3> outer;
  for (int k = 0; k < 44; ++k) outer.push_back(Vec3{0.9 + 0.05 * k, 0.9, 0.0});
  for (int k = 0; k < 44; ++k) outer.push_back(Vec3{3.1, 0.9 + 0.05 * k, 0.0});
  for (int k = 0; k < 44; ++k) outer.push_back(Vec3{3.1 - 0.05 * k, 3.1, 0.0});
  for (int k = 0; k < 44; ++k) outer.push_back(Vec3{0.9, 3.1 - 0.05 * k, 0.0});
  const WalledBand band;
  QuadObjBuilder walls;
  for (const auto& [group, ids] : band.built.quads)
    if (group.rfind("Hole_1a", 0) != 0 && group.rfind("Hole_1b", 0) != 0 && group.rfind("Hole", 0) == 0) {
      QuadIds fresh{};
      for (std::size_t k = 0; k < 4; ++k) fresh[k] = walls.append_vertex(band.built.vertices[static_cast<std::size_t>(ids[k] - 1)]);
      walls.append_quad(group, fresh);
    }
  // The bottom side as one strip, its rim vertices 0.5 cm apart like the others'.
  std::vector<CagePoint> up, down;
  for (int k = 0; k <= 4; ++k) {
    up.push_back({1.0 + 0.5 * k, 1.0, 0.0});
    down.push_back({1.0 + 0.5 * k, 1.0, -0.5});
  }
  walls.add_grid("Hole_1", {up, down});

  const OpenedHole o = _ring_between_built_rims(cage, nullptr, outer, band.hole, BuiltCages{&walls, nullptr}, 0.01);
  EXPECT_EQ(o.rim_vertices, 16u);
  EXPECT_EQ(o.shared, 16u);
  EXPECT_FALSE(o.own_parity_vertex);
  ASSERT_EQ(cage.quads.size(), 16u);
  for (const zr_vantro_engine::Quad& q : cage.quads) {
    std::vector<Vec3> on_hole, on_outer;
    for (int v : q) {
      const Vec3& p = cage.verts[static_cast<std::size_t>(v)];
      if (on_square(p, 1.0, 3.0)) on_hole.push_back(p);
      if (on_square(p, 0.9, 3.1)) on_outer.push_back(p);
    }
    ASSERT_EQ(on_hole.size(), 2u);
    ASSERT_EQ(on_outer.size(), 2u);
    for (const Vec3& p : on_hole)
      EXPECT_TRUE(std::any_of(walls.vertices.begin(), walls.vertices.end(),
                              [&](const CagePoint& b) { return _dist(p, Vec3{b[0], b[1], b[2]}) < 1e-12; }))
          << p[0] << " " << p[1];
    // Across from the walls' vertices: each outer one at 0.1 cm from one of them, or at the
    // outer corner beside a hole corner.
    for (const Vec3& p : on_outer) {
      double nearest = INFINITY;
      for (const Vec3& h : on_hole) nearest = std::min(nearest, _dist(p, h));
      EXPECT_LE(nearest, 0.1 * std::sqrt(2.0) + 1e-9) << p[0] << " " << p[1];
    }
  }
  const double area =
      area_of_quads_facing_up(cage, [](const Vec3& c) { return c[0] > 1.0 && c[0] < 3.0 && c[1] > 1.0 && c[1] < 3.0; });
  EXPECT_NEAR(area, 2.2 * 2.2 - 4.0, 1e-9);
  EXPECT_EQ(zr_vantro_engine::mesh_boundary_loops(cage).size(), 2u);
  EXPECT_TRUE(_contract_accepts_beside(walls, cage, 0.001));
}

// The ring does not depend on the band's size: the same band a hundredth as large (0.4 mm
// across, cells of 25 um, as a moulded part's thin flat faces are) is the same ring, every quad
// at the same place scaled, so it takes no sliver that its full-size twin refuses, and it
// crosses none of the strips. A quad with a straight corner on a strip's side splits at it.
TEST(OpenHoles, ARingBetweenTwoWalledLoopsIsTheSameAtAPartsSize) {
  std::vector<std::vector<std::array<Vec3, 4>>> rings;
  for (const double scale : {1.0, 0.01}) {
    SCOPED_TRACE(scale);
    WalledBand f(scale);
    _ring_between_built_rims(f.cage, nullptr, f.outer, f.hole, BuiltCages{&f.built, nullptr}, 0.01 * scale);
    const zr_vantro_engine::QuadMesh& m = f.cage;
    std::vector<std::array<Vec3, 4>> quads;
    for (const auto& q : m.quads) {
      std::array<Vec3, 4> p;
      for (std::size_t k = 0; k < 4; ++k) p[k] = _scale(m.verts[static_cast<std::size_t>(q[k])], 1.0 / scale);
      quads.push_back(p);
    }
    rings.push_back(quads);
    // Each quad splits along its first diagonal, as the cage's triangles are taken, into two
    // triangles facing +z: a quad with a straight corner on a strip's side is written from it.
    for (const auto& q : m.quads) {
      const Vec3 &p0 = m.verts[static_cast<std::size_t>(q[0])], &p1 = m.verts[static_cast<std::size_t>(q[1])];
      const Vec3 &p2 = m.verts[static_cast<std::size_t>(q[2])], &p3 = m.verts[static_cast<std::size_t>(q[3])];
      const double whole = _cross(_sub(p2, p0), _sub(p3, p1))[2];
      EXPECT_GT(_cross(_sub(p1, p0), _sub(p2, p0))[2], 0.01 * whole) << p0[0] / scale << " " << p0[1] / scale;
      EXPECT_GT(_cross(_sub(p2, p0), _sub(p3, p0))[2], 0.01 * whole) << p0[0] / scale << " " << p0[1] / scale;
    }
    const double area = area_of_quads_facing_up(m, [&](const Vec3& c) {
      return c[0] > scale && c[0] < 3.0 * scale && c[1] > scale && c[1] < 3.0 * scale;
    });
    EXPECT_NEAR(area, 12.0 * scale * scale, 1e-9 * scale * scale);
    EXPECT_TRUE(_contract_accepts_beside(f.built, m, 0.001 * scale));
  }
  // The same quads, each with its corners in the same turn (the rings may start elsewhere).
  ASSERT_EQ(rings[0].size(), rings[1].size());
  for (const auto& q : rings[0]) {
    const bool found = std::any_of(rings[1].begin(), rings[1].end(), [&](const std::array<Vec3, 4>& r) {
      for (std::size_t turn = 0; turn < 4; ++turn) {
        bool same = true;
        for (std::size_t k = 0; k < 4 && same; ++k) same = _dist(q[k], r[(k + turn) % 4]) < 1e-9;
        if (same) return true;
      }
      return false;
    });
    EXPECT_TRUE(found) << q[0][0] << " " << q[0][1] << " / " << q[2][0] << " " << q[2][1];
  }
}

// A band whose outer loop no built cage lines, wider than its hole rim's steps, keeps its own
// cage: the ring is refused.
TEST(OpenHoles, ABandWithoutCagesRoundItsOuterLoopIsNoRing) {
  WalledBand f;
  QuadObjBuilder hole_walls;
  for (const auto& [group, ids] : f.built.quads)
    if (group.rfind("Hole", 0) == 0) {
      QuadIds fresh{};
      for (std::size_t k = 0; k < 4; ++k) {
        const CagePoint& p = f.built.vertices[static_cast<std::size_t>(ids[k] - 1)];
        fresh[k] = hole_walls.append_vertex(p);
      }
      hole_walls.append_quad(group, fresh);
    }
  const std::size_t quads = f.cage.quads.size();
  EXPECT_THROW(_ring_between_built_rims(f.cage, nullptr, f.outer, f.hole, BuiltCages{&hole_walls, nullptr}, 0.01),
               HoleNotOpened);
  EXPECT_EQ(f.cage.quads.size(), quads);
}

namespace {

// An 8 x 8 cage of 1 cm cells over [0, 8] x [0, 8] (z = 0, facing +z) with two round holes of
// radius 0.7 cm, 0.5 cm apart at their nearest, and each hole's wall built before it: a tube of
// eight columns down from its rim, so that each rim has eight vertices (or the holes and
// columns given).
struct TwoNearHoles {
  zr_vantro_engine::QuadMesh cage;
  std::vector<std::vector<Vec3>> holes;
  std::vector<Vec3> centres{Vec3{3.0, 4.0, 0.0}, Vec3{4.9, 4.0, 0.0}};
  double radius = 0.7;
  int columns = 8;
  QuadObjBuilder walls;
  TwoNearHoles(std::vector<Vec3> at, double r, int n) : centres(std::move(at)), radius(r), columns(n) { build(); }
  TwoNearHoles() { build(); }
  void build() {
    for (int j = 0; j <= 8; ++j)
      for (int i = 0; i <= 8; ++i) cage.add_point(Vec3{static_cast<double>(i), static_cast<double>(j), 0.0});
    auto v = [](int i, int j) { return j * 9 + i; };
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) cage.add_quad(v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1));
    const double two_pi = 2.0 * std::acos(-1.0);
    for (std::size_t h = 0; h < centres.size(); ++h) {
      auto at = [&](double a, double z) {
        return Vec3{centres[h][0] + radius * std::cos(a), centres[h][1] + radius * std::sin(a), z};
      };
      std::vector<Vec3> loop;
      for (int k = 0; k < 96; ++k) loop.push_back(at(two_pi * k / 96, 0.0));
      holes.push_back(loop);
      std::vector<std::vector<CagePoint>> rows;
      for (const double z : {0.0, -0.5}) {
        std::vector<CagePoint> row;
        for (int k = 0; k <= columns; ++k) {
          const Vec3 p = at(two_pi * (k == columns ? 0 : k) / columns, z);
          row.push_back({p[0], p[1], p[2]});
        }
        rows.push_back(row);
      }
      walls.add_grid("Wall_" + std::to_string(h), rows);
    }
  }
};

}  // namespace

// Two holes nearer one another than a cell cannot each have a ring of their own; bridged, they
// are cut as one and ringed to a rim that runs round both and along a bridge between them: every
// quad faces +z, no centre lies over either hole, each wall's eight rim vertices are the ring's,
// no edge has more than two quads nor any quad crossing another, and the quads cover the square but for the two octagons of
// those rim vertices. The cage ends in three rims: its own and the two holes'.
TEST(OpenHoles, TwoHolesWithinACellOfOneAnotherOpenInOneRingWithABridge) {
  {
    TwoNearHoles f;
    try {
      _open_walled_holes(f.cage, nullptr, nullptr, nullptr, f.holes, BuiltCages{&f.walls, nullptr}, 0.01);
      ADD_FAILURE() << "the holes opened without a bridge";
    } catch (const HoleNotOpened& e) {
      EXPECT_TRUE(e.too_close) << e.what();
    }
  }
  TwoNearHoles f;
  const std::vector<OpenedHole> opened =
      _open_walled_holes(f.cage, nullptr, nullptr, nullptr, f.holes, BuiltCages{&f.walls, nullptr}, 0.01, false, true);
  ASSERT_EQ(opened.size(), 2u);
  for (const OpenedHole& o : opened) {
    EXPECT_TRUE(o.bridged);
    EXPECT_EQ(o.shared, 8u);
  }
  const zr_vantro_engine::QuadMesh& m = f.cage;
  const double area = area_of_quads_facing_up(m, [&](const Vec3& c) {
    return std::any_of(f.centres.begin(), f.centres.end(), [&](const Vec3& centre) { return !(_dist(c, centre) > f.radius); });
  });
  const double octagon = 4.0 * f.radius * f.radius * std::sin(std::acos(-1.0) / 4.0);
  EXPECT_NEAR(area, 64.0 - 2.0 * octagon, 1e-9);
  expect_one_sheet_on_the_walls_rims(m, f.walls, 3);
}

namespace {

// An 8 x 8 cage of 1 cm cells over [0, 8] x [0, 8] (z = 0, facing +z) with three slots side by
// side, 0.46 cm wide and 3.4 cm long with round ends, 0.5 cm apart: closer to one another than
// a cell, their walls built before it with rims seven times finer than the cage (0.17 cm along
// the sides, seven steps round each end), as a moulded plate's vents beside its cage.
struct ThreeSlots {
  zr_vantro_engine::QuadMesh cage;
  std::vector<std::vector<Vec3>> holes;
  std::vector<std::vector<Vec3>> rims;  // each slot's wall rim vertices, in order round it
  QuadObjBuilder walls;
  ThreeSlots() {
    for (int j = 0; j <= 8; ++j)
      for (int i = 0; i <= 8; ++i) cage.add_point(Vec3{static_cast<double>(i), static_cast<double>(j), 0.0});
    auto v = [](int i, int j) { return j * 9 + i; };
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) cage.add_quad(v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1));
    const double pi = std::acos(-1.0), r = 0.23, half = 1.7 - r;
    for (int h = 0; h < 3; ++h) {
      const double cx = 3.05 + 0.96 * h, cy = 4.1;
      // Round the slot at `steps` per side and `arc` per end, starting at the right side's foot.
      auto outline = [&](int steps, int arc) {
        std::vector<Vec3> out;
        for (int k = 0; k < steps; ++k) out.push_back(Vec3{cx + r, cy - half + 2.0 * half * k / steps, 0.0});
        for (int k = 0; k < arc; ++k) {
          const double a = pi * k / arc;
          out.push_back(Vec3{cx + r * std::cos(a), cy + half + r * std::sin(a), 0.0});
        }
        for (int k = 0; k < steps; ++k) out.push_back(Vec3{cx - r, cy + half - 2.0 * half * k / steps, 0.0});
        for (int k = 0; k < arc; ++k) {
          const double a = pi + pi * k / arc;
          out.push_back(Vec3{cx + r * std::cos(a), cy - half + r * std::sin(a), 0.0});
        }
        return out;
      };
      holes.push_back(outline(200, 60));
      rims.push_back(outline(17, 7));
      std::vector<std::vector<CagePoint>> rows;
      for (const double z : {0.0, -0.5}) {
        std::vector<CagePoint> row;
        for (std::size_t k = 0; k <= rims.back().size(); ++k) {
          const Vec3& p = rims.back()[k % rims.back().size()];
          row.push_back({p[0], p[1], z});
        }
        rows.push_back(row);
      }
      walls.add_grid("Wall_" + std::to_string(h), rows);
    }
  }
};

}  // namespace

// Slots nearer one another than a cell, their walls' rims far finer than the cage, are cut as
// one; the channels between them are closed by quads across them from the bridges, and each
// staircase step takes as many rim steps as it must: every quad faces +z with no centre in a
// slot, every wall rim vertex is the cage's, no edge has more than two quads nor any quad
// crossing another, and the quads cover the square but for the slots' rim polygons.
TEST(OpenHoles, SlotsWithinACellWithFineWallsOpenInOneRingThatClosesTheChannelsBetweenThem) {
  ThreeSlots f;
  const std::vector<OpenedHole> opened =
      _open_walled_holes(f.cage, nullptr, nullptr, nullptr, f.holes, BuiltCages{&f.walls, nullptr}, 0.01, false, true);
  ASSERT_EQ(opened.size(), 3u);
  for (std::size_t h = 0; h < opened.size(); ++h) {
    EXPECT_TRUE(opened[h].bridged);
    EXPECT_EQ(opened[h].shared, f.rims[h].size());
  }
  const zr_vantro_engine::QuadMesh& m = f.cage;
  const double area = area_of_quads_facing_up(m, [&](const Vec3& c) {
    return std::any_of(f.holes.begin(), f.holes.end(), [&](const std::vector<Vec3>& hole) {
      std::vector<zr_vantro_engine::Vec2> in_plane;
      for (const Vec3& p : hole) in_plane.push_back({p[0], p[1]});
      return zr_vantro_engine::point_in_poly2(in_plane, zr_vantro_engine::Vec2{c[0], c[1]});
    });
  });
  double slots = 0.0;
  for (const std::vector<Vec3>& rim : f.rims) {
    std::vector<zr_vantro_engine::Vec2> in_plane;
    for (const Vec3& p : rim) in_plane.push_back({p[0], p[1]});
    slots += std::abs(zr_vantro_engine::polygon_signed_area2(in_plane));
  }
  EXPECT_NEAR(area, 64.0 - slots, 1e-9);
  expect_one_sheet_on_the_walls_rims(m, f.walls, 4);
}

// A round hole whose wall's rim is seven times finer than the cage takes more rim steps on
// each staircase step than one fan of quads can: the fans' inner sides take them in a second
// level. Every quad faces +z with no centre over the hole, the wall's 96 rim vertices are the
// cage's, and the quads cover the square but for their polygon.
TEST(OpenHoles, ARoundHoleWithAWallSevenTimesFinerThanTheCageOpensInTwoLevelsOfFans) {
  TwoNearHoles f({Vec3{4.0, 4.0, 0.0}}, 1.7, 96);
  const std::vector<OpenedHole> opened =
      _open_walled_holes(f.cage, nullptr, nullptr, nullptr, f.holes, BuiltCages{&f.walls, nullptr}, 0.01);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.front().shared, 96u);
  const zr_vantro_engine::QuadMesh& m = f.cage;
  const double area = area_of_quads_facing_up(m, [&](const Vec3& c) { return !(_dist(c, f.centres.front()) > f.radius); });
  const double polygon = 0.5 * 96 * f.radius * f.radius * std::sin(2.0 * std::acos(-1.0) / 96);
  EXPECT_NEAR(area, 64.0 - polygon, 1e-9);
  expect_one_sheet_on_the_walls_rims(m, f.walls, 2);
}

namespace {

// A flat disk of radius 2.2 cm (z = 0, facing +z) whose round hole of radius 1.7 cm touches the
// disk's circle at (0, 2.2) from inside, as a blade root's fillet touches the disk of a turbine
// wheel: both loops sampled from that point. The hole's wall is built before the disk, a tube
// 0.5 cm down from 96 rim vertices, one at the touching point; the disk's own cage is a grid of
// 0.25 cm cells over it, facing +z.
struct TouchingHole {
  zr_vantro_engine::QuadMesh cage;
  std::vector<Vec3> outer, hole;
  QuadObjBuilder built;
  Vec3 hole_centre{0.0, 0.5, 0.0};
  double radius = 2.2, hole_radius = 1.7;
  explicit TouchingHole(double hole_y = 0.5) : hole_centre{0.0, hole_y, 0.0} {
    const double pi = std::acos(-1.0);
    for (int j = 0; j <= 16; ++j)
      for (int i = 0; i <= 16; ++i) cage.add_point(Vec3{-2.0 + 0.25 * i, -2.0 + 0.25 * j, 0.0});
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) cage.add_quad(j * 17 + i, j * 17 + i + 1, (j + 1) * 17 + i + 1, (j + 1) * 17 + i);
    for (int k = 0; k < 240; ++k) {
      const double a = 0.5 * pi + 2.0 * pi * k / 240.0;
      outer.push_back(Vec3{radius * std::cos(a), radius * std::sin(a), 0.0});
      hole.push_back(Vec3{hole_centre[0] + hole_radius * std::cos(a), hole_centre[1] + hole_radius * std::sin(a), 0.0});
    }
    std::vector<CagePoint> up, down;
    for (int k = 0; k <= 96; ++k) {
      const double a = 0.5 * pi + 2.0 * pi * (k % 96) / 96.0;
      const double x = hole_centre[0] + hole_radius * std::cos(a), y = hole_centre[1] + hole_radius * std::sin(a);
      up.push_back({x, y, 0.0});
      down.push_back({x, y, -0.5});
    }
    built.add_grid("Wall", {up, down});
  }
  Vec3 touch() const { return Vec3{0.0, radius, 0.0}; }
};

}  // namespace

// The disk cut at the touching point is one strip from its circle to the hole, closed there: its
// hole rim is the wall's 96 rim vertices, the touching one among them, its outer rim vertices of
// its own on the circle, one across from each. Every quad faces +z with no centre over the hole
// or off the disk, the quads cover the band between the two rim polygons without gap or overlap,
// the touching vertex is a corner of the quads at both ends of the strip, and the strip crosses
// neither itself nor the wall.
TEST(OpenHoles, AHoleTouchingItsOutlineIsAStripClosedWhereTheyTouch) {
  TouchingHole f;
  const OpenedHole o = _strip_between_touching_loops(f.cage, nullptr, f.outer, f.hole, BuiltCages{&f.built, nullptr}, 0.01);
  const zr_vantro_engine::QuadMesh& m = f.cage;
  EXPECT_EQ(o.ring_quads, m.quads.size());
  EXPECT_EQ(o.rim_vertices, 96u);
  EXPECT_EQ(o.shared, 96u);
  std::vector<Vec3> outer_loop = f.outer;
  outer_loop.push_back(f.outer.front());
  std::vector<std::pair<double, Vec3>> outer_rim, hole_rim;
  for (const Vec3& p : m.verts) {
    if (_point_polyline_distance3(p, outer_loop) < 1e-9) outer_rim.emplace_back(std::atan2(p[1], p[0]), p);
    if (std::abs(_dist(p, f.hole_centre) - f.hole_radius) < 1e-9)
      hole_rim.emplace_back(std::atan2(p[1] - f.hole_centre[1], p[0] - f.hole_centre[0]), p);
  }
  // The touching vertex lies on both loops.
  EXPECT_EQ(outer_rim.size(), 96u);
  EXPECT_EQ(hole_rim.size(), 96u);
  auto polygon = [](std::vector<std::pair<double, Vec3>> rim) {
    std::sort(rim.begin(), rim.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Vec2> out;
    for (const auto& [a, p] : rim) out.push_back(Vec2{p[0], p[1]});
    return out;
  };
  const std::vector<Vec2> outer_polygon = polygon(outer_rim), hole_polygon = polygon(hole_rim);
  const double area = area_of_quads_facing_up(m, [&](const Vec3& c) {
    return zr_vantro_engine::point_in_poly2(hole_polygon, Vec2{c[0], c[1]}) ||
           !zr_vantro_engine::point_in_poly2(outer_polygon, Vec2{c[0], c[1]});
  });
  EXPECT_NEAR(area, polygon_area_round(outer_rim, Vec3{0.0, 0.0, 0.0}) - polygon_area_round(hole_rim, f.hole_centre), 1e-9);
  std::size_t at_touch = 0;
  for (const auto& q : m.quads)
    for (int v : q) at_touch += _dist(m.verts[static_cast<std::size_t>(v)], f.touch()) < 1e-12 ? 1 : 0;
  EXPECT_GE(at_touch, 2u);
  for (const CagePoint& w : f.built.vertices) {
    if (std::abs(w[2]) > 1e-12) continue;
    EXPECT_TRUE(std::any_of(m.verts.begin(), m.verts.end(), [&](const Vec3& p) { return _dist(p, Vec3{w[0], w[1], w[2]}) < 1e-12; }))
        << w[0] << " " << w[1];
  }
  const zr_vantro_engine::SelfIntersectionReport crossings = zr_vantro_engine::quad_mesh_self_intersections(m.verts, m.quads);
  EXPECT_TRUE(crossings.intersections.empty());
  EXPECT_TRUE(crossings.self_crossing_quads.empty());
  EXPECT_EQ(_rim_crossings_with_built(m, f.built), 0u);
}

// No strip where the loops do not touch (the hole 0.1 cm below the circle) or where a cage lines
// the outline already (the faces there would meet the strip on vertices of their own): the
// face's cage is left as it was.
TEST(OpenHoles, NoStripWhereTheHoleKeepsOffTheOutlineOrACageLinesTheOutline) {
  struct Case {
    const char* name;
    double hole_y;
    bool outline_lined;
  };
  for (const Case& c : std::vector<Case>{{"a hole clear of the outline", 0.4, false},
                                         {"an outline lined by a cage", 0.5, true}}) {
    SCOPED_TRACE(c.name);
    TouchingHole f(c.hole_y);
    if (c.outline_lined) {
      std::vector<CagePoint> up, down;
      for (int k = 0; k <= 64; ++k) {
        const double a = 2.0 * std::acos(-1.0) * k / 64.0;
        up.push_back({f.radius * std::cos(a), f.radius * std::sin(a), 0.0});
        down.push_back({(f.radius + 0.5) * std::cos(a), (f.radius + 0.5) * std::sin(a), -0.5});
      }
      f.built.add_grid("Round", {up, down});
    }
    const zr_vantro_engine::QuadMesh before = f.cage;
    EXPECT_THROW(_strip_between_touching_loops(f.cage, nullptr, f.outer, f.hole, BuiltCages{&f.built, nullptr}, 0.01),
                 HoleNotOpened);
    EXPECT_EQ(f.cage.verts, before.verts);
    EXPECT_EQ(f.cage.quads.size(), before.quads.size());
  }
}
