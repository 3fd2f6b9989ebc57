/*
 * Every fixture test starts with no armed faults, reset add-in state, a log of its own and English
 * text. The planner then writes its lines to that log, and tests read them back by prefix. The
 * geometric helpers depend only on their arguments.
 */
#pragma once
// Helpers of the planner tests: fixture and STEP faces, a clean add-in state with its own log
// file, and small geometric measures of segment polylines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/clean_host.hpp"
#include "platform/api/design.hpp"
#include "platform/api/geometry.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"

namespace planner_test {

using platform::Ptr;


using zrv_test::faces_of;

inline platform::SurfaceTypes surface_type(const Ptr<platform::BRepFace>& f) { return f->geometry()->surfaceType(); }

// The largest distance of a polyline's points from the segment between its two ends.
inline double sagitta(const std::vector<zr_vx_core::Vec3>& pts) {
  using zr_vx_core::Vec3;
  if (pts.size() < 3) return 0.0;
  const Vec3 a = pts.front(), b = pts.back();
  const Vec3 ab = zr_vx_core::_sub(b, a);
  const double l2 = zr_vx_core::_dot(ab, ab);
  double worst = 0.0;
  for (const Vec3& p : pts) {
    // A closed polyline has l2 = 0, so t stays 0 and distances are taken from the start point: a
    // full circle of radius 3 gives about 6, not 0.
    double t = l2 > 0 ? zr_vx_core::_dot(zr_vx_core::_sub(p, a), ab) / l2 : 0.0;
    t = std::min(1.0, std::max(0.0, t));
    worst = std::max(worst, zr_vx_core::_dist(p, zr_vx_core::_add(a, zr_vx_core::_scale(ab, t))));
  }
  return worst;
}

class PlannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::workbench::Faults::instance().clear();
    zr_vx_core::reset_addin_state_for_tests();
    log_path_ = zrv_test::use_private_log("zrv_planner_");
    // Set after the reset, since message tests compare exact wording and one switches to Japanese.
    zr_vx_core::state().LANG_SAVED = std::string("en");
  }
  void TearDown() override {
    // Faults is one shared instance, so a fault left armed would reach later tests.
    platform::workbench::Faults::instance().clear();
    std::filesystem::remove(log_path_);
  }
  std::vector<std::string> log_lines() const { return zrv_test::log_entries_without_stamps(log_path_); }
  std::vector<std::string> log_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    // The file is reread on each call, so counts include lines from every plan the test has run so
    // far.
    for (const auto& l : log_lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::filesystem::path log_path_;
};

}  // namespace planner_test
