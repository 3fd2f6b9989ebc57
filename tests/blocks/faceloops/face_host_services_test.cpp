// Face signatures and the face normal sampler on real faces.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/face_geometry_support.hpp"
#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/host/face_signature.hpp"

using namespace fgtest;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
namespace fx = platform::workbench::fixtures;

namespace {
// The face of a box lying in z = 0.
Ptr<platform::BRepFace> floor_of(const Ptr<platform::Design>& d) {
  return face_where(faces_of(d), [](Vec3 lo, Vec3 hi) { return std::fabs(lo[2]) < 1e-12 && std::fabs(hi[2]) < 1e-12; });
}
}  // namespace

TEST_F(FaceGeometryTest, FaceSignatureKeepsSixDigitsOfAreaAndTheQuantisedBox) {
  struct Case {
    double dx, dy;
    std::pair<std::int64_t, std::int64_t> area;
  } cases[] = {{1.0, 1.0, {0, 100000}}, {40.0, 25.0, {3, 100000}}, {0.05, 0.03, {-3, 150000}},
               {9.9999996, 1.0, {0, 1000000}}, {2.5, 5.0, {1, 125000}}};
  for (const auto& c : cases) {
    auto f = floor_of(fx::box(c.dx, c.dy, 1.0));
    ASSERT_TRUE(f);
    auto sig = _face_signature_v1740(f);
    EXPECT_EQ(sig.area_sig, c.area) << c.dx << " x " << c.dy;
    const std::array<std::int64_t, 6> box{0, 0, 0, std::llround(c.dx / 1e-4), std::llround(c.dy / 1e-4), 0};
    EXPECT_EQ(sig.box, box);
  }
  // The same geometry in another design gives the same signature; another face does not.
  auto a = _face_signature_v1740(floor_of(fx::box(10, 8, 5)));
  auto b = _face_signature_v1740(floor_of(fx::box(10, 8, 3)));
  auto c = _face_signature_v1740(floor_of(fx::box(10, 7, 5)));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(std::hash<FaceSignature>()(a), std::hash<FaceSignature>()(b));
}

TEST_F(FaceGeometryTest, FaceSignatureFailuresGiveZeroParts) {
  auto f = floor_of(fx::box(10, 8, 5));
  Faults::instance().arm("BRepFace.area", FaultKind::Throw, 1);
  auto s1 = _face_signature_v1740(f);
  EXPECT_EQ(s1.area_sig, (std::pair<std::int64_t, std::int64_t>{0, 0}));
  EXPECT_EQ(s1.box[3], 100000);
  Faults::instance().arm("BRepFace.boundingBox", FaultKind::Empty, 1);
  auto s2 = _face_signature_v1740(f);
  EXPECT_EQ(s2.box, (std::array<std::int64_t, 6>{}));
  EXPECT_EQ(s2.area_sig.first, 1);
  EXPECT_EQ(_face_signature_v1740(f, 0.0).box, (std::array<std::int64_t, 6>{}));
  EXPECT_EQ(_face_signature_v1740(nullptr), FaceSignature{});
}

TEST_F(FaceGeometryTest, NormalSamplerTakesTheNearestFacesOwnNormal) {
  auto d = fx::cylinder(3.0, 8.0);
  auto faces = faces_of(d);
  auto side = face_where(faces, [](Vec3 lo, Vec3 hi) { return hi[2] - lo[2] > 7.9; });
  auto top = face_where(faces, [](Vec3 lo, Vec3) { return lo[2] > 7.99; });
  ASSERT_TRUE(side && top);
  EXPECT_FALSE(_face_normal_sampler_v161({})({1, 2, 3}));
  // Near the side wall the side's radial normal wins; near the cap's middle the cap's.
  auto both = _face_normal_sampler_v161({top, side});
  auto n = both({3.2, 0.0, 4.0});
  ASSERT_TRUE(n);
  EXPECT_NEAR(std::fabs((*n)[0]), 1.0, 1e-9);
  EXPECT_NEAR((*n)[2], 0.0, 1e-9);
  auto m = both({0.5, 0.5, 8.3});
  ASSERT_TRUE(m);
  EXPECT_NEAR(std::fabs((*m)[2]), 1.0, 1e-9);
  // On the edge shared by both faces, the first face in the list supplies the normal.
  auto on_edge_top = both({3.0, 0.0, 8.0});
  auto on_edge_side = _face_normal_sampler_v161({side, top})({3.0, 0.0, 8.0});
  ASSERT_TRUE(on_edge_top && on_edge_side);
  EXPECT_NEAR(std::fabs((*on_edge_top)[2]), 1.0, 1e-9);
  EXPECT_NEAR(std::fabs((*on_edge_side)[0]), 1.0, 1e-9);
  // A face whose parameter query fails is never chosen.
  Faults::instance().arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 1);
  EXPECT_FALSE(_face_normal_sampler_v161({top})({0, 0, 8}));
  // A face whose closest point cannot be evaluated counts as distance 0 and wins.
  Faults::instance().arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Fail, 1);
  auto far_side = _face_normal_sampler_v161({top, side})({3.2, 0.0, 4.0});
  ASSERT_TRUE(far_side);
  EXPECT_NEAR(std::fabs((*far_side)[2]), 1.0, 1e-9);
}
