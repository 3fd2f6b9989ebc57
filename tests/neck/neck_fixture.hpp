#pragma once
// A clean add-in with an empty workbench design open, the add-in's log in a private file, and
// a flat dog-bone region prepared as the region build prepares one (perimeter, identity domain,
// projection onto the plane z = 0).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/workbench/custom_graphics.hpp"
#include "platform/workbench/design.hpp"
#include "tests/support/clean_host.hpp"
#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vx_core/region/region_prep.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace neck_test {

namespace wb = platform::workbench;
using zr_vx_core::Vec2;
using zr_vx_core::Vec3;

inline zr_vx_core::RegionPrep flat_prep(const std::vector<Vec2>& outline) {
  zr_vx_core::RegionPrep prep;
  prep.loop_pts = zrv_test::flat_points(outline);
  prep.mapping = zr_vx_core::RegionMapping{outline, zrv_test::flat_to3d, zrv_test::flat_to2d};
  prep.project.fn = zrv_test::flat_project;
  return prep;
}

class NeckTest : public zrv_test::CleanHostTest {
 protected:
  NeckTest() : CleanHostTest("zrv_neck_test_") {}

  void SetUp() override {
    CleanHostTest::SetUp();
    log_path = zrv_test::use_private_log("zrv_neck_log_");
    design = wb::WorkbenchDesign::create();
    app->setActiveProduct(design);
    ui = app->ui();
  }
  void TearDown() override {
    std::filesystem::remove(log_path);
    CleanHostTest::TearDown();
  }

  std::shared_ptr<wb::GraphicsStore> graphics() const { return wb::graphicsStoreOf(design); }
  std::vector<std::string> log_lines() const { return zrv_test::log_entries_without_stamps(log_path); }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }

  std::filesystem::path log_path;
  platform::Ptr<wb::WorkbenchDesign> design;
  std::shared_ptr<wb::WorkbenchUserInterface> ui;
};

// NeckTest with the geometry engine loaded (the inside tests of outlines need it).
class NeckEngineTest : public NeckTest {
 protected:
  void SetUp() override {
    NeckTest::SetUp();
    ASSERT_TRUE(zr_vx_core::_ensure_engine());
  }
};

// NeckTest with the flat dog-bone region (sampled every 0.1) and its fired neck preflight.
class NeckDogBoneTest : public NeckTest {
 protected:
  void SetUp() override {
    NeckTest::SetUp();
    prep = flat_prep(zrv_test::sampled_polygon(zrv_test::dog_bone_corners(), 0.1));
    zr_vantro_engine::NeckPreflightOptions o;
    o.project = zrv_test::flat_project;
    pf = zr_vantro_engine::neck_preflight(prep.loop_pts, o);
    ASSERT_TRUE(pf && pf->fired);
  }
  zr_vx_core::RegionPrep prep;
  std::optional<zr_vantro_engine::NeckPreflight> pf;
};

}  // namespace neck_test
