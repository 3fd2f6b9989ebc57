/*
 * Checks how a 3D loop is flattened to 2D. The loop's normal selects an in-plane basis u, v with u
 * x v = n, the mean of its points becomes the origin, and to2d takes an offset from that origin
 * along u and v. Because the basis follows the normal, a loop of either winding comes out
 * counter-clockwise, which the tests confirm through a positive signed area. Later cases cover
 * degenerate loops, a repeated closing point and the round trip through to3d.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vantro_engine/polygon2d.hpp"

using namespace zr_vantro_engine;

namespace {
// The default tolerance is only a few rounding steps at magnitude 1, so cases with larger
// coordinates or chained operations pass a looser one.
void expect_vec_near(const Vec3& a, const Vec3& b, double tol = 1e-15) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
void expect_vec2_near(const Vec2& a, const Vec2& b, double tol = 1e-15) {
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
// Keeps the loop's vertex order, so the sign of the image's area shows how the mapping treats the
// winding.
std::vector<Vec2> image(const PlaneMapping& m, const std::vector<Vec3>& loop) {
  std::vector<Vec2> out;
  for (const Vec3& p : loop) out.push_back(m.to2d(p));
  return out;
}
}  // namespace

TEST(PlaneMapping, UnitSquareCounterClockwise) {
  const std::vector<Vec3> sq{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_EQ(polygon_newell_normal(sq), (Vec3{0, 0, 1}));
  const PlaneMapping m = make_plane_mapping(sq);
  EXPECT_EQ(m.origin, (Vec3{0.5, 0.5, 0}));
  expect_vec_near(m.u, {0, -1, 0});
  expect_vec_near(m.v, {1, 0, 0});
  const std::vector<Vec2> img = image(m, sq);
  // First corner: (0,0,0) minus the origin is (-0.5,-0.5,0); its dot product with u = (0,-1,0) is
  // 0.5 and with v = (1,0,0) is -0.5.
  const Vec2 want[4] = {{0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}, {-0.5, -0.5}};
  for (int i = 0; i < 4; ++i) expect_vec2_near(img[static_cast<std::size_t>(i)], want[i]);
  EXPECT_DOUBLE_EQ(polygon_signed_area2(img), 1.0);
}

TEST(PlaneMapping, UnitSquareClockwiseStillMapsCounterClockwise) {
  const std::vector<Vec3> sq{{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(polygon_newell_normal(sq), (Vec3{0, 0, -1}));
  const PlaneMapping m = make_plane_mapping(sq);
  // Reversing the loop flips n to -z, which flips u and leaves v alone. The plane is then viewed
  // from its other side, so the clockwise input has the same image as the square above.
  expect_vec_near(m.u, {0, 1, 0});
  expect_vec_near(m.v, {1, 0, 0});
  const std::vector<Vec2> img = image(m, sq);
  const Vec2 want[4] = {{0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}, {-0.5, -0.5}};
  for (int i = 0; i < 4; ++i) expect_vec2_near(img[static_cast<std::size_t>(i)], want[i]);
  EXPECT_DOUBLE_EQ(polygon_signed_area2(img), 1.0);
}

TEST(PlaneMapping, SquareInTheXzPlane) {
  const std::vector<Vec3> sq{{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}};
  EXPECT_EQ(polygon_newell_normal(sq), (Vec3{0, 1, 0}));
  const PlaneMapping m = make_plane_mapping(sq);
  // With n = +y the reference axis is z: u = (0,0,1) x (0,1,0) = (-1,0,0), then v = n x u =
  // (0,0,1).
  expect_vec_near(m.u, {-1, 0, 0});
  expect_vec_near(m.v, {0, 0, 1});
  EXPECT_GT(polygon_signed_area2(image(m, sq)), 0.0);
}

TEST(PlaneMapping, BasisReferenceAxisThreshold) {
  // n.z = 0.9 exactly takes the x reference axis: u = (1,0,0) x n has no x component.
  const Vec3 n09{std::sqrt(1.0 - 0.81), 0.0, 0.9};
  auto [u1, v1] = plane_basis(n09);
  EXPECT_EQ(u1[0], 0.0);
  // n.z = 0.894 takes the z reference axis: u = (0,0,1) x n has no z component.
  const Vec3 n0894{std::sqrt(1.0 - 0.894 * 0.894), 0.0, 0.894};
  auto [u2, v2] = plane_basis(n0894);
  EXPECT_EQ(u2[2], 0.0);
  for (const auto& [n, u, v] : {std::tuple{n09, u1, v1}, std::tuple{n0894, u2, v2}}) {
    EXPECT_NEAR(_length(u), 1.0, 1e-15);
    EXPECT_NEAR(_length(v), 1.0, 1e-15);
    EXPECT_NEAR(_dot(u, v), 0.0, 1e-15);
    expect_vec_near(_cross(u, v), _normalize(n), 1e-15);  // right-handed
  }
  // A zero normal has no direction to normalize, so a fixed basis comes back, facing +x. It is
  // kept out of the loop above, whose right-handedness check needs a real normal.
  auto [u0, v0] = plane_basis({0, 0, 0});
  EXPECT_EQ(u0, (Vec3{0, 1, 0}));
  EXPECT_EQ(v0, (Vec3{0, 0, 1}));
}

TEST(PlaneMapping, DegenerateLoopsGiveTheZNormal) {
  const Vec3 z{0.0, 0.0, 1.0};
  EXPECT_EQ(polygon_newell_normal({}), z);
  EXPECT_EQ(polygon_newell_normal({{3, 4, 5}}), z);
  EXPECT_EQ(polygon_newell_normal({{0, 0, 0}, {1, 2, 3}}), z);
  EXPECT_EQ(polygon_newell_normal({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}), z);
  // A degenerate loop still maps, onto the plane z = origin z.
  const PlaneMapping m = make_plane_mapping({{0, 0, 2}, {1, 1, 2}, {2, 2, 2}});
  EXPECT_EQ(m.origin, (Vec3{1, 1, 2}));
  EXPECT_EQ(m.to3d({0.3, -0.7})[2], 2.0);
  // The normal has a fallback for an empty loop, but the origin is a mean and needs at least one
  // point.
  EXPECT_THROW(make_plane_mapping({}), DegenerateInputError);
}

TEST(PlaneMapping, RepeatedClosingPointKeepsTheNormalButMovesTheOrigin) {
  const std::vector<Vec3> sq{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  std::vector<Vec3> closed = sq;
  closed.push_back(sq.front());
  EXPECT_EQ(polygon_newell_normal(closed), polygon_newell_normal(sq));
  const PlaneMapping m = make_plane_mapping(closed);
  // The closing edge has zero length and adds nothing to the normal, yet the repeated corner
  // counts twice in the mean: (0+1+1+0+0)/5 = 0.4.
  EXPECT_DOUBLE_EQ(m.origin[0], 0.4);
  EXPECT_DOUBLE_EQ(m.origin[1], 0.4);
}

TEST(PlaneMapping, RoundTripOnACylinderPatch) {
  // A loop on a cylinder of radius 5 around z: a curved patch boundary, walked so that it runs
  // counter-clockwise seen from outside (+x).
  std::vector<Vec3> loop;
  const double r = 5.0;
  for (int i = 0; i <= 10; ++i) {
    const double a = -0.6 + 1.2 * i / 10.0;
    loop.push_back({r * std::cos(a), r * std::sin(a), 0.0});
  }
  // The upper arc runs backwards so that the two arcs join into one outline without crossing.
  for (int i = 10; i >= 0; --i) {
    const double a = -0.6 + 1.2 * i / 10.0;
    loop.push_back({r * std::cos(a), r * std::sin(a), 3.0});
  }
  const PlaneMapping m = make_plane_mapping(loop);
  const std::vector<Vec2> img = image(m, loop);
  const double area = polygon_signed_area2(img);
  // The patch seen along x is a 2 r sin(0.6) by 3 rectangle.
  EXPECT_NEAR(area, 2 * r * std::sin(0.6) * 3.0, 1e-9);
  EXPECT_GT(area, 0.0);
  expect_vec_near(m.to3d({0, 0}), m.origin);
  expect_vec2_near(m.to2d(m.origin), {0, 0});
  // to2d(to3d(q)) == q; to3d(to2d(p)) is p projected onto the plane.
  expect_vec2_near(m.to2d(m.to3d({1.25, -0.5})), {1.25, -0.5}, 1e-14);
  const Vec3 p{7.0, 1.0, 2.0};
  const Vec3 proj = m.to3d(m.to2d(p));
  const Vec3 n = _cross(m.u, m.v);
  EXPECT_NEAR(_dot(_sub(proj, m.origin), n), 0.0, 1e-13);
  // What projection removes must be parallel to n, hence the zero cross product.
  expect_vec_near(_cross(_sub(p, proj), n), {0, 0, 0}, 1e-13);
  // The callable forms give the same values and outlive the mapping they came from.
  std::function<Vec2(const Vec3&)> f;
  {
    // The mapping is destroyed before f is called, so the callable must hold its own origin and
    // basis rather than refer back to tmp.
    const PlaneMapping tmp = make_plane_mapping(loop);
    f = tmp.to2d_fn();
  }
  EXPECT_EQ(f(p), m.to2d(p));
}
