#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "tests/support/host_test_util.hpp"
#include "zr_vx_core/host/edge_vertex_point.hpp"

using namespace zr_vx_core;
using namespace hostaccess_test;
namespace fixtures = platform::workbench::fixtures;

namespace {

struct Box {
  Vec3 lo, hi;
};

Box box_of(const Ptr<platform::BRepFace>& face) {
  const auto bb = face->boundingBox();
  return {{bb->minPoint()->x(), bb->minPoint()->y(), bb->minPoint()->z()},
          {bb->maxPoint()->x(), bb->maxPoint()->y(), bb->maxPoint()->z()}};
}

// The face of the design whose box lies flat at the design's top.
Ptr<platform::BRepFace> top_face(const Ptr<platform::Design>& design) {
  double top = -INFINITY;
  for (const auto& f : faces_of(design)) top = std::max(top, box_of(f).hi[2]);
  for (const auto& f : faces_of(design))
    if (box_of(f).lo[2] > top - 1e-9) return f;
  return nullptr;
}

}  // namespace

class FaceCorners : public HostTest {};

TEST_F(FaceCorners, AreTheFaceVerticesEachOnce) {
  // A box's top: four edges, each corner the end of two of them, and the corners are those of
  // the face's box.
  const auto top = top_face(fixtures::box(10, 8, 5));
  ASSERT_TRUE(top);
  const Box b = box_of(top);
  const std::vector<Vec3> corners = _face_corner_points(top);
  ASSERT_EQ(corners.size(), 4u);
  for (const Vec3& c : corners) {
    EXPECT_TRUE(c[0] == b.lo[0] || c[0] == b.hi[0]);
    EXPECT_TRUE(c[1] == b.lo[1] || c[1] == b.hi[1]);
    EXPECT_EQ(c[2], b.hi[2]);
    EXPECT_EQ(std::count(corners.begin(), corners.end(), c), 1);
  }

  // A plate's top with a round hole: its outer corners and the one vertex of the hole's circle,
  // which lies on the circle.
  const auto holed = top_face(fixtures::plateWithHole(2.0));
  ASSERT_TRUE(holed);
  const std::vector<Vec3> with_hole = _face_corner_points(holed);
  ASSERT_EQ(with_hole.size(), 5u);
  const Box h = box_of(holed);
  const Vec3 mid{(h.lo[0] + h.hi[0]) / 2, (h.lo[1] + h.hi[1]) / 2, h.hi[2]};
  const auto on_circle = std::count_if(with_hole.begin(), with_hole.end(), [&](const Vec3& c) {
    return std::abs(std::hypot(c[0] - mid[0], c[1] - mid[1]) - 2.0) < 1e-9;
  });
  EXPECT_EQ(on_circle, 1);

  EXPECT_TRUE(_face_corner_points(nullptr).empty());
}

TEST_F(FaceCorners, AVertexThatCannotBeReadIsLeftOutAndTheOthersKept) {
  const auto top = top_face(fixtures::box(10, 8, 5));
  ASSERT_TRUE(top);
  const std::vector<Vec3> all = _face_corner_points(top);
  ASSERT_EQ(all.size(), 4u);

  // The first read of an edge's start vertex fails: its corner is still the end of the edge
  // before it round the loop, read later.
  arm("BRepEdge.startVertex", FaultKind::Fail, 1);
  std::vector<Vec3> again = _face_corner_points(top);
  EXPECT_EQ(std::set<Vec3>(again.begin(), again.end()), std::set<Vec3>(all.begin(), all.end()));
  EXPECT_EQ(again.size(), 4u);

  // Every vertex read but the first fails: one corner is left.
  arm("BRepVertex.geometry", FaultKind::Throw, 1000, 1);
  const std::vector<Vec3> one = _face_corner_points(top);
  Faults::instance().clear();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], all[0]);

  // The face's edges cannot be read: no corners, and no failure.
  arm("BRepFace.edges", FaultKind::Throw, 1);
  EXPECT_TRUE(_face_corner_points(top).empty());
}
