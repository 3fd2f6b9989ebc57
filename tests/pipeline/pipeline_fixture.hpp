#pragma once
// A clean add-in bound to a workbench host whose active design is a real shape: scripted
// operating system with private folders, a fixed log clock, no armed faults, default import
// switches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/support/clean_host.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace pipeline_test {

namespace fs = std::filesystem;
using zrv_test::read_text;

class PipelineTest : public zrv_test::CleanHostTest {
 protected:
  PipelineTest() : CleanHostTest("zrv_pipeline_test_") {}

  void SetUp() override {
    CleanHostTest::SetUp();
    zr_vx_core::state()._app = app;
    zr_vx_core::state().LANG_SAVED = "en";
  }

  // Makes `d` the active design.
  void use(const platform::Ptr<platform::workbench::WorkbenchDesign>& d) {
    design = d;
    app->setActiveProduct(d);
  }

  std::vector<platform::Ptr<platform::BRepFace>> faces_of_body(std::size_t body = 0) const {
    std::vector<platform::Ptr<platform::BRepFace>> out;
    auto b = design->rootComponent()->bRepBodies()->item(body);
    auto fs_ = b->faces();
    for (std::size_t i = 0; i < fs_->count(); ++i) out.push_back(fs_->item(i));
    return out;
  }

  platform::Ptr<platform::workbench::WorkbenchDesign> design;
};

}  // namespace pipeline_test
