// Hole loops of a region that another selected face stands on: the holed box's top and bottom,
// its tube wall, and the sample part's two holed faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
