// Hole loops of a region that another selected face stands on: the holed box's top and bottom,
// its tube wall, and the sample part's two holed faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "region_support.hpp"
#include "zr_vx_core/region/hole_rims.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"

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
