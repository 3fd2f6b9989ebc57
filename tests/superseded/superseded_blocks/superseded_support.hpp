#pragma once
// Helpers of the superseded block-pass tests: a clean add-in with its own log (the planner
// tests' base), block plans made by hand, and polylines whose equal-arc chord
// error is known in advance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/blocks/planner/planner_support.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

namespace superseded_test {

using platform::Ptr;
using zr_vx_core::FaceBlockPlan;
using zr_vx_core::IABlock;
using zr_vx_core::SegmentKey;
using zr_vx_core::Vec3;

class SupersededTest : public planner_test::PlannerTest {
 protected:
  void SetUp() override {
    PlannerTest::SetUp();
    zr_vx_core::set_engine_load_failure_for_tests(false);
  }
  void TearDown() override {
    zr_vx_core::set_engine_load_failure_for_tests(false);
    PlannerTest::TearDown();
  }
};

// A four-sided face plan with its block "face{index}" over the same sides.
inline FaceBlockPlan hand_plan(std::int64_t face_index, const std::vector<std::vector<SegmentKey>>& sides,
                               std::int64_t requested_u = 2, std::int64_t requested_v = 2) {
  FaceBlockPlan p;
  p.face_index = face_index;
  p.sides = sides;
  p.block = std::make_shared<const IABlock>(zr_vx_core::IAKey("face" + std::to_string(face_index)), sides);
  p.requested_u_div = requested_u;
  p.requested_v_div = requested_v;
  return p;
}

// A saw-tooth polyline of `teeth` equal teeth of height `height` along x (length 1 per tooth):
// divided into `teeth` equal arcs, every arc ends in a valley and holds one peak at its middle,
// so its equal-arc chord error at that count is exactly `height`.
inline std::vector<Vec3> saw_tooth(int teeth, double height, double y_offset = 0.0) {
  std::vector<Vec3> pts;
  for (int i = 0; i < teeth; ++i) {
    pts.push_back({static_cast<double>(i), y_offset, 0.0});
    pts.push_back({i + 0.5, y_offset + height, 0.0});
  }
  pts.push_back({static_cast<double>(teeth), y_offset, 0.0});
  return pts;
}

// The radius of the circle through three points.
inline double circumradius(const Vec3& a, const Vec3& b, const Vec3& c) {
  using zr_vx_core::_dist;
  const double ab = _dist(a, b), bc = _dist(b, c), ca = _dist(c, a);
  const double s = (ab + bc + ca) / 2.0;
  const double area = std::sqrt(std::max(0.0, s * (s - ab) * (s - bc) * (s - ca)));
  return area > 0.0 ? ab * bc * ca / (4.0 * area) : INFINITY;
}

// A point of an edge at a fraction of its parameter range.
inline Vec3 edge_point(const Ptr<platform::BRepEdge>& edge, double fraction) {
  auto ev = edge->evaluator();
  double s = 0.0, e = 0.0;
  ev->getParameterExtents(s, e);
  Ptr<platform::Point3D> p;
  ev->getPointAtParameter(s + (e - s) * fraction, p);
  return {p->x(), p->y(), p->z()};
}

// The sagitta of one of n equal arcs of a circular edge of radius r and length len.
inline double arc_sagitta(double r, double len, std::int64_t n) {
  return r * (1.0 - std::cos(len / r / (2.0 * static_cast<double>(n))));
}

}  // namespace superseded_test
