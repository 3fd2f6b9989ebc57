#pragma once
// Helpers of the host-access, face-grid and superseded-pass tests: fixture faces, clean fault switches, a private log file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/clean_host.hpp"
#include "tests/support/design_faces.hpp"
#include "platform/api/geometry.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "tests/support/step_models.hpp"

namespace hostaccess_test {

using platform::Ptr;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using zr_vx_core::Vec2;
using zr_vx_core::Vec3;


using zrv_test::bodies_of;
using zrv_test::faces_of;

inline platform::SurfaceTypes surface_type(const Ptr<platform::BRepFace>& face) {
  return face->geometry()->surfaceType();
}

// The first face of the design whose surface is of `type`.
inline Ptr<platform::BRepFace> first_face(const Ptr<platform::Design>& design,
                                          platform::SurfaceTypes type) {
  for (const auto& f : faces_of(design)) {
    if (surface_type(f) == type) return f;
  }
  return nullptr;
}

inline Vec3 eval(const Ptr<platform::SurfaceEvaluator>& ev, const Vec2& uv) {
  Ptr<platform::Point3D> p;
  EXPECT_TRUE(ev->getPointAtParameter(platform::Point2D::create(uv[0], uv[1]), p));
  return p ? Vec3{p->x(), p->y(), p->z()} : Vec3{NAN, NAN, NAN};
}

// Distance from `p` to the untrimmed surface of `ev` (project, then evaluate).
inline double distance_to_surface(const Ptr<platform::SurfaceEvaluator>& ev, const Vec3& p) {
  Ptr<platform::Point2D> q;
  if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), q) || !q) return INFINITY;
  const Vec3 s = eval(ev, {q->x(), q->y()});
  return std::sqrt((s[0] - p[0]) * (s[0] - p[0]) + (s[1] - p[1]) * (s[1] - p[1]) +
                   (s[2] - p[2]) * (s[2] - p[2]));
}

// Every test starts and ends with no armed fault, a clean add-in state and its own log file.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Faults::instance().clear();
    zr_vx_core::reset_addin_state_for_tests();
    log_path_ = zrv_test::use_private_log("zrv_hostaccess_");
  }
  void TearDown() override {
    Faults::instance().clear();
    std::filesystem::remove(log_path_);
  }
  // The log's entries with their time stamps removed.
  std::vector<std::string> log_lines() const { return zrv_test::log_entries_without_stamps(log_path_); }
  int log_count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : log_lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  void arm(const std::string& member, FaultKind kind, int times = 1, int after = 0) {
    Faults::instance().arm(member, kind, times, after);
  }

  std::filesystem::path log_path_;
};

}  // namespace hostaccess_test
