// Block sides from shared canonical node sequences: orientation, composition, node tags shared by
// both faces of an edge, and the side spacing measures.
#include <gtest/gtest.h>

#include <cmath>

#include "zr_vx_core/blocks/block_sides.hpp"

using namespace zr_vx_core;

namespace {

SegmentKey seg(const std::string& edge, std::int64_t a = 0, std::int64_t b = 1000000000) {
  return IAKey::tuple({std::string("segment"), edge, a, b});
}

std::vector<Vec3> arc(double r, double a0, double a1, int n, double z = 0.0) {
  std::vector<Vec3> pts;
  for (int k = 0; k <= n; ++k) {
    const double a = a0 + (a1 - a0) * k / n;
    pts.push_back({r * std::cos(a), r * std::sin(a), z});
  }
  return pts;
}

std::vector<Vec3> reversed(std::vector<Vec3> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(BlockSides, BothFacesOfAnEdgeGetTheSameNodesAndTags) {
  // A quarter arc shared by two faces that run along it in opposite directions; the faces'
  // polylines are their own (denser) samples of the edge, not the canonical nodes.
  const SegmentKey k = seg("E7");
  CanonicalNodeMap canonical;
  canonical.set(k, arc(2.0, 0.0, std::acos(-1.0) / 2, 6));
  const auto face_a = _orient_block_edge_nodes_v1751(k, canonical, arc(2.0, 0.0, std::acos(-1.0) / 2, 40));
  const auto face_b = _orient_block_edge_nodes_v1751(k, canonical, reversed(arc(2.0, 0.0, std::acos(-1.0) / 2, 40)));
  ASSERT_EQ(face_a.nodes.size(), 7u);
  ASSERT_EQ(face_b.nodes.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    // Bit-identical points and identical tags at the two ends of each pairing.
    EXPECT_EQ(face_a.nodes[i], face_b.nodes[6 - i]);
    EXPECT_EQ(face_a.tags[i], face_b.tags[6 - i]);
    EXPECT_EQ(face_a.tags[i].index, static_cast<std::int64_t>(i));
    EXPECT_EQ(face_a.tags[i].kind, "edge");
  }
  EXPECT_EQ(face_b.tags.front().index, 6);
  EXPECT_EQ(face_b.nodes.front(), canonical.at(k).back());
}

TEST(BlockSides, OrientationEdgeCases) {
  const SegmentKey k = seg("E1");
  CanonicalNodeMap canonical;
  canonical.set(k, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  // No reference, or one point: canonical direction.
  EXPECT_EQ(_orient_block_edge_nodes_v1751(k, canonical, {}).tags.back().index, 2);
  EXPECT_EQ(_orient_block_edge_nodes_v1751(k, canonical, {{2, 0, 0}}).tags.front().index, 0);
  // A reference whose ends are equally far both ways keeps the canonical direction.
  EXPECT_EQ(_orient_block_edge_nodes_v1751(k, canonical, {{1, 5, 0}, {1, -5, 0}}).tags.front().index, 0);
  EXPECT_THROW(_orient_block_edge_nodes_v1751(seg("missing"), canonical, {}), std::runtime_error);
  CanonicalNodeMap one;
  one.set(k, {{0, 0, 0}});
  EXPECT_THROW(_orient_block_edge_nodes_v1751(k, one, {}), std::runtime_error);
}

TEST(BlockSides, ClosedSegmentFollowsTheFacesRunningDirection) {
  // A full circle as one segment: both ends at (3, 0, 0).
  const double pi = std::acos(-1.0);
  const SegmentKey k = seg("circle");
  CanonicalNodeMap canonical;
  std::vector<Vec3> nodes = arc(3.0, 0.0, 2 * pi, 8);
  nodes.back() = nodes.front();
  canonical.set(k, nodes);
  // The face that runs with the curve keeps it; the face that runs against it reverses it.
  auto with = _orient_block_edge_nodes_v1751(k, canonical, arc(3.0, 0.0, 2 * pi, 64));
  auto against = _orient_block_edge_nodes_v1751(k, canonical, arc(3.0, 2 * pi, 0.0, 64));
  EXPECT_EQ(with.tags[1].index, 1);
  EXPECT_EQ(against.tags[1].index, 7);
  EXPECT_EQ(against.nodes[1], nodes[7]);
  // Both still share every node and tag.
  for (std::size_t i = 0; i <= 8; ++i) EXPECT_EQ(with.tags[i], against.tags[8 - i]);
}

TEST(BlockSides, CompositionJoinsAtCorners) {
  const SegmentKey a = seg("E", 0, 400000000), b = seg("E", 400000000, 1000000000);
  CanonicalNodeMap canonical;
  canonical.set(a, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  canonical.set(b, {{8, 0, 0}, {7, 0, 0}, {6, 0, 0}, {5, 0, 0}, {4, 0, 0}, {3, 0, 0}});  // stored the other way
  const std::vector<OrientedSegment> side{{a, {{0, 0, 0}, {3, 0, 0}}}, {b, {{3, 0, 0}, {8, 0, 0}}}};
  const OrientedNodes s = _compose_block_side_v1751(side, canonical, 1e-5);
  ASSERT_EQ(s.nodes.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s.nodes[i], (Vec3{double(i), 0, 0}));
  EXPECT_EQ(s.tags[3], (SideNodeTag{"edge", a, 3}));  // the corner keeps the earlier segment's tag
  EXPECT_EQ(s.tags[4], (SideNodeTag{"edge", b, 4}));
  EXPECT_EQ(s.tags[8], (SideNodeTag{"edge", b, 0}));

  // A gap of 1e-6 cm joins at 1e-5 and is refused at 1e-7 with the gap in the message.
  CanonicalNodeMap gap = canonical;
  gap.set(b, {{3 + 1e-6, 0, 0}, {8, 0, 0}});
  EXPECT_NO_THROW(_compose_block_side_v1751(side, gap, 1e-5));
  try {
    _compose_block_side_v1751(side, gap, 1e-7);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "block side has an open BRep corner (1e-06 cm)");
  }
  EXPECT_THROW(_compose_block_side_v1751({}, canonical, 1e-5), std::runtime_error);
}

TEST(BlockSides, SpacingMeasures) {
  EXPECT_EQ(_normalized_side_fractions_v1756({{1, 1, 1}}), std::vector<double>{0.0});
  EXPECT_EQ(_normalized_side_fractions_v1756({{1, 1, 1}, {1, 1, 1}}), (std::vector<double>{0.0, 1.0}));
  const auto f = _normalized_side_fractions_v1756({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
  EXPECT_DOUBLE_EQ(f[1], 1.0 / 3.0);
  auto line = [](std::vector<double> xs, double y) {
    std::vector<Vec3> p;
    for (double x : xs) p.push_back({x, y, 0});
    return p;
  };
  // Even sides of any lengths.
  EXPECT_EQ(_block_boundary_spacing_v1756({line({0, 1, 2}, 0), line({0, 5}, 1), line({0, 3, 6}, 2), line({0, 2}, 3)}),
            std::make_pair(1.0, 0.0));
  // Same uneven pattern on sides 0 and 2 read the same way: no mismatch; reversed: 0.6.
  const auto s0 = line({0, 2, 10}, 0);
  const auto r = _block_boundary_spacing_v1756({s0, line({0, 1}, 1), line({0, 2, 10}, 2), line({0, 1, 1, 2}, 3)});
  EXPECT_DOUBLE_EQ(r.first, 4.0);  // 8 / 2 on sides 0 and 2; the duplicate point of side 3 is ignored
  EXPECT_DOUBLE_EQ(r.second, 0.0);
  const auto r2 = _block_boundary_spacing_v1756({s0, line({0, 1}, 1), line({10, 2, 0}, 2), line({0, 1}, 3)});
  EXPECT_NEAR(r2.second, 0.6, 1e-15);
}
