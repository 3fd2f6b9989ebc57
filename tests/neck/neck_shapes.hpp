#pragma once
// Neck tests on real shapes: a workbench fixture made the active design, its flat faces found
// by height, and the test seams of the waist planning removed after every test.
#include <cmath>
#include <utility>
#include <vector>

#include "neck_fixture.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vx_core/neck/waist_planning.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

namespace neck_test {

// The faces of `design` that lie in the plane z = `z` (bounding box within 1e-9), in face order.
inline std::vector<platform::Ptr<platform::BRepFace>> flat_faces_at(const platform::Ptr<wb::WorkbenchDesign>& design,
                                                                    double z) {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  for (const auto& f : zrv_test::faces_of(design)) {
    const auto box = f->boundingBox();
    if (std::abs(box->minPoint()->z() - z) < 1e-9 && std::abs(box->maxPoint()->z() - z) < 1e-9) out.push_back(f);
  }
  return out;
}

// The x range of a face's bounding box.
inline std::pair<double, double> x_range(const platform::Ptr<platform::BRepFace>& f) {
  const auto box = f->boundingBox();
  return {box->minPoint()->x(), box->maxPoint()->x()};
}

class NeckShapeTest : public NeckTest {
 protected:
  void TearDown() override {
    zr_vx_core::set_neck_region_prepare_for_tests({});
    zr_vx_core::set_waist_decompose_for_tests({});
    zr_vx_core::set_engine_load_failure_for_tests(false);
    NeckTest::TearDown();
  }
  void open(const platform::Ptr<wb::WorkbenchDesign>& d) {
    design = d;
    app->setActiveProduct(d);
  }
};

}  // namespace neck_test
