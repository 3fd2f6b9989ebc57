// Shapes, faces and cages shared by the synchronized-build tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "tests/support/design_faces.hpp"

namespace synctest {

using platform::Ptr;
using Vec3 = std::array<double, 3>;

using zrv_test::faces_of;

inline std::pair<Vec3, Vec3> face_box(const Ptr<platform::BRepFace>& f) {
  auto bb = f->boundingBox();
  return {Vec3{bb->minPoint()->x(), bb->minPoint()->y(), bb->minPoint()->z()},
          Vec3{bb->maxPoint()->x(), bb->maxPoint()->y(), bb->maxPoint()->z()}};
}

using zrv_test::faces_where;

// A welded quad cage of the surface of the box [0,dx]x[0,dy]x[0,dz], n cells along every edge of
// every face, quads wound outward.
inline zr_vx_core::QuadObjBuilder box_cage(double dx, double dy, double dz, int n, bool drop_top = false) {
  zr_vx_core::QuadObjBuilder b(1e-6);
  // Samples one face at (n+1) x (n+1) points, row by row with u running fastest, so n must be at
  // least 1. With n = 4 the parameters are 0, 0.25, 0.5, 0.75 and 1, and two faces that meet along
  // an edge compute the same coordinates there, which is what lets their nodes weld.
  auto face = [&](const std::string& g, const std::function<Vec3(double, double)>& at) {
    std::vector<std::vector<zr_vx_core::CagePoint>> grid;
    for (int j = 0; j <= n; ++j) {
      std::vector<zr_vx_core::CagePoint> row;
      for (int i = 0; i <= n; ++i) row.push_back(at(static_cast<double>(i) / n, static_cast<double>(j) / n));
      grid.push_back(row);
    }
    b.add_grid(g, grid);
  };
  // Each parametrisation runs (u, v) counter-clockwise seen from outside.
  face("bottom", [&](double u, double v) { return Vec3{v * dx, u * dy, 0.0}; });
  // Leaving the top out opens the cage along a rim of 4n edges at z = dz.
  if (!drop_top) face("top", [&](double u, double v) { return Vec3{u * dx, v * dy, dz}; });
  face("front", [&](double u, double v) { return Vec3{u * dx, 0.0, v * dz}; });
  face("back", [&](double u, double v) { return Vec3{v * dx, dy, u * dz}; });
  face("left", [&](double u, double v) { return Vec3{0.0, v * dy, u * dz}; });
  face("right", [&](double u, double v) { return Vec3{dx, u * dy, v * dz}; });
  return b;
}

// The reset comes before the language choice, and English is set because tests compare message
// texts literally. Armed faults are process-wide, so they are cleared on both sides of a test: one
// that was armed but not used up would otherwise fire in the next test.
class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zr_vx_core::reset_addin_state_for_tests();
    zr_vx_core::state().LANG_SAVED = "en";
    platform::workbench::Faults::instance().clear();
  }
  void TearDown() override { platform::workbench::Faults::instance().clear(); }
};

}  // namespace synctest
